#include "main/my_app.h"

#include "components/consultaOperadores.h"
#include "theme_locale/internationalization.h"

#include <QLocale>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Virento - Lumedra");

// The program's own texts are fixed Spanish literals; its locale only decides
// the toolkit's, which stay English.
void applyLocale() {
  const AppLocalizationsDelegate delegate;
  const QString language = AppLocalizations::languages().constFirst();
  if (delegate.isSupported(language)) QLocale::setDefault(QLocale(language));
}

}  // namespace

MyAppState::MyAppState() : themeMode_(AppTheme::themeMode()) {}

std::unique_ptr<QWidget> MyAppState::build() const {
  applyLocale();
  // Light and dark themes are the same default theme, so the mode read from
  // the store changes nothing on screen.
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(kTitle);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new consultaOperadores);
  return window;
}
