// Decoding a "consultaPuntos" answer from its bytes to the records, against a
// bare nlohmann::json parse of the same bytes, for 1,000 and 100,000 operators.

#include "backend/answer_decoding.h"
#include "backend/answer_text.h"
#include "protocol/protocol.h"

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace {

constexpr std::array kFirstNames{"José", "María", "Íñigo", "Sofía", "Raúl", "Ángela", "Nicolás",
                                 "Lucía", "Martín", "Inés", "Ramón", "Débora"};
constexpr std::array kSurnames{"Peña", "Gutiérrez", "Muñoz", "Núñez", "Sánchez", "López",
                               "Martínez", "Rodríguez", "Ibáñez", "Álvarez", "Fernández"};

// The first name changes with every operator and the surname with every seventh; the number keeps
// names unique. For 100: 100 % 12 = 4 and 14 % 11 = 3 give "Raúl Núñez 100".
std::string operatorName(std::int64_t i) {
  const auto first = static_cast<std::size_t>(i) % kFirstNames.size();
  const auto surname = static_cast<std::size_t>(i / 7) % kSurnames.size();
  return std::string(kFirstNames[first]) + " " + kSurnames[surname] + " " + std::to_string(i);
}

// Services send the points as JSON numbers or as strings; a third come as strings.
nlohmann::ordered_json points(std::int64_t i, double value) {
  // std::to_string writes six decimals, so 0.25 becomes "0.250000".
  if (i % 3 == 0) return std::to_string(value);
  return value;
}

QByteArray puntosAnswer(std::int64_t operatorCount) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::int64_t i = 0; i < operatorCount; ++i) {
    // The second field passes i + 1, so the strings fall on different rows: operator 0 has its
    // real points as a string, operator 2 its missing points, and operator 1 has two numbers. No
    // row has both as strings.
    list.push_back({{"nombre_operador", operatorName(i)},
                    {"puntos_reales", points(i, static_cast<double>(i % 5000) + 0.25)},
                    {"puntos_faltantes", points(i + 1, static_cast<double>((i * 37) % 900))}});
  }
  const nlohmann::ordered_json answer{{"resultados", operatorCount}, {"operadores", std::move(list)}};
  return QByteArray::fromStdString(answer.dump());
}

void decodeToRecords(benchmark::State& state) {
  const QByteArray body = puntosAnswer(state.range(0));
  const auto contentType = QByteArrayView(lumedra::protocol::kContentType);
  // Decoded once before timing, so that an answer yielding too few or too many records is reported
  // as an error instead of as a speed.
  if (answer_decoding::decodePuntos(answerTextUtf8(body, contentType)).size() != state.range(0)) {
    state.SkipWithError("the answer does not decode to one record per operator");
    return;
  }
  for (auto _ : state) {
    // Both steps are timed, the bytes to text and the text to records, as is the release of the
    // records at the end of each iteration.
    auto records = answer_decoding::decodePuntos(answerTextUtf8(body, contentType));
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}

void bareJsonParse(benchmark::State& state) {
  const QByteArray body = puntosAnswer(state.range(0));
  for (auto _ : state) {
    auto json = nlohmann::json::parse(body.begin(), body.end());
    benchmark::DoNotOptimize(json);
  }
  // Counted over the same bytes as in decodeToRecords, so the two throughputs compare directly.
  state.SetBytesProcessed(state.iterations() * body.size());
}

}  // namespace

BENCHMARK(decodeToRecords)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(bareJsonParse)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
