#!/usr/bin/env bash
# Builds one of the other programs and starts it beside the demonstration,
# in the demonstration's Wine prefix and desktop:
#
#   scripts/start.sh termlink          the pipe terminal on the demonstration's
#                                      serial line (examples/TERMLINK.CNF);
#                                      start scripts/run.sh first
#   scripts/start.sh volmake           the disk image builder
#   scripts/start.sh textwell [FILE]   the configuration-file editor, on FILE
#                                      (default examples/DEMO.CNF)
#   scripts/start.sh strokeview        the key-code viewer
#
# With a usable $DISPLAY the program runs there until it is closed. Without
# one, the script starts an Xvfb of its own, saves a screenshot as
# build/run/<program>.png and closes the program again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: start.sh termlink|volmake|textwell [FILE]|strokeview" >&2; exit 2; }
name=${1:-}
[ $# -gt 0 ] && shift
file=""
case "$name" in
  termlink) target=TERMLINK; class=TERMLINKFrame; arguments=("/C:TERMLINK.CNF") ;;
  volmake) target=volmake; class=VolmakeMain; arguments=() ;;
  textwell)
    target=Textwell; class=Textwell
    file=$(realpath "${1:-$root/examples/DEMO.CNF}")
    arguments=("Z:${file//\//\\}") ;;
  strokeview) target=strokeview; class=strokeview; arguments=() ;;
  *) usage ;;
esac
"$root/scripts/setup.sh"
"$root/scripts/build.sh" win64 "$target" winprobe
. "$root/scripts/demo-env.sh"

# The demonstration's programs share this prefix's Wine server: it is left
# running for them, and only this script's own Xvfb and program end here.
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
use_display
prepare_prefix

if [ "$name" = termlink ] &&
   ! "${loader[@]}" "$bin/winprobe.exe" waitpipe CorvanDemoLine 2000 </dev/null >/dev/null 2>&1; then
  echo "TERMLINK shows the demonstration's serial line: start scripts/run.sh on this display first" >&2
  exit 1
fi
cd "$run"
"${loader[@]}" explorer /desktop=Corvan,1024x768 "Z:${bin//\//\\}\\$target.exe" ${arguments[@]+"${arguments[@]}"} \
  </dev/null >"$run/$name.log" 2>&1 &
program=$!
if ! "${loader[@]}" "$bin/winprobe.exe" -d Corvan wait "$class" 60000 </dev/null >/dev/null 2>&1; then
  echo "$target did not show its window; see $run/$name.log" >&2
  exit 1
fi
if [ -n "$xvfb" ]; then
  sleep 2  # let it paint
  screenshot "$run/$name.png"
  "${loader[@]}" "$bin/winprobe.exe" -d Corvan close "$class" </dev/null >/dev/null 2>&1
  if ! wait_for_end "$program"; then
    echo "$target did not end within a minute; see $run/$name.log" >&2
    exit 1
  fi
  program=""
else
  echo "Close the $target window to end."
  wait "$program" || true
  program=""
fi
