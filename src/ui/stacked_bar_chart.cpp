/*
 * Runs an interactive bar chart around one cached layout. Changes of model, size, series
 * visibility or growth call invalidateLayout(), and the next currentLayout() builds the layout
 * afresh for painting, hit tests, tooltip and keyboard alike. References into the layout therefore
 * end at the next invalidation. Appearance goes from waiting through growing to finished and does
 * not return, and pointer tooltips wait for its end. The tooltip is kept as a point and series key
 * and looked up again in the current layout when needed.
 */
#include "ui/stacked_bar_chart.h"

#include "ui/accessibility/accessible_bar_chart.h"
#include "ui/accessibility/announce_focus_child.h"
#include "ui/bar_chart_hit_test.h"
#include "ui/bar_chart_painter.h"
#include "ui/focus_visibility.h"
#include "ui/painting.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr int kGrowthMilliseconds = 1500;
constexpr int kTooltipEntryMilliseconds = 350;
constexpr int kTooltipShownMilliseconds = 3000;
// The keyboard ring sits around a legend entry, inside the gaps that separate
// the entry from its neighbours, the title and the plot.
constexpr qreal kLegendRingMargin = 4;
constexpr qreal kLegendRingRadius = 4;

bool opensContextMenu(const QKeyEvent& event) {
  // F10 needs Shift and no other modifier, as the comparison is for equality.
  return event.key() == Qt::Key_Menu || (event.key() == Qt::Key_F10 && event.modifiers() == Qt::ShiftModifier);
}

// A finite value counts as a bar even when it is zero; a model with only NaN or infinite values
// does not start the growth.
bool hasAnyBar(const BarChartModel& model) {
  return std::any_of(model.points.begin(), model.points.end(), [](const BarPoint& point) {
    return std::any_of(point.values.begin(), point.values.end(),
                       [](double value) { return std::isfinite(value); });
  });
}

}  // namespace

StackedBarChart::StackedBarChart(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  followInputModality();
  setMouseTracking(true);
  // Qt then no longer fills the background before paintEvent(), so the painting has to cover the
  // whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);

  growthAnimation_.setStartValue(0.0);
  growthAnimation_.setEndValue(1.0);
  growthAnimation_.setDuration(kGrowthMilliseconds);
  growthAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  // The growth is an input of the layout, so a repaint alone would show the old bar lengths.
  connect(&growthAnimation_, &QVariantAnimation::valueChanged, this, [this] { invalidateLayout(); });
  connect(&growthAnimation_, &QVariantAnimation::finished, this, &StackedBarChart::finishAppearance);

  tooltipEntry_.setStartValue(0.0);
  tooltipEntry_.setEndValue(1.0);
  tooltipEntry_.setDuration(kTooltipEntryMilliseconds);
  tooltipEntry_.setEasingCurve(QEasingCurve::OutQuad);
  // The tooltip's entry is applied while painting, so the cached layout can stay.
  connect(&tooltipEntry_, &QVariantAnimation::valueChanged, this, [this] { update(); });

  tooltipHideTimer_.setSingleShot(true);
  tooltipHideTimer_.setInterval(kTooltipShownMilliseconds);
  connect(&tooltipHideTimer_, &QTimer::timeout, this, &StackedBarChart::hideTooltip);
}

void StackedBarChart::setModel(BarChartModel model) {
  model_ = std::move(model);
  // Comes before the tooltip() check, which would otherwise find its segment in the old model's
  // layout. The hidden series are kept by index and apply to the new model too.
  invalidateLayout();
  if (!tooltip()) hideTooltip();
  startAppearanceWhenBarsShow();
  announceChildrenChanged();
}

void StackedBarChart::setSeriesVisible(int series, bool visible) {
  // Stops when nothing would change, so the signal and the announcements stand for real changes.
  if (series < 0 || isSeriesVisible(series) == visible) return;
  const auto index = static_cast<std::size_t>(series);
  // Grows on demand: hiding series 2 first makes the list {false, false, true}. Indexes past its
  // end count as visible.
  if (hiddenSeries_.size() <= index) hiddenSeries_.resize(index + 1, false);
  hiddenSeries_[index] = !visible;
  invalidateLayout();
  // Takes the tooltip away, with its timer and animation, if its segment is no longer in the new
  // layout.
  if (!tooltip()) hideTooltip();
  announceSeriesVisibility(series);
  emit seriesVisibilityChanged(series, visible);
}

