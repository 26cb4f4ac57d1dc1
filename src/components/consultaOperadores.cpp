/*
 * Builds the dashboard's widgets and redraws them from the state each time the state asks. Choices
 * made in the selector, the filters and the actions go to the state, whose renderRequested leads
 * back to render(). A non-null wall_ is the mode switch: rendering, F5, chart fitting, error
 * alerts and the event filter all consult it, and renderWall() then draws the rotation's data in
 * place of the state's selection. The widgets and actions have to exist before initState() and the
 * first render(), which rely on them.
 */
#include "components/consultaOperadores.h"

#include "build_config.h"
#include "components/chart_sharing.h"
#include "components/goals_editor.h"
#include "components/herramientas.h"
#include "components/icon_font.h"
#include "components/puntos_chart.h"
#include "components/wall_header.h"
#include "components/wall_panel.h"
#include "theme_locale/app_theme.h"
#include "ui/bottom_panel.h"
#include "ui/circular_progress.h"
#include "ui/dropdown_selector.h"
#include "ui/painting.h"
#include "ui/radio_option_row.h"
#include "ui/round_icon_button.h"
#include "ui/stacked_bar_chart.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Used for the main column's margins and, counted twice, in fitChart(). The two must agree, or the
// full-screen chart would overflow or leave a gap.
constexpr int kPadding = 10;
constexpr auto kWallCursorIdle = std::chrono::seconds(5);
constexpr ArgbColor kVersionGrey = 0xFFBDBDBD;
const QString kChartTitleToolTip = QStringLiteral(
    "Clic derecho: copiar o guardar la imagen y los datos. F5: actualizar. F11: pantalla completa (Esc para salir).");

QLabel* greyLine(const QString& text, Qt::Alignment alignment) {
  auto* label = new QLabel(text);
  label->setFont(ui::pixelFont(12));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::argb(kVersionGrey).name()));
  label->setAlignment(alignment | Qt::AlignBottom);
  return label;
}

void paintWhite(QWidget* widget) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
}

// A branch without a name keeps its entry, with an empty text beside the code.
QList<ui::DropdownSelector::Entry> selectorEntries(const QList<sucursales>& branches) {
  QList<ui::DropdownSelector::Entry> entries;
  for (const auto& branch : branches) {
    if (!branch.sucursal) continue;  // nothing to select it by
    entries.append({branch.sucursal->trimmed(), branch.nombre_sucursal.value_or(QString()).trimmed()});
  }
  return entries;
}

}  // namespace

consultaOperadores::consultaOperadores(std::unique_ptr<consultaOperadoresState> state, QWidget* parent)
    : QWidget(parent),
      state_(state ? std::move(state) : std::make_unique<consultaOperadoresState>()),
      idleCursor_(kWallCursorIdle) {
  paintWhite(this);
  // The first widget added is the current one, so the loading view shows until render() switches
  // to the main view.
  views_ = new QStackedLayout(this);
  views_->addWidget(buildLoadingView());
  views_->addWidget(buildMainView());
  // Comes after buildMainView() because the actions and ChartSharing attach to the chart created
  // there.
  buildActions();

  connect(state_.get(), &consultaOperadoresState::renderRequested, this, &consultaOperadores::render);
  connect(state_.get(), &consultaOperadoresState::goalsSaved, this, [this] {
    if (goalsPanel_ && goalsPanel_->isOpen()) goalsPanel_->close();
  });
  connect(state_.get(), &consultaOperadoresState::messageRequested, this, &consultaOperadores::showMessage);
  connect(state_.get(), &consultaOperadoresState::branchListArrived, this, &consultaOperadores::startWallAtOpen);
  // The signals are connected before loading begins, so nothing it causes is missed. The direct
  // render() does not wait for a queued request and, through build(), also starts the refresh
  // timer.
  state_->initState();
  render();
}

consultaOperadores::~consultaOperadores() = default;

QWidget* consultaOperadores::mainView() const { return scroll_; }

// The title decides the treatment: any title but "Error" opens a dialog on every call, even on the
// wall, while errors pass the two filters below.
void consultaOperadores::showMessage(const QString& message, const QString& title) {
  if (title != QStringLiteral("Error")) {
    Herramientas::mensaje(message, title, this);
    return;
  }
  // The wall rides out failures by itself; nobody is there to close a dialog.
  if (wall_) return;
  // Every refresh retries what failed: an outage would stack one alert per refresh.
  if (openErrors_.contains(message)) return;
  // Kept until the alert closes, so the same text stays silent on later refreshes, a different
  // text still opens its own alert, and a failure that returns after closing is shown again.
  openErrors_.insert(message);
  // The alert belongs to the window and may close after this screen is gone.
  Herramientas::mensaje(message, title, this)
      .then([screen = QPointer(this), message](const std::optional<QString>&) {
        if (screen) screen->openErrors_.remove(message);
      });
}

