#!/usr/bin/python3
"""Compares `lumora-tool dump --json FILE` with dcmtk's `dcm2json FILE`.

Usage: compare_dump_json.py LUMORA_TOOL FILE...
Both outputs must be valid JSON (UTF-8) and hold the same attributes with the
same VRs and values; binary values are compared by presence only (dcm2json
may write them as bulk data), floating point numbers to 7 significant digits.
Exit status 1 and one line per difference when they differ.
"""
import json
import math
import subprocess
import sys


def load(cmd):
    out = subprocess.run(cmd, capture_output=True, check=True).stdout
    return json.loads(out.decode("utf-8"))


def norm(ds):
    out = {}
    for key, attr in ds.items():
        attr = dict(attr)
        if "BulkDataURI" in attr or "InlineBinary" in attr:
            attr.pop("BulkDataURI", None)
            attr.pop("InlineBinary", None)
            attr["binary"] = True
        if key == "7FE00010":
            attr.pop("vr", None)  # OB or OW: dcmtk picks by Bits Allocated
        if attr.get("vr") == "SQ":
            attr["Value"] = [norm(item) for item in attr.get("Value", [])]
        out[key] = attr
    return out


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        try:
            return math.isclose(float(a), float(b), rel_tol=1e-6, abs_tol=1e-30)
        except (TypeError, ValueError):
            return False
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def main():
    tool, files = sys.argv[1], sys.argv[2:]
    differences = 0
    for f in files:
        ours = norm(load([tool, "dump", "--json", f]))
        theirs = norm(load(["dcm2json", f]))
        for key in sorted(set(ours) | set(theirs)):
            if not same(ours.get(key), theirs.get(key)):
                differences += 1
                print(f"{f}: {key}: ours {str(ours.get(key))[:200]} dcm2json {str(theirs.get(key))[:200]}")
    sys.exit(1 if differences else 0)


main()
