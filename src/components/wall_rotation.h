#pragma once

#include "components/plot_band.h"
#include "components/wall_choice.h"
#include "models/historialModel.h"
#include "models/metasModel.h"
#include "models/operadoresModel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class consultaOperadoresState;

// The wall's rotation: which view is on screen, whose data is asked for
// ahead of its turn, the pause, and riding out an outage. It owns no widget;
// the wall's screen renders it on `changed` and forwards the keys to it.
//
// A view is shown only with its own data, fetched as the dashboard fetches a
// branch (goals, then points), so that no points are ever drawn with another
// branch's goals. While the service fails the view on screen stays, and the
// failed fetch is tried again after a wait that doubles up to a ceiling.
class WallRotation : public QObject {
  Q_OBJECT

 public:
  struct Timing {
    std::chrono::milliseconds refreshPeriod;
    std::chrono::milliseconds firstRetry = std::chrono::seconds(5);
    std::chrono::milliseconds longestRetry = std::chrono::seconds(60);
    std::chrono::milliseconds pauseLimit = std::chrono::minutes(5);
  };
  using Clock = std::function<QDateTime()>;

  struct ViewData {
    metas goals;
    QList<PlotBand> bands;
    QList<operadores> points;
    QDateTime answeredAt;
    // Against the previous period, where the service offers it.
    std::optional<historial> comparison;
  };

  // `dashboard` colours the points and draws the bands; it must outlive this.
  WallRotation(const consultaOperadoresState& dashboard, QList<WallView> views, Timing timing,
               Clock clock = &QDateTime::currentDateTime, QObject* parent = nullptr);
  ~WallRotation() override;

  // Asks for the first view; it is shown when its data arrives.
  void start();

  // The wall's keys.
  void next();
  void previous();
  void togglePause();
  void refresh();
  // Any key or mouse input: a pause lasts until this much time without it.
  void noteInput();

  const QList<WallView>& views() const { return views_; }
  // The view on screen and its data; none until the first has arrived.
  std::optional<int> current() const { return current_; }
  const ViewData* shown() const;
  bool paused() const { return paused_; }
  // The service failed and has not answered since.
  bool offline() const { return offline_; }
  // The wait before the next retry while offline.
  std::chrono::milliseconds retryWait() const { return retryWait_; }
  // The data on screen is older than twice the refresh period.
  bool dataOld() const;
  // "Sin conexión con el servicio · datos de las HH:MM · reintentando".
  QString bannerText() const;

 signals:
  void changed();
  // Once per outage, with the banner's text: what a screen reader announces.
  void outageBegan(const QString& banner);

 private:
  struct Slot {
    std::optional<ViewData> data;
    bool fetching = false;  // queued or on its way
  };

  QPointer<WallRotation> alive() { return this; }
  int wrapped(int index) const;
  // Fetches go out one at a time, in the order asked, so that the service
  // sees each branch's goals followed by its points.
  void fetch(int index, bool first = false);
  void fetchNextQueued();
  void fetchGoals(int index);
  void fetchPoints(int index, const metas& goals);
  void fetchComparison(int index, ViewData data);
  void arrived(int index, ViewData data);
  void failed(int index, const std::exception& failure);
  void endOutage();
  void goTo(int index);
  void show(int index);
  void dwellEnded();
  void prefetchNext();
  void restartDwell();
  bool fresh(int index) const;
  void scheduleFreshness();

  const consultaOperadoresState& dashboard_;
  QList<WallView> views_;
  Timing timing_;
  Clock clock_;
  std::vector<Slot> slots_;
  std::deque<int> queue_;
  bool fetchOnItsWay_ = false;
  std::optional<int> current_;
  std::optional<int> wanted_;  // the view to show as soon as its data is there
  bool paused_ = false;
  bool offline_ = false;
  bool heldByOutage_ = false;  // a turn ended while offline
  std::chrono::milliseconds retryWait_{0};
  int retryView_ = 0;
  QTimer dwell_;
  QTimer pauseLimit_;
  QTimer retry_;
  QTimer freshness_;
};