// A height of 800 gives 720 - 30 = 690. A height of 20 gives 18 - 30 = -12, which is raised to 0
// because a widget cannot have a negative fixed height.
int consultaOperadores::chartAreaHeight(int height) {
  return std::max(0, static_cast<int>(height * 0.9 - 30));
}

QWidget* consultaOperadores::buildLoadingView() {
  loadingView_ = new QWidget;
  paintWhite(loadingView_);
  progress_ = new ui::CircularProgress;
  progress_->setColor(ui::argb(state_->colorPrincipal));
  progress_->setStrokeWidth(20);
  progress_->setFixedSize(150, 150);
  progress_->setAccessibleName(QStringLiteral("Cargando"));
  auto* layout = new QVBoxLayout(loadingView_);
  layout->addWidget(progress_, 0, Qt::AlignCenter);
  return loadingView_;
}

QWidget* consultaOperadores::buildMainView() {
  auto* content = new QWidget;
  paintWhite(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);
  toolbar_ = new QWidget;
  toolbar_->setLayout(buildToolbar());
  column->addWidget(toolbar_);
  wallHeader_ = new WallHeader;
  // The toolbar and this header sit above the same chart and swap visibility when the wall starts
  // and ends.
  wallHeader_->hide();
  column->addWidget(wallHeader_);
  chart_ = new ui::StackedBarChart;
  chart_->setTitleToolTip(kChartTitleToolTip);
  column->addWidget(chart_);
  column->addWidget(buildVersionLine());
  // Takes up the spare height, so the chart and the version line stay at the top in a tall window.
  column->addStretch();

  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, which is why no horizontal bar is needed; a short
  // window can still scroll vertically.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content);
  paintWhite(scroll_);
  return scroll_;
}

QLayout* consultaOperadores::buildToolbar() {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  selector_ = new ui::DropdownSelector;
  selector_->setLabelColor(Qt::black);
  selector_->setFocusHighlightColor(Qt::white);
  selector_->setAccessibleName(QStringLiteral("Sucursal"));
  connect(selector_, &ui::DropdownSelector::activated, this,
          [this](const QString& value) { state_->seleccionaSucursal(value); });
  row->addWidget(selector_);
  row->addSpacing(20);
  for (const QString& option : consultaOperadoresState::filtros()) {
    auto* filter = new ui::RadioOptionRow(option);
    filter->setTextPixelSize(16);
    filter->setLabelColor(Qt::black);
    filter->setRadioColor(ui::argb(state_->colorPrincipal));
    filter->setHaloColor(ui::argb(state_->colorProyectadoBajo));
    // Both signals below make the same choice. The option is copied into the lambda because the
    // handler runs long after this loop has ended.
    const auto choose = [this, option] { state_->seleccionaFiltro(option); };
    connect(filter, &ui::RadioOptionRow::radioSelected, this, choose);
    connect(filter, &ui::RadioOptionRow::rowTapped, this, choose);
    filterOptions_.append(filter);
    row->addWidget(filter);
  }
  row->addStretch();
  goalsButton_ = new ui::RoundIconButton;
  goalsButton_->setBackgroundColor(ui::argb(state_->colorPrincipal));
  goalsButton_->setGlyph(icon_font::font(18), icon_font::kSliders);
  goalsButton_->setToolTip(QStringLiteral("Configurar metas"));
  connect(goalsButton_, &QAbstractButton::clicked, this, [this] { configuraMetas(); });
  row->addWidget(goalsButton_);
  return row;
}

QWidget* consultaOperadores::buildVersionLine() {
  versionLine_ = new QWidget;
  auto* line = new QHBoxLayout(versionLine_);
  line->setContentsMargins(0, 0, 0, 0);
  updatedLabel_ = greyLine(QString(), Qt::AlignLeft);
  versionLabel_ = greyLine(QStringLiteral("Versión ") + QString::fromUtf8(build_config::kVersion), Qt::AlignRight);
  line->addWidget(updatedLabel_);
  line->addWidget(versionLabel_);
  updatedLabel_->setFixedHeight(20);
  versionLabel_->setFixedHeight(20);
  return versionLine_;
}

