#!/usr/bin/env bash
# Screenshots of the desktop program under Xvfb with openbox, driven by the keyboard as a user would:
# the main window and the Publishing dialog light, in Adwaita-Dark and in Fusion with GTK's dark palette,
# a run at 40 %, the end of a stopped run, the notification of a run that ended behind other windows and
# two sources named on the command line.
# Usage: scripts/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
cd "$(dirname "$0")/.."
scripts/install-deps.sh openbox xdotool dunst dbus-x11 adwaita-qt6 qt6-gtk-platformtheme >/dev/null
work=$(mktemp -d /tmp/pyratile-shots.XXXXXX)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 & pids+=($!)
sleep 2  # the window manager up before the first window
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
dunst >/dev/null 2>&1 & pids+=($!)
# A sparse 30000 x 20000 KRO: long enough a run to be seen at 40 %, and nothing to store.
python3 -c "
import struct, sys
with open(sys.argv[1], 'wb') as f:
    f.write(b'KRO\x01' + struct.pack('>IIII', 30000, 20000, 8, 4))
    f.truncate(20 + 30000 * 20000 * 4)" "$work/harbour.kro"
cp --sparse=always "$work/harbour.kro" "$work/tower.kro"

shot() { sleep 0.5; import -window root "$out/$1.png"; }
window() { xdotool search --sync --onlyvisible --name "^$1" | head -1; }
# Waits until the main window's title shows at least that percentage.
until_percent() {
  for _ in $(seq 600); do
    title=$(xdotool getwindowname "$1" 2>/dev/null || true)
    [[ $title =~ ^([0-9]+)\ % ]] && ((BASH_REMATCH[1] >= $2)) && return
    sleep 0.05
  done
}
start() {
  "$build/pyratile" "$@" "$work/harbour.kro" >/dev/null 2>&1 & pids+=($!)
  main=$(window "Pyratile Pro")
  xdotool windowactivate --sync "$main"
}
stop_program() {
  xdotool key ctrl+q || true
  sleep 0.5
  kill "${pids[-1]}" 2>/dev/null || true
  # Gone before the next window is looked for: a window vanishing during the search fails it.
  wait "${pids[-1]}" 2>/dev/null || true
}

start
shot main-light
xdotool key alt+b
shot publishing
xdotool key Escape
xdotool key ctrl+Return
until_percent "$main" 37
shot run-40
xdotool key Escape
shot stopped
# Again, behind the desktop: the notification says how it ended. The used folder is answered with a
# new one.
xdotool key ctrl+Return
sleep 0.5
xdotool key Return
sleep 0.5
xdotool windowminimize "$main"
until_percent "$main" 100
sleep 2
shot notification
stop_program

# The dark themes: the main window and the Publishing dialog over it.
dark() {
  shot "main-$1"
  xdotool key alt+b
  shot "publishing-$1"
  xdotool key Escape
  stop_program
}
# Two sources named on the command line: one batch.
start "$work/tower.kro"
shot main-batch
stop_program
start -style Adwaita-Dark
dark adwaita-dark
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark start -style Fusion
dark fusion-dark
ls "$out"
