#pragma once

#include <QFont>
#include <QString>

// The icon font built into the program (Font Awesome 4.7), so that icons never
// depend on the fonts installed where it runs.
namespace icon_font {
QFont font(int pixelSize);
// The horizontal sliders.
inline const QString kSliders = QString(QChar(0xF1DE));
}  // namespace icon_font
