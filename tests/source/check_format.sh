#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_format.sh SOURCE_DIR: every C and C++ file of the tree is as
# clang-format leaves it (.clang-format). Prints the files it would change
# and exits 1 when there is one; skips (77) without clang-format or git.
set -euo pipefail
cd "$1"
format=
for candidate in clang-format clang-format-19 clang-format-14; do
  if command -v "$candidate" >/dev/null; then format=$candidate; break; fi
done
if [ -z "$format" ] || ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "skipped: needs clang-format and a git checkout" >&2
  exit 77
fi
changed=()
while IFS= read -r -d '' file; do
  "$format" --dry-run --Werror "$file" >/dev/null 2>&1 || changed+=("$file")
done < <(git ls-files -z -- '*.cc' '*.h' '*.c')
if [ ${#changed[@]} -gt 0 ]; then
  echo "$($format --version): these files are not formatted (run $format -i on them):" >&2
  printf '  %s\n' "${changed[@]}" >&2
  exit 1
fi
echo "$($format --version): every file formatted"
