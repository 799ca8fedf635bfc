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
