#!/usr/bin/env bash
# Builds and runs every benchmark: native ones directly, Windows ones under
# Wine. They print figures; nothing here passes or fails on time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Native benchmarks come from the bench tree: the native test tree carries the
# sanitizers, whose run time would be measured too.
for tree in bench win64; do "$root/scripts/build.sh" "$tree" benches >/dev/null; done
for b in "$root"/build/bench/bench/*; do [ -x "$b" ] && { echo "== $(basename "$b") (native)"; "$b"; }; done
shopt -s nullglob
for b in "$root"/build/win64/bench/*.exe; do
  echo "== $(basename "$b") (Wine)"
  "$root/build/win64/wine-run" "$b" </dev/null >"$root/build/win64/bench.out" 2>&1 || true
  cat "$root/build/win64/bench.out"
done
"$root/build/win64/wine-run" --stop
