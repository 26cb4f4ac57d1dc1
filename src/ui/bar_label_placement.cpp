/*
 * Places data labels and notes for segments that already have their rectangles. Each label first
 * becomes a box at its segment's outer end, is pulled into the plot, and is then separated from
 * the other labels of its category row. Only boxes move during these steps; the texts follow at
 * the very end. Notes are placed on their own, one per point, from the union of that point's
 * segments.
 */
#include "ui/bar_label_placement.h"

#include "ui/chart_text.h"
#include "ui/label_format.h"
#include "ui/text_contrast.h"
#include "ui/text_widths.h"

#include <algorithm>
#include <optional>

namespace ui {

namespace {

constexpr int kLabelDecimals = 6;

bool carriesLabel(const BarSegment& segment, const ValueAxisRange& axis) {
  // Tests the segment's own value, not the running total that the label shows. On an axis from 0
  // to 600, a value of 200 ending at 700 keeps its label, while a value of -5 gets none.
  return segment.value >= axis.minimum && segment.value <= axis.maximum;
}

DataLabel labelFor(const BarSegment& segment, int index, const BarChartModel& model,
                   TextWidths& widths) {
  const qreal margin = model.series[static_cast<std::size_t>(segment.series)].labelMargin;
  const QString label = dataLabelText(segment);
  ChartText text = placeText(label, widths.of(label), widths.metrics(), {}, contrastingTextColor(segment.fill));
  QRectF box = text.rect.adjusted(-margin, -margin, margin, margin);
  // A falling running total means the bar runs to the left, so its outer end is the left edge.
  const bool growsLeft = segment.stackEnd < segment.stackStart;
  const qreal outerEnd = growsLeft ? segment.rect.left() : segment.rect.right();
  box.moveCenter(QPointF(0, segment.rect.center().y()));
  if (growsLeft) {
    box.moveLeft(outerEnd);
  } else {
    box.moveRight(outerEnd);
  }
  return {index, box, text};
}

// Slides the label along its segment until it lies in the plot.
void keepInPlot(DataLabel& label, const QRectF& plot) {
  if (label.box.right() > plot.right()) label.box.moveRight(plot.right());
  // The left edge is checked last, so a label wider than the plot starts at the left edge.
  if (label.box.left() < plot.left()) label.box.moveLeft(plot.left());
}

// Labels of one category row, ordered by their outer ends (ties in stacking
// order): pushed left first so that the outermost keep their place, then right
// again where the plot edge stops them.
void separate(std::vector<DataLabel*>& row, const QRectF& plot) {
  std::stable_sort(row.begin(), row.end(),
            [](const DataLabel* a, const DataLabel* b) { return a->box.right() < b->box.right(); });
  // For example, with the plot starting at 0, boxes 0 to 40 and 30 to 70 first become -10 to 30
  // and 30 to 70. The second pass then makes them 0 to 40 and 40 to 80.
  for (std::size_t i = row.size(); i-- > 1;) {
    if (row[i - 1]->box.right() > row[i]->box.left())
      row[i - 1]->box.moveRight(row[i]->box.left());
  }
  for (std::size_t i = 0; i < row.size(); ++i) {
    const qreal minimumLeft = i == 0 ? plot.left() : row[i - 1]->box.right();
    if (row[i]->box.left() < minimumLeft) row[i]->box.moveLeft(minimumLeft);
  }
}

void alignTextInBox(DataLabel& label) {
  // The box is the text grown equally on all sides, so half the spare width is also the top
  // margin.
  const qreal margin = (label.box.width() - label.text.rect.width()) / 2;
  moveText(label.text, label.box.topLeft() + QPointF(margin, margin));
}

constexpr qreal kNoteGap = 6;

}  // namespace

std::vector<ChartText> placeNotes(const BarChartModel& model, const std::vector<BarSegment>& segments,
                                  const QRectF& plot) {
  // Each point's whole bar, in one pass over the segments.
  std::vector<std::optional<QRectF>> bars(model.points.size());
  for (const BarSegment& segment : segments) {
    auto& bar = bars[static_cast<std::size_t>(segment.point)];
    bar = bar ? bar->united(segment.rect) : segment.rect;
  }
  TextWidths widths(model.look.dataLabelFont);
  std::vector<ChartText> notes;
  for (std::size_t point = 0; point < model.points.size(); ++point) {
    const QString& note = model.points[point].note;
    const std::optional<QRectF>& bar = bars[point];
    // A point without segments has no bar here, so its note is dropped.
    if (note.isEmpty() || !bar) continue;
    ChartText text = placeText(note, widths.of(note), widths.metrics(), {}, model.look.axisLabelColor);
    // With the plot's right edge at 500, a bar ending at 480 and a note 60 wide, the note starts
    // at 440 rather than 486.
    const qreal left = std::min(bar->right() + kNoteGap, plot.right() - text.rect.width());
    moveText(text, QPointF(left, bar->center().y() - text.rect.height() / 2));
    notes.push_back(text);
  }
  return notes;
}

// Painting and readSegment both use this, so the spoken figure matches the written one.
QString dataLabelText(const BarSegment& segment) {
  return formatChartNumber(segment.stackEnd, kLabelDecimals);
}

std::vector<DataLabel> placeDataLabels(const BarChartModel& model,
                                       const std::vector<BarSegment>& segments, const QRectF& plot,
                                       int categoryCount) {
  TextWidths widths(model.look.dataLabelFont);
  std::vector<DataLabel> labels;
  // Rows hold indices because growing the label vector can move its elements. Pointers are taken
  // only once it is complete.
  std::vector<std::vector<std::size_t>> rows(static_cast<std::size_t>(categoryCount));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!carriesLabel(segments[i], model.valueAxis)) continue;
    labels.push_back(labelFor(segments[i], static_cast<int>(i), model, widths));
    keepInPlot(labels.back(), plot);
    rows[static_cast<std::size_t>(segments[i].category)].push_back(labels.size() - 1);
  }
  std::vector<DataLabel*> row;
  for (const auto& indices : rows) {
    // A lone label has no neighbour to avoid, and keepInPlot has already placed it.
    if (indices.size() < 2) continue;
    row.clear();
    for (const std::size_t index : indices) row.push_back(&labels[index]);
    separate(row, plot);
  }
  for (DataLabel& label : labels) alignTextInBox(label);
  return labels;
}

}  // namespace ui
