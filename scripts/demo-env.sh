# Sourced by run.sh and start.sh: the demonstration's Wine prefix, its
# search folders and stand-ins, and the display its programs show on.
# Expects $root (the checkout).
run="$root/build/run"
bin="$root/build/win64/bin"
mkdir -p "$run"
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

# The configuration's files and the board's scenario are found through the
# CORVAN search folders; VT100.CNF, the terminal settings, through the CNF
# folders, as every .CNF file that names no folder.
export CORVAN="Z:${root//\//\\}\\examples" CNF="Z:${root//\//\\}\\examples"
export CORVANSIM_SCENARIO=DEMO.SCN
# The programs' folder, for the editor of Edit > Configuration; the GPIB
# line's library: the bus simulator's GPIB-32.DLL, with DEMO.GPB's bus and
# a log of the calls the program makes.
export WINEPATH="Z:${bin//\//\\};Z:${bin//\//\\}\\gpib" GPIB32_SIM="$CORVAN\\DEMO.GPB"
export GPIB32_SIM_LOG="Z:${run//\//\\}\\DEMO-GPIB.LOG"
# The SCSI lines' drives: the SCSI target simulator's targets of DEMO.SCS.
export CORVANSIM_SCSI=DEMO.SCS

# Uses $DISPLAY when it answers; otherwise starts an Xvfb of its own, whose
# process id is left in $xvfb (empty on the user's display).
xvfb=""
use_display() {
  if [ -n "${DISPLAY:-}" ] && xwd -root -silent -display "$DISPLAY" >/dev/null 2>&1; then
    echo "Running on display $DISPLAY"
    return
  fi
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$run/display.$$" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$run/display.$$" ] && break; sleep 0.05; done
  export DISPLAY=":$(tr -d '\n' <"$run/display.$$")"
  rm -f "$run/display.$$"
  echo "Running on an Xvfb of its own ($DISPLAY)"
}

# The prefix, made on first use, with Wine's own fonts (Marlett draws the
# caption buttons) where its programs look for fonts.
prepare_prefix() {
  "${loader[@]}" wineboot -i </dev/null >/dev/null 2>&1
  cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}

# Saves the Wine desktop's window (else the whole screen) as a PNG.
screenshot() {
  xwd -silent -display "$DISPLAY" -name "Corvan - Wine desktop" >"$run/screen.xwd" 2>/dev/null ||
    xwd -root -silent -display "$DISPLAY" >"$run/screen.xwd"
  convert xwd:"$run/screen.xwd" "$1"
  rm -f "$run/screen.xwd"
  echo "Screenshot: $1"
}

