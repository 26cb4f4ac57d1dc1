/*
 * Builds the failure value, with a UTF-8 copy of the text for what() to point into; an existing
 * AppError is copied with its first trace.
 */
#include "backend/app_error.h"

#include "backend/trace_text.h"

AppError::AppError(QString text, boost::stacktrace::stacktrace trace)
    : text_(std::move(text)), utf8_(text_.toStdString()), trace_(std::move(trace)) {}

QString AppError::traceText() const { return trace_text::format(trace_); }

AppError AppError::from(const std::exception& failure) {
  if (const auto* error = dynamic_cast<const AppError*>(&failure)) return *error;
  return AppError(QString::fromUtf8(failure.what()));
}
