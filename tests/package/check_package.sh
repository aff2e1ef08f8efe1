#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_package.sh BUILD_DIR: checks how the probe is installed.
#
# 1. `cmake --install` into a temporary prefix: the layout, the link in bin/,
#    an existing Orvane.ini left alone, and the probe finding its trigger file
#    and Orvane.ini when started through the link.
# 2. `cpack -G DEB` under umask 022: the package's files, modes, control
#    fields and dependencies (libc6 only), md5sums, time stamps, the postrm,
#    the compressed manual page and changelog, the copyright file; the probe's
#    hardening (PIE, full RELRO with BIND_NOW, stack protector); lintian
#    finds no error and no warning and no missing hardening, and every
#    lintian override carries a reason.
# 3. Reproducible: a second build from the same source, in a new build
#    folder, configured, built and packed under umask 077, gives the same
#    .deb, byte for byte.
# 4. As root only: dpkg -i, a silent run with no arguments, dpkg -r, and
#    nothing left behind; then dpkg -i, runs that write debug logs beside an
#    Orvane.ini put there by hand, dpkg -r that keeps them, dpkg -P that
#    removes them and keeps the Orvane.ini; and dpkg -P of an installed
#    package with logs and no Orvane.ini, which leaves nothing at all.
# Needs a built probe in BUILD_DIR, and cmake, cpack, dpkg-deb, dpkg-shlibdeps
# and dpkg-parsechangelog (dpkg-dev), lintian, file, readelf and ar
# (binutils), gzip and groff; git when the source is a git checkout. CMAKE
# and CPACK name the cmake and cpack to use. Exits non-zero on the first
# failed check.
set -euo pipefail

