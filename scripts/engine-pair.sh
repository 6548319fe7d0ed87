# Sourced by scripts that run two engines end to end (as root): the test
# control server and engines A and B, each in a network namespace of its
# own on one bridge, each engine with its TAP "Tarnell" and its own
# $TARNELL_ROOT, logged in, in one network, their tunnel on the direct
# path and keyed. Nothing outside the namespaces and the given folder is
# touched.
#
#   pair_up BUILD FOLDER [SETTINGS]   builds it all; SETTINGS are more lines
#                                     for both engines' t2-engine.cfg; a
#                                     function pair_after_login, when the
#                                     caller defines one, runs once both are
#                                     logged in, before the network is made
#   pair_down                         stops the engines (they log out),
#                                     the server, and removes the namespaces;
#                                     always runs to its end (an exit trap
#                                     under `set -e` calls it)
#
# After pair_up: pair_ns_a, pair_ns_b (namespace names), pair_ip_a,
# pair_ip_b (virtual addresses), pair_id_a, pair_id_b (client ids),
# pair_root_a, pair_root_b, pair_ctl (the server's control socket),
# pair_engine (the program).

pair_tag="tnp$$"
pair_ns_s="$pair_tag-s"
pair_ns_a="$pair_tag-a"
pair_ns_b="$pair_tag-b"
pair_subnet=10.215.0
pair_server_pid=
pair_engine_pids=()

pair_say() { echo "pair: $*"; }

