/*
 * Brings an answer's body to UTF-8 before anything parses it. The charset parameter is cut out of
 * the Content-Type, looked up in tables of known names and turned into a Charset, which decides
 * between checking the bytes and converting them. A named UTF-8 or ASCII charset is held to its
 * word, while an unnamed one falls back on what the bytes look like.
 */
#include "backend/answer_text.h"

#include "backend/app_error.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>

namespace {

enum class Charset { Utf8, Latin1, Ascii, Unknown };

constexpr std::array kUtf8Names{"utf-8", "utf8", "unicode-1-1-utf-8"};
constexpr std::array kLatin1Names{"iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987",
                                  "latin1", "latin-1", "l1", "iso-ir-100", "ibm819", "cp819",
                                  "csisolatin1"};
constexpr std::array kAsciiNames{"us-ascii", "ascii", "us", "iso646-us", "iso-ir-6",
                                 "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991",
                                 "ibm367", "cp367", "csascii", "646"};

template <std::size_t N>
bool isOneOf(QByteArrayView name, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char* known) { return name.compare(known, Qt::CaseInsensitive) == 0; });
}

// The value of the "charset" parameter, without quotes; empty when absent.
QByteArray charsetParameter(QByteArrayView contentType) {
  const QList<QByteArray> parts = contentType.toByteArray().split(';');
  // Part 0 is the media type, so parameters start at 1: text/html; Charset="UTF-8" gives UTF-8,
  // its quotes removed.
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const qsizetype equals = parts[i].indexOf('=');
    if (equals < 0) continue;
    if (parts[i].left(equals).trimmed().compare("charset", Qt::CaseInsensitive) != 0) continue;
    QByteArray value = parts[i].mid(equals + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    return value;
  }
  return {};
}

Charset charsetOf(QByteArrayView contentType) {
  // An absent charset gives an empty name, which matches no table and ends as Unknown.
  const QByteArray name = charsetParameter(contentType);
  if (isOneOf(name, kUtf8Names)) return Charset::Utf8;
  if (isOneOf(name, kLatin1Names)) return Charset::Latin1;
  if (isOneOf(name, kAsciiNames)) return Charset::Ascii;
  return Charset::Unknown;
}

// Cannot fail, since every byte is a Latin-1 character: E9 becomes C3 A9.
QByteArray latin1ToUtf8(const QByteArray& body) { return QString::fromLatin1(body).toUtf8(); }

}  // namespace

QByteArray answerTextUtf8(const QByteArray& body, QByteArrayView contentType) {
  switch (charsetOf(contentType)) {
    case Charset::Utf8:
      if (!body.isValidUtf8()) throw AppError(QStringLiteral("La respuesta no es UTF-8 válido"));
      return body;
    case Charset::Latin1:
      return latin1ToUtf8(body);
    case Charset::Ascii:
      // The cast matters where char is signed: E9 would be negative there and pass as ASCII.
      if (std::any_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
        throw AppError(QStringLiteral("La respuesta no es US-ASCII válido"));
      }
      return body;
    case Charset::Unknown:
      break;
  }
  return body.isValidUtf8() ? body : latin1ToUtf8(body);
}
