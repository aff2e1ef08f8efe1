#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_package.sh SOURCE_DIR: checks the Debian package built from the
# source package in SOURCE_DIR/debian.
#
# 1. scripts/build-source-package makes the source package of the checkout
#    (uncommitted changes to tracked files included, through `git stash
#    create`) with `dpkg-buildpackage -S` from a clean export; lintian on its
#    .dsc finds no error or warning. The .dsc is unpacked into two folders of
#    different names, and `dpkg-buildpackage -us -uc -b` builds each: the
#    first running the unit tests, the second under umask 077 with
#    DEB_BUILD_OPTIONS=nocheck. The two sets of .deb files must be identical.
# 2. The package: its files and modes, control fields (version, libc6 and
#    libnettle8 the only dependencies, Static-Built-Using the source of each
#    system archive the linker map of the build shows, no Built-Using), the
#    one version in CMakeLists.txt, debian/changelog and the manual page,
#    the probe's hardening (readelf: PIE, RELRO, BIND_NOW, stack protector;
#    hardening-check; on x86 the IBT and shadow-stack marks on every object
#    of the probe's own), its static C++ runtime and no libnettle among its
#    NEEDED libraries, the manual page, copyright and changelog, md5sums and
#    the time stamps (SOURCE_DATE_EPOCH, from debian/changelog).
# 3. lintian on the .changes: no error, no warning (but, from a lintian that
#    does not know it yet, unknown-field Static-Built-Using), no missing
#    hardening; every override carries its reason.
# 4. As root on a machine without the package: the autopkgtest (with the
#    null runner, against the .deb and the .dsc; the e2e test's Depends
#    name every package its build and tests run), then an upgrade from a
#    package of the previous version (made here with dpkg-deb, with the
#    previous layout), keeping a dpkg-statoverride of the folder, the debug
#    logs and Orvane.ini; runs of the new probe (--version; an SNMPv1 run
#    maps no libnettle, an SNMPv3 one does); dpkg -r keeping the logs;
#    dpkg -P removing them (rotated copies included) and keeping Orvane.ini.
#    With ZORVEL_EARLIER_BUILD=DEB, a package of this version built on
#    another release (Debian 12's, checked on Debian 13): it installs and
#    runs here, and this build upgrades it.
# Exits 77 (skipped) when SOURCE_DIR is no git checkout; non-zero on the
# first failed check. Needs dpkg-dev, debhelper, cmake, g++, nettle-dev,
# libgtest-dev, libgmock-dev, lintian, binutils (readelf), devscripts
# (hardening-check), groff, git, autopkgtest and the e2e test's Depends.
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

# ---- 1. the source package, and two builds from it ----------------------------

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
tree=$(git -C "$source" stash create)
tree=${tree:-HEAD}
"$source/scripts/build-source-package" "$work/source" "$tree" >/dev/null ||
  fail "scripts/build-source-package failed"
dsc=$work/source/zorveltest_$version.dsc
[[ -f $dsc && -f $work/source/zorveltest_$upstream.orig.tar.xz ]] ||
  fail "no $(basename "$dsc") and orig tarball: $(ls "$work/source")"
rc=0
lintian --fail-on error,warning "$dsc" >"$work/lintian-source" 2>&1 || rc=$?
if [[ $rc != 0 ]] || grep -q '^[EW]:' "$work/lintian-source"; then
  grep -v 'running with root privileges' "$work/lintian-source" >&2
  fail "lintian on $(basename "$dsc") (exit $rc)"
fi
ok "source package $(basename "$dsc") from a clean export; lintian: no errors, no warnings"

