#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 (ASan + UBSan) and runs each for
# about a minute on a copy of its seed corpus, so the committed corpus stays as
# it is. Fails when any target finds a crash, a leak or a time-out; the input
# that did it is kept under build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds=${LUMEDRA_FUZZ_SECONDS:-60}
build=build/fuzz

# target, its executable inside the build, its seed corpus
fuzzers=(
  "answer_fuzz tests/fuzz/answer_fuzz tests/fuzz/corpus/answers"
  "service_fuzz tests/server/service_fuzz tests/fuzz/corpus/service"
  "http_fuzz tests/server/http_fuzz tests/fuzz/corpus/http"
)

source scripts/compiler-cache.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 "${compiler_cache[@]}" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DLUMEDRA_BUILD_FUZZERS=ON -DLUMEDRA_WERROR=ON
targets=()
for fuzzer in "${fuzzers[@]}"; do
  read -r target _ <<<"$fuzzer"
  targets+=("$target")
done
cmake --build "$build" --target "${targets[@]}"

artifacts=$build/artifacts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"
failed=()
for fuzzer in "${fuzzers[@]}"; do
  read -r target executable corpus <<<"$fuzzer"
  cp -r "$corpus" "$scratch/$target"
  echo "== $target for ${seconds}s"
  "$build/$executable" -max_total_time="$seconds" -timeout=25 -print_funcs=0 \
    -artifact_prefix="$artifacts/$target-" "$scratch/$target" || failed+=("$target")
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
echo "No faults found."
