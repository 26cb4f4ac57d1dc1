/*
 * Carries out the dashboard's requests. Each action builds an ordered JSON envelope, probes the
 * public address, posts to whichever address the probe picked and hands the accepted text to a
 * reader. The settings, with the TLS configuration made from them, and the extensions each address
 * offered live in function-level statics that all requests share. Whether history is on offer is
 * answered from that record, so a probe must have chosen an address, and that address must have
 * answered, before it can be true.
 */
#include "backend/database_connect.h"

#include "backend/answer_decoding.h"
#include "backend/answer_text.h"
#include "backend/app_error.h"
#include "backend/console.h"
#include "backend/http_post.h"
#include "protocol/protocol.h"
#include "models/json_readings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>

namespace member = lumedra::protocol::member;
namespace action = lumedra::protocol::action;

namespace {

// Kept as a pair because making the TLS configuration reads certificates; it is made once per set
// of settings, not per request.
struct ActiveSettings {
  ServiceSettings settings;
  QSslConfiguration ssl;
};

std::optional<ActiveSettings>& active() {
  static std::optional<ActiveSettings> current;
  return current;
}

const ActiveSettings& activeSettings() {
  auto& current = active();
  // The build's settings are made at first use only, so a setSettings call before that means they
  // are never made.
  if (!current) {
    ServiceSettings settings = ServiceSettings::fromBuild();
    QSslConfiguration ssl = settings.sslConfiguration();
    current = ActiveSettings{std::move(settings), std::move(ssl)};
  }
  return *current;
}

// What each address's last answer said it offers beyond the original
// actions, and which address the last request went to.
struct Extensions {
  std::map<QString, QByteArray> byAddress;
  QString addressInUse;
};

Extensions& extensions() {
  static Extensions known;
  return known;
}

HttpAnswer noteExtensions(const QString& address, HttpAnswer answer) {
  // Runs before the status is looked at, so an answer with status 500 counts too. It overwrites:
  // an answer without the header withdraws what the address offered earlier.
  extensions().byAddress[address] = answer.extensions;
  return answer;
}

bool names(const QByteArray& list, std::string_view name) {
  // Wraps the name's characters without copying them, which is fine as they outlive this call.
  const QByteArray wanted = QByteArray::fromRawData(name.data(), static_cast<qsizetype>(name.size()));
  const QList<QByteArray> offered = list.split(',');
  // Whole entries are compared, not substrings: "a, bc" offers "a" and "bc" but not "b".
  return std::any_of(offered.cbegin(), offered.cend(),
                     [&](const QByteArray& entry) { return entry.trimmed() == wanted; });
}

std::string utf8(const QString& text) { return text.toStdString(); }

// The envelope's first two members; the action's own follow in order.
nlohmann::ordered_json requestFor(std::string_view actionName) {
  nlohmann::ordered_json request;
  request[member::kDbHost] = utf8(activeSettings().settings.dbHost);
  request[member::kAction] = actionName;
  return request;
}

QByteArray bytesOf(const nlohmann::ordered_json& request) {
  return QByteArray::fromStdString(request.dump());
}

// The body of a 200 answer as UTF-8 text, printed before anything reads it;
// any other status is the connection error the user is shown.
QByteArray acceptedText(const HttpAnswer& answer) {
  // Thrown inside a continuation, this becomes the failure of the caller's future.
  if (answer.status != 200) throw AppError(QStringLiteral("Error de conexión"));
  QByteArray text = answerTextUtf8(answer.body, answer.contentType);
  console::printLine(QByteArrayView(text));
  return text;
}

// The result refers into the answer, so the answer must outlive its use.
const nlohmann::json& arrayMember(const nlohmann::json& answer, std::string_view key) {
  const auto found = answer.find(key);
  if (found == answer.end() || !found->is_array()) {
    throw AppError(QStringLiteral("La respuesta no trae la lista \"%1\"")
                       .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
  }
  return *found;
}

// Record needs a static fromJson. If that throws for one element, the whole list is lost, not just
// that record.
template <typename Record>
QList<Record> recordsOf(const nlohmann::json& array) {
  QList<Record> records;
  records.reserve(static_cast<qsizetype>(array.size()));
  for (const auto& element : array) records.append(Record::fromJson(element));
  return records;
}

// Chooses the address, posts the request there and reads the answer.
template <typename Reader>
auto runAction(const nlohmann::ordered_json& request, Reader read) {
  // Serialised before the probe starts, so the continuations hold their own bytes and not the
  // caller's request.
  const QByteArray body = bytesOf(request);
  // The post makes the first step a future within a future; unwrap flattens it, so a failure in
  // the probe, the post or the reader reaches the caller the same way.
  return DatabaseProvider::revisaRuta()
      .then([body](const QString& url) {
        const auto& current = activeSettings();
        // The limit is on stalling, not on total time, so a long answer may take longer than
        // stallTimeout while it keeps moving.
        return httpPost(QUrl(url), body, current.ssl,
                        {PostDeadline::Kind::NoProgress, current.settings.stallTimeout})
            .then([url](HttpAnswer answer) { return noteExtensions(url, std::move(answer)); });
      })
      .unwrap()
      .then([read](const HttpAnswer& answer) { return read(acceptedText(answer)); });
}

}  // namespace

const ServiceSettings& DatabaseProvider::settings() { return activeSettings().settings; }

void DatabaseProvider::setSettings(ServiceSettings settings) {
  // Has to come before the next line, which moves the settings away.
  QSslConfiguration ssl = settings.sslConfiguration();
  active() = ActiveSettings{std::move(settings), std::move(ssl)};
}

QFuture<bool> DatabaseProvider::conecctionIntent() {
  const auto& current = activeSettings();
  // The probe has a total limit, since every action waits for it. The address is captured as text
  // because the settings may be replaced before the answer comes.
  return httpPost(current.settings.publicUrl, bytesOf(requestFor(action::kProbe)), current.ssl,
                  {PostDeadline::Kind::Total, current.settings.probeTimeout})
      .then([address = current.settings.publicUrl.toString()](const HttpAnswer& answer) {
        noteExtensions(address, answer);
        if (answer.status != 200) return false;
        const QByteArray text = answerTextUtf8(answer.body, answer.contentType);
        console::printLine(QByteArrayView(text));
        // Only a 200 with an empty body counts as the service: a 200 carrying some other page
        // gives false, and the local address is used.
        return text.isEmpty();
      });
}

QFuture<QString> DatabaseProvider::revisaRuta() {
  // A false probe and a failed one, such as a time-out, both lead to the local address. The
  // failure handler stands before the last step so that the chosen address is recorded on either
  // path.
  return conecctionIntent()
      .then([](bool publicAnswered) {
        const auto& current = activeSettings().settings;
        // Uses the same toString form under which the probe filed its extensions, so the record
        // can be found by this address.
        return (publicAnswered ? current.publicUrl : current.localUrl).toString();
      })
      .onFailed([] { return activeSettings().settings.localUrl.toString(); })
      .then([](const QString& address) {
        extensions().addressInUse = address;
        return address;
      });
}

QFuture<QList<sucursales>> DatabaseProvider::getSucursales() {
  return runAction(requestFor(action::kComboSucursales), answer_decoding::decodeSucursales);
}

QFuture<QList<operadores>> DatabaseProvider::getPuntosOperadores(const QString& sucursal,
                                                                 const QString& tipo) {
  auto request = requestFor(action::kConsultaPuntos);
  // Sent as a JSON string here, while getMetas and guardaMetas send this member as a number: "7"
  // against 7.
  request[member::kSucursal] = utf8(sucursal);
  request[member::kTipo] = utf8(tipo);
  return runAction(request, answer_decoding::decodePuntos);
}

QFuture<metas> DatabaseProvider::getMetas(std::int64_t sucursal) {
  auto request = requestFor(action::kConsultaMetas);
  request[member::kSucursal] = sucursal;
  return runAction(request, answer_decoding::decodeMetas);
}

QFuture<bool> DatabaseProvider::guardaMetas(std::int64_t sucursal, std::int64_t base,
                                            std::int64_t optima, std::int64_t ideal) {
  auto request = requestFor(action::kGuardaMetas);
  request[member::kSucursal] = sucursal;
  request[member::kBase] = base;
  request[member::kOptima] = optima;
  request[member::kIdeal] = ideal;
  // The future holds true or fails with the service's text; it never holds false.
  return runAction(request, [](const QByteArray& text) {
    answer_decoding::rejectReportedError(text);
    return true;
  });
}

bool DatabaseProvider::ofreceHistorial() {
  const Extensions& known = extensions();
  // Looked up with find so that asking adds no entry. Before the first probe ends the address in
  // use is empty, and after a switch to the local address nothing is known until that address has
  // answered.
  const auto found = known.byAddress.find(known.addressInUse);
  return found != known.byAddress.end() && names(found->second, action::kConsultaHistorial);
}

// Does not consult ofreceHistorial itself; that is left to the caller.
QFuture<historial> DatabaseProvider::getHistorial(const QString& sucursal, const QString& tipo, int periodos) {
  auto request = requestFor(action::kConsultaHistorial);
  request[member::kSucursal] = utf8(sucursal);
  request[member::kTipo] = utf8(tipo);
  request[member::kPeriodos] = periodos;
  return runAction(request, answer_decoding::decodeHistorial);
}

QList<sucursales> DatabaseProvider::parseSucursales(const nlohmann::json& answer) {
  return recordsOf<sucursales>(arrayMember(answer, member::kSucursales));
}

QList<operadores> DatabaseProvider::parsePuntosOperadores(const nlohmann::json& answer) {
  return recordsOf<operadores>(arrayMember(answer, member::kOperadores));
}

std::int64_t DatabaseProvider::parseResultados(const nlohmann::json& answer) {
  return readings::readInteger(answer, member::kResultados);
}

metas DatabaseProvider::parseMetas(const nlohmann::json& answer) {
  const auto found = answer.find(member::kMetas);
  // Only a missing member is caught here. One that is present, even as null, goes on to
  // metas::fromJson.
  if (found == answer.end()) throw AppError(QStringLiteral("La respuesta no trae \"metas\""));
  return metas::fromJson(*found);
}
