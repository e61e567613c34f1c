#!/usr/bin/python3
"""docs/ARCHITECTURE.md names files, folders and functions in backticks: each
must still be there (a file or folder of the tree, by its path from the top,
from an include root, or by its name alone; a name somewhere in the sources).

    docs_names.py SOURCE_DIR

Prints what it cannot find; exits 1 when anything is missing.
"""
import os
import re
import subprocess
import sys

SRC = sys.argv[1]
ROOTS = ["", "libsrc/", "platform/"]  # the include roots, and the top

files = subprocess.run(["git", "-C", SRC, "ls-files"], capture_output=True, text=True).stdout.split()
names = {os.path.basename(f) for f in files}
sources = "\n".join(open(os.path.join(SRC, f), encoding="utf-8", errors="replace").read() for f in files
                    if re.match(r"(libsrc|platform|drivers|tests|scripts|bench)/", f) or f == "CMakeLists.txt")


def is_path(token):
    return "/" in token or re.search(r"\.(cpp|h|md|sql|sh|py|txt|inc|y|l|map)$", token)


def path_found(token):
    path = token.strip('"').rstrip("/")
    for root in ROOTS:
        p = root + path
        if p in files or any(f.startswith(p + "/") for f in files):
            return True
    return os.path.basename(path) in names


missing = []
doc = open(os.path.join(SRC, "docs/ARCHITECTURE.md"), encoding="utf-8").read()
for token in sorted(set(re.findall(r"`([^`\n]+)`", doc))):
    name = token[:-2] if token.endswith("()") else token
    if is_path(token):
        if not path_found(token):
            missing.append("path " + token)
    elif re.fullmatch(r"[A-Za-z_][A-Za-z0-9_:]*", name) and not re.search(r"\b%s\b" % re.escape(name), sources):
        missing.append("name " + token)
for m in missing:
    print("FAIL docs/ARCHITECTURE.md names %s, which the tree does not have" % m)
print("docs names: %d missing" % len(missing))
sys.exit(1 if missing else 0)
