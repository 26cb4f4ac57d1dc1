#include "theme_locale/typeface.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <cstdio>

namespace typeface {
namespace {

// The size of the platform's default text on Linux; on Windows the same.
constexpr int kPointSize = 9;

bool loadFaces() {
  for (const auto* face : {":/fonts/DejaVuSans.ttf", ":/fonts/DejaVuSans-Bold.ttf"}) {
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(face)) < 0) return false;
  }
  return true;
}

}  // namespace

void install() {
  if (!loadFaces()) {
    std::fprintf(stderr, "Aviso: no se pudo cargar la tipografía incluida; se usa la del sistema.\n");
    return;
  }
  QApplication::setFont(QFont(QString::fromLatin1(kFamily), kPointSize));
}

}  // namespace typeface
