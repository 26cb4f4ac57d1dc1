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

AppError AppError::from(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppError& error) {
    return error;
  } catch (const std::exception& error) {
    return AppError(QString::fromUtf8(error.what()));
  } catch (...) {
    return AppError(QStringLiteral("Error desconocido"));
  }
}
