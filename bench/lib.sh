# SPDX-License-Identifier: Apache-2.0
# Shared setup of the benchmarks, sourced by bench/run and bench/load.
#
# bench_build             builds zorveltest (Release) and ini_read_cost into
#                         $ZORVEL_BENCH_BUILD (default build-bench) and sets
#                         BENCH_PROBE and BENCH_INI_READ to them
# bench_start_agent DIR   starts net-snmp's snmpd on 127.0.0.1 at a free UDP
#                         port, with its working files in DIR: ifOperStatus.1
#                         (the loopback interface) answers 1, and the report
#                         subtree 1.3.6.1.4.1.2156.1.19.1.2 is served by
#                         bench/report-handler.sh (pass_persist), which
#                         accepts every SET and records each variable in
#                         DIR/sets.txt as "OID TYPE VALUE".
#                         Sets AGENT_PORT and AGENT_PID. bench_stop_agent
#                         stops it (callers put it in their EXIT trap).
# bench_probe_tree DIR [BINARY [LINE]]
#                         the product's folder in DIR: Orvane.ini naming the
#                         agent's port and set community (and LINE after
#                         them, e.g. "$BENCH_V3_LINE"), and a copy of
#                         BINARY (default $BENCH_PROBE) in
#                         DIR/orvane/zprobes/. Sets PROBE to that copy.
#
# bench_master_key HASH PASSPHRASE
#                         prints the master key Ku of PASSPHRASE (0x...) for
#                         hashlib's HASH (sha256, ...), with the command the
#                         documentation gives operators
#
# Communities: bench-read (read), bench-set (report SET). The agent also
# serves the SNMPv3 user bench-v3 (SHA-256 / AES-256, authPriv), which
# BENCH_V3_LINE defines in Orvane.ini by its passphrases.
# shellcheck shell=bash

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH_READ=bench-read
BENCH_SET=bench-set
BENCH_V3_USER=bench-v3
BENCH_V3_AUTH="SHA-256 bench-auth-pass"
BENCH_V3_PRIV="AES-256 bench-priv-pass"
BENCH_V3_LINE="SnmpV3User.$BENCH_V3_USER=$BENCH_V3_AUTH $BENCH_V3_PRIV"

bench_build() {
  local build=${ZORVEL_BENCH_BUILD:-$BENCH_ROOT/build-bench}
  cmake -S "$BENCH_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DZORVEL_TESTS=OFF >/dev/null
  cmake --build "$build" --target zorveltest ini_read_cost -j2 >/dev/null
  BENCH_PROBE=$build/zorveltest
  BENCH_INI_READ=$build/ini_read_cost
}

bench_master_key() {  # hashlib's hash name, passphrase
  printf '%s\n' "$2" | setsid -w python3 -c 'import hashlib as H,getpass,sys;h=sys.argv[1];p=getpass.getpass().encode();print("0x"+H.new(h,(p*(2**20//len(p)+1))[:2**20]).hexdigest())' "$1" 2>/dev/null
}

# A UDP port on 127.0.0.1 that nobody listens on, below the ephemeral range
# (ip_local_port_range), from which the kernel gives ports to the probes and
# tools that send: none of them takes it before the agent does.
bench_free_port() {
  local port low _
  read -r low _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  [ "$low" -gt 12000 ] || low=60000
  while :; do
    port=$((10000 + RANDOM % (low - 10000)))
    ss -Hlun "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}

bench_start_agent() {
  local dir=$1
  AGENT_PORT=$(bench_free_port)
  mkdir -p "$dir/persist"
  : > "$dir/sets.txt"
  # pass_persist, not pass: one handler process for the agent's life, so a
  # SET is answered without a fork per variable.
  cat > "$dir/snmpd.conf" <<EOF
agentaddress udp:127.0.0.1:$AGENT_PORT
rocommunity $BENCH_READ 127.0.0.1
rwcommunity $BENCH_SET 127.0.0.1
createUser $BENCH_V3_USER $BENCH_V3_AUTH $BENCH_V3_PRIV
rouser -s usm $BENCH_V3_USER priv
pass_persist .1.3.6.1.4.1.2156.1.19.1.2 /bin/bash $BENCH_ROOT/bench/report-handler.sh $dir/sets.txt
dontLogTCPWrappersConnects yes
[snmp] persistentDir $dir/persist
EOF
  snmpd -f -Lf "$dir/snmpd.log" -C -c "$dir/snmpd.conf" &
  AGENT_PID=$!
  local _
  for _ in $(seq 100); do
    if snmpget -v1 -c "$BENCH_READ" -t 0.1 -r 0 "127.0.0.1:$AGENT_PORT" \
         1.3.6.1.2.1.2.2.1.8.1 >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$AGENT_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "snmpd did not start; see $dir/snmpd.log" >&2
  return 1
}

bench_stop_agent() {
  if [ -n "${AGENT_PID:-}" ]; then
    kill "$AGENT_PID" 2>/dev/null || true
    wait "$AGENT_PID" 2>/dev/null || true
    AGENT_PID=
  fi
}

bench_probe_tree() {
  local dir=$1 binary=${2:-$BENCH_PROBE} extra=${3:-}
  mkdir -p "$dir/orvane/zprobes"
  cp "$binary" "$dir/orvane/zprobes/zorveltest"
  printf 'ServerPort=%s\r\nSnmpAgentSetComm=%s\r\n' "$AGENT_PORT" \
    "$BENCH_SET" > "$dir/orvane/Orvane.ini"
  if [ -n "$extra" ]; then printf '%s\r\n' "$extra" >> "$dir/orvane/Orvane.ini"; fi
  # shellcheck disable=SC2034  # read by the scripts that source this file
  PROBE=$dir/orvane/zprobes/zorveltest
}
