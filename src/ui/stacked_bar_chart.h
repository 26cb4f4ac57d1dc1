#pragma once

// A horizontal stacked bar chart widget: title, legend that hides and shows
// series, bars that grow in the first time they appear, data labels and a
// tooltip per segment. The legend works from the keyboard too: the chart
// takes focus by Tab, Left/Right (Home/End) move the current legend entry and
// Space or Enter toggle it as a click does; Up/Down are left to whatever
// scrolls the chart.
//
// The chart's actions (QWidget::addAction) make its context menu, opened by
// a right click, or by the Menu key or Shift+F10 while it has focus; screen
// readers find them among its accessible actions.

#include "ui/bar_chart_layout.h"
#include "ui/chart_tooltip.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

class QHelpEvent;
class QMenu;
class QPainter;

namespace ui {

class StackedBarChart : public QWidget {
  Q_OBJECT

 public:
  explicit StackedBarChart(QWidget* parent = nullptr);

  void setModel(BarChartModel model);
  const BarChartModel& model() const { return model_; }

  void setSeriesVisible(int series, bool visible);
  bool isSeriesVisible(int series) const;

  // Hides or shows the series of a legend entry, as a click on it does.
  void toggleLegendEntry(int entry);
  // The legend entry the keyboard acts on; -1 when there is no legend.
  int currentLegendEntry() const;

  // Where everything currently is, in widget coordinates.
  const BarChartLayout& currentLayout() const;

  // The bars grow in over 1.5 s the first time there are any; the tooltip
  // waits for that. finishAppearance() jumps to the end.
  bool isAppearanceFinished() const { return appearance_ == Appearance::Finished; }
  void finishAppearance();

  // The tooltip being shown, if any.
  std::optional<ChartTooltip> tooltip() const;

  // Shown while the pointer rests on the title.
  void setTitleToolTip(const QString& text) { titleToolTip_ = text; }
  const QString& titleToolTip() const { return titleToolTip_; }

  // Opens the context menu where the keyboard would: below the title. Does
  // nothing without actions or while the menu is open.
  void showContextMenu();
  // The open context menu, if any.
  QMenu* contextMenu() const;

  QSize sizeHint() const override { return {800, 500}; }
  QSize minimumSizeHint() const override { return {200, 150}; }

 signals:
  void seriesVisibilityChanged(int series, bool visible);
  void appearanceFinished();

 protected:
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  enum class Appearance { WaitingForBars, Growing, Finished };
  // A segment survives relayouts by its element and series, not its index.
  struct SegmentKey {
    int point = -1;
    int series = -1;
  };

  void openContextMenu(const QPoint& at);
  bool showTitleToolTip(const QHelpEvent& event);
  void startAppearanceWhenBarsShow();
  void announceChildrenChanged();
  void announceSeriesVisibility(int series);
  void setCurrentLegendEntry(int entry);
  bool moveCurrentLegendEntry(int key);
  void paintKeyboardFocus(QPainter& painter);
  void invalidateLayout();
  void showTooltipFor(int segment);
  void hideTooltip();
  void restartHideCountdown();
  qreal growth() const;

  BarChartModel model_;
  std::vector<bool> hiddenSeries_;
  int currentLegendEntry_ = 0;  // kept when the legend shrinks; read clamped
  Appearance appearance_ = Appearance::WaitingForBars;
  QVariantAnimation growthAnimation_;
  QVariantAnimation tooltipEntry_;
  QTimer tooltipHideTimer_;
  std::optional<SegmentKey> tooltipKey_;
  mutable std::optional<BarChartLayout> layout_;
  QString titleToolTip_;
  QPointer<QMenu> contextMenu_;
};

}  // namespace ui
