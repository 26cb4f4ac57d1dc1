#pragma once

#include <QSettings>
#include <QString>

#include <optional>

// Typed reads of the preference store. A value of another type counts as
// missing. Text-based formats give back every scalar as text, so a stored
// bool may come back as "true" and is read as such.
namespace preference_values {
std::optional<QString> readText(const QSettings& settings, const QString& key);
std::optional<bool> readBool(const QSettings& settings, const QString& key);
}  // namespace preference_values
