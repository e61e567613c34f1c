#!/usr/bin/python3
"""The packages that a fresh Debian machine needs for the demo and the README.

`scripts/setup demo` must ask for the package of every command that
scripts/demo (and the scripts it runs) and the README's shell steps run, and
the README's package line for a database of one's own for the commands of
that section.  What a fresh machine would install is modelled by the
dependency closure that dpkg records for the packages asked for, added to
what every Debian system has (the essential and required packages and their
closure); each command is found on the system's own PATH and its owner
looked up in dpkg's file lists.  A command that no package asked for brings is what a
fresh machine would lack.

    demo_packages.py SOURCE_DIR

Prints one line a command; exits 1 at the end when one is not covered.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

SRC = sys.argv[1]
# Debian's own directories: a python3 or a psql of pyenv, /usr/local or a
# virtualenv is no package's.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

# What scripts/demo runs, with scripts/setup, build, dbserver and vnx-schema
# under it (coreutils and the like are checked too: they must come with
# every Debian system).
DEMO_COMMANDS = [
    # setup
    "dpkg-query", "apt-get",
    # build: CMake, ninja, the C and C++ compilers, pkg-config, the SQL
    # grammar's generators, the compiler cache
    "cmake", "ninja", "cc", "c++", "pkg-config", "flex", "bison", "ccache",
    # dbserver and vnx-schema
    "initdb", "pg_ctl", "psql", "runuser", "flock", "sha256sum", "getent", "chown", "tee", "stat",
    "sed", "grep", "tr", "tail", "sync", "cut",
    # demo: the registration, the clients, the character sets
    "odbcinst", "isql", "iusql", "iconv", "locale",
]
# Commands of the README's blocks that are the project's own, with the
# commands they run, and the shell's own words.
OWN = {"scripts/demo": DEMO_COMMANDS, "scripts/test": [], "scripts/dbserver": [], "scripts/setup": [],
       "bench/run": [], "vnx-schema": ["psql"]}
SHELL_WORDS = {"eval", "export", "cd", "set", "unset", "source", ".", "exec", "for", "do", "done", "if",
               "then", "fi", "while", "echo", "true", "false", "test", "["}

failures = []


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


# --- dpkg's view of the installed packages ----------------------------------
FIELDS = ["Package", "Status", "Essential", "Priority", "Provides", "Pre-Depends", "Depends"]
installed = {}
provided_by = {}
for line in run("dpkg-query", "-W", "-f=" + "\t".join("${%s}" % f for f in FIELDS) + "\n").splitlines():
    row = dict(zip(FIELDS, line.split("\t")))
    if "install ok installed" not in row.get("Status", ""):
        continue
    installed[row["Package"]] = row
    for p in filter(None, (x.strip().split(" ")[0] for x in row["Provides"].split(","))):
        provided_by.setdefault(p, []).append(row["Package"])


def bare(name):
    return name.strip().split(" ")[0].split(":")[0]


def satisfier(group):
    """The installed package that satisfies 'a | b (>= 1)': the first
    alternative installed itself or provided by one; None when none is."""
    for alternative in group.split("|"):
        name = bare(alternative)
        if name in installed:
            return name
        if name in provided_by:
            return provided_by[name][0]
    return None


def closure(start):
    seen, todo = set(), [p for p in start if p in installed]
    missing = [p for p in start if p not in installed]
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        row = installed[p]
        for group in filter(None, (g.strip() for g in (row["Pre-Depends"] + "," + row["Depends"]).split(","))):
            s = satisfier(group)
            if s and s not in seen:
                todo.append(s)
    return seen, missing


base, _ = closure([p for p, r in installed.items() if r["Essential"] == "yes" or r["Priority"] == "required"])


# --- the owners of a command --------------------------------------------------
def postgres_bin(name):
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name))
    return found[-1] if found else None


def command_paths(name):
    """The files a command runs: its path on the system's PATH, the file it
    links to and, for PostgreSQL's wrapper, the client it starts."""
    if name in ("initdb", "pg_ctl"):
        # scripts/dbserver runs them from the server's own directory.
        path = postgres_bin(name)
        return [path] if path else []
    path = shutil.which(name, path=SYSTEM_PATH)
    if not path:
        return []
    paths = [path, os.path.realpath(path)]
    if paths[-1].endswith("/pg_wrapper"):
        client = postgres_bin(name)
        if client:
            paths.append(client)
    return paths


_file_owners = None


def file_owners():
    """Every file dpkg has installed, with its packages: dpkg's file lists
    read once (a `dpkg -S` a file reads them all each time, which takes
    seconds on a loaded machine)."""
    global _file_owners
    if _file_owners is None:
        _file_owners = {}
        for listing in glob.glob("/var/lib/dpkg/info/*.list"):
            package = bare(os.path.basename(listing)[:-len(".list")])
            with open(listing, encoding="utf-8", errors="surrogateescape") as f:
                for line in f:
                    _file_owners.setdefault(line.rstrip("\n"), set()).add(package)
    return _file_owners


