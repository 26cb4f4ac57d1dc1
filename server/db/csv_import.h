#pragma once

// Reads the import file: one record per line, its first field naming its
// kind (see server/README.md):
//   sucursal,<code>,<name>,<meta_base>,<meta_optima>,<meta_ideal>
//   operador,<branch code>,<name>,<Local|Foráneo>,<active 1|0>
//   puntos,<branch code>,<operator name>,<puntos_reales>,<puntos_faltantes>
//   historial,<branch code>,<operator name>,<ISO 8601 moment>,<puntos_reales>,<puntos_faltantes>
// Blank lines and lines starting with # are skipped.

#include "db/dataset.h"

#include <istream>
#include <stdexcept>

namespace lumedra::service {

// Lists every bad line of the file, one "line N: why" per line of text.
class ImportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

Dataset parseImport(std::istream& in);

}  // namespace lumedra::service
