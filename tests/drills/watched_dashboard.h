#pragma once

// The dashboard's state as a drill drives it: a short refresh period, every
// message it shows kept, and (against the drill service) every change of its
// data checked against the branch and filter selected when it was applied.

#include "components/consultaOperadoresState.h"

#include <QStringList>

#include <chrono>

class WatchedDashboard : public QObject {
  Q_OBJECT

 public:
  // Answers are tagged when they come from the drill service; only then can
  // their owner be checked.
  enum class Answers { Tagged, Untagged };

  explicit WatchedDashboard(std::chrono::milliseconds refreshPeriod, Answers answers = Answers::Tagged);

  consultaOperadoresState& state() { return state_; }
  // Reads the preferences, asks for the branch list and starts the timer.
  void start();

  // The user's choices, checked for data applied under the previous one first.
  void selectBranch(const QString& code);
  void selectFilter(const QString& filter);

  QStringList errors() const { return errors_; }   // texts shown titled "Error"
  QStringList notices() const { return notices_; } // any other message
  // Data applied that belongs to another branch or filter than the selected.
  QStringList misapplied() const { return misapplied_; }

  // Shows the drill service's goals and points of this branch and filter,
  // the points from an answer numbered above `answeredBefore`.
  bool showsFresh(const QString& branch, const QString& filter, qint64 answeredBefore) const;
  QString describe() const;

 private:
  void checkOwnership();
  QString selectedBranch() const;

  Answers answers_;
  consultaOperadoresState state_;
  QStringList errors_;
  QStringList notices_;
  QStringList misapplied_;
  QStringList lastOperators_;
  std::optional<metas> lastGoals_;
};
