#pragma once

#include <QAbstractButton>
#include <QColor>

namespace ui {

// A flat button showing only its text in a settable colour, with a tinted
// highlight on hover and press. Space, Enter and Return click it.
class FlatTextButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit FlatTextButton(const QString& text = {}, QWidget* parent = nullptr);

  void setTextColor(const QColor& color);
  QColor textColor() const { return textColor_; }
  void setCornerRadius(qreal radius);
  qreal cornerRadius() const { return cornerRadius_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QColor textColor_;
  qreal cornerRadius_ = 8;
};

}  // namespace ui
