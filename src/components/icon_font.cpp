/*
 * Registers the bundled icon font with Qt on first use and hands out fonts of its family at a
 * given pixel size.
 */
#include "components/icon_font.h"

#include <QFontDatabase>
#include <QStringList>

#include <cstdio>

namespace icon_font {
namespace {

QString loadedFamily() {
  // A static initializer runs once, so the font is registered, or its failure reported, a single
  // time.
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/fontawesome-webfont.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
      std::fprintf(stderr, "Aviso: no se pudo cargar la fuente de iconos incluida.\n");
      return QString();
    }
    return families.constFirst();
  }();
  return family;
}

}  // namespace

QFont font(int pixelSize) {
  QFont font(loadedFamily());
  font.setPixelSize(pixelSize);
  // Without merging, a glyph this font lacks is not borrowed from another font.
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

}  // namespace icon_font