// The chart's own entries, then the window's: refresh and full screen work
// anywhere in the window, the loading view included.
void consultaOperadores::buildActions() {
  // The chart owns this object through its QObject parent, so it is not deleted here.
  sharing_ = new ChartSharing(*chart_, *state_);
  refreshAction_ = new QAction(QStringLiteral("Actualizar"), this);
  refreshAction_->setShortcut(Qt::Key_F5);
  connect(refreshAction_, &QAction::triggered, this, [this] {
    // The state's own refreshing is suspended on the wall, so F5 must go to the rotation that
    // fetches the views.
    if (wall_) {
      wall_->refresh();
    } else {
      state_->refresca();
    }
  });
  fullScreenAction_ = new QAction(QStringLiteral("Pantalla completa"), this);
  fullScreenAction_->setShortcut(Qt::Key_F11);
  connect(fullScreenAction_, &QAction::triggered, this, &consultaOperadores::toggleFullScreen);
  closeComparisonAction_ = new QAction(QStringLiteral("Comparar con el periodo anterior completo"), this);
  closeComparisonAction_->setCheckable(true);
  // toggled also fires when code calls setChecked(), which is why render() blocks signals while it
  // copies the state into the action.
  connect(closeComparisonAction_, &QAction::toggled, state_.get(),
          &consultaOperadoresState::seleccionaComparacionCierre);
  wallAction_ = new QAction(QStringLiteral("Modo pared…"), this);
  connect(wallAction_, &QAction::triggered, this, [this] { abreModoPared(); });
  // Registered on this widget as well as on the chart: the chart is hidden behind the loading
  // view, and a hidden widget's shortcuts do not fire.
  addActions({refreshAction_, fullScreenAction_});
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  chart_->addActions(sharing_->actions());
  chart_->addActions({closeComparisonAction_, separator, wallAction_, refreshAction_, fullScreenAction_});
}

void consultaOperadores::toggleFullScreen() { fullScreen_.toggle(*window()); }

void consultaOperadores::render() {
  state_->build();
  // Tested before cargando, since the rotation has its own data and may have a view to show while
  // the state has none.
  if (wall_) return renderWall();
  if (state_->cargando) {
    views_->setCurrentWidget(loadingView_);
    return;
  }
  // Read before the switch below, which would make it false. The selector gets the focus only when
  // the main view replaces the loading view; doing so on every refresh would pull the focus out of
  // an open editor.
  const bool firstMainRender = views_->currentWidget() != scroll_;
  views_->setCurrentWidget(scroll_);
  renderToolbar();
  chart_->setModel(puntosChartModel(*state_));
  sharing_->render();
  {
    const QSignalBlocker quiet(closeComparisonAction_);  // showing the state is not choosing it
    closeComparisonAction_->setChecked(state_->compararCierre);
  }
  // Without a time yet the label stays as it is, and after a failed refresh it still shows the
  // last good one.
  if (state_->ultimaActualizacion) {
    updatedLabel_->setText(QStringLiteral("Actualizado ") +
                           state_->ultimaActualizacion->toString(QStringLiteral("HH:mm")));
  }
  if (GoalsEditor* editor = goalsEditor()) editor->render();
  if (firstMainRender) selector_->setFocus();
}

QFuture<void> consultaOperadores::configuraMetas() {
  if (!state_->metasSucursal || !state_->controlPrimerLimite) return QtFuture::makeReadyFuture();
  // A second request while the panel exists reuses it, together with the texts already typed.
  if (goalsPanel_) return goalsPanel_->open();
  goalsPanel_ = new ui::BottomPanel(this);
  goalsPanel_->setAccessibleName(GoalsEditor::heading());
  auto* editor = new GoalsEditor(*state_);
  goalsPanel_->setContent(editor);
  // The edited texts live in the state, not in the panel, so cancelling must put the loaded goals
  // back or the next opening would show the abandoned edit.
  connect(editor, &GoalsEditor::cancelRequested, goalsPanel_, [this] {
    goalsPanel_->close();
    state_->restauraMetas();
  });
  // Once the panel is deleted the QPointer becomes null: goalsEditor() then returns null and the
  // next call builds a new panel.
  connect(goalsPanel_, &ui::WindowOverlay::closed, goalsPanel_, &QObject::deleteLater);
  return goalsPanel_->open();
}

GoalsEditor* consultaOperadores::goalsEditor() const {
  return goalsPanel_ ? qobject_cast<GoalsEditor*>(goalsPanel_->content()) : nullptr;
}

