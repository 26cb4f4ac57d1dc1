/*
 * Builds chart models with fixed data and turns them into images, so that tests share the same
 * input. demoChart() fills the empty pointsChart() through element(), and renderChart() lays out
 * and paints any such model without a widget.
 */
#include "chart_fixtures.h"

#include "ui/bar_chart_layout.h"
#include "ui/bar_chart_painter.h"

#include <QDir>
#include <QPainter>

namespace chart_fixtures {

ui::BarChartModel pointsChart() {
  ui::BarChartModel model;
  model.title = QStringLiteral("Puntos de Reparto");
  model.series = {{QStringLiteral("Puntos Reales"), ui::argb(kRealRed), 0},
                  {QStringLiteral("Puntos Proyectados"), ui::argb(kProjectedRed), 5}};
  model.valueAxis = {0, 600, 50};
  // Each band is 2 units wide and centred on a goal: 149 to 151 marks 150, and likewise for 300
  // and 450.
  model.bands = {{149, 151, ui::argb(0xFFFDEA13)},
                 {299, 301, ui::argb(0xFF0C9D8E)},
                 {449, 451, ui::argb(0xFF5C1AAB)}};
  return model;
}

ui::BarPoint element(const QString& name, double real, double projected,
                     std::optional<QColor> realColor, std::optional<QColor> projectedColor) {
  return {name, {real, projected}, {realColor, projectedColor}, {}, {}, {}};
}

namespace {

// The colour a segment gets from the goal level its running total reaches.
QColor levelColor(double total) {
  // The highest goal is tested first and the limits are inclusive: 300 takes the second colour,
  // 299.9 the third.
  if (total >= 450) return ui::argb(0xFF5C1AAB);
  if (total >= 300) return ui::argb(0xFF0C9D8E);
  if (total >= 150) return ui::argb(0xFF42A399);
  return ui::argb(0xFFFDEA13);
}

}  // namespace

ui::BarChartModel demoChart() {
  ui::BarChartModel model = pointsChart();
  const QStringList names = {"Ana López",     "Bruno Díaz",   "Carla Ruiz",    "Diego Torres",
                             "Elena Vega",    "Fabián Soto",  "Gabriela Ríos", "Héctor Luna",
                             "Irene Campos",  "Jorge Méndez", "Karla Nava",    "Luis Ortega",
                             "María Salinas", "Nicolás Paz",  "Olga Herrera"};
  for (int i = 0; i < names.size(); ++i) {
    // The last element, i = 14, gets 490 + 25 = 515 real and 40 + 34 = 74 projected, 589 in all
    // and still inside the axis. The first has 0 real.
    const double real = 35.0 * i + 12.5 * (i % 3);
    const double projected = 40.0 + 17.0 * (i % 4);
    model.points.push_back(
        element(names[i], real, projected, levelColor(real), levelColor(real + projected)));
  }
  return model;
}

QImage renderChart(const ui::BarChartModel& model, const QSize& size, qreal ratio) {
  // The image is sized in physical pixels, 400 by 300 at ratio 2 being 800 by 600; with the ratio
  // set before painting starts, the painter works in logical pixels.
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  ui::paintBarChart(painter, ui::layoutBarChart(model, size, {}, 1.0), model.look);
  return image;
}

bool screenshotsWanted() { return !qEnvironmentVariableIsEmpty("LUMEDRA_SCREENSHOT_DIR"); }

void saveScreenshot(const QImage& image, const QString& name) {
  if (screenshotsWanted())
    image.save(QDir(qEnvironmentVariable("LUMEDRA_SCREENSHOT_DIR")).filePath(name + QStringLiteral(".png")));
}

}  // namespace chart_fixtures
