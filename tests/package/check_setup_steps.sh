#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_setup_steps.sh DEB: runs the setup steps of doc/operators-guide.md on
# a host without the product, as written there, and undoes them with its
# uninstall step.
#
# Each step's commands are read from the guide: the fenced block below the
# comment "<!-- setup-step: NAME -->" (the logrotate file: below
# "<!-- setup-file: PATH -->"), so the guide and this test never drift
# apart. Two changes only: step 1 installs DEB in place of the example's
# .deb, and step 5 asks four links of a loopback agent
# (tests/agents/pysnmp_agent.py, which also takes the report) in place of
# the example's agents. After each step it checks what the step is for;
# at the end, that the host is as it was: the same groups, users and
# dpkg-statoverride entries, no package, no logrotate file, and Orvane.ini
# left as the guide says (kept, root:root 0640), which it then removes.
#
# Exits 77 (skipped) when not root, when apt cannot install DEB, when the
# loopback agent's python3-pysnmp4 is missing, or when the host already has
# the package, its folders, the group, the user or the logrotate file.
set -euo pipefail

[[ $# -eq 1 && -f $1 ]] || { echo "usage: $0 DEB" >&2; exit 2; }
deb=$(realpath "$1")
source=$(cd "$(dirname "$0")/../.." && pwd)
guide=$source/doc/operators-guide.md

skip() { echo "SKIP: setup steps: $*"; exit 77; }
fail() { echo "FAIL: setup steps: $*" >&2; exit 1; }
ok() { echo "ok: setup steps: $*"; }

[[ $(id -u) == 0 ]] || skip "they run as root; run as root to include them"
[[ $deb =~ ^[A-Za-z0-9_./+-]+$ ]] || fail "the path $deb holds characters this script does not quote"
/usr/bin/python3 "$source/tests/agents/pysnmp_agent.py" --check >/dev/null 2>&1 ||
  skip "the loopback agent needs python3-pysnmp4"
# The package check takes turns with other runs on the same lock; when it
# runs this script, the lock it holds is inherited as descriptor 9.
if ! [[ /proc/self/fd/9 -ef /tmp/zorveltest-package-check.lock ]]; then
  exec 9>/tmp/zorveltest-package-check.lock
fi
flock 9

probe_dir=/usr/lib/orvane/zprobes
ini=/usr/lib/orvane/Orvane.ini
rotate_file=/etc/logrotate.d/zorveltest
if dpkg-query -W -f='${Status}' zorveltest 2>/dev/null | grep -q 'installed' ||
   [[ -e /usr/lib/orvane || -e /usr/bin/zorveltest || -e $rotate_file ]] ||
   getent group orvane >/dev/null || getent passwd zorvel >/dev/null ||
   dpkg-statoverride --list "$probe_dir" >/dev/null; then
  skip "the host has zorveltest, /usr/lib/orvane, the group orvane, the user zorvel or $rotate_file already; not touching it"
fi
apt-get install --simulate "$deb" >/dev/null 2>&1 || skip "apt-get cannot install $deb here"

work=$(mktemp -d)
touched=0
agent=""
host_state() {
  getent group | sort
  getent passwd | sort
  dpkg-statoverride --list | sort
}
host_state >"$work/before"
cleanup() {
  exec 7>&- 2>/dev/null || true
  if [[ -n $agent ]]; then
    kill "$agent" 2>/dev/null || true
    wait "$agent" 2>/dev/null || true
  fi
  if [[ $touched == 1 ]]; then  # a failure midway: undo what the steps made
    dpkg -P zorveltest >/dev/null 2>&1 || true
    dpkg-statoverride --remove "$probe_dir" >/dev/null 2>&1 || true
    rm -f "$rotate_file" "$ini"
    rmdir /usr/lib/orvane 2>/dev/null || true
    userdel zorvel 2>/dev/null || true
    groupdel orvane 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

block() {  # NAME: the commands of the guide's block marked setup-step NAME
  awk -v mark="<!-- $1 -->" '
    $0 == mark { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$guide"
}
run_step() {  # NAME TEXT: runs TEXT, the block NAME, as root from /
  local rc=0
  (cd / && DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$2") \
    </dev/null >"$work/$1.out" 2>&1 || rc=$?
  [[ $rc == 0 ]] || { cat "$work/$1.out" >&2; fail "step $1 ended with exit status $rc"; }
}
step() {  # NAME: runs the block as written
  local text
  text=$(block "setup-step: $1")
  [[ -n $text ]] || fail "$guide has no block marked setup-step: $1"
  run_step "$1" "$text"
}
expect_stat() {  # PATH 'MODE USER:GROUP' WHAT
  local got
  got=$(stat -c '%a %U:%G' "$1" 2>&1) || true
  [[ $got == "$2" ]] || fail "$3: $1 is '$got', expected '$2'"
}

# Step 1, with DEB in place of the example's package.
text=$(block "setup-step: install")
[[ $text =~ \./zorveltest_[^\ ]*\.deb ]] || fail "the install step names no ./zorveltest_*.deb: $text"
touched=1
run_step install "${text/${BASH_REMATCH[0]}/$deb}"
dpkg-query -W -f='${db:Status-Status}' zorveltest | grep -qx installed || fail "step 1 did not install the package"
[[ -x /usr/bin/zorveltest ]] || fail "step 1: no /usr/bin/zorveltest"
ok "step 1 installs the package"

step group-and-user
[[ $(id -gn zorvel) == orvane ]] || fail "step 2: the service user's group is $(id -gn zorvel)"
ok "step 2 makes the group and the service user"

# Step 3 on a host without Orvane.ini makes it from the sample; run again
# over a file of the administrator's, it keeps the file and fixes its mode.
step orvane-ini
expect_stat "$ini" '640 root:orvane' "step 3 without Orvane.ini"
cmp -s "$ini" /usr/lib/orvane/Orvane.ini.sample || fail "step 3 did not make Orvane.ini from the sample"
mkfifo "$work/agent.in"
/usr/bin/python3 "$source/tests/agents/pysnmp_agent.py" public setup-set 3=1 12=1 \
  <"$work/agent.in" >"$work/agent.out" 2>"$work/agent.err" &
agent=$!
exec 7>"$work/agent.in"
for _ in $(seq 100); do
  grep -q '^PORT ' "$work/agent.out" && break
  kill -0 "$agent" 2>/dev/null || { cat "$work/agent.err" >&2; fail "the loopback agent did not start"; }
  sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$work/agent.out")
[[ $port =~ ^[0-9]+$ ]] || fail "the loopback agent gave no port"
config=$(printf 'ServerPort=%s\r\nSnmpAgentSetComm=setup-set\r\n' "$port")
printf '%s' "$config" >"$ini"
chown root:root "$ini"
chmod 0644 "$ini"
step orvane-ini
expect_stat "$ini" '640 root:orvane' "step 3 over an Orvane.ini of 0644"
[[ $(cat "$ini") == "$config" ]] || fail "step 3 changed the content of an existing Orvane.ini"
ok "step 3 makes Orvane.ini from the sample, root:orvane 0640, and keeps an existing one"
step check-config
grep -qx "Orvane.ini: $ini: found" "$work/check-config.out" ||
  fail "step 3's check does not find $ini: $(cat "$work/check-config.out")"
grep -qx "ServerPort: $port: the report goes to 127.0.0.1:$port" "$work/check-config.out" ||
  fail "step 3's check does not read ServerPort $port: $(cat "$work/check-config.out")"
ok "step 3's check, as the service user, reads Orvane.ini and its ServerPort"

step debug-on
expect_stat "$probe_dir" '3775 root:orvane' "step 4"
expect_stat "$probe_dir/zorveldebug.txt" '664 root:orvane' "step 4"
dpkg-statoverride --list "$probe_dir" >/dev/null || fail "step 4 left no dpkg-statoverride entry"
ok "step 4 opens the folder to the group and makes the trigger file"

# Step 5, with the loopback agent in place of the example's four agents:
# first the check, which reports nothing and writes no log, then the run.
text=$(block "setup-step: check-links")
[[ $text == *"zorveltest --check "* ]] || fail "step 5's check does not run zorveltest --check"
agents=$(grep -oE '[A-Za-z0-9.-]+:161' <<<"$text" | wc -l)
[[ $agents == 4 ]] || fail "step 5's check names $agents agents, expected 4"
text=$(sed -E "s/[A-Za-z0-9.-]+:161/127.0.0.1:$port/g" <<<"$text")
run_step check-links "$text"
grep -q '^test status: 1 (up), 4 of 4 links up$' "$work/check-links.out" ||
  fail "step 5's check: not all four links up: $(cat "$work/check-links.out")"
grep -q "^report: a run would report 1 (up) to 127.0.0.1:$port" "$work/check-links.out" ||
  fail "step 5's check: no report due: $(cat "$work/check-links.out")"
[[ ! -e $probe_dir/zorveldebug-42.txt ]] || fail "step 5's check wrote a log"
[[ $(grep -c '^SET ' "$work/agent.out") == 0 ]] || fail "step 5's check sent a SET: $(cat "$work/agent.out")"
ok "step 5's check asks the four links up, says a report is due, and reports nothing, logs nothing"

text=$(block "setup-step: run-by-hand")
[[ $text == *"timeout 30 zorveltest"* ]] || fail "step 5 runs the probe without the scheduler's time-out"
agents=$(grep -oE '[A-Za-z0-9.-]+:161' <<<"$text" | wc -l)
[[ $agents == 4 ]] || fail "step 5 names $agents agents, expected 4"
text=$(sed -E "s/[A-Za-z0-9.-]+:161/127.0.0.1:$port/g" <<<"$text")
run_step run-by-hand "$text"
last=$(tail -n 1 "$probe_dir/zorveldebug-42.txt" | tr -d '\r')
[[ $last == *" Set Response from 127.0.0.1:$port" ]] ||
  fail "step 5: the log ends with '$last': $(cat "$probe_dir/zorveldebug-42.txt")"
[[ $(grep -c '^SET ' "$work/agent.out") == 3 ]] || fail "step 5: the agent did not get the report's SET: $(cat "$work/agent.out")"
expect_stat "$probe_dir/zorveldebug-42.txt" '664 zorvel:orvane' "step 5's log"
ok "step 5 runs the probe as the service user within 30 s; it reports, and its log ends with the SET's answer"

# Step 8 while the debug log is on, as the guide asks: logrotate takes the
# file as written and keeps the log in place, its copy the log's owner's.
if command -v logrotate >/dev/null; then
  block "setup-file: $rotate_file" >"$rotate_file"
  [[ -s $rotate_file ]] || fail "$guide has no block marked setup-file: $rotate_file"
  logrotate -f -s "$work/logrotate.state" "$rotate_file" >"$work/logrotate.out" 2>&1 ||
    { cat "$work/logrotate.out" >&2; fail "step 8: logrotate failed"; }
  expect_stat "$probe_dir/zorveldebug-42.txt.1.gz" '664 zorvel:orvane' "step 8's copy"
  expect_stat "$probe_dir/zorveldebug-42.txt" '664 zorvel:orvane' "step 8's log"
  [[ ! -s $probe_dir/zorveldebug-42.txt ]] || fail "step 8 did not truncate the log"
  ok "step 8: logrotate rotates the logs in the open folder, copies as the logs"
else
  block "setup-file: $rotate_file" >"$rotate_file"
  echo "note: step 8 not run: no logrotate here"
fi

step debug-off
[[ ! -e $probe_dir/zorveldebug.txt ]] || fail "step 6 left the trigger file"
expect_stat "$probe_dir" '755 root:root' "step 6"
if dpkg-statoverride --list "$probe_dir" >/dev/null; then fail "step 6 left the dpkg-statoverride entry"; fi
ok "step 6 removes the trigger file and closes the folder"

exec 7>&-
wait "$agent" 2>/dev/null || true
agent=""
step uninstall
[[ -z $(dpkg-query -W -f='${db:Status-Status}' zorveltest 2>/dev/null | grep -v not-installed) ]] ||
  fail "step 9 left the package"
[[ ! -e $rotate_file ]] || fail "step 9 left $rotate_file"
expect_stat "$ini" '640 root:root' "step 9"
[[ $(cat "$ini") == "$config" ]] || fail "step 9 changed Orvane.ini"
[[ $(ls -A /usr/lib/orvane) == Orvane.ini ]] || fail "step 9 left more than Orvane.ini: $(ls -A /usr/lib/orvane)"
rm "$ini"
rmdir /usr/lib/orvane
host_state >"$work/after"
diff -u "$work/before" "$work/after" >&2 || fail "the host's groups, users or dpkg-statoverride entries differ after step 9 (- before, + after)"
touched=0
ok "step 9 removes the package, the group, the user and the logrotate file, and hands Orvane.ini back to root:root 0640"
