#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_package.sh SOURCE_DIR: checks the Debian package built from the
# source package in SOURCE_DIR/debian.
#
# 1. The source is exported with `git archive` (uncommitted changes to
#    tracked files included, through `git stash create`) into two folders of
#    different names, and `dpkg-buildpackage -us -uc -b` builds each, the
#    second under umask 077: the two sets of .deb files must be identical.
# 2. The package: its files and modes, control fields (version, libc6 the
#    only dependency, Built-Using), the one version in CMakeLists.txt,
#    debian/changelog and the manual page, the probe's hardening (readelf:
#    PIE, RELRO, BIND_NOW, stack protector) and its static C++ runtime, the
#    manual page, copyright and changelog, md5sums and the time stamps
#    (SOURCE_DATE_EPOCH, from debian/changelog).
# 3. lintian on the .changes: no error, no warning, no missing hardening;
#    every override carries its reason.
# 4. As root on a machine without the package: an upgrade from a package of
#    the previous version (made here with dpkg-deb, with the previous
#    layout), keeping a dpkg-statoverride of the folder, the debug logs and
#    Orvane.ini; runs of the new probe; dpkg -r keeping the logs; dpkg -P
#    removing them (rotated copies included) and keeping Orvane.ini.
# Exits 77 (skipped) when SOURCE_DIR is no git checkout; non-zero on the
# first failed check. Needs dpkg-dev, debhelper, cmake, g++, nettle-dev,
# lintian, binutils (readelf), groff, git.
set -euo pipefail

