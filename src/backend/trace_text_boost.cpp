#include "backend/trace_text.h"

#include <boost/stacktrace.hpp>

#include <sstream>

namespace trace_text {

// Boost's own names: libbacktrace reads the program's debug information.
QString format(const boost::stacktrace::stacktrace& trace) {
  std::ostringstream out;
  out << trace;
  return QString::fromStdString(out.str());
}

}  // namespace trace_text
