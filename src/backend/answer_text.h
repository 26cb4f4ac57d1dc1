#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Turns an answer's body into UTF-8 text by the charset its Content-Type
// names: UTF-8 (strict), ISO-8859-1 or US-ASCII, each by its usual names. With
// no charset, or one we do not know, valid UTF-8 is taken as it is and
// anything else as ISO-8859-1. Throws AppError when the body does not decode.
QByteArray answerTextUtf8(const QByteArray& body, QByteArrayView contentType);
