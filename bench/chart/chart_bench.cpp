// Lays out and paints N elements into an image, with our chart and with
// Qt Charts as the reference, so that both are measured in the same run.

#include "ui/bar_chart_layout.h"
#include "ui/bar_chart_painter.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QHorizontalStackedBarSeries>
#include <QImage>
#include <QPainter>
#include <QValueAxis>

#include <benchmark/benchmark.h>

namespace {

const QSize kImageSize(1200, 600);

struct Element {
  QString name;
  double real;
  double projected;
};

// The values repeat by remainder, so every run charts the same data. Real runs from 0 to 450 and
// projected from 20 to 109, so a stacked bar reaches at most 559 and fits the reference's axis of
// 0 to 600.
std::vector<Element> elements(int count) {
  std::vector<Element> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    result.push_back({QStringLiteral("Operador %1").arg(i), 37.5 * (i % 13), 20.0 + i % 90});
  return result;
}

ui::BarChartModel ourModel(const std::vector<Element>& data) {
  ui::BarChartModel model;
  model.title = QStringLiteral("Puntos de Reparto");
  model.series = {{QStringLiteral("Puntos Reales"), ui::argb(0xFFF44336), 0},
                  {QStringLiteral("Puntos Proyectados"), ui::argb(0xFFE57373), 5}};
  // Each band is two units wide, around 150, 300 and 450. The reference chart draws no counterpart
  // to them.
  model.bands = {{149, 151, ui::argb(0xFFFDEA13)},
                 {299, 301, ui::argb(0xFF0C9D8E)},
                 {449, 451, ui::argb(0xFF5C1AAB)}};
  for (const Element& element : data)
    model.points.push_back({element.name, {element.real, element.projected}, {ui::argb(0xFF0C9D8E), std::nullopt}});
  return model;
}

void ourChart(benchmark::State& state) {
  // The model and the image are made once, outside the timed loop; layout and painting run again
  // in each iteration.
  const ui::BarChartModel model = ourModel(elements(static_cast<int>(state.range(0))));
  QImage image(kImageSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    ui::paintBarChart(painter, ui::layoutBarChart(model, kImageSize, {}, 1.0), model.look);
  }
}

// Qt Charts builds its scene from the data, so building is part of its cost
// just as our layout is part of ours.
QChart* qtChart(const std::vector<Element>& data) {
  auto* chart = new QChart;
  chart->setTitle(QStringLiteral("Puntos de Reparto"));
  chart->setAnimationOptions(QChart::NoAnimation);
  auto* real = new QBarSet(QStringLiteral("Puntos Reales"));
  auto* projected = new QBarSet(QStringLiteral("Puntos Proyectados"));
  real->setColor(ui::argb(0xFFF44336));
  projected->setColor(ui::argb(0xFFE57373));
  QStringList categories;
  for (const Element& element : data) {
    categories << element.name;
    real->append(element.real);
    projected->append(element.projected);
  }
  auto* series = new QHorizontalStackedBarSeries;
  series->append(real);
  series->append(projected);
  series->setBarWidth(0.63);
  series->setLabelsVisible(true);
  // The chart takes ownership of the series, which already owns both bar sets; the axes added
  // below become the chart's too. Deleting the chart therefore frees everything built here.
  chart->addSeries(series);
  auto* categoryAxis = new QBarCategoryAxis;
  categoryAxis->append(categories);
  chart->addAxis(categoryAxis, Qt::AlignLeft);
  // An axis can be attached only once both it and the series belong to the chart, hence addSeries
  // and addAxis first.
  series->attachAxis(categoryAxis);
  auto* valueAxis = new QValueAxis;
  valueAxis->setRange(0, 600);
  // Thirteen ticks over 0 to 600 make twelve steps of 50.
  valueAxis->setTickCount(13);
  chart->addAxis(valueAxis, Qt::AlignBottom);
  series->attachAxis(valueAxis);
  chart->resize(kImageSize);
  return chart;
}

void qtChartsReference(benchmark::State& state) {
  const std::vector<Element> data = elements(static_cast<int>(state.range(0)));
  QImage image(kImageSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The scene owns the chart added to it, so each iteration also pays for destroying the chart.
    // The painter is declared later and so ends before the scene goes.
    QGraphicsScene scene;
    scene.addItem(qtChart(data));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Equal source and target rectangles draw the chart at its own size, without scaling.
    scene.render(&painter, QRectF(QPointF(0, 0), kImageSize), QRectF(QPointF(0, 0), kImageSize));
  }
}

}  // namespace

BENCHMARK(ourChart)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(qtChartsReference)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // QApplication picks its platform plugin when constructed, so the default must be set before it.
  // A value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
