/*
 * Builds labels, fields and buttons with one shared look. The widgets come back without a parent,
 * so the caller has to put them in a layout or give them an owner.
 */
#include "components/panel_parts.h"

#include "ui/bar_chart_model.h"
#include "ui/flat_text_button.h"
#include "ui/painting.h"

#include <QLabel>
#include <QLineEdit>

namespace panel_parts {

QLabel* boldLabel(const QString& text, int pixelSize) {
  auto* label = new QLabel(text);
  label->setFont(ui::pixelFont(pixelSize, true));
  label->setStyleSheet(QStringLiteral("color: black;"));
  return label;
}

QLineEdit* field() {
  auto* edit = new QLineEdit;
  edit->setFont(ui::pixelFont(16));
  // With focus the border grows by 1 px and the padding shrinks by 1 px (1 + 4 = 2 + 3), so the
  // text does not move.
  edit->setStyleSheet(QStringLiteral(
      "QLineEdit { color: black; background: white; border: 1px solid #8a8a8a; border-radius: 8px;"
      " padding: 4px 8px; } QLineEdit:focus { border: 2px solid #1a73e8; padding: 3px 7px; }"));
  return edit;
}

ui::FlatTextButton* textButton(const QString& text) {
  auto* button = new ui::FlatTextButton(text);
  button->setFont(ui::pixelFont(16, true));
  return button;
}

ui::FlatTextButton* cancelButton() {
  ui::FlatTextButton* button = textButton(QStringLiteral("Cancelar"));
  button->setTextColor(ui::argb(kCancelRed));
  return button;
}

}  // namespace panel_parts
