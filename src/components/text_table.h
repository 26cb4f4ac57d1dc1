#pragma once

// A small table of texts as spreadsheets take it in: tab-separated text to
// paste as cells, an HTML table, and RFC 4180 CSV.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TextTable {
  QStringList heading;  // one line about the table as a whole
  QStringList columns;
  QList<QStringList> rows;
};

// A text that a spreadsheet would run as a formula (it begins with =, +, -
// or @, or with a tab or carriage return that hides such a sign) gets an
// apostrophe in front, so that it is read as text.
QString spreadsheetText(const QString& text);
// A number as spreadsheets in any locale read it: no thousands separators,
// a point before the decimals, as many digits as make it exact.
QString spreadsheetNumber(double value);

// Lines of tab-separated cells; a tab or line break inside a cell becomes a
// space, so that it cannot split the cell.
QString tabSeparated(const TextTable& table);
QString htmlTable(const TextTable& table);
// UTF-8 with a byte order mark, records ended by CR LF, a field quoted when
// it holds a comma, a quote or a line break. The heading line is padded to
// the columns' width, so that every record has as many fields.
QByteArray csvWithBom(const TextTable& table);