bool StackedBarChart::isSeriesVisible(int series) const {
  const auto index = static_cast<std::size_t>(series);
  // Negative numbers are tested first, as the cast turns them into huge indexes. They count as
  // visible.
  return series < 0 || index >= hiddenSeries_.size() || !hiddenSeries_[index];
}

void StackedBarChart::toggleLegendEntry(int entry) {
  const std::vector<LegendItem>& legend = currentLayout().legend;
  if (entry < 0 || static_cast<std::size_t>(entry) >= legend.size()) return;
  // Copied out before the call below, which drops the layout that `legend` refers to.
  const int series = legend[static_cast<std::size_t>(entry)].series;
  setSeriesVisible(series, !isSeriesVisible(series));
}

int StackedBarChart::currentLegendEntry() const {
  const auto entries = static_cast<int>(currentLayout().legend.size());
  // A stored entry of 4 reads as 2 while the legend has three entries, and as 4 again once it has
  // five.
  return entries == 0 ? -1 : std::min(currentLegendEntry_, entries - 1);
}

const BarChartLayout& StackedBarChart::currentLayout() const {
  // Built on first use after an invalidation, so several changes in a row cost one layout.
  if (!layout_) layout_ = layoutBarChart(model_, size(), hiddenSeries_, growth());
  return *layout_;
}

void StackedBarChart::finishAppearance() {
  // The animation's end and outside callers both arrive here; the check lets appearanceFinished()
  // go out once. A call before there are bars is valid too: later ones appear at full length.
  if (appearance_ == Appearance::Finished) return;
  appearance_ = Appearance::Finished;
  growthAnimation_.stop();
  invalidateLayout();
  emit appearanceFinished();
}

std::optional<ChartTooltip> StackedBarChart::tooltip() const {
  if (!tooltipKey_) return std::nullopt;
  const BarChartLayout& layout = currentLayout();
  const auto found = std::find_if(layout.segments.begin(), layout.segments.end(),
                                  [this](const BarSegment& segment) {
                                    return segment.point == tooltipKey_->point &&
                                           segment.series == tooltipKey_->series;
                                  });
  // The key may outlast its segment, so a tooltip that is set can still have nothing to show.
  if (found == layout.segments.end()) return std::nullopt;
  return layoutChartTooltip(model_, layout, static_cast<int>(found - layout.segments.begin()));
}

void StackedBarChart::showContextMenu() {
  const QRectF title = currentLayout().title.rect;
  // Without a title there is no edge to hang the menu from, so it opens at the chart's centre.
  openContextMenu(title.isEmpty() ? rect().center() : title.bottomLeft().toPoint());
}

QMenu* StackedBarChart::contextMenu() const {
  // The menu object is kept after closing, so it counts only while it is visible.
  return contextMenu_ && contextMenu_->isVisible() ? contextMenu_.data() : nullptr;
}

// Some platforms follow the Menu key with a context menu event of their own:
// the menu already open stays as the user is using it.
void StackedBarChart::openContextMenu(const QPoint& at) {
  if (actions().isEmpty() || contextMenu()) return;
  if (!contextMenu_) contextMenu_ = new QMenu(this);
  // Refilled at each opening, so actions added or removed since the last one are right. clear()
  // deletes only actions the menu itself owns, not those of the chart.
  contextMenu_->clear();
  contextMenu_->addActions(actions());
  // popup() returns at once, unlike exec(), so callers go on while the menu is open.
  contextMenu_->popup(mapToGlobal(at));
}

bool StackedBarChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && showTitleToolTip(static_cast<QHelpEvent&>(*event))) return true;
  return QWidget::event(event);
}

