#!/usr/bin/env bash
# The demonstration's scripts leave a demonstration that runs as it is: a
# second run.sh says so and touches none of its files, a stale owner's note
# is taken over, and run.sh refuses arguments it does not take. The scripts
# run from a copy in a folder of the test's own, whose build/run stands for
# the demonstration's; they stop before they would build.
set -uo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
owner_pid=""
finish() {
  [ -n "$owner_pid" ] && kill "$owner_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
cp -r "$source_root/scripts" "$scratch/scripts"
run="$scratch/build/run"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# run.sh with an argument: a usage error before anything is made.
out=$("$scratch/scripts/run.sh" MY.CNF 2>&1); status=$?
[ "$status" -eq 2 ] || fail "run.sh MY.CNF exited $status, not 2"
[[ "$out" == *usage* ]] || fail "run.sh MY.CNF said: $out"
[ ! -e "$run" ] || fail "run.sh MY.CNF made $run"

# A demonstration runs: its script (a stand-in named run.sh) owns it, and
# its files are there.
mkdir -p "$run" "$scratch/first"
printf 'exec -a "$0" sleep 600\n' >"$scratch/first/run.sh"
bash "$scratch/first/run.sh" </dev/null >/dev/null 2>&1 &
owner_pid=$!
echo "$owner_pid" >"$run/demo.owner"
echo ":77" >"$run/demo.running"
echo "the running program's calls" >"$run/DEMO-GPIB.LOG"
echo "the running program's scratch file" >"$run/CORVANSIM.TMP"
before=$(cd "$run" && sha256sum demo.owner demo.running DEMO-GPIB.LOG CORVANSIM.TMP)
out=$("$scratch/scripts/run.sh" 2>&1); status=$?
[ "$status" -eq 1 ] || fail "a second run.sh exited $status, not 1: $out"
[[ "$out" == *"A demonstration already runs on display :77 (started by process $owner_pid)"* ]] ||
  fail "a second run.sh said: $out"
[[ "$out" != *Screenshot* ]] || fail "a second run.sh went on: $out"
after=$(cd "$run" && sha256sum demo.owner demo.running DEMO-GPIB.LOG CORVANSIM.TMP)
[ "$before" = "$after" ] || fail "a second run.sh changed the running demonstration's files"
kill -0 "$owner_pid" 2>/dev/null || fail "the running demonstration's script ended"
[ ! -e "$scratch/build/win64" ] || fail "a second run.sh built"

# Its script has ended: the note is stale, and the next script owns the
# demonstration until it lets it go.
kill "$owner_pid"
wait "$owner_pid" 2>/dev/null
owner_pid=""
(
  root=$scratch
  . "$scratch/scripts/demo-env.sh"
  claim_demo || exit 1
  [ "$(cat "$owner_file")" = "$$" ] || exit 2
  release_demo
  [ ! -e "$owner_file" ] || exit 3
) || fail "a stale owner's note was not taken over and let go (step $?)"

if [ "$failures" -eq 0 ]; then echo "demo scripts: all passed"; exit 0; fi
exit 1