[[ $# -eq 1 && -d $1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source=$(cache CMAKE_HOME_DIRECTORY)
[[ -f $source/packaging/changelog ]] || { echo "no source folder found for $build" >&2; exit 2; }

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

work=$(mktemp -d)
installed_here=0
cleanup() {
  if [[ $installed_here == 1 ]]; then
    rm -f /usr/lib/orvane/zprobes/zorveldebug*.txt /usr/lib/orvane/Orvane.ini
    dpkg -P zorveltest >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command with no arguments; fails unless it exits 0 and prints nothing.
expect_silent_run() {
  local rc=0
  (cd "$work" && "$1") >"$work/out" 2>"$work/err" || rc=$?
  [[ $rc == 0 ]] || fail "$1 with no arguments exited $rc: $(head -c 300 "$work/err")"
  [[ ! -s $work/out && ! -s $work/err ]] ||
    fail "$1 with no arguments printed: $(cat "$work/out" "$work/err" | head -c 300)"
}

# ---- 1. cmake --install ----------------------------------------------------

prefix=$work/prefix
mkdir -p "$prefix/lib/orvane"
printf 'owned by the management product\r\n' >"$prefix/lib/orvane/Orvane.ini"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

[[ -x $prefix/lib/orvane/zprobes/zorveltest && ! -L $prefix/lib/orvane/zprobes/zorveltest ]] ||
  fail "no executable lib/orvane/zprobes/zorveltest"
[[ $(readlink "$prefix/bin/zorveltest") == ../lib/orvane/zprobes/zorveltest ]] ||
  fail "bin/zorveltest is not the link ../lib/orvane/zprobes/zorveltest"
[[ -f $prefix/share/man/man1/zorveltest.1 ]] || fail "no share/man/man1/zorveltest.1"
sample=$prefix/lib/orvane/Orvane.ini.sample
[[ -f $sample ]] || fail "no lib/orvane/Orvane.ini.sample"
[[ $(cat "$prefix/lib/orvane/Orvane.ini") == $'owned by the management product\r' ]] ||
  fail "cmake --install changed an existing Orvane.ini"
grep -qx 'ServerPort=1625' "$sample" || fail "sample lacks ServerPort=1625"
community=$(cache ZORVEL_DEFAULT_SET_COMMUNITY)
grep -qxF "SnmpAgentSetComm=$community" "$sample" ||
  fail "sample lacks SnmpAgentSetComm=$community"
[[ ! -e $prefix/share/doc && ! -e $prefix/share/lintian ]] ||
  fail "cmake --install installed the files meant for the package only"
ok "cmake --install layout"

# Started through the link with the trigger file present, the probe logs
# into its real folder: the missing arguments, and a bad ServerPort in
# Orvane.ini; the sample, copied to Orvane.ini, reads without complaint.
trigger=$prefix/lib/orvane/zprobes/zorveldebug.txt
debug_run_with_ini() {
  printf '%s\n' "$1" >"$prefix/lib/orvane/Orvane.ini"
  : >"$trigger"
  (cd "$work" && "$prefix/bin/zorveltest") >/dev/null 2>&1 || true
  grep -q ' Argument Error' "$trigger" || fail "probe did not log into $trigger"
}
debug_run_with_ini 'ServerPort=none'
grep -q ' (Readini) ' "$trigger" || fail "probe did not read $prefix/lib/orvane/Orvane.ini"
debug_run_with_ini "$(cat "$sample")"
if grep -q ' (Readini) ' "$trigger"; then fail "probe rejects the sample: $(cat "$trigger")"; fi
rm -f "$trigger" "$prefix/lib/orvane/Orvane.ini"
expect_silent_run "$prefix/bin/zorveltest"
[[ -z $(find "$prefix/lib/orvane" -name 'zorveldebug*') ]] ||
  fail "probe wrote a log without the trigger file"
ok "installed probe finds its folder and Orvane.ini through the link"

# ---- 2. cpack -G DEB -------------------------------------------------------

# The time stamp every entry of the package must carry: SOURCE_DATE_EPOCH
# when set, else the last commit's time when the source folder is the top of
# a git checkout, else the date of the newest changelog entry.
head_at_start=$(git -C "$source" rev-parse -q HEAD 2>/dev/null || true)
if [[ ${SOURCE_DATE_EPOCH:-} =~ ^[0-9]+$ ]]; then
  epoch=$SOURCE_DATE_EPOCH
elif top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) &&
     [[ $(realpath "$top") == $(realpath "$source") ]]; then
  epoch=$(git -C "$source" log -1 --format=%ct)
else
  epoch=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Timestamp)
fi

(umask 022 && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/deb/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} .deb files"
deb=${debs[0]}
cpack_setting() { sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$build/CPackConfig.cmake"; }
version=$(cpack_setting CPACK_PACKAGE_VERSION)-$(cpack_setting CPACK_DEBIAN_PACKAGE_RELEASE)
[[ $(basename "$deb") == "zorveltest_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "unexpected package file name $(basename "$deb")"

# Every entry but the directories: mode, owner and path (link target).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { s = $1 " " $2 " " $6; if ($7 != "") s = s " " $7 " " $8; print s }' | sort >"$work/entries"
sort >"$work/expected" <<'EOF'
-rw-r--r-- root/root ./usr/lib/orvane/Orvane.ini.sample
-rw-r--r-- root/root ./usr/share/doc/zorveltest/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/zorveltest/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/zorveltest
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
[[ $(field Package) == zorveltest ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Section) == net ]] || fail "Section: $(field Section)"
maintainer=$(cache ZORVEL_PACKAGE_MAINTAINER)
[[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer: $(field Maintainer), expected $maintainer"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
[[ $depends =~ ^libc6(\ \(\>=\ [0-9][0-9.]*\))?$ ]] || fail "Depends: '$depends', expected libc6 alone"
[[ -z $(field Pre-Depends)$(field Recommends) ]] || fail "unexpected Pre-Depends or Recommends"
ok "control fields (Depends: $depends)"

dpkg-deb -x "$deb" "$work/root"
probe=$work/root/usr/lib/orvane/zprobes/zorveltest
file -b "$probe" | grep -q '^ELF.*, stripped' || fail "packaged probe is not a stripped ELF file"
if readelf -d "$probe" | grep NEEDED | grep -E -q 'libstdc\+\+|libgcc_s'; then
  fail "packaged probe needs the shared C++ runtime"
fi
# Hardening: a position-independent executable, relocations made read-only
# after start (GNU_RELRO) and bound then (BIND_NOW), and the stack protector.
# (Read whole: grep -q would end a pipe early and fail it.)
header=$(readelf -h "$probe")
dynamic=$(readelf -d "$probe")
[[ $header =~ Type:\ +DYN\  && $dynamic =~ \(FLAGS_1\)[^$'\n']*\ PIE ]] || fail "packaged probe is no PIE"
[[ $(readelf -lW "$probe") =~ $'\n'\ *GNU_RELRO\  ]] || fail "packaged probe has no GNU_RELRO segment"
[[ $dynamic =~ \(FLAGS\)[^$'\n']*\ BIND_NOW || $dynamic =~ \(FLAGS_1\)[^$'\n']*\ NOW ]] ||
  fail "packaged probe is not linked with BIND_NOW (-z now)"
[[ $(readelf --dyn-syms -W "$probe") =~ \ __stack_chk_fail@ ]] ||
  fail "packaged probe does not use the stack protector (__stack_chk_fail)"
page=$work/root/usr/share/man/man1/zorveltest.1.gz
gzip -t "$page" || fail "manual page is not valid gzip"
[[ $(od -A n -t x1 -j 4 -N 4 "$page" | tr -d ' ') == 00000000 ]] ||
  fail "manual page gzip carries a time stamp (use gzip -n)"
warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff failed on the manual page"
[[ -z $warnings ]] || fail "manual page warnings: $warnings"
ok "packaged probe (hardened: PIE, RELRO, BIND_NOW, stack protector) and manual page"

doc=$work/root/usr/share/doc/zorveltest
cmp -s "$doc/copyright" "$source/packaging/copyright" || fail "copyright is not packaging/copyright"
[[ $(head -n 1 "$doc/copyright") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
  fail "copyright is not in the machine-readable format"
[[ $(od -A n -t x1 -j 4 -N 4 "$doc/changelog.Debian.gz" | tr -d ' ') == 00000000 ]] ||
  fail "changelog.Debian.gz carries a time stamp (use gzip -n)"
zcat "$doc/changelog.Debian.gz" | cmp -s - "$source/packaging/changelog" ||
  fail "changelog.Debian.gz is not packaging/changelog"
changelog_version=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
[[ $changelog_version == "$version" ]] ||
  fail "newest changelog entry is $changelog_version, the package $version"
ok "copyright and changelog"

dpkg-deb -e "$deb" "$work/control"
(cd "$work/root" && md5sum --quiet -c "$work/control/md5sums") >&2 || fail "md5sums do not match the files"
[[ $(wc -l <"$work/control/md5sums") == $(find "$work/root" -type f | wc -l) ]] ||
  fail "md5sums does not list every file"
# The control part: the fields, the sums and the postrm, with Debian's modes.
dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk '{ print $1, $2, $6 }' | sort >"$work/control.entries"
diff -u - "$work/control.entries" >&2 <<'EOF' || fail "control part differs (- expected, + found)"
-rw-r--r-- root/root ./control
-rw-r--r-- root/root ./md5sums
-rwxr-xr-x root/root ./postrm
EOF
sh -n "$work/control/postrm" || fail "postrm is no valid sh script"
# Every tar entry and every ar member carries the time stamp.
stamp=$(TZ=UTC0 date -d "@$epoch" '+%F %T')
for part in --ctrl-tarfile --fsys-tarfile; do
  dpkg-deb "$part" "$deb" | TZ=UTC0 tar -tv --full-time |
    awk -v stamp="$stamp" '$4 " " $5 != stamp { print; bad = 1 } END { exit bad }' >&2 ||
    fail "tar entries not stamped $stamp (SOURCE_DATE_EPOCH $epoch)"
done
ar_stamp=$(TZ=UTC0 LC_ALL=C date -d "@$epoch" '+%b %e %H:%M %Y')
TZ=UTC0 LC_ALL=C ar tv "$deb" | grep -vF "$ar_stamp" >&2 && fail "ar members not stamped $ar_stamp"
ok "md5sums and time stamps ($stamp UTC)"

# lintian: no error, no warning; no missing hardening even among the
# informational tags, but for hardening-no-fortify-functions: lintian gives
# it whenever no checked (__*_chk) function is called, and with
# _FORTIFY_SOURCE the compiler proves the probe's own calls safe (constant
# sizes that fit), while the C++ runtime linked in is not built with it.
# Every override is preceded by its reason.
rc=0
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>"$work/lintian.err" || rc=$?
if [[ $rc != 0 || -s $work/lintian ]]; then
  cat "$work/lintian" >&2
  grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
  fail "lintian (exit $rc)"
fi
lintian -I "$deb" >"$work/lintian" 2>/dev/null || fail "lintian -I failed"
grep ' hardening-' "$work/lintian" | grep -v ' hardening-no-fortify-functions ' >&2 &&
  fail "lintian finds hardening missing"
overrides=$work/root/usr/share/lintian/overrides/zorveltest
awk '/^[[:space:]]*#/ { reason = 1; next } NF && !reason { print; bad = 1 } { reason = 0 } END { exit bad }' \
  "$overrides" >&2 || fail "lintian overrides above without a reason comment"
ok "lintian: no errors, no warnings"

# ---- 3. a second build gives the same package ------------------------------

# A new build folder from the same source and settings, under umask 077 at
# every step: the package's modes come from the build, not the umask.
settings=()
while IFS= read -r line; do settings+=("-D$line"); done < <(
  grep -E '^(CMAKE_BUILD_TYPE|CMAKE_CXX_COMPILER|CMAKE_CXX_FLAGS(_[A-Z]+)?|CMAKE_EXE_LINKER_FLAGS(_[A-Z]+)?|CMAKE_STRIP|ZORVEL_[A-Z_]+):[A-Z]+=' \
    "$build/CMakeCache.txt" | grep -vE '^ZORVEL_(TESTS|FUZZ):')
if ! (umask 077 &&
      "$cmake" -S "$source" -B "$work/rebuild" -G "$(cache CMAKE_GENERATOR)" "${settings[@]}" \
               -DZORVEL_TESTS=OFF -DZORVEL_FUZZ=OFF &&
      "$cmake" --build "$work/rebuild" -j"$(nproc)" &&
      "$cpack" -G DEB --config "$work/rebuild/CPackConfig.cmake" -B "$work/deb2") >"$work/rebuild.log" 2>&1; then
  cat "$work/rebuild.log" >&2
  fail "second build failed"
fi
deb2=$work/deb2/$(basename "$deb")
[[ -f $deb2 ]] || fail "second build made no $(basename "$deb")"
if ! cmp "$deb" "$deb2" >&2; then
  [[ $(git -C "$source" rev-parse -q HEAD 2>/dev/null || true) == "$head_at_start" ]] ||
    echo "note: the source folder got a new commit during the check" >&2
  for f in "$deb" "$deb2"; do
    echo "== $f" >&2
    TZ=UTC0 ar tv "$f" >&2
    dpkg-deb -c "$f" | sort -k 6 >"$f.list"
    dpkg-deb -e "$f" "$f.control"
    md5sum "$f.control"/* >&2
  done
  diff -u "$deb.list" "$deb2.list" >&2 || true
  fail "two builds from the same source give different packages"
fi
ok "second build gives the same package: sha256 $(sha256sum <"$deb" | cut -c 1-64)"

# ---- 4. dpkg -i / dpkg -r (root only) --------------------------------------

if [[ $(id -u) != 0 ]]; then
  echo "SKIP: install check (dpkg -i, run, dpkg -r) needs root; run as root to include it"
  exit 0
fi
# Runs of this check in other build folders take turns here.
exec 9>/tmp/zorveltest-package-check.lock
flock 9
if dpkg-query -W -f='${Status}' zorveltest 2>/dev/null | grep -q 'installed' ||
   [[ -e /usr/lib/orvane/zprobes || -e /usr/bin/zorveltest ]]; then
  echo "SKIP: install check: zorveltest is already installed on this machine; not touching it"
  exit 0
fi

installed_here=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[[ -x /usr/lib/orvane/zprobes/zorveltest ]] || fail "/usr/lib/orvane/zprobes/zorveltest missing"
[[ $(readlink -f /usr/bin/zorveltest) == /usr/lib/orvane/zprobes/zorveltest ]] ||
  fail "/usr/bin/zorveltest does not lead to the probe"
[[ -f /usr/lib/orvane/Orvane.ini.sample ]] || fail "/usr/lib/orvane/Orvane.ini.sample missing"
dpkg -L zorveltest | grep -qx /usr/share/man/man1/zorveltest.1.gz ||
  fail "manual page not registered"
[[ $(PATH=/usr/bin:/bin command -v zorveltest) == /usr/bin/zorveltest ]] ||
  fail "zorveltest is not found in /usr/bin"
expect_silent_run zorveltest
[[ -z $(find /usr/lib/orvane -name 'zorveldebug*') ]] ||
  fail "installed probe wrote a log without the trigger file"
ok "dpkg -i: installed probe runs silently"

dpkg_do() {  # dpkg with its output kept for a failure
  dpkg "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
}
package_state() { dpkg-query -W -f='${db:Status-Status}' zorveltest 2>/dev/null || true; }
nothing_left() {  # WHAT-RAN: no file of the package is left
  for path in /usr/lib/orvane /usr/bin/zorveltest /usr/share/man/man1/zorveltest.1.gz; do
    [[ ! -e $path && ! -L $path ]] || fail "$path left behind by $1: $(ls -A "$path" 2>/dev/null)"
  done
}

# The package has a postrm, so dpkg -r keeps it known (config-files) until
# dpkg -P.
dpkg_do -r zorveltest
[[ $(package_state) =~ ^(config-files|not-installed)?$ ]] || fail "package still installed after dpkg -r"
nothing_left "dpkg -r"
dpkg_do -P zorveltest
installed_here=0
[[ $(package_state) =~ ^(not-installed)?$ ]] || fail "package still known to dpkg after dpkg -P"
ok "dpkg -r, dpkg -P: nothing left behind"

# The debug logs the probe writes: dpkg -r keeps them, dpkg -P removes them
# and the folder, and keeps an Orvane.ini put there by hand.
probe_dir=/usr/lib/orvane/zprobes
write_debug_logs() {
  : >"$probe_dir/zorveldebug.txt"
  # An argument error goes to the trigger file; test 5 with a previous
  # status that is no number, to the numbered log. Neither sends a thing.
  (cd "$work" && zorveltest) >/dev/null 2>&1 || true
  (cd "$work" && zorveltest T 5 x public 127.0.0.1:9 1 127.0.0.1:9 1 127.0.0.1:9 1 127.0.0.1:9 1) \
    >/dev/null 2>&1 || true
  [[ -s $probe_dir/zorveldebug.txt && -s $probe_dir/zorveldebug-5.txt ]] ||
    fail "installed probe wrote no debug logs: $(ls -A "$probe_dir")"
}
installed_here=1
dpkg_do -i "$deb"
printf 'ServerPort=1625\r\n' >/usr/lib/orvane/Orvane.ini
write_debug_logs
dpkg_do -r zorveltest
[[ -s $probe_dir/zorveldebug-5.txt && ! -e $probe_dir/zorveltest ]] ||
  fail "dpkg -r: expected the logs kept and the probe removed: $(ls -A "$probe_dir")"
dpkg_do -P zorveltest
installed_here=0
[[ ! -e $probe_dir ]] || fail "dpkg -P left $probe_dir: $(ls -A "$probe_dir")"
[[ $(ls -A /usr/lib/orvane) == Orvane.ini && $(cat /usr/lib/orvane/Orvane.ini) == $'ServerPort=1625\r' ]] ||
  fail "dpkg -P did not keep exactly the hand-made Orvane.ini in /usr/lib/orvane: $(ls -A /usr/lib/orvane)"
rm /usr/lib/orvane/Orvane.ini
rmdir /usr/lib/orvane
ok "dpkg -r keeps the debug logs; dpkg -P removes them and keeps Orvane.ini"

installed_here=1
dpkg_do -i "$deb"
write_debug_logs
dpkg_do -P zorveltest
installed_here=0
nothing_left "dpkg -P"
[[ $(package_state) =~ ^(not-installed)?$ ]] || fail "package still known to dpkg after dpkg -P"
ok "dpkg -P of the installed package with logs: nothing left behind"
