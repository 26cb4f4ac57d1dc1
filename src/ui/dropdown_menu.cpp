/*
 * Lays out, paints and drives a list of labels that floats over the window near its anchor. Layout
 * fixes the list's rectangle and a scroll offset in pixels; painting, hit testing and highlighting
 * derive entry positions from these two and so agree on where an entry is. Keys and the mouse move
 * one shared highlight, and a choice by either goes through choose().
 */
#include "ui/dropdown_menu.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

#include "ui/accessibility/announce_focus_child.h"
#include "ui/painting.h"

namespace ui {

namespace {
constexpr int entryHeight = 48;
constexpr int entryPadding = 16;
constexpr int listPadding = 8;
constexpr qreal listRadius = 10;
constexpr qreal listElevation = 8;
const QColor listColor = argb(0xFFFFFFFF);
const QColor currentEntryColor = argb(0xFFEEEEEE);
const QColor highlightTint(0, 0, 0, 10);
}  // namespace

DropdownMenu::DropdownMenu(QWidget* anchor)
    : WindowOverlay(anchor), anchor_(anchor), labelColor_(argb(0xFF000000)) {
  setDimColor(Qt::transparent);
  // Delivers mouse moves with no button held, which the hover highlight needs.
  setMouseTracking(true);
  setFont(anchor->font());
}

void DropdownMenu::setLabels(const QStringList& labels) {
  labels_ = labels;
  layoutSurface();
}

void DropdownMenu::setCurrentIndex(int index) {
  current_ = index;
  // Set directly, so that the highlight() call in layoutSurface() sees no move and announces
  // nothing, yet still scrolls the entry into view.
  highlighted_ = index;
  layoutSurface();
}

void DropdownMenu::setLabelColor(const QColor& color) {
  labelColor_ = color;
  update();
}

void DropdownMenu::layoutSurface() {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const QString& label : labels_) widest = std::max(widest, metrics.horizontalAdvance(label));
  // With an anchor 120 wide and a widest label of 150 the list is max(120, 150 + 32) = 182 wide,
  // unless the overlay is narrower.
  const int listWidth = std::min(std::max(anchor_->width(), widest + 2 * entryPadding), width());
  const int listHeight = std::min(static_cast<int>(labels_.size()) * entryHeight + 2 * listPadding,
                                  height());
  // Just below the anchor, pushed up and left as far as needed to stay in the window.
  const QPoint below = anchor_->mapTo(parentWidget(), QPoint(0, anchor_->height()));
  // The caps on width and height keep the upper bounds at 0 or more, as std::clamp requires. In an
  // overlay 600 high, a list of 160 under an anchor ending at 500 moves up to 440.
  list_ = QRect(std::clamp(below.x(), 0, width() - listWidth),
                std::clamp(below.y(), 0, height() - listHeight), listWidth, listHeight);
  // Clamps the old offset to the new list height before the highlight is brought into view.
  scrollBy(0);
  highlight(highlighted_);
}

QRect DropdownMenu::viewport() const { return list_.adjusted(0, listPadding, 0, -listPadding); }

QRect DropdownMenu::unscrolledEntryRect(int index) const {
  return {list_.left(), list_.top() + listPadding + index * entryHeight, list_.width(), entryHeight};
}

QRect DropdownMenu::entryRect(int index) const {
  return unscrolledEntryRect(index).translated(0, -scroll_).intersected(viewport());
}

int DropdownMenu::entryAt(const QPoint& pos) const {
  // Rejects the padding first: 4 pixels below the list's top, (4 - 8) / 48 truncates to 0 and
  // would hit the first entry.
  if (!viewport().contains(pos)) return -1;
  const int index = (pos.y() - list_.top() - listPadding + scroll_) / entryHeight;
  return index < labels_.size() ? index : -1;
}

void DropdownMenu::scrollBy(int pixels) {
  // Ten entries take 480 pixels; in a viewport of 284 the offset can reach 196. It stays 0 when
  // the entries fit.
  const int scrollable = std::max(0, static_cast<int>(labels_.size()) * entryHeight - viewport().height());
  scroll_ = std::clamp(scroll_ + pixels, 0, scrollable);
  update();
}

