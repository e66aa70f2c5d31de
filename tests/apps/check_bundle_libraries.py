#!/usr/bin/python3
"""Checks that a disc bundle's programs use only their own libraries and those a desktop
keeps (packaging/bundle-exclude.txt), and libraries that only those need.

usage: check_bundle_libraries.py ROOT EXCLUDE_LIST loaded LD_DEBUG_FILE...
       check_bundle_libraries.py ROOT EXCLUDE_LIST ldd

`loaded`: the libraries the loader initialised in a run (LD_DEBUG=libs output files).
`ldd`: every ELF file below ROOT, as the system's loader resolves it without
LD_LIBRARY_PATH; a library not found fails too.
Prints one line per library that breaks the rule; exit status 1 when there is one.
"""
import concurrent.futures
import fnmatch
import os
import subprocess
import sys

ENV = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
_closures = {}


def patterns(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def ldd(path):
    """{soname: resolved path or None} for an ELF object."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True, env=ENV).stdout
    found = {}
    for line in out.splitlines():
        line = line.strip()
        if "=>" in line:
            name, _, rest = line.partition(" => ")
            target = rest.split(" (", 1)[0].strip()
            found[name] = None if target == "not found" else target
        elif line.startswith("/"):
            found[os.path.basename(line.split(" (", 1)[0])] = line.split(" (", 1)[0]
    return found


def closure(path):
    if path not in _closures:
        _closures[path] = set(ldd(path))
    return _closures[path]


def kept_by_desktop(name, path, excluded):
    """Patterns with a slash match the path, the others the file name."""
    return any(fnmatch.fnmatchcase(path if "/" in e else name, e) for e in excluded)


def offenders(root, excluded, used):
    """`used`: {name: path} of one process or one object. The system's libraries that are
    neither kept by the desktop nor needed by one that is."""
    root = os.path.realpath(root) + os.sep
    kept = [p for n, p in used.items()
            if not os.path.realpath(p).startswith(root)
            and kept_by_desktop(n, p, excluded)]
    bad = []
    for name, path in sorted(used.items()):
        if os.path.realpath(path).startswith(root):
            continue
        if kept_by_desktop(name, path, excluded):
            continue
        if any(name in closure(k) for k in kept):
            continue
        bad.append(f"{path}: from the system, not kept by the desktop")
    return bad


def loaded_libraries(files):
    used = {}
    for name in files:
        with open(name, encoding="utf-8", errors="replace") as f:
            for line in f:
                if "calling init: " in line:
                    path = line.split("calling init: ", 1)[1].strip()
                    used[os.path.basename(path)] = path
    return used


def is_elf(path):
    if not os.path.isfile(path) or os.path.islink(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def main():
    if len(sys.argv) < 4 or sys.argv[3] not in ("loaded", "ldd"):
        sys.exit(__doc__)
    root, excluded = sys.argv[1], patterns(sys.argv[2])
    bad = []
    if sys.argv[3] == "loaded":
        used = loaded_libraries(sys.argv[4:])
        if not any(os.path.realpath(p).startswith(os.path.realpath(root)) for p in used.values()):
            bad.append("no library of the bundle was loaded at all")
        bad += offenders(root, excluded, used)
        print(f"{len(used)} libraries loaded")
    else:
        elves = [os.path.join(base, n) for base, _, names in os.walk(root) for n in sorted(names)
                 if is_elf(os.path.join(base, n))]
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for elf, found in zip(elves, pool.map(ldd, elves)):
                bad += [f"{elf}: {name} not found" for name, p in found.items() if p is None]
                bad += [f"{elf}: {line}" for line in
                        offenders(root, excluded, {k: v for k, v in found.items() if v})]
        print(f"{len(elves)} ELF files checked")
    for line in bad:
        print(line)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
