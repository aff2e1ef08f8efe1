#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""check_layers.py SOURCE_DIR: every include of the probe's code points down.

The folders of src/ are floors; a file may include its own folder and the
floors below it, never one beside or above it, so the include graph of the
folders has no circle. Tests (*_test.cc) may include anything: they stand
outside the house. Prints each include that runs the wrong way and exits 1
when there is one.
"""
import pathlib
import re
import sys

# Bottom to top; folders on one row sit side by side and include none of
# each other. Keep doc/developers-guide.md's "Guide to the source" in step.
FLOORS = [
    ["base"],                        # the platform, Failure, Secret
    ["codec", "transport", "usm"],   # bytes, datagrams, the security model
    ["manager"],                     # the SNMP engine
    ["diag"],                        # the debug log's lines and files
    ["state"],                       # the run's state, its waits and its log
    ["inputs"],                      # the command line and Orvane.ini
    ["snmp"],                        # the run's SNMP procedures
    ["run"],                         # RunTest, main, --check, --version, --help
]
FLOOR = {folder: level for level, row in enumerate(FLOORS) for folder in row}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)


def main() -> int:
    src = pathlib.Path(sys.argv[1]) / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in FLOOR:
            faults.append(f"{path}: folder {folder!r} has no floor")
            continue
        for target in INCLUDE.findall(path.read_text()):
            if target == folder:
                continue
            if target not in FLOOR:
                faults.append(f"{path}: includes {target!r}, which has no floor")
            elif FLOOR[target] >= FLOOR[folder]:
                where = "beside" if FLOOR[target] == FLOOR[folder] else "above"
                faults.append(f"{path}: includes {target}/, {where} {folder}/")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
