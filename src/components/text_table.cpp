/*
 * Writes a table as tab-separated text, HTML or CSV, in the order heading, columns, rows. The
 * formats protect their cells differently: the first replaces characters that would split a cell,
 * HTML escapes markup and CSV quotes fields. The formula guard is not part of these writers, so
 * the code that fills a table applies spreadsheetText itself.
 */
#include "components/text_table.h"

#include <QLocale>

#include <algorithm>

namespace {

QString oneLine(QString cell) {
  // Each character is replaced by itself, so a CR LF pair becomes two spaces.
  for (const QChar breaking : {QChar('\t'), QChar('\r'), QChar('\n')}) cell.replace(breaking, QChar(' '));
  return cell;
}

QString csvField(const QString& cell) {
  static const QString kNeedsQuotes = QStringLiteral(",\"\r\n");
  const bool quoted = std::any_of(cell.begin(), cell.end(), [](QChar c) { return kNeedsQuotes.contains(c); });
  if (!quoted) return cell;
  // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
  return QChar('"') + QString(cell).replace(QChar('"'), QStringLiteral("\"\"")) + QChar('"');
}

// A short record is filled up with empty fields: three cells at width 5 end in two extra commas. A
// longer one is not cut.
QString csvRecord(const QStringList& cells, qsizetype width) {
  QStringList fields;
  for (const QString& cell : cells) fields.append(csvField(cell));
  while (fields.size() < width) fields.append(QString());
  return fields.join(QChar(',')) + QStringLiteral("\r\n");
}

QString htmlRow(const QStringList& cells, const QString& tag) {
  QString row = QStringLiteral("<tr>");
  for (const QString& cell : cells) {
    row += QStringLiteral("<%1>%2</%1>").arg(tag, cell.toHtmlEscaped());
  }
  return row + QStringLiteral("</tr>\n");
}

}  // namespace

QString spreadsheetText(const QString& text) {
  static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
  // The empty check comes first because front() needs a character. A text such as "-5" gets the
  // apostrophe too, so real numbers go through spreadsheetNumber instead.
  if (text.isEmpty() || !kFormulaStarts.contains(text.front())) return text;
  return QChar('\'') + text;
}

QString spreadsheetNumber(double value) {
  // The shortest precision gives the fewest digits that read back as the same double, and 'f'
  // rules out exponents: 0.1 stays "0.1".
  return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString tabSeparated(const TextTable& table) {
  QString text;
  const auto addLine = [&text](const QStringList& cells) {
    QStringList line;
    for (const QString& cell : cells) line.append(oneLine(cell));
    text += line.join(QChar('\t')) + QChar('\n');
  };
  addLine(table.heading);
  addLine(table.columns);
  for (const QStringList& row : table.rows) addLine(row);
  return text;
}

QString htmlTable(const TextTable& table) {
  QString html = QStringLiteral("<table>\n");
  html += htmlRow(table.heading, QStringLiteral("td"));
  html += htmlRow(table.columns, QStringLiteral("th"));
  for (const QStringList& row : table.rows) html += htmlRow(row, QStringLiteral("td"));
  return html + QStringLiteral("</table>\n");
}

QByteArray csvWithBom(const TextTable& table) {
  const qsizetype width = table.columns.size();
  QString text = csvRecord(table.heading, width) + csvRecord(table.columns, width);
  for (const QStringList& row : table.rows) text += csvRecord(row, width);
  // toUtf8 adds no byte order mark itself, so its three bytes go in front of the encoded text.
  return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}
