#pragma once

#include "models/sucursalesModel.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <chrono>

// One view of the wall: a branch under one filter, shown for its branch's time.
struct WallView {
  QString sucursal;
  QString nombre;
  QString tipo;
  std::chrono::milliseconds duracion;
};

// What the "Modo pared" panel chooses, as the preference store keeps it:
// the checked branches with their seconds, the checked filters, and whether
// the dashboard opens on the wall.
struct WallChoice {
  struct Branch {
    QString sucursal;
    int segundos = 30;
  };
  static constexpr int kMinSeconds = 5;
  static constexpr int kMaxSeconds = 1800;
  static constexpr int kDefaultSeconds = 30;

  QList<Branch> sucursales;
  QStringList filtros;
  bool alIniciar = false;

  static inline const QString kSucursalesKey = QStringLiteral("paredSucursales");
  static inline const QString kFiltrosKey = QStringLiteral("paredFiltros");
  static inline const QString kAlIniciarKey = QStringLiteral("paredAlIniciar");

  // What is stored, checked against the branch list: a value that does not
  // hold up is left out whole, with one line on standard output.
  static WallChoice read(const QSettings& store, const QList<::sucursales>& branchList);
  void store(QSettings& store) const;

  // Whether there is a wall to show: at least one branch and one filter.
  bool isComplete() const { return !sucursales.isEmpty() && !filtros.isEmpty(); }
  // Every checked branch under every checked filter, branch by branch in the
  // list's order, filters in the toolbar's.
  QList<WallView> views(const QList<::sucursales>& branchList) const;
  const Branch* branch(const QString& code) const;
};
