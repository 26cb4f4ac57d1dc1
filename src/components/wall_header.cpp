/*
 * Lays out a line of labels above an outage banner and fills them from the rotation. The
 * constructor builds the widgets once; render then sets texts, colour and visibility from the
 * rotation's present state, so it can follow any change without regard to what was shown before.
 * Announcing is a separate call, so that repeated renders do not announce an outage again.
 */
#include "components/wall_header.h"

#include "components/wall_rotation.h"
#include "ui/alert_banner.h"
#include "ui/bar_chart_model.h"
#include "ui/painting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kTextPixels = 20;
constexpr ArgbColor kOldOrange = 0xFFBF360C;

QLabel* headerText(bool bold = false) {
  auto* label = new QLabel;
  label->setFont(ui::pixelFont(kTextPixels, bold));
  label->setStyleSheet(QStringLiteral("color: black;"));
  return label;
}

QString titleOf(const WallView& view) {
  const QString name = view.nombre.isEmpty() ? view.sucursal : view.nombre;
  return name + QStringLiteral(" · ") + view.tipo;
}

}  // namespace

WallHeader::WallHeader(QWidget* parent) : QWidget(parent) {
  title_ = headerText(true);
  time_ = headerText();
  pause_ = headerText(true);
  pause_->setText(QStringLiteral("En pausa"));
  place_ = headerText();
  banner_ = new ui::AlertBanner;
  banner_->setFont(ui::pixelFont(kTextPixels, true));
  // Hidden explicitly, or it would appear together with the header before the first render.
  banner_->hide();

  auto* line = new QHBoxLayout;
  line->setSpacing(24);
  line->addWidget(title_);
  line->addWidget(time_);
  line->addWidget(pause_);
  // The stretch takes up the free width and pushes the view's place to the right edge.
  line->addStretch();
  line->addWidget(place_);
  // A layout set on this widget makes it the parent of the labels and the banner, so the header
  // deletes them.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(8);
  column->addLayout(line);
  column->addWidget(banner_);
}

void WallHeader::render(const WallRotation& wall) {
  const auto current = wall.current();
  const WallView* view = current ? &wall.views()[*current] : nullptr;
  title_->setText(view ? titleOf(*view) : QString());
  // The index counts from 0 and the text from 1: index 0 of 6 views reads "1/6". Without a current
  // view, title and place are cleared.
  place_->setText(current ? QStringLiteral("%1/%2").arg(*current + 1).arg(wall.views().size()) : QString());
  const WallRotation::ViewData* shown = wall.shown();
  QString answered =
      shown ? QStringLiteral("Datos de las ") + shown->answeredAt.toString(QStringLiteral("HH:mm")) : QString();
  if (wall.dataOld()) answered += QStringLiteral(" (antiguos)");
  time_->setText(answered);
  // Set on each render, so that the colour goes back to black once the data is no longer old.
  time_->setStyleSheet(QStringLiteral("color: %1;").arg(wall.dataOld() ? ui::argb(kOldOrange).name()
                                                                         : QStringLiteral("black")));
  pause_->setVisible(wall.paused());
  banner_->setText(wall.bannerText());
  banner_->setVisible(wall.offline());
}

void WallHeader::announce(const QString& banner) {
  // The text is set before the announcement, which therefore does not depend on render having run.
  banner_->setText(banner);
  banner_->announce();
}
