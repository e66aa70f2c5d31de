#!/bin/sh
# Full walk of a 20,000-image DICOMDIR (studies, then every study's series,
# then every series' images) by lumora-tool dicomdir --all, against dcmdump of
# the same file. One run each; prints both times and the ratio.
# usage: bench/dicomdir_vs_dcmdump.sh [BUILD_DIR]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 10 patients x 5 studies x 4 series x 100 images = 20,000 tiny files.
/usr/bin/python3 "$here/tests/apps/make_dicomdir_tree.py" "$work/cd" --bench 10 5 4 100 --size 8
(cd "$work/cd" && dcmmkdir -q +r --output-file DICOMDIR P*)
now() { date +%s.%N; }
t0=$(now); "$build/bin/lumora-tool" dicomdir "$work/cd" --all --no-icons > "$work/ours.txt"; t1=$(now)
dcmdump -q "$work/cd/DICOMDIR" > "$work/dcmdump.txt"; t2=$(now)
images=$(grep -c '^IMAGE' "$work/ours.txt")
awk -v a="$t0" -v b="$t1" -v c="$t2" -v n="$images" 'BEGIN {
  printf "images %d  lumora-tool %.3f s  dcmdump %.3f s  ratio %.1fx\n", n, b - a, c - b, (c - b) / (b - a) }'
