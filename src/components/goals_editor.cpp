/*
 * Lays out three digit-only goal fields with cancel and save buttons, and ties them to the
 * dashboard state. Typing goes from a field through the digit filter into the matching text
 * controller; render() carries the controllers' texts back into the fields. Saving is left to the
 * state, while cancelling only emits a signal and leaves the texts as they are.
 */
#include "components/goals_editor.h"

#include "components/consultaOperadoresState.h"
#include "components/panel_parts.h"
#include "ui/bar_chart_model.h"
#include "ui/flat_text_button.h"
#include "ui/painting.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kAreaHeight = 300;
constexpr int kTableMargin = 100;

const char* const kLabels[] = {"Primer Limite", "Segundo Limite", "Tercer Limite"};

// Only the digits 0 to 9 get through, whatever the edit brought in.
QString digitsOnly(const QString& text) {
  QString digits;
  digits.reserve(text.size());
  for (const QChar c : text) {
    // An explicit range, because QChar::isDigit also accepts digits of other scripts; "1.200"
    // becomes "1200".
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

// The index runs from 0 to 2, in the order of kLabels, and is not checked here. The result is null
// while that controller does not exist, so callers test it.
TextController* controllerOf(consultaOperadoresState& state, int index) {
  TextController* controllers[] = {state.controlPrimerLimite.get(), state.controlSegundoLimite.get(),
                                   state.controlTercerLimite.get()};
  return controllers[index];
}

}  // namespace

GoalsEditor::GoalsEditor(consultaOperadoresState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
  auto* area = new QVBoxLayout(this);
  area->setContentsMargins(0, 0, 0, 0);
  area->setSpacing(0);
  area->addStretch();
  area->addWidget(panel_parts::boldLabel(heading(), 18), 0, Qt::AlignHCenter);
  area->addSpacing(18);

  table_ = new QWidget;
  auto* grid = new QGridLayout(table_);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int row = 0; row < 3; ++row) {
    labels_[row] = panel_parts::boldLabel(QString::fromUtf8(kLabels[row]), 16);
    fields_[row] = panel_parts::field();
    labels_[row]->setBuddy(fields_[row]);  // names the field for screen readers
    grid->addWidget(labels_[row], row, 0, Qt::AlignVCenter);
    grid->addWidget(fields_[row], row, 1, Qt::AlignVCenter);
    bindField(row);
  }
  area->addWidget(table_, 0, Qt::AlignHCenter);
  area->addSpacing(15);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  cancel_ = panel_parts::cancelButton();
  save_ = panel_parts::textButton(QStringLiteral("Guardar"));
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  buttons->addStretch();
  area->addLayout(buttons);
  area->addStretch();

  connect(cancel_, &QAbstractButton::clicked, this, &GoalsEditor::cancelRequested);
  connect(save_, &QAbstractButton::clicked, this, [this] { state_.guardar(); });
  setTabOrder(fields_[0], fields_[1]);
  setTabOrder(fields_[1], fields_[2]);
  setTabOrder(fields_[2], cancel_);
  setTabOrder(cancel_, save_);
  // Fills the fields from the state at once, without waiting for the first render request.
  render();
}

void GoalsEditor::bindField(int index) {
  QLineEdit* field = fields_[static_cast<std::size_t>(index)];
  // textEdited reports user edits but not setText, so the correction below does not call this
  // handler again.
  connect(field, &QLineEdit::textEdited, this, [this, field, index](const QString& text) {
    const QString digits = digitsOnly(text);
    if (digits != text) {
      // The cursor stays after the same digit it followed.
      const auto cursor = static_cast<int>(digitsOnly(text.left(field->cursorPosition())).size());
      field->setText(digits);
      field->setCursorPosition(cursor);
    }
    if (TextController* controller = controllerOf(state_, index)) controller->setText(digits);
  });
  connect(field, &QLineEdit::returnPressed, this, [this] { state_.guardar(); });
}

void GoalsEditor::render() {
  for (int row = 0; row < 3; ++row) {
    const TextController* controller = controllerOf(state_, row);
    QLineEdit* field = fields_[static_cast<std::size_t>(row)];
    // Setting an equal text would still move the cursor to the end and clear the undo history,
    // which would disturb typing at each render.
    if (controller && field->text() != controller->text()) field->setText(controller->text());
  }
  save_->setEnabled(!state_.guardando);
}

QSize GoalsEditor::sizeHint() const { return {QWidget::sizeHint().width(), kAreaHeight}; }

void GoalsEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sizeTable();
}

// Label column 0.25 and field column 0.2 of the width between the margins.
void GoalsEditor::sizeTable() {
  // At a width of 1000 this leaves 800, giving labels of 200, fields of 160 and a table of 360.
  // Below 200 the margins use up everything and the columns shrink to 0 instead of going negative.
  const int available = std::max(0, width() - 2 * kTableMargin);
  const int labelWidth = static_cast<int>(available * 0.25);
  const int fieldWidth = static_cast<int>(available * 0.2);
  for (std::size_t row = 0; row < 3; ++row) {
    labels_[row]->setFixedWidth(labelWidth);
    fields_[row]->setFixedWidth(fieldWidth);
  }
  table_->setFixedWidth(labelWidth + fieldWidth);
}