bool StackedBarChart::showTitleToolTip(const QHelpEvent& event) {
  const QRect title = currentLayout().title.rect.toAlignedRect();
  if (titleToolTip_.isEmpty() || !title.contains(event.pos())) {
    // Also removes a tip still showing from the title once the pointer asks for help elsewhere.
    QToolTip::hideText();
    return false;
  }
  // The rectangle makes Qt hide the tip as soon as the pointer leaves the title.
  QToolTip::showText(event.globalPos(), titleToolTip_, this, title);
  return true;
}

void StackedBarChart::contextMenuEvent(QContextMenuEvent* event) {
  if (actions().isEmpty()) return QWidget::contextMenuEvent(event);
  // An event from the keyboard has no meaningful pointer position, so the menu is placed by the
  // title instead.
  if (event->reason() == QContextMenuEvent::Mouse) openContextMenu(event->pos());
  else showContextMenu();
  event->accept();
}

void StackedBarChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintBarChart(painter, currentLayout(), model_.look);
  paintKeyboardFocus(painter);
  // Painted last so that the tooltip lies over the bars and the focus ring.
  if (const auto shown = tooltip())
    paintChartTooltip(painter, *shown, model_.look, tooltipEntry_.currentValue().toReal());
}

void StackedBarChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  invalidateLayout();
}

void StackedBarChart::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A model set while the chart was hidden has not started growing yet; this is its second chance.
  startAppearanceWhenBarsShow();
}

void StackedBarChart::mouseMoveEvent(QMouseEvent* event) {
  const BarChartLayout& layout = currentLayout();
  const QPointF position = event->position();
  setCursor(legendItemAt(layout, position) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (isAppearanceFinished()) {
    const int segment = segmentAt(layout, position);
    // Moving off a segment does not hide its tooltip; the countdown does, or another segment
    // replaces it.
    if (segment >= 0) showTooltipFor(segment);
  }
  QWidget::mouseMoveEvent(event);
}

void StackedBarChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const BarChartLayout& layout = currentLayout();
  const int legendItem = legendItemAt(layout, event->position());
  if (legendItem >= 0) {
    // The keyboard carries on from the entry that was clicked.
    setCurrentLegendEntry(legendItem);
    // Toggling drops the cached layout, so `layout` must not be used after this; hence the return.
    toggleLegendEntry(legendItem);
    return;
  }
  // Clicks show a tooltip as well as moves do, under the same condition that the growth is over.
  const int segment = isAppearanceFinished() ? segmentAt(layout, event->position()) : -1;
  if (segment >= 0) showTooltipFor(segment);
}

void StackedBarChart::leaveEvent(QEvent* event) {
  // Leaving gives the tooltip its full 3 seconds again instead of closing it at once.
  if (tooltipKey_) restartHideCountdown();
  QWidget::leaveEvent(event);
}

void StackedBarChart::keyPressEvent(QKeyEvent* event) {
  if (opensContextMenu(*event) && !actions().isEmpty()) {
    showContextMenu();
    return event->accept();
  }
  const int key = event->key();
  const bool toggles = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
  // Without a legend these keys are left to the base class.
  if (toggles && currentLegendEntry() >= 0) {
    // Holding the key down must not make the series blink.
    if (!event->isAutoRepeat()) toggleLegendEntry(currentLegendEntry());
    return event->accept();
  }
  // Left, Right, Home and End are accepted even where the entry stays put, so at the ends of the
  // legend they do not reach the parent.
  if (moveCurrentLegendEntry(key)) return event->accept();
  QWidget::keyPressEvent(event);
}

void StackedBarChart::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  announceFocusChildAfterQt(*this);
}

// Whether `key` moved the current entry; the ends of the legend hold it.
bool StackedBarChart::moveCurrentLegendEntry(int key) {
  const int current = currentLegendEntry();
  if (current < 0) return false;
  const int last = static_cast<int>(currentLayout().legend.size()) - 1;
  switch (key) {
    case Qt::Key_Left:
      setCurrentLegendEntry(std::max(0, current - 1));
      return true;
    case Qt::Key_Right:
      setCurrentLegendEntry(std::min(last, current + 1));
      return true;
    case Qt::Key_Home:
      setCurrentLegendEntry(0);
      return true;
    case Qt::Key_End:
      setCurrentLegendEntry(last);
      return true;
    default:
      return false;
  }
}

