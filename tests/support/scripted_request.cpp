/*
 * Finds headers by a case-insensitive linear scan in which the first match wins; hasHeader() tells
 * an absent header from an empty value, which header() alone cannot.
 */
#include "scripted_request.h"

#include <algorithm>

namespace {

auto findHeader(const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
  return std::find_if(headers.cbegin(), headers.cend(), [&name](const auto& header) {
    return header.first.compare(name, Qt::CaseInsensitive) == 0;
  });
}

}  // namespace

QByteArray ScriptedRequest::header(const QByteArray& name) const {
  const auto found = findHeader(headers, name);
  return found == headers.cend() ? QByteArray() : found->second;
}

bool ScriptedRequest::hasHeader(const QByteArray& name) const {
  return findHeader(headers, name) != headers.cend();
}
