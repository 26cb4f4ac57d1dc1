#pragma once

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>

#include "ui/window_overlay.h"

namespace ui {

// A modal sheet rising from the bottom edge of a window over a dimmed
// background. It spans the window's width, has rounded top corners and is as
// tall as its content wants, up to the window's height. A click on the dimmed
// area, Esc or `close()` closes it; `open()`'s future completes then.
class BottomPanel : public WindowOverlay {
  Q_OBJECT

 public:
  explicit BottomPanel(QWidget* anyWidgetInWindow);

  // Takes ownership of `content`; a previous content is deleted.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  void setCornerRadius(qreal radius);
  qreal cornerRadius() const { return cornerRadius_; }
  void setPanelColor(const QColor& color);
  QColor panelColor() const { return panelColor_; }

  // Where the panel is now, in the window's coordinates (it moves while rising).
  QRect panelRect() const { return panel_; }

 protected:
  QRect surfaceRect() const override { return panel_; }
  void layoutSurface() override;
  void paintSurface(QPainter& painter) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int panelHeight() const;

  QPointer<QWidget> content_;
  qreal cornerRadius_ = 25;
  QColor panelColor_;
  QRect panel_;
  QVariantAnimation rise_;
};

}  // namespace ui
