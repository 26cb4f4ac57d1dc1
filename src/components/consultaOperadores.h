#pragma once

#include "components/consultaOperadoresState.h"
#include "ui/bottom_panel.h"
#include "ui/full_screen_toggle.h"

#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QScrollArea;
class QStackedLayout;

class ChartSharing;
class GoalsEditor;

namespace ui {
class CircularProgress;
class DropdownSelector;
class RadioOptionRow;
class RoundIconButton;
class StackedBarChart;
}  // namespace ui

// The dashboard screen. It keeps no data: every render reads its state, and
// every control forwards the user's choice to the state.
class consultaOperadores : public QWidget {
  Q_OBJECT

 public:
  explicit consultaOperadores(std::unique_ptr<consultaOperadoresState> state = nullptr,
                              QWidget* parent = nullptr);
  ~consultaOperadores() override;

  consultaOperadoresState& state() { return *state_; }

  // The parts a test drives or looks at.
  ui::DropdownSelector* selector() const { return selector_; }
  QList<ui::RadioOptionRow*> filterOptions() const { return filterOptions_; }
  ui::RoundIconButton* goalsButton() const { return goalsButton_; }
  ui::StackedBarChart* chart() const { return chart_; }
  QWidget* loadingView() const { return loadingView_; }
  QWidget* mainView() const;
  QLabel* versionLabel() const { return versionLabel_; }
  QLabel* updatedLabel() const { return updatedLabel_; }
  ChartSharing* sharing() const { return sharing_; }
  // F5 and F11, anywhere in the window; also in the chart's context menu.
  QAction* refreshAction() const { return refreshAction_; }
  QAction* fullScreenAction() const { return fullScreenAction_; }

  // Opens the goals editor over the screen; completes when it closes. Does
  // nothing before the goals are loaded.
  QFuture<void> configuraMetas();
  ui::BottomPanel* goalsPanel() const { return goalsPanel_.data(); }
  GoalsEditor* goalsEditor() const;

  // Height of the chart area for a content area of `height`.
  static int chartAreaHeight(int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void renderToolbar();
  // An "Error" alert opens only when none with the same text is open.
  void showMessage(const QString& message, const QString& title);
  QWidget* buildLoadingView();
  QWidget* buildMainView();
  QLayout* buildToolbar();
  QWidget* buildVersionLine();
  void buildActions();
  void toggleFullScreen();
  void fitChart();

  std::unique_ptr<consultaOperadoresState> state_;
  QStackedLayout* views_ = nullptr;
  QWidget* loadingView_ = nullptr;
  ui::CircularProgress* progress_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  ui::DropdownSelector* selector_ = nullptr;
  QList<ui::RadioOptionRow*> filterOptions_;
  ui::RoundIconButton* goalsButton_ = nullptr;
  ui::StackedBarChart* chart_ = nullptr;
  QWidget* versionLine_ = nullptr;
  QLabel* versionLabel_ = nullptr;
  QLabel* updatedLabel_ = nullptr;
  QPointer<ui::BottomPanel> goalsPanel_;
  QLayout* toolbar_ = nullptr;
  ChartSharing* sharing_ = nullptr;
  QAction* refreshAction_ = nullptr;
  QAction* fullScreenAction_ = nullptr;
  ui::FullScreenToggle fullScreen_;
  QSet<QString> openErrors_;  // texts of the "Error" alerts now open
};
