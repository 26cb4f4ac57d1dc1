#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace ui {

// A tappable row made of a radio and a label. The owner sets whether it is
// checked; the row only reports what was clicked: the radio while unchecked
// (`radioSelected`) or any other part of the row (`rowTapped`, always).
// Space and Enter act as a tap on the row.
class RadioOptionRow : public QWidget {
  Q_OBJECT

 public:
  explicit RadioOptionRow(const QString& text = {}, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  void setTextPixelSize(int pixelSize);
  void setChecked(bool checked);
  bool isChecked() const { return checked_; }
  // The radio keeps this colour whether checked, hovered or not.
  void setRadioColor(const QColor& color);
  QColor radioColor() const { return radioColor_; }
  // The halo under the pointer while it hovers the radio.
  void setHaloColor(const QColor& color);
  QColor haloColor() const { return haloColor_; }
  void setLabelColor(const QColor& color);
  QColor labelColor() const { return labelColor_; }

  // A tap on the row outside its radio, as Space and Enter give.
  void tap();

  // The radio's square touch target at the row's left end.
  QRect radioRect() const;

  QSize sizeHint() const override;

 signals:
  void radioSelected();
  void rowTapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Part { None, Radio, Row };
  Part partAt(const QPointF& pos) const;
  void startRipple(const QPointF& origin);
  void paintRipple(QPainter& painter);
  void paintRadio(QPainter& painter);

  QString text_;
  bool checked_ = false;
  QColor radioColor_;
  QColor haloColor_;
  QColor labelColor_;
  Part pressed_ = Part::None;
  bool radioHovered_ = false;
  QPointF rippleOrigin_;
  QVariantAnimation ripple_;
};

}  // namespace ui
