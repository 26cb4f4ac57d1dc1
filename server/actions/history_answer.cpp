/*
 * Works out which spans of history a request compares and writes the figures found in them as JSON
 * text. One HistoryPeriods runs through the three steps: historyPeriods fills it, historyWindows
 * derives the ranges to query, and historyAnswer prints its dates. The order of the windows is the
 * contract for `latest`, whose first slot is printed as the same moment of the previous period and
 * the later slots as closings.
 */
#include "actions/history_answer.h"

#include "actions/json_text.h"

#include "protocol/protocol.h"

#include <algorithm>

namespace lumedra::service {
namespace {

namespace member = protocol::member;

void appendValue(std::string& body, const std::optional<double>& value) {
  if (value) {
    json_text::appendNumber(body, *value);
  } else {
    body += "null";
  }
}

// `latest` must hold at least one slot for front(). With slots 5, none, 7 the operator gets 5.0 on
// its own and then the list [null,7.0].
void appendOperator(std::string& body, const OperatorHistory& op) {
  body += '{';
  json_text::appendKey(body, member::kNombreOperador);
  json_text::appendString(body, op.name);
  body += ',';
  json_text::appendKey(body, member::kPuntosReales);
  json_text::appendNumber(body, op.reales);
  body += ',';
  json_text::appendKey(body, member::kMismoMomentoAnterior);
  appendValue(body, op.latest.front());
  body += ',';
  json_text::appendKey(body, member::kCierres);
  body += '[';
  for (std::size_t i = 1; i < op.latest.size(); ++i) {
    if (i > 1) body += ',';
    appendValue(body, op.latest[i]);
  }
  body += "]}";
}

}  // namespace

// Steps back one period at a time, feeding the start just found into the next lookup. A count of 0
// leaves `earlier` empty, which historyWindows cannot take.
HistoryPeriods historyPeriods(const PointsCalendar& calendar, Seconds now, int count) {
  HistoryPeriods periods{now, calendar.startOf(now), {}};
  Seconds start = periods.start;
  for (int i = 0; i < count; ++i) {
    start = calendar.startBefore(start);
    periods.earlier.push_back(start);
  }
  return periods;
}

std::vector<HistoryWindow> historyWindows(const HistoryPeriods& periods) {
  const Seconds previous = periods.earlier.front();
  // "At or before" the same moment: rows to the second, so up to the next one.
  const Seconds sameMoment = previous + (periods.now - periods.start) + std::chrono::seconds(1);
  // With starts 1000 and 1600, a now of 1900 gives 1000 + 300 + 1, so the window runs from 1000 to
  // 1301; a now of 2300 gives 1701, cut to 1600.
  std::vector<HistoryWindow> windows{{previous, std::min(sameMoment, periods.start)}};
  Seconds end = periods.start;
  for (const Seconds start : periods.earlier) {
    windows.push_back({start, end});
    end = start;
  }
  return windows;
}

std::string historyAnswer(const std::string& branch, const std::string& tipo,
                          const PointsCalendar& calendar, const HistoryPeriods& periods,
                          const std::vector<OperatorHistory>& operators) {
  std::string body;
  body.reserve(256 + periods.earlier.size() * 32 +
               operators.size() * (96 + periods.earlier.size() * 12));
  body += '{';
  json_text::appendKey(body, member::kSucursal);
  json_text::appendString(body, branch);
  body += ',';
  json_text::appendKey(body, member::kTipo);
  json_text::appendString(body, tipo);
  body += ',';
  json_text::appendKey(body, member::kPeriodo);
  json_text::appendString(body, calendar.periodName());
  body += ',';
  json_text::appendKey(body, member::kInicio);
  json_text::appendString(body, calendar.localText(periods.start));
  body += ',';
  json_text::appendKey(body, member::kAhora);
  json_text::appendString(body, calendar.localText(periods.now));
  body += ',';
  json_text::appendKey(body, member::kAnteriores);
  body += '[';
  for (const Seconds start : periods.earlier) {
    // Compares values, not positions: the commas rely on the later starts differing from the
    // newest one.
    if (start != periods.earlier.front()) body += ',';
    json_text::appendString(body, calendar.localText(start));
  }
  body += "],";
  json_text::appendKey(body, member::kOperadores);
  body += '[';
  for (const OperatorHistory& op : operators) {
    if (&op != &operators.front()) body += ',';
    appendOperator(body, op);
  }
  body += "]}";
  return body;
}

}  // namespace lumedra::service