[[ $# -eq 1 && -d $1/debian ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source=$(cd "$1" && pwd)
if ! git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIP: $source is not a git checkout: nothing to export"
  exit 77
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

work=$(mktemp -d)
installed_here=0
override_here=0
probe_dir=/usr/lib/orvane/zprobes
cleanup() {
  if [[ $installed_here == 1 ]]; then
    rm -f "$probe_dir"/zorveldebug* /usr/lib/orvane/Orvane.ini
    dpkg -P zorveltest >/dev/null 2>&1 || true
  fi
  if [[ $override_here == 1 ]]; then
    dpkg-statoverride --remove "$probe_dir" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---- 1. two builds from the exported source --------------------------------

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
tree=$(git -C "$source" stash create)
tree=${tree:-HEAD}
# dh builds on one core unless told otherwise.
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
build() {  # FOLDER UMASK: exports the source into FOLDER and builds there
  mkdir -p "$1"
  git -C "$source" archive --prefix="zorveltest-$upstream/" "$tree" | tar -x -C "$1"
  if ! (cd "$1/zorveltest-$upstream" && umask "$2" &&
        dpkg-buildpackage -us -uc -b) >"$1/build.log" 2>&1; then
    tail -n 40 "$1/build.log" >&2
    fail "dpkg-buildpackage in $1 failed"
  fi
}
build "$work/first" 022
build "$work/second-build" 077
changes=$work/first/zorveltest_${version}_$arch.changes
deb=$work/first/zorveltest_${version}_$arch.deb
[[ -f $changes && -f $deb ]] || fail "no $(basename "$deb") and .changes: $(ls "$work/first")"
for made in "$work"/first/*.deb; do
  other=$work/second-build/$(basename "$made")
  if ! cmp "$made" "$other" >&2; then
    for f in "$made" "$other"; do
      echo "== $f" >&2
      dpkg-deb -c "$f" | sort -k 6 >"$f.list"
      dpkg-deb --ctrl-tarfile "$f" | tar -xO ./md5sums >&2
    done
    diff -u "$made.list" "$other.list" >&2 || true
    fail "two builds of the same source give different $(basename "$made")"
  fi
done
ok "two builds in two folders, umask 022 and 077, give the same packages: sha256 $(sha256sum <"$deb" | cut -c 1-64)"

# ---- 2. the package --------------------------------------------------------

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { s = $1 " " $2 " " $6; if ($7 != "") s = s " " $7 " " $8; print s }' | sort >"$work/entries"
sort >"$work/expected" <<'EOF'
-rw-r--r-- root/root ./usr/lib/orvane/Orvane.ini.sample
-rw-r--r-- root/root ./usr/share/doc/zorveltest/README.Debian
-rw-r--r-- root/root ./usr/share/doc/zorveltest/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/zorveltest/copyright
-rw-r--r-- root/root ./usr/share/man/man1/zorveltest.1.gz
-rwxr-xr-x root/root ./usr/lib/orvane/zprobes/zorveltest
lrwxrwxrwx root/root ./usr/bin/zorveltest -> ../lib/orvane/zprobes/zorveltest
EOF
diff -u "$work/expected" "$work/entries" >&2 || fail "package contents differ (- expected, + found)"
if dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' | grep -q .; then
  fail "package has a directory that is not root-owned 0755"
fi
ok "package files and modes"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zorveltest && $(field Version) == "$version" ]] ||
  fail "package $(field Package) $(field Version), expected zorveltest $version"
[[ $(field Section) == net && $(field Architecture) == "$arch" ]] ||
  fail "Section $(field Section), Architecture $(field Architecture)"
depends=$(field Depends)
[[ $depends =~ ^libc6(\ \(\>=\ [0-9][0-9.]*\))?$ ]] || fail "Depends: '$depends', expected libc6 alone"
built_using=$(field Built-Using)
for linked in gcc-[0-9]+ nettle; do
  [[ $built_using =~ (^|,\ )$linked\ \(=\ [^\)]+\) ]] ||
    fail "Built-Using '$built_using' does not name $linked with its version"
done
cmake_version=$(sed -n 's/^project(zorveltest VERSION \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")
man_version=$(sed -n 's/^\.TH ZORVELTEST 1 [^ ]* "zorveltest \([^"]*\)".*/\1/p' "$source/doc/zorveltest.1")
[[ $cmake_version == "$upstream" && $man_version == "$upstream" ]] ||
  fail "versions disagree: debian/changelog $upstream, CMakeLists.txt '$cmake_version', manual page '$man_version'"
ok "control fields (Depends: $depends; Built-Using: $built_using), version $version everywhere"

dpkg-deb -x "$deb" "$work/root"
probe=$work/root/usr/lib/orvane/zprobes/zorveltest
dynamic=$(readelf -d "$probe")
[[ ! $dynamic =~ NEEDED[^$'\n']*(libstdc\+\+|libgcc_s) ]] || fail "packaged probe needs the shared C++ runtime"
# Hardening: a position-independent executable, relocations made read-only
# after start (GNU_RELRO) and bound then (BIND_NOW), and the stack protector.
[[ $(readelf -h "$probe") =~ Type:\ +DYN\  && $dynamic =~ \(FLAGS_1\)[^$'\n']*\ PIE ]] || fail "packaged probe is no PIE"
[[ $(readelf -lW "$probe") =~ $'\n'\ *GNU_RELRO\  ]] || fail "packaged probe has no GNU_RELRO segment"
[[ $dynamic =~ \(FLAGS\)[^$'\n']*\ BIND_NOW || $dynamic =~ \(FLAGS_1\)[^$'\n']*\ NOW ]] ||
  fail "packaged probe is not linked with BIND_NOW (-z now)"
[[ $(readelf --dyn-syms -W "$probe") =~ \ __stack_chk_fail@ ]] ||
  fail "packaged probe does not use the stack protector (__stack_chk_fail)"
page=$work/root/usr/share/man/man1/zorveltest.1.gz
warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff failed on the manual page"
[[ -z $warnings ]] || fail "manual page warnings: $warnings"
doc=$work/root/usr/share/doc/zorveltest
cmp -s "$doc/copyright" "$source/debian/copyright" || fail "copyright is not debian/copyright"
zcat "$doc/changelog.Debian.gz" | cmp -s - "$source/debian/changelog" ||
  fail "changelog.Debian.gz is not debian/changelog"
dpkg-deb -e "$deb" "$work/control"
(cd "$work/root" && md5sum --quiet -c "$work/control/md5sums") >&2 || fail "md5sums do not match the files"
sh -n "$work/control/postrm" || fail "postrm is no valid sh script"
# Every file carries at most the time stamp of the newest changelog entry.
epoch=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp)
for part in --ctrl-tarfile --fsys-tarfile; do
  dpkg-deb "$part" "$deb" | TZ=UTC0 tar -tv --full-time |
    awk -v stamp="$(TZ=UTC0 date -d "@$epoch" '+%F %T')" '$4 " " $5 > stamp { print; bad = 1 } END { exit bad }' >&2 ||
    fail "tar entries newer than SOURCE_DATE_EPOCH $epoch"
done
ok "packaged probe (static C++ runtime; PIE, RELRO, BIND_NOW, stack protector), manual page, copyright, changelog, md5sums, time stamps"

# ---- 3. lintian ------------------------------------------------------------

rc=0
lintian --fail-on error,warning "$changes" >"$work/lintian" 2>"$work/lintian.err" || rc=$?
if [[ $rc != 0 ]] || grep -q '^[EW]:' "$work/lintian"; then
  cat "$work/lintian" >&2
  grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
  fail "lintian (exit $rc)"
fi
# No missing hardening, but for hardening-no-fortify-functions: lintian gives
# it whenever no checked (__*_chk) function is called, and with
# _FORTIFY_SOURCE the compiler proves the probe's own calls safe, while the
# C++ runtime linked in is not built with it.
lintian -I "$changes" >"$work/lintian" 2>/dev/null || fail "lintian -I failed"
grep ' hardening-' "$work/lintian" | grep -v ' hardening-no-fortify-functions ' >&2 &&
  fail "lintian finds hardening missing"
for overrides in "$source"/debian/*lintian-overrides; do
  [[ -f $overrides ]] || continue
  awk '/^[[:space:]]*#/ { reason = 1; next } NF && !reason { print; bad = 1 } { reason = 0 } END { exit bad }' \
    "$overrides" >&2 || fail "lintian overrides above without a reason comment"
done
ok "lintian on the .changes: no errors, no warnings"

# ---- 4. upgrade, install, remove, purge (root only) ------------------------

if [[ $(id -u) != 0 ]]; then
  echo "SKIP: install check (upgrade, dpkg -i, -r, -P) needs root; run as root to include it"
  exit 0
fi
# Runs of this check in other build folders take turns here.
exec 9>/tmp/zorveltest-package-check.lock
flock 9
if dpkg-query -W -f='${Status}' zorveltest 2>/dev/null | grep -q 'installed' ||
   [[ -e /usr/lib/orvane || -e /usr/bin/zorveltest ]] ||
   dpkg-statoverride --list "$probe_dir" >/dev/null; then
  echo "SKIP: install check: zorveltest is already on this machine; not touching it"
  exit 0
fi

# The previous version, laid out as 1.0.0-1 was: the same paths, a lintian
# override this version no longer ships, a postrm that purges the logs. Its
# probe is a stand-in that does nothing.
old=$work/old
mkdir -p "$old/DEBIAN" "$old/usr/bin" "$old$probe_dir" "$old/usr/share/man/man1" \
  "$old/usr/share/doc/zorveltest" "$old/usr/share/lintian/overrides"
printf '#!/bin/sh\nexit 0\n' >"$old$probe_dir/zorveltest"
chmod 0755 "$old$probe_dir/zorveltest"
ln -s ../lib/orvane/zprobes/zorveltest "$old/usr/bin/zorveltest"
printf 'ServerPort=1625\n' >"$old/usr/lib/orvane/Orvane.ini.sample"
printf '.TH ZORVELTEST 1\n' | gzip -9n >"$old/usr/share/man/man1/zorveltest.1.gz"
cp "$source/debian/copyright" "$old/usr/share/doc/zorveltest/copyright"
sed -n '/^zorveltest (1\.0\.0-1)/,$p' "$source/debian/changelog" | gzip -9n \
  >"$old/usr/share/doc/zorveltest/changelog.Debian.gz"
printf 'zorveltest: initial-upload-closes-no-bugs\n' >"$old/usr/share/lintian/overrides/zorveltest"
grep -v '^#DEBHELPER#$' "$work/control/postrm" >"$old/DEBIAN/postrm"
chmod 0755 "$old/DEBIAN/postrm"
cat >"$old/DEBIAN/control" <<EOF
Package: zorveltest
Version: 1.0.0-1
Architecture: $arch
Maintainer: $(field Maintainer)
Depends: libc6
Section: net
Priority: optional
Description: one-shot SNMP link-test probe (previous version)
 Stand-in for the package check.
EOF
chmod -R go-w "$old"
dpkg-deb --root-owner-group -b "$old" "$work/zorveltest_1.0.0-1_$arch.deb" >/dev/null

dpkg_do() {  # dpkg with its output kept for a failure
  dpkg "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
}
package_state() { dpkg-query -W -f='${db:Status-Status} ${Version}' zorveltest 2>/dev/null || true; }
expect_silent_run() {  # runs the installed probe with no arguments
  local rc=0
  (cd "$work" && zorveltest) >"$work/out" 2>"$work/err" || rc=$?
  [[ $rc == 0 && ! -s $work/out && ! -s $work/err ]] ||
    fail "zorveltest with no arguments: exit $rc, printed $(cat "$work/out" "$work/err" | head -c 300)"
}
write_debug_logs() {  # with the trigger file, runs that log without sending
  [[ -e $probe_dir/zorveldebug.txt ]] || install -m 0664 /dev/null "$probe_dir/zorveldebug.txt"
  # An argument error goes to the trigger file; test 5 with a previous
  # status that is no number, to the numbered log.
  (cd "$work" && zorveltest) >/dev/null 2>&1 || true
  (cd "$work" && zorveltest T 5 x public 127.0.0.1:9 1 127.0.0.1:9 1 127.0.0.1:9 1 127.0.0.1:9 1) \
    >/dev/null 2>&1 || true
  grep -q ' Argument Error' "$probe_dir/zorveldebug.txt" && [[ -s $probe_dir/zorveldebug-5.txt ]] ||
    fail "installed probe wrote no debug logs: $(ls -A "$probe_dir")"
}

# Upgrade: the folder's override, the logs and Orvane.ini stay; the file the
# previous version alone had goes.
installed_here=1
dpkg_do -i "$work/zorveltest_1.0.0-1_$arch.deb"
group=$(getent group staff >/dev/null && echo staff || echo root)
override_here=1
dpkg-statoverride --update --add root "$group" 3775 "$probe_dir"
printf 'ServerPort=1625\r\n' >/usr/lib/orvane/Orvane.ini
printf 'kept\r\n' >"$probe_dir/zorveldebug-7.txt"
dpkg_do -i "$deb"
[[ $(package_state) == "installed $version" ]] || fail "after the upgrade: $(package_state)"
[[ ! -e /usr/share/lintian/overrides/zorveltest ]] || fail "the upgrade left the previous version's lintian override"
[[ $(stat -c '%a %U:%G' "$probe_dir") == "3775 root:$group" ]] ||
  fail "the upgrade did not keep the folder's override: $(stat -c '%a %U:%G' "$probe_dir")"
[[ $(cat "$probe_dir/zorveldebug-7.txt") == $'kept\r' && -f /usr/lib/orvane/Orvane.ini ]] ||
  fail "the upgrade lost a debug log or Orvane.ini"
expect_silent_run
write_debug_logs
ok "upgrade from 1.0.0-1: override, logs and Orvane.ini kept; the new probe runs and logs"

# Remove keeps the logs; purge removes them, rotated copies too, and the
# folder, and keeps Orvane.ini.
printf 'old\r\n' | gzip -9n >"$probe_dir/zorveldebug-5.txt.1.gz"
dpkg_do -r zorveltest
[[ -s $probe_dir/zorveldebug-5.txt && ! -e $probe_dir/zorveltest && ! -L /usr/bin/zorveltest ]] ||
  fail "dpkg -r: expected the logs kept and the probe removed: $(ls -A "$probe_dir")"
dpkg_do -P zorveltest
installed_here=0
[[ ! -e $probe_dir ]] || fail "dpkg -P left $probe_dir: $(ls -A "$probe_dir")"
[[ $(ls -A /usr/lib/orvane) == Orvane.ini ]] ||
  fail "dpkg -P did not keep exactly Orvane.ini in /usr/lib/orvane: $(ls -A /usr/lib/orvane)"
dpkg-statoverride --remove "$probe_dir"
override_here=0
rm /usr/lib/orvane/Orvane.ini
rmdir /usr/lib/orvane
ok "dpkg -r keeps the debug logs; dpkg -P removes them and their rotated copies, keeps Orvane.ini"

# A fresh install, and its purge with logs and no Orvane.ini: nothing left.
installed_here=1
dpkg_do -i "$deb"
[[ $(readlink -f /usr/bin/zorveltest) == "$probe_dir/zorveltest" ]] || fail "/usr/bin/zorveltest does not lead to the probe"
expect_silent_run
[[ -z $(find /usr/lib/orvane -name 'zorveldebug*') ]] || fail "installed probe wrote a log without the trigger file"
write_debug_logs
# Started through /usr/bin/zorveltest, the probe reads the Orvane.ini above
# its real folder: a bad ServerPort is logged; the sample reads cleanly.
printf 'ServerPort=none\r\n' >/usr/lib/orvane/Orvane.ini
write_debug_logs
grep -q ' (Readini) ' "$probe_dir/zorveldebug.txt" || fail "installed probe did not read /usr/lib/orvane/Orvane.ini"
cp /usr/lib/orvane/Orvane.ini.sample /usr/lib/orvane/Orvane.ini
rm "$probe_dir/zorveldebug.txt"
write_debug_logs
if grep -q ' (Readini) ' "$probe_dir/zorveldebug.txt"; then
  fail "installed probe refuses the sample Orvane.ini: $(cat "$probe_dir/zorveldebug.txt")"
fi
rm /usr/lib/orvane/Orvane.ini
dpkg_do -P zorveltest
installed_here=0
for path in /usr/lib/orvane /usr/bin/zorveltest /usr/share/man/man1/zorveltest.1.gz /usr/share/doc/zorveltest; do
  [[ ! -e $path && ! -L $path ]] || fail "$path left behind by dpkg -P"
done
[[ -z $(dpkg-query -W -f='${db:Status-Status}' zorveltest 2>/dev/null | grep -v not-installed) ]] ||
  fail "package still known to dpkg after dpkg -P"
ok "dpkg -i; through the link the probe reads Orvane.ini (the sample cleanly); dpkg -P with logs: nothing left behind"
bash "$(dirname "$0")/check_setup_steps.sh" "$deb" || [[ $? == 77 ]]