# dh builds on one core unless told otherwise.
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
build() {  # FOLDER UMASK [OPTION]: unpacks the .dsc into FOLDER and builds there
  mkdir -p "$1"
  dpkg-source -x "$dsc" "$1/zorveltest-$upstream" >"$1/unpack.log" 2>&1 ||
    { cat "$1/unpack.log" >&2; fail "dpkg-source -x into $1 failed"; }
  if ! (cd "$1/zorveltest-$upstream" && umask "$2" &&
        DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS ${3:-}" dpkg-buildpackage -us -uc -b) \
        >"$1/build.log" 2>&1; then
    # The unit tests' own output when they ran (only failures: --gtest_brief),
    # else the end of the build.
    if grep -q 'tests/unit_tests --gtest_brief' "$1/build.log"; then
      sed -n '/tests\/unit_tests --gtest_brief/,$p' "$1/build.log" >&2
    else
      tail -n 40 "$1/build.log" >&2
    fi
    fail "dpkg-buildpackage in $1 failed"
  fi
}
build "$work/first" 022
grep -q '^\[  PASSED  \] [1-9][0-9]* tests\.' "$work/first/build.log" ||
  fail "the build ran no unit tests: $(grep -m 3 'unit_tests\|PASSED\|FAILED' "$work/first/build.log")"
build "$work/second-build" 077 nocheck
! grep -q 'tests/unit_tests' "$work/second-build/build.log" ||
  fail "the nocheck build ran the unit tests"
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
ok "two builds in two folders (unit tests run; umask 077 and nocheck) give the same packages: sha256 $(sha256sum <"$deb" | cut -c 1-64)"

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
[[ $(tr -d ' ' <<<"$depends" | tr ',' '\n' | sed 's/(.*//' | sort | paste -s -d' ') == "libc6 libnettle8" &&
   $depends =~ (^|,\ )libnettle8\ \(\>=\ 3\.6\) ]] ||
  fail "Depends: '$depends', expected libc6 and libnettle8 (>= 3.6) alone"
# Static-Built-Using: the source, at its version, of every system archive
# the link of the probe took a member from, read here from its linker map
# (libc_nonshared.a comes with libc6, see debian/static-built-using); no
# Built-Using, which is for licences that ask for the source to be kept.
[[ -z $(field Built-Using) ]] || fail "Built-Using '$(field Built-Using)': nothing linked in asks for it"
static_built_using=$(field Static-Built-Using)
map=$(echo "$work"/first/zorveltest-"$upstream"/obj-*/zorveltest.map)
[[ -f $map ]] || fail "no linker map of the probe in the build folder"
expected_static=$(grep -o '^/[^( ]*\.a(' "$map" | sed 's/($//' | sort -u | grep -v '/libc_nonshared\.a$' |
  while read -r archive; do
    owner=$(dpkg-query -S "$(realpath "$archive")" 2>/dev/null || dpkg-query -S "$archive") ||
      fail "$archive, linked into the probe, belongs to no package"
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "${owner%%: *}"
  done | sort -u | paste -s -d, | sed 's/,/, /g')
runtime_source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' \
  "$(dpkg-query -S "$(realpath "$(g++ -print-file-name=libstdc++.a)")" | sed 's/: .*//')")
[[ -n $static_built_using && $static_built_using == "$expected_static" &&
   $static_built_using == *"$runtime_source"* ]] ||
  fail "Static-Built-Using '$static_built_using'; the linker map says '$expected_static', with the C++ runtime from $runtime_source"
cmake_version=$(sed -n 's/^project(zorveltest VERSION \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")
man_version=$(sed -n 's/^\.TH ZORVELTEST 1 [^ ]* "zorveltest \([^"]*\)".*/\1/p' "$source/doc/zorveltest.1")
[[ $cmake_version == "$upstream" && $man_version == "$upstream" ]] ||
  fail "versions disagree: debian/changelog $upstream, CMakeLists.txt '$cmake_version', manual page '$man_version'"
ok "control fields (Depends: $depends; Static-Built-Using: $static_built_using), version $version everywhere"

dpkg-deb -x "$deb" "$work/root"
probe=$work/root/usr/lib/orvane/zprobes/zorveltest
dynamic=$(readelf -d "$probe")
[[ ! $dynamic =~ NEEDED[^$'\n']*(libstdc\+\+|libgcc_s) ]] || fail "packaged probe needs the shared C++ runtime"
[[ ! $dynamic =~ NEEDED[^$'\n']*libnettle ]] || fail "packaged probe is linked with libnettle"
[[ ! $dynamic =~ NEEDED[^$'\n']*libm\.so ]] || fail "packaged probe loads libm at every start"
# Hardening: a position-independent executable, relocations made read-only
# after start (GNU_RELRO) and bound then (BIND_NOW), and the stack protector.
[[ $(readelf -h "$probe") =~ Type:\ +DYN\  && $dynamic =~ \(FLAGS_1\)[^$'\n']*\ PIE ]] || fail "packaged probe is no PIE"
[[ $(readelf -lW "$probe") =~ $'\n'\ *GNU_RELRO\  ]] || fail "packaged probe has no GNU_RELRO segment"
[[ $dynamic =~ \(FLAGS\)[^$'\n']*\ BIND_NOW || $dynamic =~ \(FLAGS_1\)[^$'\n']*\ NOW ]] ||
  fail "packaged probe is not linked with BIND_NOW (-z now)"
[[ $(readelf --dyn-syms -W "$probe") =~ \ __stack_chk_fail@ ]] ||
  fail "packaged probe does not use the stack protector (__stack_chk_fail)"
# hardening-check, every line read for what it says: each "no" fails but
# two, each taken only while the reason behind it holds:
# - "Control flow integrity" needs the IBT and SHSTK marks on the program,
#   which the linker gives only when every object has them; the C library's
#   start files (Scrt1.o, crti.o, crtn.o) have none on Debian 12 and 13.
#   Taken while a start file the link used (its map) is unmarked; and on x86
#   every object of the probe's own must carry the marks (-fcf-protection).
# - "Branch Protection" (Debian 13's hardening-check) is arm64's BTI and
#   PAC, which no other architecture has.
# "unknown" (stack clash protection, whose probing loop the probe has no
# frame to need) is no failure to hardening-check either.
cpu=$(dpkg-architecture -qDEB_HOST_ARCH_CPU)
unmarked_start_files=$(sed -n 's/^LOAD \(\/.*\/\(Scrt1\|crti\|crtn\)\.o\)$/\1/p' "$map" | sort -u |
  while read -r file; do
    [[ $(readelf -nW "$file") == *'x86 feature: IBT, SHSTK'* ]] || basename "$file"
  done | paste -s -d' ')
hardening-check "$probe" >"$work/hardening" 2>&1 || true
missing=$(sed -n 's/^ *\([^:]*\): no\b.*/\1/p' "$work/hardening" | while read -r check; do
  case $check in
    "Control flow integrity") [[ -n $unmarked_start_files ]] || echo "$check" ;;
    "Branch Protection") [[ $cpu != arm64 ]] || echo "$check" ;;
    *) echo "$check" ;;
  esac