void DropdownMenu::highlight(int index) {
  const bool moved = std::exchange(highlighted_, index) != index;
  if (index < 0) return update();
  // Keep the highlighted entry in view.
  const QRect entry = unscrolledEntryRect(index).translated(0, -scroll_);
  // Both tests use the rectangle from before any scrolling; they can both hold only if the
  // viewport is lower than an entry.
  if (entry.top() < viewport().top()) scrollBy(entry.top() - viewport().top());
  if (entry.bottom() > viewport().bottom()) scrollBy(entry.bottom() - viewport().bottom());
  update();
  // Screen readers follow the highlighted entry as the focused one; a key
  // that finds the highlight already at an end is no news.
  if (moved) announceFocusChild(*this);
}

void DropdownMenu::focusInEvent(QFocusEvent* event) {
  WindowOverlay::focusInEvent(event);
  announceFocusChildAfterQt(*this);
}

void DropdownMenu::choose(int index) {
  // DropdownSelector answers closed with deleteLater, which waits for the event loop, so this
  // object still exists for the emit. An immediate delete there would break it.
  close();
  emit chosen(index);
}

void DropdownMenu::paintSurface(QPainter& painter) {
  drawSoftShadow(painter, list_, listRadius, listElevation);
  painter.setPen(Qt::NoPen);
  painter.setBrush(listColor);
  painter.drawRoundedRect(QRectF(list_), listRadius, listRadius);

  // Set after the shadow and background, so that only the entries are kept out of the top and
  // bottom padding.
  painter.setClipRect(viewport());
  painter.setFont(font());
  const QFontMetrics metrics(font());
  for (int index = 0; index < labels_.size(); ++index) {
    const QRect entry = unscrolledEntryRect(index).translated(0, -scroll_);
    if (!entry.intersects(viewport())) continue;
    if (index == current_) painter.fillRect(entry, currentEntryColor);
    // The tint is translucent, so the current entry's grey still shows beneath it.
    if (index == highlighted_) painter.fillRect(entry, highlightTint);
    const QRect textArea = entry.adjusted(entryPadding, 0, -entryPadding, 0);
    painter.setPen(labelColor_);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(labels_.at(index), Qt::ElideRight, textArea.width()));
  }
}

void DropdownMenu::keyPressEvent(QKeyEvent* event) {
  const int last = static_cast<int>(labels_.size()) - 1;
  switch (event->key()) {
    case Qt::Key_Down:
      // From -1 this lands on entry 0; in an empty list last is -1 and the highlight stays at
      // none.
      highlight(std::min(highlighted_ + 1, last));
      break;
    case Qt::Key_Up:
      highlight(std::max(highlighted_ - 1, 0));
      break;
    case Qt::Key_Home:
      highlight(0);
      break;
    case Qt::Key_End:
      highlight(last);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (highlighted_ >= 0) choose(highlighted_);
      break;
    default:
      return WindowOverlay::keyPressEvent(event);
  }
  event->accept();
}

void DropdownMenu::mousePressEvent(QMouseEvent* event) {
  WindowOverlay::mousePressEvent(event);
  pressedEntry_ = entryAt(event->position().toPoint());
}

void DropdownMenu::mouseReleaseEvent(QMouseEvent* event) {
  WindowOverlay::mouseReleaseEvent(event);
  const int released = entryAt(event->position().toPoint());
  const int pressed = std::exchange(pressedEntry_, -1);
  // A press on one entry released on another chooses nothing. isOpen() is asked after the base
  // handler, in case that closed the list.
  if (isOpen() && released >= 0 && released == pressed) choose(released);
}

void DropdownMenu::mouseMoveEvent(QMouseEvent* event) {
  const int hovered = entryAt(event->position().toPoint());
  if (hovered >= 0 && hovered != highlighted_) {
    // Bypasses highlight(), so that hovering a partly visible entry does not scroll the list under
    // the pointer.
    highlighted_ = hovered;
    update();
    announceFocusChild(*this);
  }
  WindowOverlay::mouseMoveEvent(event);
}

void DropdownMenu::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch is 120 units, hence 60 pixels; turning it away from the user is positive
  // and scrolls towards the start.
  scrollBy(-event->angleDelta().y() / 2);
  event->accept();
}

}  // namespace ui
