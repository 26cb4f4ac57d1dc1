#include "backend/trace_text.h"

#include <boost/core/demangle.hpp>

// clang-format off
#include <windows.h>
#include <dbghelp.h>
// clang-format on

#include <array>
#include <cstdint>
#include <mutex>

// Frames are named with DbgHelp, from the program's PDB (MSVC) or else the
// modules' export tables (MinGW programs export their functions for it); a
// frame it cannot name is printed as its module and address.
namespace trace_text {
namespace {

// DbgHelp is not thread-safe; its symbol handler is set up once.
std::mutex& symbolLock() {
  static std::mutex lock;
  return lock;
}

HANDLE symbolProcess() {
  static const HANDLE process = [] {
    const HANDLE current = GetCurrentProcess();
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    SymInitialize(current, nullptr, TRUE);
    return current;
  }();
  return process;
}

QString functionName(HANDLE process, DWORD64 address) {
  std::array<char, sizeof(SYMBOL_INFO) + MAX_SYM_NAME> buffer{};
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer.data());
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = MAX_SYM_NAME;
  DWORD64 displacement = 0;
  if (!SymFromAddr(process, address, &displacement, symbol)) return {};
  return QString::fromStdString(boost::core::demangle(symbol->Name));
}

QString sourceLine(HANDLE process, DWORD64 address) {
  IMAGEHLP_LINE64 line{};
  line.SizeOfStruct = sizeof(line);
  DWORD displacement = 0;
  if (!SymGetLineFromAddr64(process, address, &displacement, &line) || !line.FileName) return {};
  return QStringLiteral("%1:%2").arg(QString::fromLocal8Bit(line.FileName)).arg(line.LineNumber);
}

QString moduleName(HANDLE process, DWORD64 address) {
  IMAGEHLP_MODULE64 module{};
  module.SizeOfStruct = sizeof(module);
  if (!SymGetModuleInfo64(process, address, &module)) return QStringLiteral("?");
  return QString::fromLocal8Bit(module.ModuleName);
}

QString frameText(HANDLE process, DWORD64 address) {
  const QString function = functionName(process, address);
  const QString line = sourceLine(process, address);
  if (function.isEmpty())
    return QStringLiteral("0x%1 in %2").arg(address, 16, 16, QLatin1Char('0')).arg(moduleName(process, address));
  if (line.isEmpty()) return QStringLiteral("%1 in %2").arg(function, moduleName(process, address));
  return QStringLiteral("%1 at %2").arg(function, line);
}

}  // namespace

QString format(const boost::stacktrace::stacktrace& trace) {
  const std::lock_guard<std::mutex> guard(symbolLock());
  const HANDLE process = symbolProcess();
  QString text;
  int index = 0;
  for (const boost::stacktrace::frame& frame : trace) {
    const auto address = static_cast<DWORD64>(reinterpret_cast<std::uintptr_t>(frame.address()));
    text += QStringLiteral("%1# %2\n").arg(index++, 2).arg(frameText(process, address));
  }
  return text;
}

}  // namespace trace_text
