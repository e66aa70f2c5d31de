#!/usr/bin/python3
"""Times two commands as whole processes, in turn (A B A B ...), after a warm-up run of
each, and prints the median wall time of each and the median of the pairwise ratios A/B:
pairing keeps a ratio honest when the machine's speed drifts during the runs.

usage: bench/pair.py [-n RUNS] [--label TEXT] -- 'COMMAND A' 'COMMAND B'

Each command is one string split as a shell splits words (no shell runs it); its output
goes to /dev/null. Prints one line: LABEL  A_MEDIAN_MS  B_MEDIAN_MS  RATIO.
"""
import argparse
import shlex
import statistics
import subprocess
import sys
import time


def run(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("-n", type=int, default=21)
    parser.add_argument("--label", default="")
    parser.add_argument("a")
    parser.add_argument("b")
    args = parser.parse_args()
    a, b = shlex.split(args.a), shlex.split(args.b)
    run(a)
    run(b)
    ta, tb = [], []
    for _ in range(args.n):
        ta.append(run(a))
        tb.append(run(b))
    ratio = statistics.median(x / y for x, y in zip(ta, tb))
    print(f"{args.label}\t{statistics.median(ta) * 1000:.2f}\t{statistics.median(tb) * 1000:.2f}"
          f"\t{ratio:.3f}")


if __name__ == "__main__":
    sys.exit(main())
