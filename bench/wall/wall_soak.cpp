// The wall left alone for half an hour against the real service, with a
// one-minute outage, a five-minute outage and two restarts of the service on
// the way. It reports what a wall's owner cares about: dialogs opened, memory
// growth from minute 5 to the end, the time to fresh data after each outage,
// and the rotation's drift per cycle.
//
//   wall_soak SERVICE_EXECUTABLE CERTIFICATES_FOLDER [MINUTES]
//
// MINUTES (default 30) scales the whole schedule, for a quick trial run.

#include "backend/database_connect.h"
#include "components/consultaOperadores.h"
#include "service_process.h"
#include "theme_locale/app_theme.h"
#include "ui/accessibility/accessible_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The report multiplies these two into a nominal cycle of 2 s times 4 views, 8 s. They are not
// passed to the wall, so a change to its pace or to the views chosen in startWall() has to be
// repeated here.
constexpr auto kViewTime = 2s;
constexpr int kViews = 4;
// Short, so that each outage is met by the wall's own requests.
constexpr auto kRefreshPeriod = 30s;

// Resident memory as Linux reports it: from "VmRSS:   123456 kB" the label is cut, the padding
// trimmed and the first word, 123456, returned. The result is 0 when the file or the line is
// missing, which growth() takes as no baseline.
long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return 0;
}

// Walks the accessibility tree depth first and stops at the first visible dialog or alert. A null
// node counts as nothing open, so a missing interface ends its branch quietly.
bool anyDialogOpen(QAccessibleInterface* node) {
  if (!node) return false;
  const auto role = node->role();
  if ((role == QAccessible::Dialog || role == QAccessible::AlertMessage) && !node->state().invisible) return true;
  for (int i = 0; i < node->childCount(); ++i) {
    if (anyDialogOpen(node->child(i))) return true;
  }
  return false;
}

// The minute is the one on the 30-minute schedule; schedule() scales it when it sets the timer.
struct Event {
  double atMinute;
  QString what;
  std::function<void()> act;
};

// Timers and the wall's signal drive this object from one event loop, so its fields need no lock.
// An outage passes through three steps: stopFor() marks the trouble, restart() starts the recovery
// clock, and watch() ends both once fresh data is on show.
class Soak : public QObject {
 public:
  Soak(ServiceProcess& service, double minutes) : service_(service), scale_(minutes / 30.0) {}

  int run() {
    window_.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    screen_ = new consultaOperadores(std::make_unique<consultaOperadoresState>(kRefreshPeriod));
    layout->addWidget(screen_);
    window_.show();
    // Queued, so that the wall is started from the event loop and not inside the state's own
    // signal.
    connect(&screen_->state(), &consultaOperadoresState::branchListArrived, this, [this] { startWall(); },
            Qt::QueuedConnection);
    connect(&tick_, &QTimer::timeout, this, [this] { watch(); });
    tick_.start(250);
    schedule();
    return QApplication::exec();
  }

 private:
  double minutesSinceStart() const {
    return std::chrono::duration<double, std::ratio<60>>(Clock::now() - start_).count();
  }

  void startWall() {
    // The branch list can arrive more than once; a second start would also connect noteView()
    // twice and disturb the cycle times.
    if (screen_->wall()) return;
    WallChoice choice;
    choice.sucursales = {{QStringLiteral("12"), 2}, {QStringLiteral("27"), 2}};
    choice.filtros = {QStringLiteral("Local"), QStringLiteral("Foráneo")};
    screen_->iniciaModoPared(choice);
    // Possible only now: until wall mode has begun, wall() may be null.
    connect(screen_->wall(), &WallRotation::changed, this, [this] { noteView(); });
  }

