// libFuzzer target: raw answer bytes through the client's decoding, from the
// charset of the body to the records. The input is one byte choosing the
// action, the Content-Type up to the first line break, then the body.
// Refusing an answer (AppError, or a JSON error) is the expected failure;
// a crash, undefined behaviour, a leak or any other exception is a fault.

#include "backend/answer_decoding.h"
#include "backend/answer_text.h"
#include "backend/app_error.h"

#include <QByteArray>
#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using Decoder = void (*)(const QByteArray& text);

// Indexed by the input's first byte, modulo their number.
constexpr std::array<Decoder, 4> kDecoders{
    [](const QByteArray& text) { answer_decoding::decodeSucursales(text); },
    [](const QByteArray& text) { answer_decoding::decodePuntos(text); },
    [](const QByteArray& text) { answer_decoding::decodeMetas(text); },
    answer_decoding::rejectReportedError,
};

struct FuzzAnswer {
  Decoder decode;
  QByteArrayView contentType;
  QByteArray body;
};

FuzzAnswer answerFrom(QByteArrayView input) {
  const Decoder decode = kDecoders[static_cast<unsigned char>(input.front()) % kDecoders.size()];
  input = input.sliced(1);
  const qsizetype lineBreak = input.indexOf('\n');
  if (lineBreak < 0) return {decode, {}, input.toByteArray()};
  return {decode, input.first(lineBreak), input.sliced(lineBreak + 1).toByteArray()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const FuzzAnswer answer =
      answerFrom(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  try {
    answer.decode(answerTextUtf8(answer.body, answer.contentType));
  } catch (const AppError&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
