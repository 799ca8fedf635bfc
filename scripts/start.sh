#!/usr/bin/env bash
# Builds one of the other programs and starts it beside the demonstration,
# in the demonstration's Wine prefix and desktop:
#
#   scripts/start.sh termlink          the pipe terminal on the demonstration's
#                                      serial line (examples/TERMLINK.CNF)
#   scripts/start.sh volmake           the disk image builder
#   scripts/start.sh textwell [FILE]   the configuration-file editor, on FILE
#                                      (default examples/DEMO.CNF)
#   scripts/start.sh strokeview        the key-code viewer
#
# With a usable $DISPLAY the program runs there until it is closed; TERMLINK
# needs scripts/run.sh running on that display. Without one, the script
# starts an Xvfb of its own, saves a screenshot as build/run/<program>.png
# and closes the program again; for TERMLINK it starts the demonstration
# there first, types on the line and checks that the echo comes back, and
# shuts the demonstration down at the end.
#
# While the demonstration runs, its programs share its desktop: they show
# on its display, whatever $DISPLAY says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: start.sh termlink|volmake|textwell [FILE]|strokeview" >&2; exit 2; }
name=${1:-}
[ $# -gt 0 ] && shift
file=""
confirm=""
case "$name" in
  # TERMLINK asks before it ends, in a dialog titled Shutdown.
  termlink) target=TERMLINK; class=TERMLINKFrame; arguments=("/C:TERMLINK.CNF"); confirm=Shutdown ;;
  volmake) target=volmake; class=VolmakeMain; arguments=() ;;
  textwell)
    target=Textwell; class=Textwell
    file=$(realpath "${1:-$root/examples/DEMO.CNF}")
    arguments=("Z:${file//\//\\}") ;;
  strokeview) target=strokeview; class=strokeview; arguments=() ;;
  *) usage ;;
esac
"$root/scripts/setup.sh"
. "$root/scripts/demo-env.sh"
# TERMLINK may have to start the demonstration itself (run.sh's programs).
targets=("$target" winprobe)
[ "$name" = termlink ] && targets+=(CORVANSIM GPIB32 Textwell)
"$root/scripts/build.sh" win64 "${targets[@]}"

# The demonstration's programs share this prefix's Wine server: it is left
# running for them, and only what this script started ends here.
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  forget_demo
  # A demonstration of its own that did not end as it should.
  if [ -n "$demo" ]; then "$server" -k 2>/dev/null || true; fi
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  release_demo
}
trap cleanup EXIT

# Headless (a screenshot, then closed) unless the user's display answers.
headless=true
if [ -n "${DISPLAY:-}" ] && xwd -root -silent -display "$DISPLAY" >/dev/null 2>&1; then headless=false; fi
if shown=$(demo_display); then
  export DISPLAY=$shown
  echo "Running on the demonstration's display $DISPLAY"
else
  use_display
fi
if [ "$name" = termlink ] && [ -z "$shown" ] && ! $headless; then
  echo "TERMLINK shows the demonstration's serial line: start scripts/run.sh on this display first" >&2
  exit 1
fi
prepare_prefix

if [ "$name" = termlink ] && [ -z "$shown" ]; then
  claim_demo || exit 1
  echo "Starting the demonstration for TERMLINK's line"
  start_demo || exit 1
fi

cd "$run"
# Where the desktop runs already, this process only hands the program to it
# and ends: the program is followed by its window.
"${loader[@]}" explorer /desktop=Corvan,1024x768 "Z:${bin//\//\\}\\$target.exe" ${arguments[@]+"${arguments[@]}"} \
  </dev/null >"$run/$name.log" 2>&1 &
program=$!
if ! probe -d Corvan wait "$class" 60000; then
  echo "$target did not show its window; see $run/$name.log" >&2
  exit 1
fi
if ! $headless; then
  echo "Close the $target window to end."
  probe -d Corvan gone "$class" || true
  wait "$program" || true
  program=""
  exit 0
fi

if [ "$name" = termlink ]; then
  # Typed on the line, the text comes back as the PDP-11's side echoes it;
  # TERMLINK itself echoes nothing. Its console may not have met the line
  # yet: what is typed before goes nowhere, and is typed again.
  typed="Typed in TERMLINK"
  copy=$(sed -n 's/^#define IDM_TL_COPY \([0-9]*\).*/\1/p' "$root/termlink/tlresource.h")
  echoed=false
  screen=""
  for _ in $(seq 1 10); do
    probe -d Corvan type TERMLINKConsole "$typed" || true
    for _ in $(seq 1 5); do
      screen=$("${loader[@]}" "$bin/winprobe.exe" -d Corvan copytext TERMLINKConsole "$copy" </dev/null 2>/dev/null || true)
      if [[ "$screen" == *"$typed"* ]]; then echoed=true; break 2; fi
      sleep 0.5
    done
  done
  if ! $echoed; then
    echo "TERMLINK did not show the line's echo of \"$typed\"; its screen:" >&2
    printf "%s\n" "$screen" | tr -d "\r" | sed "/^ *$/d" >&2
    exit 1
  fi
  echo "The demonstration's line echoed \"$typed\" in TERMLINK"
fi
sleep 2  # let it paint
screenshot "$run/$name.png"
probe -d Corvan close "$class"
[ -n "$confirm" ] && { probe -d Corvan press "$confirm" Shutdown 10000 || true; }
if ! probe -d Corvan gone "$class" 60000 || ! wait_for_end "$program"; then
  echo "$target did not end within a minute; see $run/$name.log" >&2
  exit 1
fi
program=""
if [ -n "$demo" ]; then stop_demo || exit 1; fi
