#!/usr/bin/env bash
# The main job: builds the programs, then starts CORVANSIM.exe (the main
# program on the simulated board) with the demonstration configuration in
# examples/, and saves a screenshot as build/run/corvansim.png.
#
# With a usable $DISPLAY the program runs there, in a Wine virtual desktop,
# until its window is closed. Without one, the script starts an Xvfb of its
# own, takes the screenshot and shuts the program down again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Only what it runs: the program (with its board's image files), the GPIB
# line's library stand-in, the editor that the configuration's EditCommand
# names, and the window probe that waits for the program.
"$root/scripts/build.sh" win64 CORVANSIM GPIB32 Textwell winprobe
. "$root/scripts/demo-env.sh"
# A crash log or GPIB call log of an earlier run would pass for this run's.
rm -f "$run/DEMO.DMP" "$run/DEMO-GPIB.LOG"

cleanup() {
  "$server" -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
use_display
prepare_prefix

cd "$run"
"${loader[@]}" explorer /desktop=Corvan,1024x768 "Z:${bin//\//\\}\\CORVANSIM.exe" "/C:$CORVAN\\DEMO.CNF" \
  </dev/null >"$run/corvansim.log" 2>&1 &
program=$!

if ! "${loader[@]}" "$bin/winprobe.exe" -d Corvan wait CorvanFrame 120000 </dev/null >/dev/null 2>&1; then
  echo "CORVANSIM did not show its window; see $run/corvansim.log and any crash log in $run" >&2
  exit 1
fi
# The remote-control pipe opens when the start-up is complete.
if ! "${loader[@]}" "$bin/winprobe.exe" waitpipe Corvan0 120000 </dev/null >/dev/null 2>&1; then
  echo "CORVANSIM did not complete its start-up; see $run/corvansim.log and the crash log $run/DEMO.DMP" >&2
  [ -s "$run/DEMO.DMP" ] && tail -n 20 "$run/DEMO.DMP" >&2
  exit 1
fi
sleep 2  # let it paint
screenshot "$run/corvansim.png"

if [ -n "$xvfb" ]; then
  "${loader[@]}" "$bin/winprobe.exe" -d Corvan close CorvanFrame </dev/null >/dev/null 2>&1
  # Prompt before Shutdown is on unless the properties say otherwise.
  "${loader[@]}" "$bin/winprobe.exe" -d Corvan press Shutdown Shutdown 10000 </dev/null >/dev/null 2>&1 || true
  if ! wait_for_end "$program"; then
    echo "CORVANSIM did not shut down within a minute; see $run/corvansim.log" >&2
    exit 1
  fi
else
  echo "Close the Corvan/NT window to end."
  wait "$program" || true
fi
