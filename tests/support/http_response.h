#pragma once

#include "scripted_reply.h"

#include <QByteArray>

namespace http_response {

// Status line and headers of `reply`; Content-Length always announces the whole body.
QByteArray head(const ScriptedReply& reply, bool closeConnection);

// Minimal reply for a request that could not be parsed.
ScriptedReply badRequest(const QByteArray& reason);

}  // namespace http_response
