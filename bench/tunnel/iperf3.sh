#!/usr/bin/env bash
# One TCP stream through the tunnel between two engine programs, beside the
# same stream over a plain veth pair (the machine's ceiling). As root:
#
#   bench/tunnel/iperf3.sh [build-dir] [seconds] [anchors-script]
#
# The tunnel: the test control server and engines A and B, each in a
# network namespace of its own on one switch bridge, each engine the
# program in the foreground with its own $TARNELL_ROOT and a TAP made by
# `tarnell-2 --add-tap Tarnell`. Both log in through the command-line
# client, A creates a network and B joins it; the server hands them each
# other's connection data and they key their tunnel over UDP. iperf3 then
# runs from A's namespace to B's virtual address. The veth line is the same
# iperf3 between two other namespaces joined by a veth pair.
#
# The goal: at least 1.0 Gbit/s through the tunnel on the one stream.
# Prints one line per path in Gbit/s (the tunnel with one stream and with
# two, iperf3 -P 2), then each engine's CPU seconds (user and system, from
# /proc/<pid>/stat over the one-stream run) per gigabit received. Given an
# anchors script (the third argument or $ANCHORS: a script that prints
# "name Gbit/s" lines for other VPNs between two namespaces of its own), it
# runs that right afterwards and prints the tunnel's ratio to each of its
# lines. TARNELL_UDP_OFFLOAD=0 (segmentation offload off) and
# TARNELL_CRYPTO_WORKERS=N (N crypto workers, engaged while an engine's loop
# thread is saturated; none by default) in the environment reach both
# engines, for measuring what each gives.
# Both engines run with Tun.EncRateLimit and Tun.RxRateLimit at 0, so the
# rate limits play no part. KEEP=1 keeps the work folder (settings, logs,
# iperf3's reports); a failure keeps it too. Everything made here is removed on exit, also
# after a failure or Ctrl+C. Never run by the tests.
set -euo pipefail

build=$(realpath "${1:-build}")
seconds=${2:-10}
anchors=${3:-${ANCHORS:-}}
[ -z "$anchors" ] || anchors=$(realpath "$anchors")
engine="$build/programs/tarnell-2"
server="$build/tests/testserver/tarnell-testserver"
say() { echo "iperf3.sh: $*"; }
# A failure keeps the work folder (logs, settings) for a look.
die() { say "$*" >&2; [ -n "${work:-}" ] && keep=1; exit 1; }

[ "$(id -u)" = 0 ] || die "needs root (network namespaces and TAP devices)"
for program in "$engine" "$server"; do
  [ -x "$program" ] || die "$program is not built yet"
done
for tool in ip iperf3 python3; do
  command -v "$tool" > /dev/null || die "needs $tool"
done
[ -c /dev/net/tun ] || die "needs /dev/net/tun"

tag="tib$$"
ns_s="$tag-s" ns_a="$tag-a" ns_b="$tag-b" ns_w="$tag-w" ns_x="$tag-x" ns_y="$tag-y"
work=$(mktemp -d /tmp/tarnell-iperf3-XXXXXX)
pids=()

