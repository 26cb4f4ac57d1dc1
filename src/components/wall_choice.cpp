/*
 * Keeps the wall's choices in the preference store and turns them into the views to show. read
 * checks the three keys separately, so a bad value under one leaves the others standing, but one
 * bad entry empties its whole list. Branches and filters are stored as JSON arrays in a text, the
 * start flag as "true" or "false"; store writes the shapes read expects. views then crosses
 * branches with filters in the order of the branch list and the toolbar, not in the stored order.
 */
#include "components/wall_choice.h"

#include "backend/console.h"
#include "components/consultaOperadoresState.h"
#include "theme_locale/preference_values.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace {

using json = nlohmann::json;

QString codeOf(const sucursales& branch) { return branch.sucursal.value_or(QString()).trimmed(); }

bool inList(const QList<sucursales>& branchList, const QString& code) {
  // A listed branch without a code is passed over, since codeOf turns it into an empty text that
  // an empty stored code would match.
  return std::any_of(branchList.cbegin(), branchList.cend(),
                     [&](const sucursales& branch) { return branch.sucursal && codeOf(branch) == code; });
}

void ignored(const QString& key, const QString& why) {
  console::printLine(QStringLiteral("Preferencia \"%1\" ignorada: %2").arg(key, why));
}

// None means there is nothing to use. A key that was never set is passed over silently; a value
// that is there but unusable is reported.
std::optional<json> storedArray(const QSettings& store, const QString& key) {
  const auto text = preference_values::readText(store, key);
  if (!text) {
    if (store.contains(key)) ignored(key, QStringLiteral("no es un texto"));
    return std::nullopt;
  }
  // With exceptions turned off, broken JSON gives a discarded value, which is not an array, so the
  // one test below catches it along with other JSON types.
  json value = json::parse(text->toStdString(), nullptr, false);
  if (!value.is_array()) {
    ignored(key, QStringLiteral("no es una lista JSON"));
    return std::nullopt;
  }
  return value;
}

std::optional<WallChoice::Branch> branchEntry(const json& entry) {
  // Exactly two members are allowed, so an entry with an extra key is refused as well as one that
  // lacks a key.
  if (!entry.is_object() || entry.size() != 2) return std::nullopt;
  const auto code = entry.find("sucursal");
  const auto seconds = entry.find("segundos");
  if (code == entry.end() || !code->is_string()) return std::nullopt;
  // A number written with a decimal point, such as 30.0, is not an integer to the JSON library and
  // is refused.
  if (seconds == entry.end() || !seconds->is_number_integer()) return std::nullopt;
  // The range is checked on 64 bits before narrowing to int, so a huge number cannot wrap into the
  // allowed range.
  const auto value = seconds->get<std::int64_t>();
  if (value < WallChoice::kMinSeconds || value > WallChoice::kMaxSeconds) return std::nullopt;
  // Trimmed like the listed codes, because both are later compared for equality.
  return WallChoice::Branch{QString::fromStdString(code->get<std::string>()).trimmed(), static_cast<int>(value)};
}

QList<WallChoice::Branch> readBranches(const QSettings& store, const QList<sucursales>& branchList) {
  const QString& key = WallChoice::kSucursalesKey;
  const auto array = storedArray(store, key);
  if (!array) return {};
  QList<WallChoice::Branch> branches;
  // The first bad entry discards those already read: with branch 3 listed and 99 not, entries for
  // 3 and 99 give an empty list.
  for (const json& entry : *array) {
    const auto branch = branchEntry(entry);
    if (!branch) {
      ignored(key, QStringLiteral("cada sucursal lleva su código y de %1 a %2 segundos")
                       .arg(WallChoice::kMinSeconds)
                       .arg(WallChoice::kMaxSeconds));
      return {};
    }
    if (!inList(branchList, branch->sucursal)) {
      ignored(key, QStringLiteral("la sucursal \"%1\" no está en la lista").arg(branch->sucursal));
      return {};
    }
    branches.append(*branch);
  }
  return branches;
}

QStringList readFilters(const QSettings& store) {
  const QString& key = WallChoice::kFiltrosKey;
  const auto array = storedArray(store, key);
  if (!array) return {};
  QStringList filters;
  for (const json& entry : *array) {
    // An entry that is not a string becomes an empty one and goes through the same check as the
    // rest.
    const QString filter = entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : QString();
    if (!consultaOperadoresState::filtros().contains(filter)) {
      ignored(key, QStringLiteral("solo admite los filtros Local, Foráneo y Todos"));
      return {};
    }
    filters.append(filter);
  }
  return filters;
}

bool readStartsOnWall(const QSettings& store) {
  const QString& key = WallChoice::kAlIniciarKey;
  const auto text = preference_values::readText(store, key);
  // An empty optional equals neither text, so a missing or non-text value reaches the next line,
  // which reports it only if the key exists.
  if (text == QStringLiteral("true")) return true;
  if (text != QStringLiteral("false") && store.contains(key)) ignored(key, QStringLiteral("no es \"true\" ni \"false\""));
  return false;
}

}  // namespace

// The leading :: names the branch model's type; inside WallChoice the plain name is the member
// list.
WallChoice WallChoice::read(const QSettings& store, const QList<::sucursales>& branchList) {
  WallChoice choice;
  choice.sucursales = readBranches(store, branchList);
  choice.filtros = readFilters(store);
  choice.alIniciar = readStartsOnWall(store);
  return choice;
}

void WallChoice::store(QSettings& store) const {
  // In the members' order the keys are documented with.
  nlohmann::ordered_json branches = nlohmann::ordered_json::array();
  for (const Branch& branch : sucursales) {
    // Inner pairs that begin with a string make a JSON object, for example
    // {"sucursal":"3","segundos":30}.
    branches.push_back({{"sucursal", branch.sucursal.toStdString()}, {"segundos", branch.segundos}});
  }
  json filters = json::array();
  for (const QString& filter : filtros) filters.push_back(filter.toStdString());
  // All three keys are written on each call, so an emptied list is stored as "[]" and replaces the
  // earlier choice.
  store.setValue(kSucursalesKey, QString::fromStdString(branches.dump()));
  store.setValue(kFiltrosKey, QString::fromStdString(filters.dump()));
  store.setValue(kAlIniciarKey, alIniciar ? QStringLiteral("true") : QStringLiteral("false"));
}

// The first match wins if a code is repeated. The pointer leads into the member list and must not
// be kept across changes to it.
const WallChoice::Branch* WallChoice::branch(const QString& code) const {
  const auto found = std::find_if(sucursales.cbegin(), sucursales.cend(),
                                  [&](const Branch& branch) { return branch.sucursal == code; });
  return found == sucursales.cend() ? nullptr : &*found;
}

QList<WallView> WallChoice::views(const QList<::sucursales>& branchList) const {
  QList<WallView> views;
  for (const ::sucursales& listed : branchList) {
    // Going through the branch list means a chosen branch that is no longer listed gives no view.
    const Branch* chosen = listed.sucursal ? branch(codeOf(listed)) : nullptr;
    if (!chosen) continue;
    const QString name = listed.nombre_sucursal.value_or(QString()).trimmed();
    // Both filters of one branch come before those of the next: two branches under two filters
    // give four views.
    for (const QString& filter : consultaOperadoresState::filtros()) {
      if (!filtros.contains(filter)) continue;
      // The seconds convert to the view's milliseconds without loss, 30 to 30000.
      views.append({chosen->sucursal, name, filter, std::chrono::seconds(chosen->segundos)});
    }
  }
  return views;
}
