#!/usr/bin/env bash
# Saves the dashboard's accessibility trees as a screen reader finds them
# (main view, open branch list, goals panel, an "Aviso") into the folder given (default
# build/accessibility-trees): scripts/run.sh brings up the demo service and
# the dashboard inside a private X server on an AT-SPI bus, and
# accessibility_tree.py walks the dashboard there and closes it when done.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/accessibility-trees}")

if [ "${LUMEDRA_ACCESSIBILITY_SESSION:-}" != 1 ]; then
  LUMEDRA_ACCESSIBILITY_SESSION=1 exec tests/ui/run_with_accessibility_bus.sh "$0" "$out"
fi

mkdir -p "$out"
scripts/run.sh >"$out/run.log" 2>&1 &
run=$!
# The first run builds everything before the dashboard opens.
if ! /usr/bin/python3 scripts/accessibility_tree.py --wait 1800 --save-to "$out" --close; then
  kill "$run" 2>/dev/null || true
  echo "see $out/run.log" >&2
  exit 1
fi
# The walk ends the dashboard (SIGTERM); run.sh then stops the service.
wait "$run" || [ $? -eq 143 ]