void StackedBarChart::setCurrentLegendEntry(int entry) {
  // Compared with the clamped entry: with 4 stored and three entries, choosing 2 changes nothing
  // and 4 stays stored.
  if (entry == currentLegendEntry()) return;
  currentLegendEntry_ = entry;
  update();
  // Screen readers follow the current legend entry as the focused one.
  announceFocusChild(*this);
}

void StackedBarChart::paintKeyboardFocus(QPainter& painter) {
  const int entry = currentLegendEntry();
  if (entry < 0 || !showsFocusRing(*this)) return;
  // The index is valid because currentLegendEntry() was clamped to the legend of this same layout.
  const QRectF around = currentLayout().legend[static_cast<std::size_t>(entry)].rect.adjusted(
      -kLegendRingMargin, -kLegendRingMargin, kLegendRingMargin, kLegendRingMargin);
  painter.save();
  prepare(painter);
  drawFocusRing(painter, around, kLegendRingRadius);
  painter.restore();
}

void StackedBarChart::startAppearanceWhenBarsShow() {
  // Called when a model is set and when the chart is shown, so whichever comes last starts the
  // growth. The first condition keeps it to a single run.
  if (appearance_ != Appearance::WaitingForBars || !isVisible() || !hasAnyBar(model_)) return;
  appearance_ = Appearance::Growing;
  growthAnimation_.start();
}

// The categories, and so the chart's children, may all be new.
void StackedBarChart::announceChildrenChanged() {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(this, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&event);
}

// The series' legend entry is checked or not, and every row reads differently.
void StackedBarChart::announceSeriesVisibility(int series) {
  // The series is not negative here, as setSeriesVisible() turns such numbers away. A series the
  // model lacks can be hidden in advance, but has no entry to announce.
  if (!QAccessible::isActive() || static_cast<std::size_t>(series) >= model_.series.size()) return;
  QAccessible::State changed;
  // Names the state that changed and is set for hiding and showing alike.
  changed.checked = true;
  QAccessibleStateChangeEvent legendEntry(this, changed);
  legendEntry.setChild(AccessibleBarChart::legendChild(series));
  QAccessible::updateAccessibility(&legendEntry);
  const auto categories = static_cast<int>(currentLayout().categories.size());
  for (int category = 0; category < categories; ++category) {
    QAccessibleEvent row(this, QAccessible::DescriptionChanged);
    row.setChild(AccessibleBarChart::categoryChild(*this, category));
    QAccessible::updateAccessibility(&row);
  }
}

void StackedBarChart::invalidateLayout() {
  layout_.reset();
  update();
}

void StackedBarChart::showTooltipFor(int segment) {
  // `segment` must be an index into the current layout, as segmentAt() has just given it.
  const BarSegment& bar = currentLayout().segments[static_cast<std::size_t>(segment)];
  const bool sameSegment =
      tooltipKey_ && tooltipKey_->point == bar.point && tooltipKey_->series == bar.series;
  // Further moves over the same segment only prolong its tooltip; replaying the entry on each
  // would make it flicker.
  if (!sameSegment) {
    tooltipKey_ = SegmentKey{bar.point, bar.series};
    tooltipEntry_.stop();
    tooltipEntry_.start();
    update();
  }
  restartHideCountdown();
}

void StackedBarChart::hideTooltip() {
  // Clearing the key is what hides the tooltip; the stops keep its animation and timer from
  // running on for nothing.
  tooltipKey_.reset();
  tooltipEntry_.stop();
  tooltipHideTimer_.stop();
  update();
}

// Starting a running QTimer begins its interval anew, so the 3 seconds count from the latest call.
void StackedBarChart::restartHideCountdown() { tooltipHideTimer_.start(); }

qreal StackedBarChart::growth() const {
  // While waiting, the growth is 0, so the first frame with bars does not flash them at full
  // length.
  switch (appearance_) {
    case Appearance::WaitingForBars:
      return 0;
    case Appearance::Growing:
      return growthAnimation_.currentValue().toReal();
    case Appearance::Finished:
      return 1;
  }
  return 1;
}

}  // namespace ui
