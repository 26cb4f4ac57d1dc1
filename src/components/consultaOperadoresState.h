#pragma once

#include "components/plot_band.h"
#include "components/text_controller.h"
#include "models/historialModel.h"
#include "models/metasModel.h"
#include "models/operadoresModel.h"
#include "models/sucursalesModel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Everything the dashboard knows and does: the branch list, the goals and the
// operators' points of the selected branch, the user's choices and the
// requests that keep them current. It owns no widget; the screen renders it
// whenever it asks to be rendered and forwards the user's input to it.
//
// Fields are read freely but changed only inside setState, which applies the
// change at once and asks for one render at the next turn of the event loop,
// however many changes come before it.
class consultaOperadoresState : public QObject {
  Q_OBJECT

 public:
  explicit consultaOperadoresState(std::chrono::milliseconds refreshPeriod = defaultRefreshPeriod(),
                                   QObject* parent = nullptr);
  ~consultaOperadoresState() override;

  static std::chrono::milliseconds defaultRefreshPeriod();

  QList<sucursales> listaSucursales;
  QList<operadores> listaOperadores;
  QList<PlotBand> bandasMetas;
  std::optional<metas> metasSucursal;
  std::unique_ptr<TextController> controlPrimerLimite;
  std::unique_ptr<TextController> controlSegundoLimite;
  std::unique_ptr<TextController> controlTercerLimite;
  QSettings* preferencias = nullptr;
  std::optional<QString> sucursalSeleccionada;
  QString filtroTipo = QStringLiteral("Todos");
  bool cargando = true;
  bool consultando = false;
  const ArgbColor colorPrincipal = 0xFFFDB813;
  const ArgbColor colorProyectadoBajo = 0xFFE57373;
  const ArgbColor colorMetaBase = 0xFFFDEA13;
  const ArgbColor colorProyectadoBase = 0xFFFFF367;
  const ArgbColor colorMetaOptima = 0xFF0C9D8E;
  const ArgbColor colorProyectadoOptima = 0xFF42A399;
  const ArgbColor colorMetaIdeal = 0xFF5C1AAB;
  const ArgbColor colorProyectadoIdeal = 0xFF7C50B1;
  // Real points below the first goal.
  static constexpr ArgbColor kColorDebajo = 0xFFF44336;

  // A save of the goals is on its way; another is not started meanwhile.
  bool guardando = false;

  // When the last points answer was applied; none before the first.
  std::optional<QDateTime> ultimaActualizacion;
  // The branch and filter that listaOperadores was fetched for: the filter
  // shown by the toolbar may already be a newer choice still on its way.
  struct PointsOrigin {
    QString sucursal;
    QString tipo;
  };
  std::optional<PointsOrigin> shownPointsOrigin;

  // The points against earlier periods, where the service offers it: the
  // last answer for the branch and filter on screen; none after a failure.
  std::optional<historial> comparacion;
  // Against the previous period's close rather than its same moment.
  bool compararCierre = false;
  // The comparison to draw with listaOperadores, if it belongs to them.
  const historial* comparacionMostrada() const;

  void initState();
  // Called at every render: keeps the refresh timer going.
  void build();

  void cargaPreferencias();
  void cargaSucursales();
  void consultaMetas();
  void consultaPuntos();
  void guardaSucursal();
  void guardaFiltro();
  void consultaHistorial(const QString& sucursal, const QString& tipo);
  void seleccionaComparacionCierre(bool againstClose);
  void muestraError(const QString& error, const QString& trace);
  // What every failure leaves on standard output: its text, then its trace.
  static void imprimeError(const QString& error, const QString& trace);
  // The comparison's failure: one line, no trace, nothing shown.
  static void imprimeFaltaComparacion(const std::exception& failure);

  void asignaColores(operadores& record) const;
  void asignaColores(operadores& record, const metas& goals) const;
  void generaLimitesGrafica();
  // The three thin bands that mark `goals` on the value axis.
  QList<PlotBand> bandasDe(const metas& goals) const;

  // Earlier periods asked for with each comparison.
  static constexpr int kPeriodosComparados = 6;

  // The filters in the order the toolbar offers them.
  static const QStringList& filtros();
  // A branch code as the goal actions send it: an optional sign and decimal
  // digits, white space around them ignored.
  static std::optional<std::int64_t> numeroSucursal(const QString& code);

  // While another view (the wall) asks for its own data, the timer asks
  // for nothing; resuming refreshes at once.
  void suspendeActualizacion();
  void reanudaActualizacion();
  std::chrono::milliseconds periodoActualizacion() const { return refreshTimer_.intervalAsDuration(); }

  // One refresh: the first step still missing (the branch list, the goals of
  // the selected branch) or else the points. The timer and F5 take it.
  void refresca();

  // The toolbar's handlers: the choice is shown at once, then stored and
  // fetched.
  void seleccionaSucursal(const QString& codigo);
  void seleccionaFiltro(const QString& tipo);

  // The goals editor: "Guardar" checks the three texts and saves them;
  // "Cancelar" puts the stored goals back into the texts.
  void guardar();
  void guardaMetas();
  void restauraMetas();

  void setState(const std::function<void()>& change);

 signals:
  // The service accepted a save of the goals.
  void goalsSaved();
  // A branch list was applied (every one, the first included).
  void branchListArrived();
  // The screen should render again (at most once per turn of the event loop).
  void renderRequested();
  // A modal message for the user.
  void messageRequested(const QString& message, const QString& title);

 private:
  struct PointsRequest {
    std::uint64_t id = 0;
    QString sucursal;
    QString tipo;
  };

  // Answers run on the event loop after the request; they must not touch a
  // state that is gone by then.
  QPointer<consultaOperadoresState> alive() { return this; }
  std::optional<QString> trimmedSelection() const;
  bool goalsLoadedForSelection() const;
  bool startGoalsRequest();
  void storePreference(const QString& key, const QString& value);
  void applyBranchList(QList<sucursales> list);
  void applyGoals(const QString& sucursal, const metas& goals);
  void goalsFailed(const QString& sucursal, const std::exception& failure);
  void endGoalsRequest(const QString& sucursal);
  void applyPoints(const PointsRequest& request, QList<operadores> list);
  void pointsFailed(const PointsRequest& request, const std::exception& failure);
  void followFilterChange(const PointsRequest& finished);
  void report(const std::exception& failure);
  void warn(const QString& message);
  void applySavedGoals(const QString& sucursal, const metas& saved);
  void applyComparison(historial answer);

  QTimer refreshTimer_;
  bool refreshSuspended_ = false;
  bool renderPending_ = false;
  bool branchListReceived_ = false;
  bool branchListInFlight_ = false;
  std::optional<QString> goalsBranch_;  // the branch metasSucursal belongs to
  std::optional<QString> goalsInFlight_;  // the branch of the last goals request on its way
  std::uint64_t lastPointsRequest_ = 0;
};