cleanup() {
  trap - EXIT INT TERM
  # Engines first (they log out), then the server and the iperf3 servers.
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2> /dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  for ns in "$ns_a" "$ns_b" "$ns_s" "$ns_w" "$ns_x" "$ns_y"; do
    [ -e "/run/netns/$ns" ] && ip netns del "$ns" 2> /dev/null || true
  done
  if [ -n "${keep:-}" ] || [ -n "${KEEP:-}" ]; then
    say "kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

nsx() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

for ns in "$ns_s" "$ns_a" "$ns_b" "$ns_w" "$ns_x" "$ns_y"; do
  ip netns add "$ns"
  nsx "$ns" ip link set lo up
done

# The switch: a bridge in a namespace of its own, one veth port per member.
nsx "$ns_w" ip link add br0 type bridge
nsx "$ns_w" ip link set br0 up
# Bridged frames skip the firewall hooks, as on a switch; the host's
# br_netfilter would otherwise run them on every frame (its settings are
# per namespace, so the machine's own stay as they are).
for family in iptables ip6tables arptables; do
  nsx "$ns_w" sysctl -qw "net.bridge.bridge-nf-call-$family=0" 2> /dev/null || true
done
plug() { # namespace, port, address
  nsx "$ns_w" ip link add "$2" type veth peer name e0 netns "$1"
  nsx "$ns_w" ip link set "$2" master br0 up
  nsx "$1" ip addr add "$3/24" dev e0
  nsx "$1" ip link set e0 up
}
server_addr=10.215.0.1
plug "$ns_s" ps "$server_addr"
plug "$ns_a" pa 10.215.0.2
plug "$ns_b" pb 10.215.0.3

# The plain path: a veth pair between two other namespaces.
nsx "$ns_x" ip link add v0 type veth peer name v0 netns "$ns_y"
nsx "$ns_x" ip addr add 10.216.0.1/24 dev v0
nsx "$ns_y" ip addr add 10.216.0.2/24 dev v0
nsx "$ns_x" ip link set v0 up
nsx "$ns_y" ip link set v0 up

# The test control server, with a key pair made on the spot whose public
# half becomes each engine's server key.
ip netns exec "$ns_s" "$server" --address "$server_addr" --server-key "$work/server.key" \
  --server-pub "$work/server.pub" --control "$work/ctl" > "$work/server.log" 2>&1 &
pids+=($!)
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^tsv: native port \([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && grep -q '^tsv: ready$' "$work/server.log" && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log"; die "the test server did not start"; }

start_engine() { # name, namespace
  local root="$work/$1"
  local cfg="$root/cfg"
  mkdir -p -m 0700 "$cfg"
  cp "$work/server.pub" "$cfg/t2-server.key"
  cat > "$cfg/t2-engine.cfg" << CFG
Conn.LbMask 0
Conn.Mask 1
Conn.SrvAddr $server_addr
Conn.SrvPort $port
Conn.DisableUpnp 1
Tun.EncRateLimit 0
Tun.RxRateLimit 0
Update.Auto 0
CFG
  TARNELL_ROOT="$root" nsx "$2" "$engine" --add-tap Tarnell > "$root/add-tap.log" 2>&1 ||
    { cat "$root/add-tap.log"; die "$1: --add-tap failed"; }
  # `ip netns exec` becomes the engine, so $! is the engine's pid.
  TARNELL_ROOT="$root" ip netns exec "$2" "$engine" -c "$cfg" -a > "$root/engine.out" 2>&1 &
  pids+=($!)
  eval "pid_$1=$!"
  for _ in $(seq 200); do
    grep -q 'app: running \.\.$' "$root/engine.out" && break
    kill -0 "$!" 2> /dev/null || break
    sleep 0.1
  done
  grep -q 'app: running \.\.$' "$root/engine.out" || { tail -20 "$root/engine.out"; die "$1 did not start"; }
}
# The command-line client; the engine takes one change a second and
# answers "busy" to the next, which is given again.
cli() { # name, words...
  local root="$work/$1" out
  shift
  for _ in 1 2 3 4; do
    out=$(TARNELL_ROOT="$root" "$engine" --cli "$@" 2>&1) || true
    case $out in *"failed, busy"*) sleep 1.1 ;; *) break ;; esac
  done
  echo "$out"
}

start_engine a "$ns_a"
start_engine b "$ns_b"
say "both engines run with Tun.EncRateLimit 0 and Tun.RxRateLimit 0 (no rate limit)"
for e in a b; do
  out=$(cli "$e" login)
  case $out in *". ok") ;; *) echo "$out"; die "$e: login failed" ;; esac
done
out=$(cli a create bench pw4321)
case $out in *" ok"*) ;; *) echo "$out"; die "a: create failed" ;; esac
out=$(cli b join bench pw4321)
case $out in *" ok"*) ;; *) echo "$out"; die "b: join failed" ;; esac

# One command to the test server's control socket; prints its answer.
control() {
  python3 - "$work/ctl" "$*" << 'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
answer = b""
while not (answer.endswith(b"ok\n") or b"error" in answer):
    chunk = s.recv(4096)
    if not chunk:
        break
    answer += chunk
print(answer.decode().strip())
PY
}

# The virtual addresses of the TAPs, once the domains have set them.
tap_addr() { # namespace
  nsx "$1" ip -4 -o addr show | awk '$2 != "lo" && $2 != "e0" { sub("/.*", "", $4); print $4; exit }'
}
addr_b=
for _ in $(seq 100); do
  addr_a=$(tap_addr "$ns_a")
  addr_b=$(tap_addr "$ns_b")
  [ -n "$addr_a" ] && [ -n "$addr_b" ] && break
  sleep 0.1
done
[ -n "$addr_b" ] || { tail -30 "$work/b/engine.out"; die "no virtual address on B's TAP"; }
say "A $addr_a, B $addr_b"

# Once both are online in the network, the broker hands them each other's
# connection data for a direct UDP link.
for _ in $(seq 100); do
  case $(control net list) in *"+online"*"+online"*) break ;; esac
  sleep 0.1
done
[ "$(control link path direct)" = ok ] || die "the test server's broker refused the direct path"

# The tunnel is up once a ping crosses it.
ok=
for _ in $(seq 60); do
  if nsx "$ns_a" ping -c1 -W1 "$addr_b" > /dev/null 2>&1; then ok=1; break; fi
done
[ -n "$ok" ] || { die "no ping from A to B over the tunnel (logs in $work)"; }

