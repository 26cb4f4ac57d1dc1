/*
 * Builds the form for the wall mode from a branch list and an earlier choice, and turns the ticked
 * boxes back into a new choice. The constructor fills branches_ and filters_ in display order, and
 * start() later walks those same lists, so the widgets themselves hold the edited state. The panel
 * acts on nothing itself: it emits startRequested with a complete choice, problemFound with the
 * first obstacle, or cancelRequested.
 */
#include "components/wall_panel.h"

#include "components/consultaOperadoresState.h"
#include "components/panel_parts.h"
#include "ui/flat_text_button.h"
#include "ui/bar_chart_model.h"
#include "ui/painting.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kAreaHeight = 420;

QCheckBox* checkBox(const QString& text, bool checked) {
  auto* box = new QCheckBox(text);
  box->setFont(ui::pixelFont(16));
  box->setStyleSheet(QStringLiteral("color: black;"));
  box->setChecked(checked);
  return box;
}

// Four digits at most, so toInt() in start() cannot overflow. The validator also accepts an empty
// field, which start() reads as 0 and puts through the same range check as any other number.
QLineEdit* secondsEdit(int seconds, const QString& branchName) {
  QLineEdit* field = panel_parts::field();
  field->setText(QString::number(seconds));
  field->setMaxLength(4);
  field->setFixedWidth(80);
  // The field is the validator's parent, so the two are destroyed together.
  field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
  field->setAccessibleName(QStringLiteral("Segundos de %1").arg(branchName));
  return field;
}

}  // namespace

WallPanel::WallPanel(const QList<sucursales>& branchList, const WallChoice& initial, QWidget* parent)
    : QWidget(parent) {
  auto* area = new QVBoxLayout(this);
  area->setContentsMargins(40, 16, 40, 16);
  area->setSpacing(12);
  area->addWidget(panel_parts::boldLabel(heading(), 18), 0, Qt::AlignHCenter);
  area->addWidget(buildBranchRows(branchList, initial), 1);
  area->addWidget(buildFilterRow(initial));
  startAtOpen_ = checkBox(QStringLiteral("Iniciar en modo pared al abrir"), initial.alIniciar);
  area->addWidget(startAtOpen_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  cancel_ = panel_parts::cancelButton();
  start_ = panel_parts::textButton(QStringLiteral("Iniciar"));
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(start_);
  buttons->addStretch();
  area->addLayout(buttons);

  connect(cancel_, &QAbstractButton::clicked, this, &WallPanel::cancelRequested);
  connect(start_, &QAbstractButton::clicked, this, &WallPanel::start);
}

QWidget* WallPanel::buildBranchRows(const QList<sucursales>& branchList, const WallChoice& initial) {
  auto* rows = new QWidget;
  auto* grid = new QGridLayout(rows);
  grid->setContentsMargins(0, 0, 0, 0);
  // The column of "s" labels takes the spare width, which keeps each box and its seconds side by
  // side.
  grid->setColumnStretch(2, 1);
  for (const sucursales& branch : branchList) {
    if (!branch.sucursal) continue;  // nothing to fetch it by
    BranchRow row;
    row.code = branch.sucursal->trimmed();
    // A branch without a name is shown under its code.
    row.name = branch.nombre_sucursal.value_or(row.code).trimmed();
    // Null when the earlier choice does not include this branch: the box then starts unticked,
    // with the default seconds.
    const WallChoice::Branch* chosen = initial.branch(row.code);
    row.box = checkBox(row.name, chosen != nullptr);
    row.seconds = secondsEdit(chosen ? chosen->segundos : WallChoice::kDefaultSeconds, row.name);
    const int line = static_cast<int>(branches_.size());
    grid->addWidget(row.box, line, 0);
    grid->addWidget(row.seconds, line, 1);
    grid->addWidget(new QLabel(QStringLiteral("s")), line, 2);
    branches_.append(row);
  }
  grid->setRowStretch(static_cast<int>(branches_.size()), 1);  // rows packed at the top
  // A long branch list scrolls inside the panel, over the panel's own colour.
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(rows);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  return scroll;
}

QWidget* WallPanel::buildFilterRow(const WallChoice& initial) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  for (const QString& filter : consultaOperadoresState::filtros()) {
    // The box's text is the filter's own name; start() reads it back as the value, so the two must
    // stay identical.
    filters_.append(checkBox(filter, initial.filtros.contains(filter)));
    line->addWidget(filters_.constLast());
  }
  line->addStretch();
  return row;
}

// The layout decides the width; the height is fixed, since the branch rows scroll.
QSize WallPanel::sizeHint() const { return {QWidget::sizeHint().width(), kAreaHeight}; }

// Stops at the first problem and emits just that one, so startRequested carries a choice that
// passed each check.
void WallPanel::start() {
  WallChoice choice;
  for (const BranchRow& row : std::as_const(branches_)) {
    // Seconds are checked for ticked branches only; a bad number beside an unticked one does not
    // block the start.
    if (!row.box->isChecked()) continue;
    const int seconds = row.seconds->text().toInt();
    if (seconds < WallChoice::kMinSeconds || seconds > WallChoice::kMaxSeconds) {
      emit problemFound(QStringLiteral("Los segundos de %1 deben ir de %2 a %3")
                            .arg(row.name)
                            .arg(WallChoice::kMinSeconds)
                            .arg(WallChoice::kMaxSeconds));
      return;
    }
    choice.sucursales.append({row.code, seconds});
  }
  for (QCheckBox* filter : std::as_const(filters_)) {
    if (filter->isChecked()) choice.filtros.append(filter->text());
  }
  if (!choice.isComplete()) {
    emit problemFound(QStringLiteral("Marca al menos una sucursal y un filtro"));
    return;
  }
  choice.alIniciar = startAtOpen_->isChecked();
  emit startRequested(choice);
}
