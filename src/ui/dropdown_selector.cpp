/*
 * Shows the label of the selected value on a button and opens a DropdownMenu to pick another. The
 * selection is stored as a value and looked up in the entries when needed, so entries and value
 * may be set in either order. A choice in the menu comes back as an index and leaves as activated
 * with that entry's value; the selection itself changes only through setSelectedValue(). Label
 * changes and opening or closing are also reported to accessibility clients.
 */
#include "ui/dropdown_selector.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/dropdown_menu.h"
#include "ui/focus_visibility.h"
#include "ui/painting.h"

namespace ui {

namespace {
constexpr int buttonHeight = 50;
constexpr int labelPadding = 16;
constexpr int arrowSize = 24;
constexpr qreal focusRadius = 4;
constexpr int defaultTextPixelSize = 16;
const QColor enabledArrowColor = argb(0xFF000000);
const QColor disabledArrowColor = argb(0xFFBDBDBD);
}  // namespace

DropdownSelector::DropdownSelector(QWidget* parent)
    : QWidget(parent), labelColor_(argb(0xFF000000)) {
  setFocusPolicy(Qt::StrongFocus);
  followInputModality();
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QFont labelFont = font();
  labelFont.setPixelSize(defaultTextPixelSize);
  setFont(labelFont);
  // There are no entries yet; setEntries() enables the button once there are some.
  setEnabled(false);
}

void DropdownSelector::setEntries(const QList<Entry>& entries) {
  // Taken before the entries are replaced, because the label is looked up in them. The same value
  // can get another label, or none, without setSelectedValue() being called.
  const QString before = selectedLabel();
  entries_ = entries;
  announceLabel(before);
  setEnabled(!entries_.isEmpty());
  // The size hint depends on the widest label, so the layout has to ask for it again.
  updateGeometry();
  update();
}

void DropdownSelector::setSelectedValue(const QString& value) {
  const QString before = selectedLabel();
  selectedValue_ = value;
  announceLabel(before);
  update();
}

int DropdownSelector::selectedIndex() const {
  // Stops at the first match, so of entries with equal values only the first can be shown as
  // selected.
  const auto match = std::find_if(entries_.begin(), entries_.end(),
                                  [this](const Entry& entry) { return entry.value == selectedValue_; });
  return match == entries_.end() ? -1 : static_cast<int>(match - entries_.begin());
}

void DropdownSelector::announceLabel(const QString& before) {
  // Compares labels, not values: moving between two values with the same label, or between two
  // unknown ones, is not announced.
  if (!QAccessible::isActive() || selectedLabel() == before) return;
  QAccessibleValueChangeEvent event(this, selectedLabel());
  QAccessible::updateAccessibility(&event);
}

void DropdownSelector::announceExpanded() {
  if (!QAccessible::isActive()) return;
  // These flags name which states changed, not their new values. Both are set because expanded and
  // collapsed flip together, so one method serves opening and closing.
  QAccessible::State changed;
  changed.expanded = true;
  changed.collapsed = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

QString DropdownSelector::selectedLabel() const {
  const int index = selectedIndex();
  return index < 0 ? QString() : entries_.at(index).label;
}

void DropdownSelector::setLabelColor(const QColor& color) {
  labelColor_ = color;
  update();
}

void DropdownSelector::setFocusHighlightColor(const QColor& color) {
  focusHighlight_ = color;
  update();
}

void DropdownSelector::setTextPixelSize(int pixelSize) {
  // Works on a copy of the current font, so family and weight are kept.
  QFont labelFont = font();
  labelFont.setPixelSize(pixelSize);
  setFont(labelFont);
  updateGeometry();
}

QSize DropdownSelector::sizeHint() const {
  // As wide as the widest label, so the button keeps its size whatever is selected.
  // Rounded up, so that eliding (which measures exactly) never cuts the widest.
  const QFontMetricsF metrics(font());
  qreal widest = 0;
  for (const Entry& entry : entries_) widest = std::max(widest, metrics.horizontalAdvance(entry.label));
  // A widest label of 100.3 gives 16 + 101 + 16 + 24 = 157. Painting subtracts the same paddings
  // and arrow and gets 101 back, so the two sums must change together.
  return {labelPadding + static_cast<int>(std::ceil(widest)) + labelPadding + arrowSize, buttonHeight};
}

// The pointer alone is not enough: a closed menu lives on until its deferred deletion, and only
// then does the QPointer turn null.
bool DropdownSelector::isMenuOpen() const { return menu_ && menu_->isOpen(); }

void DropdownSelector::openMenu() {
  if (!isEnabled() || entries_.isEmpty() || isMenuOpen()) return;
  QStringList labels;
  for (const Entry& entry : entries_) labels.append(entry.label);
  // A new menu is built for each opening with its own copy of the labels; setEntries() does not
  // update one that is open.
  menu_ = new DropdownMenu(this);
  menu_->setAccessibleName(accessibleName());  // the list is the selector's
  menu_->setLabelColor(labelColor_);
  menu_->setLabels(labels);
  menu_->setCurrentIndex(selectedIndex());
  connect(menu_, &DropdownMenu::chosen, this, &DropdownSelector::choose);
  connect(menu_, &WindowOverlay::closed, this, &DropdownSelector::announceExpanded);
  // Deferred, because closed can be emitted from within the menu's own choose(), which still has
  // chosen to emit.
  connect(menu_, &WindowOverlay::closed, menu_, &QObject::deleteLater);
  menu_->open();
  announceExpanded();
}

void DropdownSelector::choose(int index) {
  // The entries may have been replaced while the menu was open, so its index can be out of range
  // here; it then counts as no choice.
  if (index >= 0 && index < entries_.size()) emit activated(entries_.at(index).value);
}

void DropdownSelector::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  prepare(painter);
  const QRect labelArea(labelPadding, 0, width() - 2 * labelPadding - arrowSize, height());
  painter.setPen(labelColor_);
  painter.setFont(font());
  painter.drawText(labelArea, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(selectedLabel(), Qt::ElideRight, labelArea.width()));
  paintArrow(painter, QRectF(width() - arrowSize, (height() - arrowSize) / 2.0, arrowSize, arrowSize));
  // Painted last so that the ring lies over the label and arrow.
  if (!showsFocusRing(*this)) return;
  if (focusHighlight_.isValid()) {
    drawFocusRing(painter, QRectF(rect()), focusRadius, focusHighlight_);
  } else {
    drawFocusRing(painter, QRectF(rect()), focusRadius);
  }
}

void DropdownSelector::paintArrow(QPainter& painter, const QRectF& box) {
  // The material "arrow drop down" triangle, drawn in a 24 × 24 box.
  const qreal unit = box.width() / 24;
  QPainterPath triangle;
  triangle.moveTo(box.left() + 7 * unit, box.top() + 10 * unit);
  triangle.lineTo(box.left() + 12 * unit, box.top() + 15 * unit);
  triangle.lineTo(box.left() + 17 * unit, box.top() + 10 * unit);
  triangle.closeSubpath();
  painter.fillPath(triangle, isEnabled() ? enabledArrowColor : disabledArrowColor);
}

void DropdownSelector::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool alt = event->modifiers().testFlag(Qt::AltModifier);
  const bool opens = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                     (alt && key == Qt::Key_Down);
  const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left ||
                     key == Qt::Key_Right;
  // Tested before the arrows, since Alt+Down is both; plain Down only reaches the accept below.
  if (opens) {
    openMenu();
  } else if (!arrow) {
    // Returns before the accept, so that keys such as Escape can still travel on to the parent.
    return QWidget::keyPressEvent(event);
  }
  // Arrows on the closed button are swallowed: they must not change anything.
  event->accept();
}

void DropdownSelector::mousePressEvent(QMouseEvent* event) {
  // A press of another button clears the flag, so its release cannot open the menu.
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void DropdownSelector::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the button cancels the click.
  const bool clicked = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (clicked) openMenu();
}

}  // namespace ui
