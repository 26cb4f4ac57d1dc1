/*
 * Ties a child widget's visibility, the window's keyboard focus and a promise together through
 * open_. open() starts the promise, remembers the focus, fits the layer to the window and raises
 * it; Esc, an outside click or a caller ends in close(), which completes the future. Meanwhile an
 * event filter on the window keeps the layer's size and stacking right.
 */
#include "ui/window_overlay.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/painting.h"

namespace ui {

WindowOverlay::WindowOverlay(QWidget* anyWidgetInWindow)
    : QWidget(anyWidgetInWindow->window()), dimColor_(argb(0x66000000)) {
  QWidget::hide();
  parentWidget()->installEventFilter(this);
}

WindowOverlay::~WindowOverlay() {
  // Deleting an open layer still completes its future, but emits no closed() and gives no focus
  // back.
  if (open_) promise_.finish();
}

void WindowOverlay::setDimColor(const QColor& color) {
  dimColor_ = color;
  update();
}

QFuture<void> WindowOverlay::open() {
  if (open_) return promise_.future();
  promise_ = QPromise<void>();
  promise_.start();
  open_ = true;
  // Read before show() and setFocus() below, which can move the focus into the layer.
  focusBeforeOpening_ = QApplication::focusWidget();
  followWindow();
  QWidget::show();
  raise();
  initialFocusWidget()->setFocus(Qt::OtherFocusReason);
  return promise_.future();
}

void WindowOverlay::close() {
  if (!open_) return;
  // Cleared first, so a close() reached again from the steps below returns at once.
  open_ = false;
  QWidget::hide();
  promise_.finish();
  if (focusBeforeOpening_) focusBeforeOpening_->setFocus(Qt::OtherFocusReason);
  emit closed();
}

QWidget* WindowOverlay::initialFocusWidget() const {
  const QList<QWidget*> stops = tabStops();
  return stops.isEmpty() ? const_cast<WindowOverlay*>(this) : stops.first();
}

QList<QWidget*> WindowOverlay::tabStops() const {
  QList<QWidget*> stops;
  // The focus chain is a ring, so the walk ends when it comes back to the layer.
  for (QWidget* widget = nextInFocusChain(); widget != this; widget = widget->nextInFocusChain()) {
    const bool takesTab = (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    if (isAncestorOf(widget) && takesTab && widget->isVisibleTo(this) && widget->isEnabled())
      stops.append(widget);
  }
  return stops;
}

bool WindowOverlay::focusNextPrevChild(bool next) {
  // Tab and Backtab cycle among our own children only while the layer is open.
  if (!open_) return QWidget::focusNextPrevChild(next);
  const QList<QWidget*> stops = tabStops();
  // Reporting the key as handled keeps Tab from leaving a layer that has no stops.
  if (stops.isEmpty()) return true;
  const qsizetype current = stops.indexOf(QApplication::focusWidget());
  const qsizetype step = next ? 1 : -1;
  // With three stops, Backtab from the first gives (0 - 1 + 3) % 3 = 2, the last; adding the size
  // keeps the remainder from going negative. Focus outside the stops goes to the first, in either
  // direction.
  const qsizetype target = current < 0 ? 0 : (current + step + stops.size()) % stops.size();
  stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool WindowOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) {
      followWindow();
    } else if (open_ && (event->type() == QEvent::ChildAdded ||
                         event->type() == QEvent::ChildPolished)) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) keepAboveNewSibling(static_cast<QWidget*>(child));
    }
  }
  return QWidget::eventFilter(watched, event);
}

void WindowOverlay::keepAboveNewSibling(QWidget* sibling) {
  // A widget the window gains while we are open would otherwise cover us.
  if (sibling == this || qobject_cast<WindowOverlay*>(sibling)) return;
  const QObjectList& siblings = parentWidget()->children();
  // Later children are drawn on top, so only a sibling placed after the layer has to move.
  if (siblings.indexOf(sibling) > siblings.indexOf(this)) sibling->stackUnder(this);
}

void WindowOverlay::followWindow() {
  setGeometry(parentWidget()->rect());
  layoutSurface();
  update();
}

void WindowOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WindowOverlay::mousePressEvent(QMouseEvent* event) {
  pressedOutside_ = !surfaceRect().contains(event->position().toPoint());
  event->accept();
}

void WindowOverlay::mouseReleaseEvent(QMouseEvent* event) {
  const bool releasedOutside = !surfaceRect().contains(event->position().toPoint());
  event->accept();
  // Both ends must lie outside, so a drag from the surface onto the dimmed area closes nothing.
  if (pressedOutside_ && releasedOutside) close();
  pressedOutside_ = false;
}

void WindowOverlay::wheelEvent(QWheelEvent* event) {
  // Nothing under the layer scrolls while it is open.
  event->accept();
}

void WindowOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  prepare(painter);
  painter.fillRect(rect(), dimColor_);
  paintSurface(painter);
}

}  // namespace ui