# Waits up to a minute for a background process to end; false when it did
# not.
wait_for_end() {
  for _ in $(seq 1 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$1" 2>/dev/null
}

# Runs the window probe (testsupport/winprobe.cpp) with the arguments;
# its exit status.
probe() {
  "${loader[@]}" "$bin/winprobe.exe" "$@" </dev/null >/dev/null 2>&1
}

# A demonstration belongs to the script that starts it, from before that
# script builds until its program has ended: another start would take the
# running program's window and pipe for its own, and delete or overwrite
# its files. The owner's process id is noted in a file that only one
# script can create; a note whose script has ended is stale.
owner_file="$run/demo.owner"
demo_owned=false
claim_demo() {
  local pid
  for _ in 1 2 3; do
    if (set -o noclobber; echo "$$" >"$owner_file") 2>/dev/null; then
      demo_owned=true
      return 0
    fi
    pid=$(head -n 1 "$owner_file" 2>/dev/null || true)
    if [ -n "$pid" ] && grep -qaE '(run|start)\.sh' "/proc/$pid/cmdline" 2>/dev/null; then
      local where
      where=$(head -n 1 "$demo_file" 2>/dev/null || true)
      echo "A demonstration already runs${where:+ on display $where} (started by process $pid)." >&2
      echo "Close its Corvan/NT window first; scripts/start.sh starts the other programs beside it." >&2
      return 1
    fi
    rm -f "$owner_file"
  done
  echo "Cannot note the demonstration's owner in $owner_file" >&2
  return 1
}
release_demo() {
  if $demo_owned; then rm -f "$owner_file"; fi
  demo_owned=false
}

# Where a running demonstration shows, so that the other programs join its
# desktop there: its display; noted by the script that started it, and
# removed by that script alone.
demo_file="$run/demo.running"
demo_noted=false
forget_demo() {
  if $demo_noted; then rm -f "$demo_file"; fi
  demo_noted=false
}

# The display of the demonstration that runs now (true), or false when
# none runs.
demo_display() {
  local display
  display=$(head -n 1 "$demo_file" 2>/dev/null) && [ -n "$display" ] || return 1
  xwd -root -silent -display "$display" >/dev/null 2>&1 || return 1
  DISPLAY=$display probe -d Corvan wait CorvanFrame 0 || return 1
  echo "$display"
}

# Starts CORVANSIM.exe on the demonstration configuration, on $DISPLAY,
# and waits until its start-up is complete; the process that started it in
# $demo. False, with the reason said, when it shows no window, ends first
# or does not complete its start-up in time.
demo=""
start_demo() {
  # A crash log or GPIB call log of an earlier run would pass for this run's.
  rm -f "$run/DEMO.DMP" "$run/DEMO-GPIB.LOG"
  (cd "$run" && exec "${loader[@]}" explorer /desktop=Corvan,1024x768 "Z:${bin//\//\\}\\CORVANSIM.exe" \
    "/C:$CORVAN\\DEMO.CNF" </dev/null >"$run/corvansim.log" 2>&1) &
  demo=$!
  local answer="" status=0
  if [ -n "$xvfb" ]; then
    # Nobody sees a Fatal Error dialog on the script's own Xvfb: it is
    # answered as the operator would, with Shutdown.
    "${loader[@]}" "$bin/winprobe.exe" -d Corvan press "Fatal Error" Shutdown 240000 </dev/null >/dev/null 2>&1 &
    answer=$!
  fi
  if ! probe -d Corvan wait CorvanFrame 120000; then
    echo "CORVANSIM did not show its window; see $run/corvansim.log and any crash log in $run" >&2
    status=1
  else
    # The remote-control pipe opens when the start-up is complete. A
    # configuration error stops it short with the Fatal Error dialog, whose
    # Shutdown ends the program: the probe gives up when its window goes.
    probe -d Corvan waitpipe Corvan0 120000 CorvanFrame || status=$?
    case "$status" in
      0) ;;
      3) echo "CORVANSIM ended before it completed its start-up; see $run/corvansim.log and the crash log $run/DEMO.DMP" >&2 ;;
      *) echo "CORVANSIM did not complete its start-up; see $run/corvansim.log and the crash log $run/DEMO.DMP" >&2 ;;
    esac
    [ "$status" -ne 0 ] && [ -s "$run/DEMO.DMP" ] && tail -n 20 "$run/DEMO.DMP" >&2
  fi
  if [ -n "$answer" ]; then
    kill "$answer" 2>/dev/null || true
    wait "$answer" 2>/dev/null || true
  fi
  [ "$status" -eq 0 ] || return 1
  echo "$DISPLAY" >"$demo_file"
  demo_noted=true
}

# Shuts the demonstration down as its operator would; false when it does
# not end within a minute.
stop_demo() {
  forget_demo
  probe -d Corvan close CorvanFrame
  # Prompt before Shutdown is on unless the properties say otherwise.
  probe -d Corvan press Shutdown Shutdown 10000 || true
  if ! probe -d Corvan gone CorvanFrame 60000 || ! wait_for_end "$demo"; then
    echo "CORVANSIM did not shut down within a minute; see $run/corvansim.log" >&2
    return 1
  fi
  demo=""
}
