#!/usr/bin/env bash
# Builds every tree and runs every test: the native tests under the
# sanitizers, the Windows tests under Wine (and Xvfb), and the 32-bit
# compile check. Installs what it needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
start=$(date +%s)
for tree in native fuzz win64 win32; do
  echo "== build $tree"
  "$root/scripts/build.sh" "$tree"
done
jobs=$(( $(nproc) * 2 ))
echo "== test native"
(cd "$root/build/native" && ctest --output-on-failure -j "$jobs")
echo "== fuzz (bounded time each)"
(cd "$root/build/fuzz" && ctest --output-on-failure -j "$(nproc)")
echo "== test win64 (Wine)"
# The Wine tests share one wineserver and one display; each runs once.
(cd "$root/build/win64" && ctest --output-on-failure -j "$jobs")
echo "== all passed in $(( $(date +%s) - start )) s"
