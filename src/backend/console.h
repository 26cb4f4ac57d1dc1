#pragma once

#include <QByteArrayView>
#include <QString>

// The dashboard's trace on standard output: one line at a time, flushed at
// once so that whoever reads the pipe sees each line as it is written.
namespace console {
void printLine(QByteArrayView utf8);
void printLine(const QString& text);
}  // namespace console