void consultaOperadores::renderToolbar() {
  selector_->setEntries(selectorEntries(state_->listaSucursales));
  selector_->setSelectedValue(state_->sucursalSeleccionada.value_or(QString()));
  // A stored filter that matches none of the options leaves them all unchecked.
  for (auto* option : std::as_const(filterOptions_)) option->setChecked(option->text() == state_->filtroTipo);
}

void consultaOperadores::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitChart();
}

// The window manager may take the window in and out of full screen in steps,
// some of which change no size: the chart follows the window's state itself.
void consultaOperadores::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Done on show because the top-level window may not be the final one during construction.
  // Repeating it is harmless: Qt keeps one registration per filter object.
  window()->installEventFilter(this);
}

bool consultaOperadores::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && event->type() == QEvent::WindowStateChange) fitChart();
  // While on the wall this filter watches the whole application.
  if (wall_ && watched->isWidgetType() && takeWallInput(event)) return true;
  return QWidget::eventFilter(watched, event);
}

// In full screen the chart takes all the space below the toolbar or the wall's header.
void consultaOperadores::fitChart() {
  const bool fullScreen = window()->isFullScreen();
  // The full-screen height leaves no room for this line, so it has to be hidden there.
  versionLine_->setVisible(!fullScreen);
  const QWidget* top = wall_ ? static_cast<QWidget*>(wallHeader_) : toolbar_;
  // The size hint is used because a toolbar or header that was just shown may not have been laid
  // out yet, and its real height would be stale.
  const int belowToolbar = height() - 2 * kPadding - top->sizeHint().height();
  chart_->setFixedHeight(fullScreen ? std::max(0, belowToolbar) : chartAreaHeight(height()));
}

// Esc leaves full screen when nothing in the window wanted it.
void consultaOperadores::keyPressEvent(QKeyEvent* event) {
  // On the wall with no overlay open, takeWallInput() takes Esc first, so there the key ends the
  // whole mode and not just full screen.
  if (event->key() == Qt::Key_Escape && window()->isFullScreen()) {
    fullScreen_.leave(*window());
    return;
  }
  QWidget::keyPressEvent(event);
}

QFuture<void> consultaOperadores::abreModoPared() {
  if (state_->listaSucursales.isEmpty()) return QtFuture::makeReadyFuture();
  if (wallPanel_) return wallPanel_->open();
  WallChoice initial;
  // With no preference store the choice stays empty and the fallbacks below fill it.
  if (QSettings* store = AppTheme::initialize()) initial = WallChoice::read(*store, state_->listaSucursales);
  // Nothing stored yet: what the toolbar shows now.
  if (initial.sucursales.isEmpty() && state_->sucursalSeleccionada) {
    initial.sucursales = {{state_->sucursalSeleccionada->trimmed(), WallChoice::kDefaultSeconds}};
  }
  // Filled separately from the branches, so a stored choice lacking only one of the two keeps the
  // other.
  if (initial.filtros.isEmpty()) initial.filtros = {state_->filtroTipo};
  wallPanel_ = new ui::BottomPanel(this);
  wallPanel_->setAccessibleName(WallPanel::heading());
  auto* content = new WallPanel(state_->listaSucursales, initial);
  wallPanel_->setContent(content);
  connect(content, &WallPanel::cancelRequested, wallPanel_, &ui::BottomPanel::close);
  connect(content, &WallPanel::problemFound, this,
          [this](const QString& message) { showMessage(message, QStringLiteral("Aviso")); });
  connect(content, &WallPanel::startRequested, this, [this](const WallChoice& choice) {
    if (QSettings* store = AppTheme::initialize()) choice.store(*store);
    // An overlay still open when the wall runs would keep the keys for itself, as takeWallInput()
    // leaves them to it.
    wallPanel_->close();
    iniciaModoPared(choice);
  });
  connect(wallPanel_, &ui::WindowOverlay::closed, wallPanel_, &QObject::deleteLater);
  return wallPanel_->open();
}

WallPanel* consultaOperadores::wallPanelContent() const {
  return wallPanel_ ? qobject_cast<WallPanel*>(wallPanel_->content()) : nullptr;
}

// Once, at the first branch list: the stored wall, when it holds up whole.
void consultaOperadores::startWallAtOpen() {
  if (wallConsidered_) return;
  // Set before the store is even looked at, so a list fetched again later cannot throw someone who
  // is working on the dashboard into the wall.
  wallConsidered_ = true;
  QSettings* store = AppTheme::initialize();
  if (!store) return;
  const WallChoice stored = WallChoice::read(*store, state_->listaSucursales);
  if (stored.alIniciar && stored.isComplete()) iniciaModoPared(stored);
}