done | paste -s -d,)
[[ $(grep -c ': ' "$work/hardening") -ge 6 && -z $missing ]] ||
  { cat "$work/hardening" >&2; fail "hardening-check finds hardening missing: ${missing:-its report is short}"; }
if [[ $cpu =~ ^(amd64|i386)$ ]]; then
  objects=$(echo "$work"/first/zorveltest-"$upstream"/obj-*/{libzorvel.a,CMakeFiles/zorveltest.dir/src/run/main.cc.o})
  # shellcheck disable=SC2086 # two files
  unmarked=$(readelf -nW $objects | awk '/^File: / { if (file != "" && !marked) print file; file = $2; marked = 0 }
    /x86 feature: IBT, SHSTK/ { marked = 1 } END { if (file != "" && !marked) print file }')
  [[ -z $unmarked ]] || fail "objects of the probe without IBT and SHSTK marks: $unmarked"
fi
hardening_noes=$(sed -n 's/^ *\([^:]*\): no\b.*/\1/p' "$work/hardening" | paste -s -d,)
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
ok "packaged probe (static C++ runtime, no libnettle or libm; PIE, RELRO, BIND_NOW, stack protector, hardening-check (no: ${hardening_noes:-none}; start files without CET marks: ${unmarked_start_files:-none}), CET marks), manual page, copyright, changelog, md5sums, time stamps"

# ---- 3. lintian ------------------------------------------------------------

# One warning may be lintian's, not the package's: Debian 12's lintian
# (2.116) does not know the Static-Built-Using field yet, which dpkg has had
# since 1.21.3 (deb-control(5)); dh copies it to the -dbgsym package too.
# It is taken only from a lintian whose list of binary fields lacks it
# (Debian 13's 2.122 has it).
unknown_ok='^$'
grep -qx 'Static-Built-Using' /usr/share/lintian/data/fields/binary-fields 2>/dev/null ||
  unknown_ok='^W: zorveltest(-dbgsym)?: unknown-field Static-Built-Using$'
rc=0
lintian --fail-on error "$changes" >"$work/lintian" 2>"$work/lintian.err" || rc=$?
if [[ $rc != 0 ]] ||
   [[ -n $(grep '^[EW]:' "$work/lintian" | grep -Ev "$unknown_ok") ]]; then
  cat "$work/lintian" >&2
  grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
  fail "lintian (exit $rc)"
fi
# No missing hardening.
lintian -I "$changes" >"$work/lintian" 2>/dev/null || fail "lintian -I failed"
grep ' hardening-' "$work/lintian" >&2 && fail "lintian finds hardening missing"
for overrides in "$source"/debian/*lintian-overrides; do
  [[ -f $overrides ]] || continue
  awk '/^[[:space:]]*#/ { reason = 1; next } NF && !reason { print; bad = 1 } { reason = 0 } END { exit bad }' \
    "$overrides" >&2 || fail "lintian overrides above without a reason comment"
done
ok "lintian $(lintian --version | sed 's/^Lintian v//') on the .changes: no errors, no warnings$([[ $unknown_ok == '^$' ]] || echo " (but its not knowing Static-Built-Using)")"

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

# The autopkgtest, on this machine (the null runner): it installs the .deb
# and the tests' Depends, builds the end-to-end tests from the .dsc and runs
# them against the installed probe; then the package goes again. make and
# the other tools are on this machine already, so the e2e test's Depends
# are checked against the packages whose programs its build and tests run.
e2e_depends=$(awk '/^Tests: e2e/ { on = 1 } on && /^Restrictions:/ { exit } on' "$source/debian/tests/control" |
  sed -n '/^Depends:/,$p' | sed 's/^Depends://' | tr ',' '\n' | tr -d ' ' | grep . | sort)
for needed in cmake g++ make libgtest-dev libgmock-dev nettle-dev snmpd snmp python3-pysnmp4 \
              iproute2 mount netbase procps time util-linux zorveltest; do
  grep -qx "$needed" <<<"$e2e_depends" || fail "debian/tests/control: the e2e test does not depend on $needed"
done
# What a failed autopkgtest log LOG says: the output of each end-to-end
# test that failed (ctest prints it below that test's result line, up to
# the next test's), ctest's list of them, and the end of the log, for
# failures outside ctest (a build, a missing package, the installed test).
autopkgtest_failures() {  # LOG
  awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^ *Start +[0-9]+: / { show = 0 }
       /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && !/(Passed|\*\*\*Skipped) +[0-9.]+ sec/ { show = 1 }
       /^The following tests (FAILED|did not run):/ { show = 1 }
       show' "$1"
  echo "== the end of the autopkgtest log:"
  tail -n 25 "$1"
}
installed_here=1
rc=0
# The e2e test asks for a testbed of its own (isolation-container): this
# machine, given to the check, is one. Debian 12's null runner says so
# itself (isolation-machine); Debian 13's says nothing, so it is told.
autopkgtest --ignore-restrictions=isolation-container --output-dir "$work/autopkgtest" \
  "$deb" "$dsc" -- null >"$work/autopkgtest.log" 2>&1 || rc=$?
dpkg -P zorveltest >/dev/null 2>&1 || true
installed_here=0
if [[ $rc != 0 ]]; then
  autopkgtest_failures "$work/autopkgtest.log" >&2
  fail "autopkgtest (exit $rc)"
fi
summary=$(cat "$work/autopkgtest/summary")
[[ $summary =~ (^|$'\n')e2e\ +PASS && $summary =~ (^|$'\n')installed\ +PASS ]] ||
  fail "autopkgtest summary: $summary"
ok "autopkgtest (null runner): $(tr '\n' ';' <<<"$summary" | tr -s ' ')"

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

# The files a run of the installed probe maps: its agents' ports are
# closed, so it waits for answers and is read while it waits. An SNMPv3 run
# as a user with authentication maps libnettle when its first GET leaves.
maps_of_run() {  # COMMUNITY: the probe's mapped files as it waits, then ended
  local pid mapped=
  (cd "$work" && exec zorveltest T 9 0 "$1" 127.0.0.1:9 1 127.0.0.1:9 1 127.0.0.1:9 1 127.0.0.1:9 1) \
    >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do  # the first GET leaves within 100 ms of the start
    sleep 0.1
    mapped=$(cat "/proc/$pid/maps" 2>/dev/null) || break
    [[ $mapped == *libnettle* ]] && break
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$mapped"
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

# A package of this version built on another release (ZORVEL_EARLIER_BUILD,
# e.g. Debian 12's, checked on Debian 13): it installs here, and its probe
# runs and loads this release's libnettle; the package built here then
# replaces it as an upgrade does, keeping the debug logs and Orvane.ini.
if [[ -n ${ZORVEL_EARLIER_BUILD:-} ]]; then
  earlier=$ZORVEL_EARLIER_BUILD
  [[ -f $earlier ]] || fail "ZORVEL_EARLIER_BUILD: no file $earlier"
  earlier_version=$(dpkg-deb -f "$earlier" Version)
  installed_here=1
  dpkg_do -i "$earlier"
  expect_silent_run
  [[ $(zorveltest --version) == "zorveltest ${earlier_version%-*}" ]] ||
    fail "$(basename "$earlier"): zorveltest --version says '$(zorveltest --version)'"
  printf 'ServerPort=1625\r\nSnmpV3User.v3user=SHA "v3 user pass"\r\n' >/usr/lib/orvane/Orvane.ini
  earlier_maps=$(maps_of_run v3user)
  [[ $earlier_maps == *libnettle.so.8* ]] ||
    fail "the probe of $(basename "$earlier") does not load libnettle.so.8 here"
  write_debug_logs
  dpkg_do -i "$deb"
  [[ $(package_state) == "installed $version" ]] || fail "after the upgrade from $(basename "$earlier"): $(package_state)"
  cmp -s "$probe_dir/zorveltest" "$work/root$probe_dir/zorveltest" ||
    fail "the upgrade from $(basename "$earlier") did not install this build's probe"
  [[ -s $probe_dir/zorveldebug-5.txt && -f /usr/lib/orvane/Orvane.ini ]] ||
    fail "the upgrade from $(basename "$earlier") lost a debug log or Orvane.ini"
  expect_silent_run
  write_debug_logs
  dpkg_do -P zorveltest
  installed_here=0
  rm -r /usr/lib/orvane
  ok "$(basename "$earlier") (built elsewhere, $earlier_version) installs and runs here (an SNMPv3 run maps $(grep -o '/[^ ]*libnettle[^ ]*' <<<"$earlier_maps" | head -n 1)); this build upgrades it, keeping logs and Orvane.ini"
fi

# A fresh install, and its purge with logs and no Orvane.ini: nothing left.
installed_here=1
dpkg_do -i "$deb"
[[ $(readlink -f /usr/bin/zorveltest) == "$probe_dir/zorveltest" ]] || fail "/usr/bin/zorveltest does not lead to the probe"
expect_silent_run
[[ $(zorveltest --version) == "zorveltest $upstream" ]] ||
  fail "zorveltest --version: '$(zorveltest --version)', expected zorveltest $upstream"
[[ -z $(find /usr/lib/orvane -name 'zorveldebug*') ]] || fail "zorveltest --version wrote a log"
# An SNMPv1 run maps no libnettle; an SNMPv3 run maps it.
printf 'ServerPort=1625\r\nSnmpV3User.v3user=SHA "v3 user pass"\r\n' >/usr/lib/orvane/Orvane.ini
v1_maps=$(maps_of_run public)
v3_maps=$(maps_of_run v3user)
rm /usr/lib/orvane/Orvane.ini
[[ $v1_maps == *"$probe_dir/zorveltest"* && $v1_maps != *libnettle* ]] ||
  fail "an SNMPv1 run maps libnettle, or was not read: $(grep -c . <<<"$v1_maps") lines"
[[ $v3_maps == *libnettle.so.8* ]] || fail "an SNMPv3 run does not map libnettle.so.8"
ok "installed probe: --version $upstream; an SNMPv1 run maps no libnettle, an SNMPv3 run maps $(grep -o '/[^ ]*libnettle[^ ]*' <<<"$v3_maps" | head -n 1)"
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
