#!/usr/bin/env bash
# Builds and runs every benchmark: native ones directly, Windows ones under
# Wine. They print figures; nothing here passes or fails on time. A
# benchmark that fails (it could not do its work) does not stop the others;
# the script then ends with a failure that names it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Native benchmarks come from the bench tree: the native test tree carries the
# sanitizers, whose run time would be measured too.
for tree in bench win64; do "$root/scripts/build.sh" "$tree" benches >/dev/null; done
failed=()
shopt -s nullglob
for b in "$root"/build/bench/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b") (native)"
  "$b" || failed+=("$(basename "$b") (native)")
done
for b in "$root"/build/win64/bench/*.exe; do
  echo "== $(basename "$b") (Wine)"
  status=0
  "$root/build/win64/wine-run" "$b" </dev/null >"$root/build/win64/bench.out" 2>&1 || status=$?
  cat "$root/build/win64/bench.out"
  [ "$status" -eq 0 ] || failed+=("$(basename "$b") (Wine)")
done
"$root/build/win64/wine-run" --stop
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