# CPU seconds (user + system) of a process so far, and the seconds its
# threads waited, runnable, for a CPU (a loaded machine shows here).
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}
wait_seconds() {
  cat /proc/"$1"/task/*/schedstat | awk '{ s += $2 } END { print s / 1e9 }'
}

# One stream for `seconds`; writes the receiver's bits per second and the
# sender's retransmits to $work/result-<name>. Runs in this shell, so that
# the cleanup knows the iperf3 server's pid.
run_iperf() { # server namespace, client namespace, address, name, [streams]
  ip netns exec "$1" iperf3 -s -1 -B "$3" > "$work/iperf-s-$4.log" 2>&1 &
  local spid=$!
  pids+=("$spid")
  sleep 0.5
  nsx "$2" iperf3 -J -c "$3" -t "$seconds" -P "${5:-1}" > "$work/iperf-$4.json" 2>&1 || true
  wait "$spid" 2> /dev/null || true
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
if "error" in d: sys.exit(d["error"])
print(d["end"]["sum_received"]["bits_per_second"], d["end"]["sum_sent"].get("retransmits", 0))' \
    "$work/iperf-$4.json" > "$work/result-$4" 2>&1 || true
}

cpu_a0=$(cpu_seconds "$pid_a")
cpu_b0=$(cpu_seconds "$pid_b")
wait_a0=$(wait_seconds "$pid_a")
wait_b0=$(wait_seconds "$pid_b")
run_iperf "$ns_b" "$ns_a" "$addr_b" tunnel
read -r tunnel_bps tunnel_rtx < "$work/result-tunnel" || true
case ${tunnel_bps:-} in [0-9]*) ;; *) die "iperf3 over the tunnel failed: $(tail -3 "$work/iperf-tunnel.json")" ;; esac
cpu_a1=$(cpu_seconds "$pid_a")
cpu_b1=$(cpu_seconds "$pid_b")
wait_a1=$(wait_seconds "$pid_a")
wait_b1=$(wait_seconds "$pid_b")
run_iperf "$ns_b" "$ns_a" "$addr_b" tunnel2 2
read -r tunnel2_bps tunnel2_rtx < "$work/result-tunnel2" || true
case ${tunnel2_bps:-} in [0-9]*) ;; *) die "iperf3 -P 2 over the tunnel failed: $(tail -3 "$work/iperf-tunnel2.json")" ;; esac
run_iperf "$ns_y" "$ns_x" 10.216.0.2 veth
read -r veth_bps veth_rtx < "$work/result-veth" || true
case ${veth_bps:-} in [0-9]*) ;; *) die "iperf3 over veth failed: $(tail -3 "$work/iperf-veth.json")" ;; esac

awk -v t="$tunnel_bps" -v t2="$tunnel2_bps" -v tr2="$tunnel2_rtx" -v v="$veth_bps" -v s="$seconds" -v tr="$tunnel_rtx" -v vr="$veth_rtx" \
    -v a0="$cpu_a0" -v a1="$cpu_a1" -v b0="$cpu_b0" -v b1="$cpu_b1" \
    -v wa="$(awk -v x="$wait_a0" -v y="$wait_a1" 'BEGIN { print y - x }')" \
    -v wb="$(awk -v x="$wait_b0" -v y="$wait_b1" 'BEGIN { print y - x }')" \
    -v load="$(cut -d' ' -f1 /proc/loadavg)" -v cpus="$(nproc)" 'BEGIN {
  gbit = t * s / 1e9
  printf "tunnel: %.2f Gbit/s (one TCP stream, %d s, A to B, %d retransmits)\n", t / 1e9, s, tr
  printf "tunnel: %.2f Gbit/s (two TCP streams, %d s, A to B, %d retransmits)\n", t2 / 1e9, s, tr2
  printf "veth:   %.2f Gbit/s (one TCP stream, %d s, %d retransmits)\n", v / 1e9, s, vr
  printf "engine A (sender):   %.2f CPU s per Gbit (%.2f s for %.2f Gbit; %.2f s waiting for a CPU)\n",
    (a1 - a0) / gbit, a1 - a0, gbit, wa
  printf "engine B (receiver): %.2f CPU s per Gbit (%.2f s for %.2f Gbit; %.2f s waiting for a CPU)\n",
    (b1 - b0) / gbit, b1 - b0, gbit, wb
  printf "machine: %d CPUs, load average %s\n", cpus, load
}'

# The anchors right afterwards, under the same load; the tunnel's figures
# as ratios to theirs.
if [ -n "$anchors" ]; then
  [ -x "$anchors" ] || [ -f "$anchors" ] || die "no anchors script at $anchors"
  say "anchors: $anchors (load average $(cut -d' ' -f1 /proc/loadavg))"
  bash "$anchors" "$seconds" | tee "$work/anchors.txt"
  awk -v t="$tunnel_bps" -v t2="$tunnel2_bps" -v v="$veth_bps" '
    NF == 2 && $2 + 0 > 0 {
      printf "ratio: tunnel / %s = %.2f (two streams %.2f)\n", $1, t / 1e9 / $2, t2 / 1e9 / $2
    }
    END { printf "ratio: tunnel / veth (this script) = %.2f\n", t / v }' "$work/anchors.txt"
  say "load average after the anchors: $(cut -d' ' -f1 /proc/loadavg)"
fi
