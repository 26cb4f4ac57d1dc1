#pragma once

// The names of the delivery-points protocol, shared by the dashboard and the
// reference service. Plain C++ so that the service can use it without Qt.

#include <string_view>

namespace lumedra::protocol {

inline constexpr std::string_view kPublicPath = "/phpapi/consultaPuntosOperadores.php";
inline constexpr std::string_view kLocalPath = "/consultaPuntosOperadores.php";
inline constexpr std::string_view kContentType = "application/json; charset=utf-8";

namespace action {
inline constexpr std::string_view kProbe = "";
inline constexpr std::string_view kComboSucursales = "comboSucursales";
inline constexpr std::string_view kConsultaPuntos = "consultaPuntos";
inline constexpr std::string_view kConsultaMetas = "consultaMetas";
inline constexpr std::string_view kGuardaMetas = "guardaMetas";
// Announced in kExtensionsHeader: a service that does not name it does not
// have it.
inline constexpr std::string_view kConsultaHistorial = "consultaHistorial";
}  // namespace action

// The header on every answer that names the actions beyond the original
// ones that the service offers, separated by commas.
inline constexpr std::string_view kExtensionsHeader = "Lumedra-Extensions";

// Members of requests and answers.
namespace member {
inline constexpr std::string_view kDbHost = "db_host";
inline constexpr std::string_view kAction = "action";
inline constexpr std::string_view kSucursal = "sucursal";
inline constexpr std::string_view kTipo = "tipo";
inline constexpr std::string_view kBase = "base";
inline constexpr std::string_view kOptima = "optima";
inline constexpr std::string_view kIdeal = "ideal";
inline constexpr std::string_view kPeriodos = "periodos";

inline constexpr std::string_view kSucursales = "sucursales";
inline constexpr std::string_view kNombreSucursal = "nombre_sucursal";
inline constexpr std::string_view kResultados = "resultados";
inline constexpr std::string_view kOperadores = "operadores";
inline constexpr std::string_view kNombreOperador = "nombre_operador";
inline constexpr std::string_view kPuntosReales = "puntos_reales";
inline constexpr std::string_view kPuntosFaltantes = "puntos_faltantes";
inline constexpr std::string_view kMetas = "metas";
inline constexpr std::string_view kMetaBase = "meta_base";
inline constexpr std::string_view kMetaOptima = "meta_optima";
inline constexpr std::string_view kMetaIdeal = "meta_ideal";
inline constexpr std::string_view kGuardado = "guardado";
inline constexpr std::string_view kPeriodo = "periodo";
inline constexpr std::string_view kInicio = "inicio";
inline constexpr std::string_view kAhora = "ahora";
inline constexpr std::string_view kAnteriores = "anteriores";
inline constexpr std::string_view kMismoMomentoAnterior = "mismo_momento_anterior";
inline constexpr std::string_view kCierres = "cierres";
inline constexpr std::string_view kError = "error";
}  // namespace member

// Operator types; "Todos" selects every type.
namespace tipo {
inline constexpr std::string_view kTodos = "Todos";
inline constexpr std::string_view kLocal = "Local";
inline constexpr std::string_view kForaneo = "Foráneo";
}  // namespace tipo

}  // namespace lumedra::protocol
