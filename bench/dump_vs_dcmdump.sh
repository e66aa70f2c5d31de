#!/usr/bin/env bash
# Times `lumora-tool dump` against dcmtk's `dcmdump` over the same 1,000 real
# files (pydicom's little-endian test files, repeated), both to /dev/null, in
# one run: once with all files in one process, once with one process per file.
set -euo pipefail
cd "$(dirname "$0")/.."
TOOL=${TOOL:-build/bin/lumora-tool}
DATA=$(/usr/bin/python3 -c 'import os, pydicom; print(os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files"))')
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Real CT, MR, RGB, US, RT, SR and compressed files that both tools read.
mapfile -t SOURCES < <(for f in "$DATA"/*.dcm; do
  "$TOOL" dump "$f" >/dev/null 2>&1 && dcmdump -q "$f" >/dev/null 2>&1 && echo "$f"; done)
for i in $(seq 0 999); do
  cp "${SOURCES[$((i % ${#SOURCES[@]}))]}" "$WORK/f$i.dcm"
done
BYTES=$(du -sb "$WORK" | cut -f1)
echo "files: 1000 ($((BYTES / 1024 / 1024)) MB, from ${#SOURCES[@]} distinct sources)"
cat "$WORK"/*.dcm > /dev/null  # warm the page cache for both

t() { local s e; s=$(date +%s.%N); "$@" > /dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc; }
ours1=$(t "$TOOL" dump "$WORK"/*.dcm)
theirs1=$(t dcmdump -q "$WORK"/*.dcm)
ours2=$(t sh -c "ls $WORK/*.dcm | xargs -n1 $TOOL dump")
theirs2=$(t sh -c "ls $WORK/*.dcm | xargs -n1 dcmdump -q")
printf 'one process : lumora-tool %.3f s, dcmdump %.3f s, ratio %.1fx\n' "$ours1" "$theirs1" "$(echo "$theirs1 / $ours1" | bc -l)"
printf 'per file    : lumora-tool %.3f s, dcmdump %.3f s, ratio %.1fx\n' "$ours2" "$theirs2" "$(echo "$theirs2 / $ours2" | bc -l)"
