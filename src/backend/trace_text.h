#pragma once

#include <QString>

#include <boost/stacktrace/stacktrace.hpp>

// A stack trace as the dashboard prints it, one frame a line: its number, the
// function and, where the platform can tell, the source file and line. How
// frames are named is the platform's (CMake picks the implementation).
namespace trace_text {
QString format(const boost::stacktrace::stacktrace& trace);
}  // namespace trace_text
