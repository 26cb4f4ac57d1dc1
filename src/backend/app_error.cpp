#include "backend/app_error.h"

#include <boost/stacktrace.hpp>

#include <sstream>

AppError::AppError(QString text, boost::stacktrace::stacktrace trace)
    : text_(std::move(text)), utf8_(text_.toStdString()), trace_(std::move(trace)) {}

QString AppError::traceText() const {
  std::ostringstream out;
  out << trace_;
  return QString::fromStdString(out.str());
}

AppError AppError::from(const std::exception& failure) {
  if (const auto* error = dynamic_cast<const AppError*>(&failure)) return *error;
  return AppError(QString::fromUtf8(failure.what()));
}
