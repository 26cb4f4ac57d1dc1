#include "backend/console.h"

#include <cstdio>

namespace console {

void printLine(QByteArrayView utf8) {
  // An empty view may have no data pointer, which fwrite must not be given.
  if (!utf8.isEmpty()) std::fwrite(utf8.data(), 1, static_cast<std::size_t>(utf8.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void printLine(const QString& text) { printLine(QByteArrayView(text.toUtf8())); }

}  // namespace console
