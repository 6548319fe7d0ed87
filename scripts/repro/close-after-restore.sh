#!/usr/bin/env bash
# A close right after a restore, done as a user does it: the main window of tarnell-2-ui brought back (a second start
# of the program, a double click on the tray icon), then closed with WM_DELETE_WINDOW (what a window manager sends when
# its close button is pressed) a random 0-GAP ms after the window is viewable. "Lost" is a window still viewable 1.5 s
# after its close. One interface per window manager, all at once (openbox, i3, twm and none by default), each on its
# own Xvfb display with trayer, against engine A of the project's engine pair (scripts/engine-pair.sh: logged in, one
# network, B online over the direct tunnel), so the main window shows a network with a member and its statistics.
# The rounds are driven by close-rounds.c, which sees the window viewable within a millisecond (a poll of its own on
# one connection): a loop of xwininfo runs turned "0 ms after" into a tenth of a second and more on a busy machine.
#
# usage, as root, from the project's root with a built tree:
#   scripts/repro/close-after-restore.sh BUILD [ROUNDS] [MANAGER...]
# needs Xvfb, xdotool, xwininfo, trayer, dbus-daemon, cc with libX11, and the managers named (openbox, i3, twm).
# Prints one line per lost close and a count per manager; exits 1 when any close was lost. It keeps its folder
# (the interfaces' logs, d<N>/home/cfg/t2-ui.log, say what the window gate did with each show and hide).
# Knobs: LOAD=N adds N busy loops (on the cores LOAD_CPUS names, all when unset); A11Y=1 turns Qt's accessibility on
# (with at-spi2-core's bus launcher when it is installed); TRAY=1 brings the window back in every second round by a
# double click on the tray icon; MODE=tray brings it back from the tray in every round, MODE=min has the manager
# minimise it in every third round before the tray brings it back; GAP=MS (700) is the longest wait before the
# close; HOVER=1 puts the pointer over the window before the close; DISPLAY_BASE=N (90) is the first display's
# number, so that two runs can go at once; STATE=1 has the engine send its state record to the interfaces at random
# moments all through the rounds (the command-line client sets A's nickname, or starts a version check that fails
# after the namespace's DNS gives up), as the engine's own checks do at about 95 s and 101 s; BURST=N makes each
# second start N starts at once; SLOW_SYNC=MS makes every fsync and fdatasync of the interfaces take MS ms longer
# (slow-sync.c, loaded with LD_PRELOAD), as on a slow or busy disk: while the timed save synced its files on the GUI
# thread, 300 had a close right after a restore wait past 1.5 s in nearly every round.
set -u
build=$(cd "${1:?usage: close-after-restore.sh BUILD [ROUNDS] [MANAGER...]}" && pwd); shift
rounds=${1:-30}; [ $# -gt 0 ] && shift
managers=("$@"); [ ${#managers[@]} -gt 0 ] || managers=(openbox i3 twm none)
here=$(cd "$(dirname "$0")" && pwd)
ui=$build/programs/tarnell-2-ui
work=$(mktemp -d -t close-after-restore.XXXX); chmod 755 "$work"
cc -O2 -o "$work/send-close" "$here/send-close.c" -lX11 || exit 2
cc -O2 -o "$work/close-rounds" "$here/close-rounds.c" -lX11 || exit 2
if [ -n "${SLOW_SYNC:-}" ]; then
  cc -O2 -shared -fPIC -o "$work/slow-sync.so" "$here/slow-sync.c" -ldl || exit 2
  slow="LD_PRELOAD=$work/slow-sync.so SLOW_SYNC_MS=$SLOW_SYNC"
fi
# shellcheck source=scripts/engine-pair.sh
. scripts/engine-pair.sh
runs=()
finish() {
  for p in "${runs[@]}"; do kill "$p" 2>/dev/null; done
  cat "$work"/d*/pids 2>/dev/null | while read -r p; do kill "$p" 2>/dev/null; done
  sleep 1
  pair_down >/dev/null 2>&1
  # The programs it ran write what they like there (logs, settings, sockets):
  # the folder is left for the reader, never removed wholesale.
  echo "its folder, with the interfaces' logs: $work"
}
trap finish EXIT
trap "exit 130" INT TERM
mkdir -p "$work/pair" "$work/d-load"; pair_up "$build" "$work/pair" >"$work/pair.log" 2>&1 || { echo "the engine pair did not come up: $(tail -n 3 "$work/pair.log")"; exit 2; }
# Both with the chat bit and B with a nickname, as a pair that chats is set up.
pair_control bits "$pair_id_a" 1000 >/dev/null; pair_control bits "$pair_id_b" 1000 >/dev/null
pair_control nick "$pair_id_b" Bravo >/dev/null

one() { # one N MANAGER: the rounds on display :N under MANAGER; prints its lines, its last one "MANAGER: lost K of R"
  local n=$1 wm=$2 d=$work/d$1 main
  mkdir -p "$d/home" "$d/run"; chmod 700 "$d/run"
  keep() { echo "$1" >>"$d/pids"; }
  export DISPLAY=:$n
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$d/xvfb.log" 2>&1 & keep $!
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  dbus-daemon --session --address="unix:path=$d/bus" --nofork --nopidfile >"$d/dbus.log" 2>&1 & keep $!
  if [ -n "${A11Y:-}" ] && [ -x /usr/libexec/at-spi-bus-launcher ]; then # the accessibility bus, as a desktop has it
    DBUS_SESSION_BUS_ADDRESS="unix:path=$d/bus" /usr/libexec/at-spi-bus-launcher --launch-immediately \
      >"$d/atspi.log" 2>&1 & keep $!
  fi
  case $wm in
    openbox) openbox >"$d/wm.log" 2>&1 & keep $! ;;
    i3) printf 'font pango:monospace 8\nfor_window [class=".*"] floating enable\n' >"$d/i3config"; i3 -c "$d/i3config" >"$d/wm.log" 2>&1 & keep $! ;;
    twm) printf 'RandomPlacement\nNoGrabServer\nDecorateTransients\nNoTitle { "panel" "trayer" }\n' >"$d/twmrc"; twm -f "$d/twmrc" >"$d/wm.log" 2>&1 & keep $! ;;
    none) ;;
  esac
  sleep 1.5
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 28 --SetDockType true \
    --transparent false >"$d/trayer.log" 2>&1 & keep $!
  sleep 1
  start() {
    ip netns exec "$pair_ns_a" env -i PATH=/usr/bin:/bin DISPLAY=":$n" DBUS_SESSION_BUS_ADDRESS="unix:path=$d/bus" \
      HOME="$d/home" XDG_RUNTIME_DIR="$d/run" TARNELL_ROOT="$pair_root_a" LANG=C.UTF-8 ${A11Y:+QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1} ${slow:-} \
      nice -n 5 "$ui" -c "$d/home/cfg" --no-splash >>"$d/ui.out" 2>&1 &
    keep $!
  }
  start
  for _ in $(seq 150); do main=$(xdotool search --onlyvisible --name '^Tarnell$' 2>/dev/null | head -1); [ -n "$main" ] && break; sleep 0.1; done
  [ -n "$main" ] || { echo "$wm: the main window did not show"; return; }
  sleep 2; "$work/send-close" "$main"; sleep 1
  local icon
  icon=$(xdotool search --class tarnell-2-ui 2>/dev/null | while read -r w; do
    [ "$w" != "$main" ] && xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && echo "$w"; done | head -1)
  [ -n "${TRAY:-}${MODE:-}" ] && [ -z "$icon" ] && echo "$wm: no tray icon found, every round is a second start"
  local again="ip netns exec $pair_ns_a env -i PATH=/usr/bin:/bin DISPLAY=:$n DBUS_SESSION_BUS_ADDRESS=unix:path=$d/bus"
  again+=" HOME=$d/home XDG_RUNTIME_DIR=$d/run TARNELL_ROOT=$pair_root_a LANG=C.UTF-8"
  again+=" ${A11Y:+QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1} ${slow:-} nice -n 5 $ui -c $d/home/cfg --no-splash >>$d/ui.out 2>&1"
  # BURST=N: N second starts at once, as a loaded desktop delivers a user's repeated clicks on the launcher.
  local one_again=$again k
  for ((k = 1; k < ${BURST:-1}; k++)); do again="$one_again & $again"; done
  local tray_icon=
  [ -n "${TRAY:-}${MODE:-}" ] && tray_icon=$icon
  "$work/close-rounds" "$main" "$rounds" "${GAP:-700}" "$again" ${tray_icon:+"$tray_icon"} | sed "s/^/$wm: /"
  echo "$wm: the interface's log: $d/home/cfg/t2-ui.log"
}
# LOAD=N: N busy loops beside the rounds (a loaded desktop widens the moments where a close can go astray).
for ((i = 0; i < ${LOAD:-0}; i++)); do ${LOAD_CPUS:+taskset -c "$LOAD_CPUS"} nice -n 10 sh -c 'while :; do :; done' & echo $! >>"$work/d-load/pids"; done
if [ -n "${STATE:-}" ]; then
  ( k=0; while :; do
      k=$((k + 1))
      if [ $((k % 5)) -eq 0 ]; then w=check-update; else w="set-nick Alpha$k"; fi
      # shellcheck disable=SC2086
      ip netns exec "$pair_ns_a" env -i PATH=/usr/bin:/bin TARNELL_ROOT="$pair_root_a" "$pair_engine" --cli $w >/dev/null 2>&1
      sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
    done ) & echo $! >>"$work/d-load/pids"
fi
n=${DISPLAY_BASE:-90}
for wm in "${managers[@]}"; do one "$n" "$wm" >"$work/out-$wm" 2>&1 & runs+=($!); n=$((n + 1)); done
wait "${runs[@]}"
cat "$work"/out-*
! grep -q ': round [0-9]* ([a-z, ]*): closed' "$work"/out-*
