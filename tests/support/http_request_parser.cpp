/*
 * Cuts the bytes of one connection into requests, one per takeRequest() call. It looks for the end
 * of the head, checks the head line by line, takes the body length from the headers, and removes
 * the request from the buffer once its last byte is there. An incomplete request is parsed again
 * from its start at the next call. A malformed one stays in the buffer, so the caller has to give
 * up the connection after it.
 */
#include "http_request_parser.h"

#include <algorithm>

namespace {

constexpr qsizetype kMaxHeadSize = 64 * 1024;
constexpr qsizetype kMaxBodySize = 64 * 1024 * 1024;
const QByteArray kHeadEnd = "\r\n\r\n";

bool isToken(const QByteArray& text) {
  static const QByteArray separators = "()<>@,;:\\\"/[]?={} \t";
  return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](char c) {
    // A byte above 127 fails whether char is signed or not: as a negative number at the first
    // test, as a large one at the second.
    return c > 32 && c < 127 && !separators.contains(c);
  });
}

}  // namespace

void HttpRequestParser::append(const QByteArray& bytes) { buffer_.append(bytes); }

QByteArray HttpRequestParser::errorText() const { return errorText_; }

HttpRequestParser::Status HttpRequestParser::takeRequest(ScriptedRequest& request) {
  const qsizetype headEnd = buffer_.indexOf(kHeadEnd);
  if (headEnd < 0) {
    return buffer_.size() > kMaxHeadSize ? fail("request head too large") : Status::Incomplete;
  }
  // Split at the line feed alone, so that a line ended without a carriage return can be told apart
  // and refused.
  const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
  ScriptedRequest parsed;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // The cut at headEnd took the last line's CRLF away, so the '\r' is required, and chopped, on
    // the earlier lines alone.
    const bool isLastLine = i + 1 == lines.size();
    if (!isLastLine && !lines[i].endsWith('\r')) {
      return fail("line not ended by CRLF");
    }
    const QByteArray line = isLastLine ? lines[i] : lines[i].chopped(1);
    const bool parsedLine = i == 0 ? parseRequestLine(line, parsed) : parseHeaderLine(line, parsed);
    if (!parsedLine) {
      return Status::Malformed;
    }
  }
  qsizetype bodyLength = 0;
  if (!readContentLength(parsed, bodyLength)) {
    return Status::Malformed;
  }
  // For "GET / HTTP/1.1\r\n\r\n" headEnd is 14 and the body starts at 18.
  const qsizetype bodyStart = headEnd + kHeadEnd.size();
  if (buffer_.size() < bodyStart + bodyLength) {
    return Status::Incomplete;
  }
  parsed.body = buffer_.mid(bodyStart, bodyLength);
  parsed.raw = buffer_.left(bodyStart + bodyLength);
  // What follows stays in the buffer as the start of the next, pipelined request.
  buffer_.remove(0, bodyStart + bodyLength);
  request = std::move(parsed);
  return Status::Complete;
}

HttpRequestParser::Status HttpRequestParser::fail(const char* reason) {
  errorText_ = reason;
  return Status::Malformed;
}

bool HttpRequestParser::parseRequestLine(const QByteArray& line, ScriptedRequest& request) {
  const QList<QByteArray> parts = line.split(' ');
  if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() ||
      !(parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0")) {
    fail("bad request line");
    return false;
  }
  request.method = parts[0];
  request.path = parts[1];
  return true;
}

bool HttpRequestParser::parseHeaderLine(const QByteArray& line, ScriptedRequest& request) {
  const qsizetype colon = line.indexOf(':');
  const QByteArray name = line.left(colon);
  // Covers a missing colon (-1) and an empty name (0); a space before the colon fails as no token.
  if (colon <= 0 || !isToken(name)) {
    fail("bad header line");
    return false;
  }
  request.headers.append({name, line.mid(colon + 1).trimmed()});
  return true;
}

bool HttpRequestParser::readContentLength(const ScriptedRequest& request, qsizetype& length) {
  if (request.hasHeader("Transfer-Encoding")) {
    fail("Transfer-Encoding is not supported");
    return false;
  }
  QByteArray announced;
  for (const auto& [name, value] : request.headers) {
    if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) {
      continue;
    }
    // The values are compared as text: a repeated "4" passes, "4" beside "04" conflicts.
    if (!announced.isNull() && announced != value) {
      fail("conflicting Content-Length headers");
      return false;
    }
    announced = value;
  }
  if (announced.isNull()) {
    length = 0;
    return true;
  }
  bool isNumber = false;
  const qulonglong value = announced.toULongLong(&isNumber);
  const bool onlyDigits = std::all_of(announced.cbegin(), announced.cend(),
                                      [](char c) { return c >= '0' && c <= '9'; });
  // The digit check also refuses a signed "+4". The upper bound keeps the cast and the later sum
  // with bodyStart from overflowing.
  if (!isNumber || !onlyDigits || value > kMaxBodySize) {
    fail("bad Content-Length");
    return false;
  }
  length = static_cast<qsizetype>(value);
  return true;
}
