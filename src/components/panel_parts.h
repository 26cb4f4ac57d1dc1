#pragma once

#include "models/operadoresModel.h"

#include <QString>

class QLabel;
class QLineEdit;

namespace ui {
class FlatTextButton;
}

// What the dashboard's bottom panels (goals, wall) are made of, so that they
// look alike: black bold labels, rounded fields, flat text buttons, a red
// "Cancelar".
namespace panel_parts {
inline constexpr ArgbColor kCancelRed = 0xFFF44336;

QLabel* boldLabel(const QString& text, int pixelSize);
// A 16 px field with a rounded border that turns blue while it has focus.
QLineEdit* field();
ui::FlatTextButton* textButton(const QString& text);
ui::FlatTextButton* cancelButton();
}  // namespace panel_parts