  void schedule() {
    // The readings at minutes 7 and 13 enclose the first outage, with four minutes after its end
    // for the wall to settle.
    const std::vector<Event> events = {
        {5, "memory at minute 5", [this] { memoryAt5_ = residentKiB(); }},
        {7, "memory before the first failure", [this] { memoryBeforeFailure_ = residentKiB(); }},
        {8, "outage of 1 min begins", [this] { stopFor("outage of 1 min"); }},
        {9, "outage of 1 min ends", [this] { restart(); }},
        {13, "memory after the first outage", [this] { memoryAfterFailure_ = residentKiB(); }},
        {14, "outage of 5 min begins", [this] { stopFor("outage of 5 min"); }},
        {19, "outage of 5 min ends", [this] { restart(); }},
        {23, "restart 1", [this] {
           stopFor("restart 1");
           restart();
         }},
        {27, "restart 2", [this] {
           stopFor("restart 2");
           restart();
         }},
        {30, "end", [this] { finish(); }},
    };
    for (const Event& event : events) {
      // With MINUTES at 3 the scale is 0.1, and minute 8 becomes 48000 ms. The lambda copies the
      // event because the vector is gone before the first timer fires.
      QTimer::singleShot(std::chrono::milliseconds(static_cast<qint64>(event.atMinute * scale_ * 60000)), this,
                         [this, event] {
                           std::printf("[%6.2f min] %s\n", minutesSinceStart(), qPrintable(event.what));
                           std::fflush(stdout);
                           event.act();
                         });
    }
  }

  // The text must be a literal or live as long: the pointer is kept and later copied into the
  // recovery record.
  void stopFor(const char* what) {
    service_.stop();
    trouble_ = what;
    inTrouble_ = true;
    sawOutage_ = false;
  }

  // Two clocks are read: the steady one measures the recovery, and the calendar one can be
  // compared with the time stamped on an answer.
  void restart() {
    if (!service_.start()) std::printf("the service did not start again: %s\n", qPrintable(service_.log()));
    restartedAt_ = Clock::now();
    restartedWall_ = QDateTime::currentDateTime();
    awaitingRecovery_ = true;
  }

  // Once a second and more: dialogs, and recovery after a restart.
  void watch() {
    const bool open = anyDialogOpen(QAccessible::queryAccessibleInterface(&window_));
    // Counts openings, not ticks: a dialog that stays up for 3 s is seen by about twelve ticks and
    // adds one.
    if (open && !dialogOpen_) ++dialogs_;
    dialogOpen_ = open;
    WallRotation* wall = screen_->wall();
    if (!wall) return;
    // Noted before the return below, because during the outage itself no recovery is awaited yet.
    if (inTrouble_ && wall->offline()) sawOutage_ = true;
    if (!awaitingRecovery_) return;
    const auto* shown = wall->shown();
    // Being online is not enough, since the view may still show an answer from before the outage.
    // Only one stamped at or after the restart counts as fresh. The ticks make the measured time
    // up to about 250 ms late.
    if (!wall->offline() && shown && shown->answeredAt >= restartedWall_) {
      const double seconds = std::chrono::duration<double>(Clock::now() - restartedAt_).count();
      recoveries_.push_back({trouble_, seconds, sawOutage_});
      awaitingRecovery_ = false;
      inTrouble_ = false;
      cycleStart_.reset();  // a cycle across the trouble is not the rotation's own
    }
  }

  // A cycle is timed from one showing of the first view to the next.
  void noteView() {
    WallRotation* wall = screen_->wall();
    // A signal that leaves the view where it was is ignored; otherwise a repeat on the first view
    // would end a cycle early.
    if (!wall->current() || wall->current() == lastView_) return;
    lastView_ = wall->current();
    if (*lastView_ != 0) return;
    const auto now = Clock::now();
    // The first showing has no start to measure from, and a cycle that ends in trouble or offline
    // is dropped.
    if (cycleStart_ && !inTrouble_ && !wall->offline()) {
      cycles_.push_back(std::chrono::duration<double>(now - *cycleStart_).count());
    }
    // No start is kept during trouble, so timing resumes with the first view shown after recovery.
    cycleStart_ = inTrouble_ ? std::nullopt : std::optional(now);
  }

