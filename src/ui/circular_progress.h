#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace ui {

// An indeterminate circular progress indicator: an arc that turns while its
// length grows and shrinks. It animates only while it is visible.
class CircularProgress : public QWidget {
  Q_OBJECT

 public:
  explicit CircularProgress(QWidget* parent = nullptr);

  void setColor(const QColor& color);
  QColor color() const { return color_; }
  void setStrokeWidth(qreal width);
  qreal strokeWidth() const { return strokeWidth_; }

  bool isAnimating() const { return spin_.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_;
  qreal strokeWidth_ = 4;
  QVariantAnimation spin_;
};

}  // namespace ui
