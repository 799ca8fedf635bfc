#!/usr/bin/env bash
# The main job: builds the programs, then starts CORVANSIM.exe (the main
# program on the simulated board) with the demonstration configuration in
# examples/, and saves a screenshot as build/run/corvansim.png.
#
# With a usable $DISPLAY the program runs there, in a Wine virtual desktop,
# until its window is closed. Without one, the script starts an Xvfb of its
# own, takes the screenshot and shuts the program down again.
#
# It takes no arguments: README.md says how to run the program on a
# configuration of one's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ]; then
  echo "usage: run.sh (no arguments): it runs the demonstration configuration examples/DEMO.CNF;" >&2
  echo "README.md says how to run the program on a configuration of your own" >&2
  exit 2
fi
"$root/scripts/setup.sh"
. "$root/scripts/demo-env.sh"
# Before it builds: a running demonstration's program is left as it is.
claim_demo || exit 1
cleanup() {
  forget_demo
  "$server" -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  release_demo
}
trap cleanup EXIT
# Only what it runs: the program (with its board's image files), the GPIB
# line's library stand-in, the editor that the configuration's EditCommand
# names, and the window probe that waits for the program.
"$root/scripts/build.sh" win64 CORVANSIM GPIB32 Textwell winprobe
use_display
prepare_prefix

start_demo || exit 1
sleep 2  # let it paint
screenshot "$run/corvansim.png"

if [ -n "$xvfb" ]; then
  stop_demo || exit 1
else
  echo "Close the Corvan/NT window to end."
  # Then its desktop ends.
  probe -d Corvan gone CorvanFrame || true
  wait "$demo" || true
fi
