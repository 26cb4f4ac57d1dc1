#pragma once

#include <QColor>
#include <QPainter>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QRect>
#include <QWidget>

namespace ui {

// A modal layer drawn inside a top-level window: it covers the whole window
// (following its resizes), stays above the window's other children, dims them
// with a settable colour and keeps keyboard focus among its own children.
// A click on the dimmed area outside `surfaceRect()` or Esc closes it; focus
// goes back to where it was when the layer opened.
class WindowOverlay : public QWidget {
  Q_OBJECT

 public:
  // Any widget of the window; the layer becomes a child of its top-level window.
  explicit WindowOverlay(QWidget* anyWidgetInWindow);
  ~WindowOverlay() override;

  void setDimColor(const QColor& color);
  QColor dimColor() const { return dimColor_; }

  // Shows the layer on top of the window; the future completes when it closes.
  // Opening an open layer only returns its current future.
  QFuture<void> open();
  // Closes the layer; nothing happens when it is not open.
  void close();
  bool isOpen() const { return open_; }

 signals:
  void closed();

 protected:
  // The part of the layer that is not dimmed area (a card, a panel, a list).
  virtual QRect surfaceRect() const = 0;
  // Called when the window's size changes and when the layer opens.
  virtual void layoutSurface() {}
  // The first child to focus on opening; the layer itself when none.
  virtual QWidget* initialFocusWidget() const;

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  // Draws what lies over the dimmed area; the painter is already prepared.
  virtual void paintSurface(QPainter& painter) = 0;

  // Children of the layer that take keyboard focus with Tab, in focus-chain order.
  QList<QWidget*> tabStops() const;

 private:
  void followWindow();
  void keepAboveNewSibling(QWidget* sibling);

  QColor dimColor_;
  bool open_ = false;
  bool pressedOutside_ = false;
  QPromise<void> promise_;
  QPointer<QWidget> focusBeforeOpening_;
};

}  // namespace ui
