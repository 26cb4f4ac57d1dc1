#pragma once

#include <QString>

#include <boost/stacktrace/stacktrace.hpp>

#include <exception>
#include <string>

// The failure value of every asynchronous operation of the dashboard: the text
// shown to the user and the stack trace of the place where the failure arose.
class AppError : public std::exception {
 public:
  explicit AppError(QString text,
                    boost::stacktrace::stacktrace trace = boost::stacktrace::stacktrace());

  const QString& text() const noexcept { return text_; }
  QString traceText() const;
  const char* what() const noexcept override { return utf8_.c_str(); }

  // Turns whatever an operation failed with into an AppError, keeping the
  // original text; foreign exceptions get the trace of the place that asks.
  static AppError from(const std::exception& failure);

 private:
  QString text_;
  std::string utf8_;
  boost::stacktrace::stacktrace trace_;
};
