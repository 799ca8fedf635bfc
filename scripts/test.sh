#!/usr/bin/env bash
# Builds every tree and runs every test: the native tests under the
# sanitizers, the Windows tests under Wine (and Xvfb), and the 32-bit
# compile check. Installs what it needs first.
#
# Every tree is built first, so that no compiler takes the processors from
# the programs the Windows tests drive. Those tests spend most of their time
# waiting on the programs, so the native tests and the fuzzers run beside
# them, at a lower priority, so that they take only the processor time the
# Windows tests leave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
start=$(date +%s)
# The builds and the tests alike take $processors.
. "$root/scripts/processors.sh"
export CORVAN_JOBS=$processors
jobs=$(( processors * 2 ))
# One wineserver carries every Windows test program at once. Past about
# sixteen programs the run ends no sooner, and the server, working for all
# of them in turn, makes a single step of one (a window shown, a message
# answered) take seconds.
wine_jobs=$(( jobs < 16 ? jobs : 16 ))
echo "== $processors of $(nproc) processors; $wine_jobs Windows tests at once; open files: $(ulimit -Sn) (hard limit $(ulimit -Hn))"
echo "== build win64"
# The Wine prefix takes a while to create: it does so while the tree builds
# (the session's holder program is built first; the tests' own session
# start then finds the rest in place).
"$root/scripts/build.sh" win64 winprobe
"$root/build/win64/wine-run" --start &
"$root/scripts/build.sh" win64
wait $!
for tree in native fuzz win32; do
  echo "== build $tree"
  "$root/scripts/build.sh" "$tree"
done

wine_log="$root/build/win64-tests.log"
echo "== test win64 (Wine) begins; its report follows the other tests'"
# The Wine tests share one wineserver and one display; each runs once.
(cd "$root/build/win64" && ctest --output-on-failure -j "$wine_jobs" > "$wine_log" 2>&1) &
wine_tests=$!

# (Called under ||, where set -e does not hold: each step says so itself.)
others() {
  echo "== test native"
  (cd "$root/build/native" && nice -n 10 ctest --output-on-failure -j "$jobs") || return 1
  echo "== fuzz (bounded time each)"
  (cd "$root/build/fuzz" && nice -n 10 ctest --output-on-failure -j "$processors") || return 1
}
others_status=0
others || others_status=$?
wine_status=0
wait "$wine_tests" || wine_status=$?
echo "== test win64 (Wine)"
cat "$wine_log"
server_log="$root/build/win64/wine/wineserver.log"
if [ "$wine_status" -ne 0 ] && [ -s "$server_log" ]; then
  echo "== what the Wine server said"
  tail -n 50 "$server_log"
fi
if [ "$others_status" -ne 0 ] || [ "$wine_status" -ne 0 ]; then
  echo "== failed after $(( $(date +%s) - start )) s"
  exit 1
fi
echo "== all passed in $(( $(date +%s) - start )) s"
