#!/bin/sh
# The study browser over a 20,000-image DICOMDIR (the tree of dicomdir_vs_dcmdump.sh):
# time from "Keresés" to the listed studies, the longest time the window went without
# processing events meanwhile, and the time to list another study's series and images.
# usage: bench/study_browser.sh [BUILD_DIR]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 10 patients x 5 studies x 4 series x 100 images = 20,000 tiny files.
/usr/bin/python3 "$here/tests/apps/make_dicomdir_tree.py" "$work/cd" --bench 10 5 4 100 --size 8
(cd "$work/cd" && dcmmkdir -q +r --output-file DICOMDIR P*)
LUMORA_DICOMDIR_TREE="$work/cd" "$build/bin/bench_study_browser" 2>&1 | grep -v XDG_RUNTIME_DIR
