#!/usr/bin/env bash
# A right click on a member's row of the main window's tree, done as a user does it: tarnell-2-ui against engine A of
# the project's engine pair (scripts/engine-pair.sh: logged in, one network, B online over the direct tunnel), one
# interface per window manager (twm and openbox by default), each on its own Xvfb display. Each round moves the
# pointer onto B's row with xdotool, rests there a random 0-REST ms, right-clicks and waits up to 2 s for a window of
# the popup menu's kind (override-redirect, no tooltip) to be viewable; Escape closes it again. "Lost" is a round with no menu.
#
# usage, as root, from the project's root with a built tree:
#   scripts/repro/tree-menu.sh BUILD [ROUNDS] [MANAGER...]
# needs Xvfb, xdotool, xwininfo, xprop and the managers named (twm, openbox, i3).
# Knobs: REST=MS (900) the longest rest before the click, past the row's hover tip (500 ms); STATE=1 has the engine
# send records to the interfaces at random moments (the command-line client sets A's nickname), as a busy network
# does; SHOT=1 keeps a picture of the screen after each click (xwd, ImageMagick); TWMRC=FILE runs twm with that file (twm's own default otherwise); DISPLAY_BASE=N (80).
# Prints a count per manager; exits 1 when any round was lost. It keeps its folder (the interfaces' logs).
set -u
build=$(cd "${1:?usage: tree-menu.sh BUILD [ROUNDS] [MANAGER...]}" && pwd); shift
rounds=${1:-10}; [ $# -gt 0 ] && shift
managers=("$@"); [ ${#managers[@]} -gt 0 ] || managers=(twm openbox)
ui=$build/programs/tarnell-2-ui
work=$(mktemp -d -t tree-menu.XXXX); chmod 755 "$work"
# shellcheck source=scripts/engine-pair.sh
. scripts/engine-pair.sh
runs=()
finish() {
  for p in "${runs[@]}"; do kill "$p" 2>/dev/null; done
  cat "$work"/d*/pids 2>/dev/null | while read -r p; do kill "$p" 2>/dev/null; done
  sleep 1
  pair_down >/dev/null 2>&1
  echo "its folder, with the interfaces' logs: $work"
}
trap finish EXIT
trap "exit 130" INT TERM
mkdir -p "$work/pair" "$work/d-load"
pair_up "$build" "$work/pair" >"$work/pair.log" 2>&1 || { echo "the engine pair did not come up: $(tail -n 3 "$work/pair.log")"; exit 2; }
pair_control nick "$pair_id_b" Bravo >/dev/null

# The viewable menus of the display: override-redirect windows of the interface that are no tooltip (the hover tip),
# taller than a balloon.
menus() {
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "tarnell-2-ui".*/\1/p' | while read -r w; do
    local info h
    info=$(xwininfo -id "$w" 2>/dev/null)
    grep -q 'Map State: IsViewable' <<<"$info" && grep -q 'Override Redirect State: yes' <<<"$info" || continue
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    [ "${h:-0}" -ge 100 ] || continue
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP || echo "$w"
  done
}

one() { # one N MANAGER
  local n=$1 wm=$2 d=$work/d$1 main
  mkdir -p "$d/home" "$d/run"; chmod 700 "$d/run"
  keep() { echo "$1" >>"$d/pids"; }
  export DISPLAY=:$n
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$d/xvfb.log" 2>&1 & keep $!
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  case $wm in
    openbox) openbox >"$d/wm.log" 2>&1 & keep $! ;;
    i3) printf 'font pango:monospace 8\nfor_window [class=".*"] floating enable\n' >"$d/i3config"; i3 -c "$d/i3config" >"$d/wm.log" 2>&1 & keep $! ;;
    twm) twm ${TWMRC:+-f "$TWMRC"} >"$d/wm.log" 2>&1 & keep $! ;;
    none) ;;
  esac
  sleep 1.5
  ip netns exec "$pair_ns_a" env -i PATH=/usr/bin:/bin DISPLAY=":$n" HOME="$d/home" XDG_RUNTIME_DIR="$d/run" \
    TARNELL_ROOT="$pair_root_a" LANG=C.UTF-8 "$ui" -c "$d/home/cfg" --no-splash >>"$d/ui.out" 2>&1 &
  keep $!
  for _ in $(seq 150); do main=$(xdotool search --onlyvisible --name '^Tarnell$' 2>/dev/null | head -1); [ -n "$main" ] && break; sleep 0.1; done
  [ -n "$main" ] || { echo "$wm: the main window did not show"; return; }
  # twm by default waits for the user to place a new window: a left click does.
  sleep 1
  if [ "$wm" = twm ] && ! xwininfo -id "$main" | grep -q IsViewable; then xdotool mousemove 300 200 click 1; sleep 0.5; fi
  xdotool windowmove --sync "$main" 300 100 2>/dev/null; sleep 3
  local x y lost=0 r
  # xdotool's geometry counts a reparenting manager's frame in (twm): the X server's place of the window itself.
  x=$(($(xwininfo -id "$main" | sed -n 's/^ *Absolute upper-left X: *//p') + 100))
  y=$(($(xwininfo -id "$main" | sed -n 's/^ *Absolute upper-left Y: *//p') + 163))
  for ((r = 1; r <= rounds; r++)); do
    xdotool mousemove --sync "$x" "$y"
    sleep "0.$(printf %03d $((RANDOM % ${REST:-900})))"
    xdotool click 3
    local m=
    for _ in $(seq 20); do m=$(menus | head -1); [ -n "$m" ] && break; sleep 0.1; done
    if [ -z "$m" ]; then lost=$((lost + 1)); echo "$wm: round $r: no menu"; else echo "$wm: round $r: menu"; fi
    [ -n "${SHOT:-}" ] && xwd -root -silent | /usr/bin/convert xwd:- "$d/round-$r.png"
    xdotool key Escape
    for _ in $(seq 20); do [ -z "$(menus)" ] && break; sleep 0.1; done
    xdotool mousemove --sync $((x + 400)) $((y + 300)); sleep 0.3
  done
  echo "$wm: lost $lost of $rounds"
  echo "$wm: the interface's log: $d/home/cfg/t2-ui.log"
}
if [ -n "${STATE:-}" ]; then
  ( k=0; while :; do
      k=$((k + 1))
      ip netns exec "$pair_ns_a" env -i PATH=/usr/bin:/bin TARNELL_ROOT="$pair_root_a" "$pair_engine" --cli set-nick "Alpha$k" >/dev/null 2>&1
      sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
    done ) & echo $! >>"$work/d-load/pids"
fi
n=${DISPLAY_BASE:-80}
for wm in "${managers[@]}"; do one "$n" "$wm" >"$work/out-$wm" 2>&1 & runs+=($!); n=$((n + 1)); done
wait "${runs[@]}"
cat "$work"/out-*
! grep -q ': round [0-9]*: no menu' "$work"/out-*