void consultaOperadores::iniciaModoPared(const WallChoice& choice) {
  QList<WallView> views = choice.views(state_->listaSucursales);
  // Checked before anything is touched: a choice that yields no views, or a wall already running,
  // leaves the screen unchanged.
  if (views.isEmpty() || wall_) return;
  // From here the rotation does the fetching, at the state's own period, so the state's timer
  // would only duplicate requests.
  state_->suspendeActualizacion();
  wall_ = std::make_unique<WallRotation>(*state_, std::move(views),
                                         WallRotation::Timing{state_->periodoActualizacion()});
  connect(wall_.get(), &WallRotation::changed, this, &consultaOperadores::render);
  connect(wall_.get(), &WallRotation::outageBegan, wallHeader_, &WallHeader::announce);
  // Has to be read before enter() below, which would make it true every time.
  fullScreenBeforeWall_ = window()->isFullScreen();
  toolbar_->hide();
  wallHeader_->show();
  // Nothing on the wall is for the keyboard: no focus ring on the chart.
  setFocus(Qt::OtherFocusReason);
  idleCursor_.setOn(true);
  // Keys must work whichever widget has the focus, so the filter watches the whole application
  // until terminaModoPared() removes it.
  qApp->installEventFilter(this);
  fullScreen_.enter(*window());
  wall_->start();
  // Shows the loading view at once if the rotation has no view ready yet.
  render();
}

void consultaOperadores::terminaModoPared() {
  if (!wall_) return;
  // Released first, so that the steps below and the events they cause already see the normal mode.
  // The rotation must not be used after this, which is why takeWallInput() returns right after
  // calling this method.
  wall_.reset();
  qApp->removeEventFilter(this);
  window()->installEventFilter(this);  // the window's own watch stays
  idleCursor_.setOn(false);
  wallHeader_->hide();
  toolbar_->show();
  selector_->setFocus(Qt::OtherFocusReason);
  // A window that was in full screen before the wall stays there.
  if (!fullScreenBeforeWall_) fullScreen_.leave(*window());
  // Restarts the timer and also refreshes at once, as the toolbar's data has not been updated
  // while the wall was up.
  state_->reanudaActualizacion();
  fitChart();
  render();
}

// Uses the rotation's points, bands and comparison, so the branch and filter selected in the
// toolbar stay untouched behind the wall.
void consultaOperadores::renderWall() {
  const WallRotation::ViewData* shown = wall_->shown();
  if (!shown) {
    views_->setCurrentWidget(loadingView_);
    return;
  }
  views_->setCurrentWidget(scroll_);
  wallHeader_->render(*wall_);
  ui::BarChartModel model = puntosChartModel(*state_, shown->points, shown->bands);
  if (shown->comparison) addComparison(model, shown->points, *shown->comparison, state_->compararCierre);
  chart_->setModel(model);
  // The header was just rendered and its size hint may have changed, so the chart's height is
  // worked out again.
  fitChart();
}

// Searches the whole window recursively, so an overlay that belongs to another widget also counts.
bool consultaOperadores::overlayOpen() const {
  const auto overlays = window()->findChildren<ui::WindowOverlay*>();
  return std::any_of(overlays.cbegin(), overlays.cend(), [](const ui::WindowOverlay* overlay) {
    return overlay->isOpen();
  });
}

bool consultaOperadores::takeWallInput(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      // Mouse input is only noted and then passed on, so the widgets still receive it.
      wall_->noteInput();
      return false;
    case QEvent::KeyPress:
      break;
    case QEvent::ContextMenu:
      // The chart's entries act on the toolbar's branch, not on the view shown.
      return true;
    default:
      return false;
  }
  // Noted even when an overlay is open and the key itself is left to that overlay.
  wall_->noteInput();
  const auto* key = static_cast<QKeyEvent*>(event);
  if (overlayOpen()) return false;
  switch (key->key()) {
    case Qt::Key_Escape:
      terminaModoPared();
      return true;
    case Qt::Key_Space:
      // Holding Space sends repeated presses, which would flip the pause back and forth. The
      // repeats are still taken, so no widget reacts to them; the arrows do act on repeats.
      if (!key->isAutoRepeat()) wall_->togglePause();
      return true;
    case Qt::Key_Right:
      wall_->next();
      return true;
    case Qt::Key_Left:
      wall_->previous();
      return true;
    // Taken so that the keyboard cannot open the context menu that is blocked for the mouse above.
    case Qt::Key_Menu:
      return true;
    default:
      return false;
  }
}
