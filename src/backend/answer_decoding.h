#pragma once

#include "models/historialModel.h"
#include "models/metasModel.h"
#include "models/operadoresModel.h"
#include "models/sucursalesModel.h"

#include <QByteArray>
#include <QList>

// Reads the text of a 200 answer (UTF-8, as answerTextUtf8 gives it) the way
// each action needs it. Each throws an AppError when the answer cannot be read.
namespace answer_decoding {

QList<sucursales> decodeSucursales(const QByteArray& text);
// No operators when "resultados" is 0, whatever the list holds.
QList<operadores> decodePuntos(const QByteArray& text);
metas decodeMetas(const QByteArray& text);
historial decodeHistorial(const QByteArray& text);
// guardaMetas: fails with the service's text when the answer is an object
// whose "error" is a non-empty string; any other answer counts as saved.
void rejectReportedError(const QByteArray& text);

}  // namespace answer_decoding
