/*
 * Shows a one-button alert through the shared dialog and replaces its answer with an empty
 * optional, whichever way it closed.
 */
#include "components/herramientas.h"

#include "ui/alert_dialog.h"

QFuture<std::optional<QString>> Herramientas::mensaje(const QString& message, const QString& title,
                                                      QWidget* context) {
  return ui::AlertDialog::show(context, title, message, QStringLiteral("Aceptar"), /*destructive=*/true)
      .then([] { return std::optional<QString>(); });
}
