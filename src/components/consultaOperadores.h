#pragma once

#include "components/consultaOperadoresState.h"
#include "components/wall_choice.h"
#include "components/wall_rotation.h"
#include "ui/bottom_panel.h"
#include "ui/full_screen_toggle.h"
#include "ui/idle_cursor.h"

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
class WallHeader;
class WallPanel;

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
  // "Modo pared…" in the chart's context menu.
  QAction* wallAction() const { return wallAction_; }
  // "Comparar con el periodo anterior completo", checkable.
  QAction* closeComparisonAction() const { return closeComparisonAction_; }

  // Opens the goals editor over the screen; completes when it closes. Does
  // nothing before the goals are loaded.
  QFuture<void> configuraMetas();
  ui::BottomPanel* goalsPanel() const { return goalsPanel_.data(); }
  GoalsEditor* goalsEditor() const;

  // The "Modo pared" panel, over the screen; completes when it closes. Does
  // nothing before the branch list is there.
  QFuture<void> abreModoPared();
  ui::BottomPanel* wallPanel() const { return wallPanel_.data(); }
  WallPanel* wallPanelContent() const;

  // The wall: full screen, a header instead of the toolbar, the views in
  // turn. Leaving puts the window back as it was, on the branch and filter
  // that were stored.
  void iniciaModoPared(const WallChoice& choice);
  void terminaModoPared();
  WallRotation* wall() const { return wall_.get(); }
  WallHeader* wallHeader() const { return wallHeader_; }
  ui::IdleCursor& idleCursor() { return idleCursor_; }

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
  void renderWall();
  void startWallAtOpen();
  // The wall's keys, and any input that ends a pause's wait; true when used.
  bool takeWallInput(QEvent* event);
  bool overlayOpen() const;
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
  QWidget* toolbar_ = nullptr;
  ChartSharing* sharing_ = nullptr;
  QAction* refreshAction_ = nullptr;
  QAction* fullScreenAction_ = nullptr;
  QAction* wallAction_ = nullptr;
  QAction* closeComparisonAction_ = nullptr;
  ui::FullScreenToggle fullScreen_;
  QPointer<ui::BottomPanel> wallPanel_;
  std::unique_ptr<WallRotation> wall_;
  WallHeader* wallHeader_ = nullptr;
  ui::IdleCursor idleCursor_;
  bool fullScreenBeforeWall_ = false;
  bool wallConsidered_ = false;  // the stored wall was looked at, at the first branch list
  QSet<QString> openErrors_;  // texts of the "Error" alerts now open
};
