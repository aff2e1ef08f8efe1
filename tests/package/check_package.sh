#!/usr/bin/env bash
# check_package.sh BUILD_DIR: checks how the probe is installed.
#
# 1. `cmake --install` into a temporary prefix: the layout, the link in bin/,
#    an existing Orvane.ini left alone, and the probe finding its trigger file
#    and Orvane.ini when started through the link.
# 2. `cpack -G DEB`: the package's files, modes, control fields and
#    dependencies (libc6 only), the compressed manual page.
# 3. As root only: dpkg -i, a silent run with no arguments, dpkg -r, and
#    nothing left behind.
# Needs a built probe in BUILD_DIR, and cmake, cpack, dpkg-deb, dpkg-shlibdeps
# (dpkg-dev), file, readelf (binutils), gzip and groff. CMAKE and CPACK name
# the cmake and cpack to use. Exits non-zero on the first failed check.
set -euo pipefail

[[ $# -eq 1 && -d $1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

work=$(mktemp -d)
installed_here=0
cleanup() {
  if [[ $installed_here == 1 ]]; then
    rm -f /usr/lib/orvane/zprobes/zorveldebug*.txt
    dpkg -r zorveltest >/dev/null 2>&1 || true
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
community=$(sed -n 's/^ZORVEL_DEFAULT_SET_COMMUNITY:[A-Z]*=//p' "$build/CMakeCache.txt")
grep -qxF "SnmpAgentSetComm=$community" "$sample" ||
  fail "sample lacks SnmpAgentSetComm=$community"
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

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/deb/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} .deb files"
deb=${debs[0]}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ $(basename "$deb") == "zorveltest_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "unexpected package file name $(basename "$deb")"

# Every entry but the directories: mode, owner and path (link target).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { s = $1 " " $2 " " $6; if ($7 != "") s = s " " $7 " " $8; print s }' | sort >"$work/entries"
sort >"$work/expected" <<'EOF'
-rw-r--r-- root/root ./usr/lib/orvane/Orvane.ini.sample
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
[[ $(field Maintainer) == "zorveltest maintainers" ]] || fail "Maintainer: $(field Maintainer)"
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
page=$work/root/usr/share/man/man1/zorveltest.1.gz
gzip -t "$page" || fail "manual page is not valid gzip"
[[ $(od -A n -t x1 -j 4 -N 4 "$page" | tr -d ' ') == 00000000 ]] ||
  fail "manual page gzip carries a time stamp (use gzip -n)"
warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff failed on the manual page"
[[ -z $warnings ]] || fail "manual page warnings: $warnings"
ok "packaged probe and manual page"

# ---- 3. dpkg -i / dpkg -r (root only) --------------------------------------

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

dpkg -r zorveltest >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
installed_here=0
[[ $(dpkg-query -W -f='${db:Status-Status}' zorveltest 2>/dev/null || true) =~ ^(not-installed)?$ ]] ||
  fail "package still known to dpkg after dpkg -r"
for path in /usr/lib/orvane /usr/bin/zorveltest /usr/share/man/man1/zorveltest.1.gz; do
  [[ ! -e $path && ! -L $path ]] || fail "$path left behind by dpkg -r"
done
ok "dpkg -r: nothing left behind"
