#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_demo.sh PROBE: scripts/demo, run with PROBE, does its job and leaves
# the machine as it found it:
#   - the demo agent receives the probe's SET (test 42, status 2);
#   - net-snmp's folders (/var/lib/snmp, /etc/snmp, ~/.snmp) are unchanged:
#     names, modes, owners, sizes, times and contents;
#   - the demo's temporary folder is gone, and its agent has stopped.
# The demo makes its folder under TMPDIR, here a folder of this check's own.
# Exits 77 (skipped) without snmpd and snmpget.
set -euo pipefail

[[ $# -eq 1 && -x $1 ]] || { echo "usage: $0 PROBE" >&2; exit 2; }
probe=$(realpath "$1")
source=$(cd "$(dirname "$0")/../.." && pwd)
for tool in snmpd snmpget; do
  PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
    { echo "SKIP: the demo needs $tool (Debian packages snmpd, snmp)"; exit 77; }
done

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"

# What net-snmp keeps on this machine, every entry with its metadata and
# every file's checksum.
snmp_state() {
  local dir
  for dir in /var/lib/snmp /etc/snmp "$HOME/.snmp"; do
    if [[ -e $dir ]]; then
      find "$dir" -printf '%p %M %u %g %s %T@ %C@\n' 2>&1 | sort
      find "$dir" -type f -exec sha256sum {} + 2>&1 | sort
    else
      echo "$dir absent"
    fi
  done
}
leftovers() { find /tmp -maxdepth 1 -name 'zorveltest-demo.*' | sort; }

snmp_state >"$work/before"
leftovers >"$work/leftovers.before"
TMPDIR=$work/tmp bash "$source/scripts/demo" --probe "$probe" >"$work/out" 2>&1 ||
  { cat "$work/out" >&2; fail "scripts/demo failed"; }
snmp_state >"$work/after"

for set in '.1.3.6.1.4.1.2156.1.19.1.2.6.0 string Demo test' \
           '.1.3.6.1.4.1.2156.1.19.1.2.7.0 integer 42' \
           '.1.3.6.1.4.1.2156.1.19.1.2.8.0 integer 2'; do
  grep -qxF "$set" "$work/out" || { cat "$work/out" >&2; fail "the agent did not receive: $set"; }
done
diff -u "$work/before" "$work/after" >&2 || fail "scripts/demo changed net-snmp's files (- before, + after)"
[[ -z $(ls -A "$work/tmp") ]] || fail "scripts/demo left $(ls -A "$work/tmp") in its TMPDIR"
leftovers | comm -13 "$work/leftovers.before" - | grep . >&2 && fail "scripts/demo left a folder in /tmp"
pgrep -f "$work/tmp/" >&2 && fail "a process of the demo still runs"
echo "ok: scripts/demo ran, left net-snmp's files as they were and removed its folder"
