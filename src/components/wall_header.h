#pragma once

#include <QWidget>

class QLabel;
class WallRotation;

namespace ui {
class AlertBanner;
}

// What the wall shows above the chart instead of the toolbar: the branch and
// filter on screen, when their data was answered, the pause and the view's
// place; below it, while the service fails, the outage banner.
class WallHeader : public QWidget {
  Q_OBJECT

 public:
  explicit WallHeader(QWidget* parent = nullptr);

  void render(const WallRotation& wall);
  // Tells screen readers of an outage; the rotation says when, once for each.
  void announce(const QString& banner);

  QLabel* titleLabel() const { return title_; }
  QLabel* timeLabel() const { return time_; }
  QLabel* pauseLabel() const { return pause_; }
  QLabel* placeLabel() const { return place_; }
  ui::AlertBanner* banner() const { return banner_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* pause_ = nullptr;
  QLabel* place_ = nullptr;
  ui::AlertBanner* banner_ = nullptr;
};
