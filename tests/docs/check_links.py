#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""check_links.py SOURCE_DIR: the documents lead where they say.

Every relative link in README.md and doc/*.md leads to a file that exists
and, with "#anchor", to a heading of that file (GitHub's anchors: lower
case, punctuation dropped, spaces as hyphens). Every doc/*.md is linked
from README.md and named in the manual page doc/zorveltest.1. Prints each
fault and exits 1 when there is any."""
import glob
import os
import re
import sys


def anchors(path):
    """The anchors of the headings of the Markdown file at path."""
    found, seen, fenced = set(), {}, False
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if line.startswith("```"):
                fenced = not fenced
                continue
            heading = None if fenced else re.match(r"#+ (.*)", line)
            if heading:
                anchor = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower())
                anchor = anchor.replace(" ", "-")
                count = seen.get(anchor, 0)
                seen[anchor] = count + 1
                found.add(anchor if count == 0 else "%s-%d" % (anchor, count))
    return found


def main(source):
    readme = os.path.join(source, "README.md")
    docs = sorted(glob.glob(os.path.join(source, "doc", "*.md")))
    faults = []
    for path in [readme] + docs:
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            name, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            if not os.path.exists(dest):
                faults.append("%s: %s: no such file" % (path, target))
            elif anchor and (not dest.endswith(".md") or anchor not in anchors(dest)):
                faults.append("%s: %s: no such heading" % (path, target))
    with open(readme, encoding="utf-8") as f:
        readme_text = f.read()
    with open(os.path.join(source, "doc", "zorveltest.1"), encoding="utf-8") as f:
        manual = f.read().replace("\\-", "-").replace("\\%", "")
    for doc in docs:
        name = "doc/" + os.path.basename(doc)
        if "](%s" % name not in readme_text:
            faults.append("README.md does not link %s" % name)
        if name not in manual:
            faults.append("doc/zorveltest.1 does not name %s" % name)
    for fault in faults:
        print(fault)
    print("%d faults in the documents' links" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