  void finish() {
    const long memoryAtEnd = residentKiB();
    const double nominal = std::chrono::duration<double>(kViewTime).count() * kViews;
    std::printf("\n== wall soak: %.0f min, %d views of %lld s\n", 30 * scale_, kViews,
                static_cast<long long>(kViewTime.count()));
    std::printf("dialogs opened: %d\n", dialogs_);
    std::printf("memory: %ld KiB at minute 5, %ld KiB at the end: %s\n", memoryAt5_, memoryAtEnd,
                qPrintable(growth(memoryAt5_, memoryAtEnd)));
    // The first failure's stack trace loads the symbolizer once; what follows must stay flat.
    std::printf("memory: %ld KiB before the first failure, %ld KiB after the first outage, %s to the end\n",
                memoryBeforeFailure_, memoryAfterFailure_, qPrintable(growth(memoryAfterFailure_, memoryAtEnd)));
    for (const Recovery& recovery : recoveries_) {
      std::printf("recovery after %s: fresh data %.1f s after the service was back (%s)\n", recovery.what,
                  recovery.seconds, recovery.sawOutage ? "the wall had gone offline" : "the wall saw no failure");
    }
    // Without a complete cycle there is no mean to divide for and no longest element to read.
    if (!cycles_.empty()) {
      const double mean = std::accumulate(cycles_.begin(), cycles_.end(), 0.0) / static_cast<double>(cycles_.size());
      const double longest = *std::max_element(cycles_.begin(), cycles_.end());
      // Against the nominal 8 s, a mean of 8.040 s prints as a drift of +0.50 %.
      std::printf("rotation: %zu cycles, nominal %.1f s, mean %.3f s (drift %+.2f %%), longest %.3f s (%+.2f %%)\n",
                  cycles_.size(), nominal, mean, 100 * (mean - nominal) / nominal, longest,
                  100 * (longest - nominal) / nominal);
    }
    std::fflush(stdout);
    // Only dialogs decide the exit code; memory, recovery and drift are printed for the reader to
    // judge. The code travels through exec() and run() to main(), where 2 stands for a run that
    // never began.
    QApplication::exit(dialogs_ == 0 ? 0 : 1);
  }

  // From 200000 to 210000 KiB gives "+5.0 %". A baseline of 0 gives "+0.0 %" instead of a division
  // by zero.
  static QString growth(long from, long to) {
    return QString::asprintf("%+.1f %%", from ? 100.0 * static_cast<double>(to - from) / static_cast<double>(from) : 0.0);
  }

  ServiceProcess& service_;
  double scale_;
  QWidget window_;
  // Owned by window_ through its layout, so it is not deleted here.
  consultaOperadores* screen_ = nullptr;
  QTimer tick_;
  Clock::time_point start_ = Clock::now();
  long memoryAt5_ = 0;
  long memoryBeforeFailure_ = 0;
  long memoryAfterFailure_ = 0;
  int dialogs_ = 0;
  bool dialogOpen_ = false;
  const char* trouble_ = "";
  bool inTrouble_ = false;
  bool awaitingRecovery_ = false;
  Clock::time_point restartedAt_;
  QDateTime restartedWall_;
  struct Recovery {
    const char* what;
    double seconds;
    bool sawOutage;
  };
  std::vector<Recovery> recoveries_;
  bool sawOutage_ = false;
  std::optional<int> lastView_;
  std::optional<Clock::time_point> cycleStart_;
  std::vector<double> cycles_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Checked after QApplication is built, because that removes Qt's own options from argc and argv.
  if (argc < 3) {
    std::fprintf(stderr, "usage: wall_soak SERVICE_EXECUTABLE CERTIFICATES_FOLDER [MINUTES]\n");
    return 2;
  }
  ui::installAccessibleWidgets();
  // Declared before the soak, which keeps a reference to it, and so destroyed after it.
  ServiceProcess service(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  if (!service.start()) {
    std::fprintf(stderr, "the service did not start: %s\n", qPrintable(service.log()));
    return 2;
  }
  // The settings come from the running service and must be in place before run() creates the
  // screen.
  DatabaseProvider::setSettings(service.clientSettings());
  AppTheme::initialize()->clear();
  Soak soak(service, argc > 3 ? std::atof(argv[3]) : 30.0);
  return soak.run();
}
