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

run="$root/build/run"
mkdir -p "$run"
# A crash log of an earlier run would pass for this run's.
rm -f "$run/DEMO.DMP"
export WINEPREFIX="$run/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
loader=(/usr/lib/wine/wine64)
# Without address randomisation, as the tests' wine-run: Debian's Wine has
# no preloader, and now and then the loader's heap takes the page that every
# Windows process needs.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  loader=(setarch "$(uname -m)" -R "${loader[@]}")
fi
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver
bin="$root/build/win64/bin"
screenshot="$run/corvansim.png"

xvfb=""
cleanup() {
  "$server" -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ] && xwd -root -silent -display "$DISPLAY" >/dev/null 2>&1; then
  echo "Running on display $DISPLAY"
else
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$run/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$run/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(tr -d '\n' <"$run/display")"
  echo "Running on an Xvfb of its own ($DISPLAY)"
fi

"${loader[@]}" wineboot -i </dev/null >/dev/null 2>&1
# Wine's own fonts (Marlett draws the caption buttons), where the prefix's
# programs look for fonts.
cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# The configuration's files and the board's scenario are found through the
# CORVAN search folders; VT100.CNF, the terminal settings, through the CNF
# folders, as every .CNF file that names no folder.
export CORVAN="Z:${root//\//\\}\\examples" CNF="Z:${root//\//\\}\\examples"
export CORVANSIM_SCENARIO=DEMO.SCN
# The programs' folder, for the editor of Edit > Configuration; the GPIB
# line's library: the bus simulator's GPIB-32.DLL, with DEMO.GPB's bus.
export WINEPATH="Z:${bin//\//\\};Z:${bin//\//\\}\\gpib" GPIB32_SIM="$CORVAN\\DEMO.GPB"
# The SCSI lines' drives: the SCSI target simulator's targets of DEMO.SCS.
export CORVANSIM_SCSI=DEMO.SCS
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
# The virtual desktop's window, else the whole screen.
xwd -silent -display "$DISPLAY" -name "Corvan - Wine desktop" >"$run/screen.xwd" 2>/dev/null ||
  xwd -root -silent -display "$DISPLAY" >"$run/screen.xwd"
convert xwd:"$run/screen.xwd" "$screenshot"
rm -f "$run/screen.xwd"
echo "Screenshot: $screenshot"

if [ -n "$xvfb" ]; then
  "${loader[@]}" "$bin/winprobe.exe" -d Corvan close CorvanFrame </dev/null >/dev/null 2>&1
  # Prompt before Shutdown is on unless the properties say otherwise.
  "${loader[@]}" "$bin/winprobe.exe" -d Corvan press Shutdown Shutdown 10000 </dev/null >/dev/null 2>&1 || true
  for _ in $(seq 1 600); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    echo "CORVANSIM did not shut down within a minute; see $run/corvansim.log" >&2
    exit 1
  fi
  wait "$program" || true
else
  echo "Close the Corvan/NT window to end."
  wait "$program" || true
fi
