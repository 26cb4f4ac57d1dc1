#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

#include <optional>

// Small tools the dashboard's screens share.
class Herramientas {
 public:
  Herramientas() = delete;

  // A modal alert over the window of `context`, with the one action
  // "Aceptar". Completes, with no value, when the alert closes.
  static QFuture<std::optional<QString>> mensaje(const QString& message, const QString& title,
                                                 QWidget* context);
};
