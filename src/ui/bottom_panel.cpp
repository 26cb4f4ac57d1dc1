/*
 * Keeps a sheet and its content at the bottom of the window. New content, a layout request from
 * it, each animation step and showing the panel all lead to layoutSurface, which recomputes the
 * one rectangle that painting and surfaceRect read.
 */
#include "ui/bottom_panel.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/painting.h"

namespace ui {

namespace {
constexpr int riseMilliseconds = 220;
}  // namespace

BottomPanel::BottomPanel(QWidget* anyWidgetInWindow)
    : WindowOverlay(anyWidgetInWindow), panelColor_(argb(0xFFFFFFFF)) {
  setDimColor(argb(0x8A000000));
  rise_.setStartValue(0.0);
  rise_.setEndValue(1.0);
  rise_.setDuration(riseMilliseconds);
  rise_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&rise_, &QVariantAnimation::valueChanged, this, &BottomPanel::layoutSurface);
}

void BottomPanel::setContent(QWidget* content) {
  delete content_;
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->installEventFilter(this);
    content_->show();
  }
  layoutSurface();
}

void BottomPanel::setCornerRadius(qreal radius) {
  cornerRadius_ = radius;
  update();
}

void BottomPanel::setPanelColor(const QColor& color) {
  panelColor_ = color;
  update();
}

int BottomPanel::panelHeight() const {
  if (!content_) return 0;
  const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width())
                                                   : content_->sizeHint().height();
  // Limits the height to the window, and turns the -1 of an invalid size hint into 0.
  return std::clamp(wanted, 0, height());
}

void BottomPanel::layoutSurface() {
  const int fullHeight = panelHeight();
  // The animation value counts only while it runs; at any other time the panel stands fully risen.
  const qreal risen = rise_.state() == QAbstractAnimation::Running ? rise_.currentValue().toReal() : 1.0;
  const int visibleHeight = static_cast<int>(std::lround(fullHeight * risen));
  // The rectangle keeps its full height and only its top moves, so content slides instead of being
  // squeezed. In a window 800 high, a 300 high panel at half rise starts at 650 and runs past the
  // bottom edge.
  panel_ = QRect(0, height() - visibleHeight, width(), fullHeight);
  if (content_) content_->setGeometry(panel_);
  update();
}

void BottomPanel::paintSurface(QPainter& painter) {
  // Rounding a rectangle that reaches below the panel keeps its bottom corners square.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(panel_).adjusted(0, 0, 0, cornerRadius_), cornerRadius_,
                       cornerRadius_);
  // Cuts off the extra strip that holds the rounded bottom corners.
  painter.setClipRect(panel_);
  painter.fillPath(shape, panelColor_);
}

bool BottomPanel::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends this event when the content's layout needs redoing, so its wanted height may have
  // changed. The event still goes on to the base class.
  if (watched == content_ && event->type() == QEvent::LayoutRequest) layoutSurface();
  return WindowOverlay::eventFilter(watched, event);
}

void BottomPanel::showEvent(QShowEvent* event) {
  // Starting a running animation does nothing, so it is stopped first to make every showing rise
  // from zero.
  rise_.stop();
  rise_.start();
  layoutSurface();
  WindowOverlay::showEvent(event);
}

}  // namespace ui