# Runs the command "$@" until it succeeds, at most $pair_wait_s seconds
# (10 unless the caller sets it).
pair_wait() {
  for _ in $(seq $((${pair_wait_s:-10} * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# One command to the test server's control socket; prints the answer.
pair_control() {
  python3 - "$pair_ctl" "$*" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
answer = b""
while not any(l.startswith((b"ok", b"error")) for l in answer.split(b"\n")):
    chunk = s.recv(4096)
    if not chunk:
        break
    answer += chunk
sys.stdout.write(answer.decode())
PY
}

# Whether the server's network list shows the text (a member "ID+online").
pair_listed() {
  pair_control net list | grep -qF "$1"
}

# Whether the TAP of namespace $1 holds the IPv4 address $2.
pair_tap_has() {
  ip -n "$1" -o addr show dev tnl0 | grep -qF "inet $2/"
}

# The own virtual IPv4 address that the command-line client shows.
pair_address() {
  TARNELL_ROOT="$1" "$pair_engine" --cli | sed -n 's/^  address    : \([0-9.]*\).*/\1/p'
}

# Sets pair_ip_a and pair_ip_b; true once the servers gave both.
pair_addresses() {
  pair_ip_a=$(pair_address "$pair_root_a")
  pair_ip_b=$(pair_address "$pair_root_b")
  [ -n "$pair_ip_a" ] && [ -n "$pair_ip_b" ]
}

# Whether the engine of root $1 has keyed its tunnel to client $2: until
# then the first packets through it are lost.
pair_peer_keyed() {
  local details
  details=$(TARNELL_ROOT="$1" "$pair_engine" --cli peer "$2") || return 1
  grep -q "authentication : completed" <<< "$details" && ! grep -q "(negotiating)" <<< "$details"
}

pair_keyed() {
  pair_peer_keyed "$pair_root_a" "$pair_id_b" && pair_peer_keyed "$pair_root_b" "$pair_id_a"
}

pair_id() {
  awk '$1 == "Core.Username" { print $2 }' "$1/var/lib/tarnell-2/engine/t2-engine.id"
}

pair_up() {
  local build=$1 folder=$2 settings=${3:-}
  pair_engine="$build/programs/tarnell-2"
  local server="$build/tests/testserver/tarnell-testserver"
  pair_ctl="$folder/testserver.ctl"

  local ns
  for ns in "$pair_ns_s" "$pair_ns_a" "$pair_ns_b"; do
    ip netns add "$ns" && ip -n "$ns" link set lo up || return 1
  done
  # The bridge and the server's address live in the server's namespace.
  ip -n "$pair_ns_s" link add br0 type bridge &&
    ip -n "$pair_ns_s" addr add "$pair_subnet.1/24" dev br0 &&
    ip -n "$pair_ns_s" link set br0 up || return 1
  local n=2 side
  for side in a b; do
    ns="$pair_tag-$side"
    ip -n "$pair_ns_s" link add "p$side" type veth peer name e0 netns "$ns" &&
      ip -n "$pair_ns_s" link set "p$side" master br0 up &&
      ip -n "$ns" addr add "$pair_subnet.$n/24" dev e0 &&
      ip -n "$ns" link set e0 up || return 1
    n=$((n + 1))
  done

  # In sessions of their own, so that Ctrl+C reaches none of them: the
  # engines log out before the server goes.
  setsid ip netns exec "$pair_ns_s" "$server" --address "$pair_subnet.1" --server-key "$folder/testserver.key" \
    --server-pub "$folder/testserver.pub" --control "$pair_ctl" > "$folder/testserver.log" 2>&1 &
  pair_server_pid=$!
  pair_wait test -S "$pair_ctl" || { pair_say "the test server did not start:"; cat "$folder/testserver.log"; return 1; }
  local port
  port=$(sed -n 's/^tsv: native port \([0-9]*\)$/\1/p' "$folder/testserver.log")

  for side in a b; do
    local root="$folder/$side" cfg="$folder/$side/var/lib/tarnell-2/engine"
    mkdir -p -m 0700 "$cfg"
    cp "$folder/testserver.pub" "$cfg/t2-server.key"
    # The override file too: the engine rewrites t2-engine.cfg without the
    # keys it does not save (Conn.LbMask among them), and an engine started
    # again must still find this server rather than the default names.
    printf 'Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr %s.1\nConn.SrvPort %s\nConn.DisableUpnp 1\n%s' \
      "$pair_subnet" "$port" "$settings" | tee "$cfg/t2-engine-override.cfg" > "$cfg/t2-engine.cfg"
    TARNELL_ROOT="$root" ip netns exec "$pair_tag-$side" "$pair_engine" --add-tap Tarnell > "$folder/add-tap-$side.log" 2>&1 ||
      { pair_say "--add-tap failed:"; cat "$folder/add-tap-$side.log"; return 1; }
    TARNELL_ROOT="$root" setsid ip netns exec "$pair_tag-$side" "$pair_engine" -c "$cfg" -a > "$folder/engine-$side.out" 2>&1 &
    pair_engine_pids+=($!)
    eval "pair_root_$side=\$root"
    pair_say "engine $side: TARNELL_ROOT=$root, log $cfg/t2-engine.log"
  done
  for side in a b; do
    pair_wait test -S "$folder/$side/run/tarnell-2/Tarnell2.Rpc" || { pair_say "engine $side did not start"; return 1; }
  done

  TARNELL_ROOT="$pair_root_a" "$pair_engine" --cli login &&
    TARNELL_ROOT="$pair_root_b" "$pair_engine" --cli login || return 1
  pair_id_a=$(pair_id "$pair_root_a")
  pair_id_b=$(pair_id "$pair_root_b")
  if declare -F pair_after_login > /dev/null; then
    pair_after_login || return 1
  fi
  # An engine takes one change a second from command-line clients, the
  # login counting as one.
  sleep 1.1
  TARNELL_ROOT="$pair_root_a" "$pair_engine" --cli create demo demo4321 || return 1
  sleep 1.1
  TARNELL_ROOT="$pair_root_b" "$pair_engine" --cli join demo demo4321 || return 1
  pair_id_a=$(pair_id "$pair_root_a")
  pair_id_b=$(pair_id "$pair_root_b")
  pair_wait pair_listed "$pair_id_b+online" || { pair_say "B did not go online"; return 1; }
  pair_control link path direct > /dev/null

  pair_wait pair_addresses || { pair_say "no virtual addresses"; return 1; }
  pair_wait pair_tap_has "$pair_ns_a" "$pair_ip_a" && pair_wait pair_tap_has "$pair_ns_b" "$pair_ip_b" ||
    { pair_say "the TAPs have no addresses"; return 1; }
  pair_wait_s=45 pair_wait pair_keyed || { pair_say "the tunnel was not keyed"; return 1; }
}

# Every step may fail (a process already gone, a namespace never made)
# without ending the rest: under `set -e` a failing step would end the
# exit trap that calls this.
pair_down() {
  local pid
  for pid in "${pair_engine_pids[@]}"; do
    kill -TERM "$pid" 2> /dev/null || true
  done
  for pid in "${pair_engine_pids[@]}"; do
    wait "$pid" 2> /dev/null || true
  done
  pair_engine_pids=()
  if [ -n "$pair_server_pid" ]; then
    kill -TERM "$pair_server_pid" 2> /dev/null || true
    wait "$pair_server_pid" 2> /dev/null || true
    pair_server_pid=
  fi
  local ns
  for ns in "$pair_ns_a" "$pair_ns_b" "$pair_ns_s"; do
    ip netns del "$ns" 2> /dev/null || true
  done
  return 0
}
