/*
 * Reads settings by the type they come back with instead of letting QVariant convert them, so a
 * missing key gives no value.
 */
#include "theme_locale/preference_values.h"

#include <QVariant>

namespace preference_values {

std::optional<QString> readText(const QSettings& settings, const QString& key) {
  const QVariant value = settings.value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

std::optional<bool> readBool(const QSettings& settings, const QString& key) {
  const QVariant value = settings.value(key);
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString text = value.toString();
  // The match is exact, case included: "True" or "1" gives no value rather than false.
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

}  // namespace preference_values