def owners(path):
    """The packages that own a file, also through the merged /usr (a file
    that dpkg knows as /bin/sed is /usr/bin/sed)."""
    variants = [path]
    if path.startswith("/usr/"):
        variants.append(path[4:])
    for candidate in variants:
        names = file_owners().get(candidate)
        if names:
            return set(names)
    return set()


def python_module_owner(module):
    out = subprocess.run(["/usr/bin/python3", "-c", "import %s; print(%s.__file__)" % (module, module)],
                         capture_output=True, text=True).stdout.strip()
    return owners(out) if out else set()


def check(label, commands, modules, packages):
    covered, missing = closure(packages)
    for p in missing:
        failures.append("%s: package %s is not installed here, so its closure cannot be judged" % (label, p))
    covered |= base
    for name in commands:
        paths = command_paths(name)
        if not paths:
            failures.append("%s: %s is not installed as a command of the system" % (label, name))
            continue
        owned = [(path, owners(path)) for path in dict.fromkeys(paths)]
        # A link of the alternatives system (cc, c++) belongs to no package:
        # the file it leads to does.
        if any(who for _, who in owned):
            owned = [(path, who) for path, who in owned if who]
        for path, who in owned:
            if who & covered:
                print("ok   %s: %s (%s)" % (label, path, ", ".join(sorted(who))))
            else:
                failures.append("%s: %s belongs to %s, which nothing asked for brings" %
                                (label, path, ", ".join(sorted(who)) or "no package"))
    for module in modules:
        who = python_module_owner(module)
        if who & covered:
            print("ok   %s: python module %s (%s)" % (label, module, ", ".join(sorted(who))))
        else:
            failures.append("%s: python module %s belongs to %s, which nothing asked for brings" %
                            (label, module, ", ".join(sorted(who)) or "no package"))


# --- the README's shell steps -------------------------------------------------
def shell_blocks(text):
    return re.findall(r"```sh\n(.*?)```", text, re.S)


def commands_of(block):
    """The commands a block of shell lines runs, and the python modules its
    python heredocs import."""
    commands, modules = [], []
    lines = block.replace("\\\n", " ").splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        heredoc = re.search(r"<<-?'?(\w+)'?", line)
        if heredoc:
            body = []
            while i < len(lines) and lines[i].strip() != heredoc.group(1):
                body.append(lines[i])
                i += 1
            i += 1
            if re.search(r"\bpython3\b", line):
                modules += re.findall(r"^\s*(?:import|from)\s+(\w+)", "\n".join(body), re.M)
            line = line[:heredoc.start()]
        line = re.sub(r"(^|\s)#.*", "", line)
        # The command inside $(...) runs too.
        for part in re.split(r"\$\(|\)|&&|\|\||[;|]", line):
            words = part.replace('"', " ").split()
            while words and re.match(r"^\w+=", words[0]):
                words.pop(0)
            if words[:1] in (["sudo"], ["env"]):
                words = words[1:]
                while words and words[0].startswith("-"):
                    words = words[2:] if words[0] in ("-u", "-g") else words[1:]
            if words[:1] == ["runuser"] and "--" in words:
                words = words[words.index("--") + 1:]
            if not words or words[0] in SHELL_WORDS:
                continue
            if words[0] in OWN:
                commands += OWN[words[0]]
                continue
            commands.append(os.path.basename(words[0]) if words[0].startswith("/usr/bin/") else words[0])
    return commands, modules


readme = open(os.path.join(SRC, "README.md"), encoding="utf-8").read()
own_at = readme.index("## Using the drivers with your own database")
own_end = readme.index("\n## ", own_at + 1)
own_section = readme[own_at:own_end]

readme_commands, readme_modules = [], []
for block in shell_blocks(readme):
    c, m = commands_of(block)
    readme_commands += c
    readme_modules += m
own_commands, own_modules = [], []
for block in shell_blocks(own_section):
    c, m = commands_of(block)
    own_commands += c
    own_modules += m
if "isql" not in own_commands:
    own_commands += ["isql", "iusql"]  # the section connects with them in its text

demo_packages = run(os.path.join(SRC, "scripts/setup"), "--list", "demo").split()
check("scripts/setup demo", list(dict.fromkeys(DEMO_COMMANDS + readme_commands)),
      list(dict.fromkeys(readme_modules)), demo_packages)

line = re.search(r"The packages: `([^`]*)`", own_section)
if not line:
    failures.append("README: the section on one's own database names no packages (\"The packages: `...`\")")
else:
    check("README's package line", list(dict.fromkeys(own_commands)), list(dict.fromkeys(own_modules)),
          line.group(1).split())

for f in failures:
    print("FAIL " + f)
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
