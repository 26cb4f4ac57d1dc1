#pragma once

#include <QColor>
#include <QLabel>

namespace ui {

// A line of white text on a strong colour that says something is wrong while
// the screen goes on. Showing it is silent; `announce()` tells screen readers,
// for the moments worth interrupting them (once per trouble, not per retry).
class AlertBanner : public QLabel {
  Q_OBJECT

 public:
  explicit AlertBanner(QWidget* parent = nullptr);

  void setBannerColor(const QColor& color);
  void announce();
};

}  // namespace ui
