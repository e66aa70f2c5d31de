#!/usr/bin/env bash
# Every performance measure of the project side by side on this machine, in one run, as one
# table: each row our figure, the peer's (or the baseline's), the ratio and the goal.
# Whole-process pairs are timed in turn by bench/pair.py (medians of paired runs); the
# other rows come from the scripts and benchmarks of this folder, whose own output is kept
# in the log folder printed at the end.
#
#   bench/all.sh [BUILD_DIR]        (default: build; needs lumora-tool, lumora, bench_render)
#
# Takes several minutes: the larger rows make their files first (1,000 dump files, 100-frame
# CT files, 20,000 DICOMDIR images, 300 slices for the viewer).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
tool=$build/bin/lumora-tool
for p in "$tool" "$build/bin/bench_render"; do
  [ -x "$p" ] || { echo "$p is not built" >&2; exit 1; }
done
for p in dcmdump dcmj2pnm dcmdjpeg gdcmconv bc; do
  command -v "$p" >/dev/null || { echo "$p is needed" >&2; exit 1; }
done
logs=$(mktemp -d /tmp/lumora-bench.XXXXXX)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ct=$(/usr/bin/python3 -c 'import os, pydicom; print(os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files", "CT_small.dcm"))')
runs=${RUNS:-21}

rows=()
# row MEASURE OURS PEER RATIO GOAL
row() { rows+=("$1|$2|$3|$4|$5"); echo "  $1: $4" >&2; }
pair() { "$here/bench/pair.py" -n "$runs" -- "$1" "$2"; }
ms() { printf '%.1f ms' "$1"; }
s() { printf '%.3f s' "$1"; }

echo "whole-process pairs ($runs runs each) ..." >&2
read -r _ a b r < <(pair "$tool --version" "dcmdump --version" | tr '\t' ' ' | sed 's/^/x /')
row "lumora-tool --version vs dcmdump --version" "$(ms "$a")" "$(ms "$b")" \
  "$(printf '%.2fx the time' "$r")" "within 2x"
read -r _ a b r < <(pair "$tool dump $ct" "dcmdump $ct" | tr '\t' ' ' | sed 's/^/x /')
row "dump of one CT file vs dcmdump" "$(ms "$a")" "$(ms "$b")" "$(printf '%.2fx the time' "$r")" \
  "at most 1.0x"
read -r _ a b r < <(pair "$tool render $ct --out $work/ours.png" "dcmj2pnm +on $ct $work/theirs.png" |
  tr '\t' ' ' | sed 's/^/x /')
row "render of one file to PNG vs dcmj2pnm +on" "$(ms "$a")" "$(ms "$b")" \
  "$(printf '%.2fx faster' "$(echo "1 / $r" | bc -l)")" "1.5x faster"

echo "dump of 1,000 files ..." >&2
TOOL=$tool "$here/bench/dump_vs_dcmdump.sh" > "$logs/dump.txt" 2>&1
read -r a b r < <(sed -n 's/^one process : lumora-tool \([0-9.]*\) s, dcmdump \([0-9.]*\) s, ratio \([0-9.]*\)x/\1 \2 \3/p' "$logs/dump.txt")
row "dump of 1,000 files in one process vs dcmdump" "$(s "$a")" "$(s "$b")" "${r}x faster" \
  "4x faster"

echo "lossless JPEG, 100 frames ..." >&2
"$here/bench/lossless_vs_peers.sh" "$tool" > "$logs/lossless.txt" 2>&1
read -r d g l r _ < <(grep 'SV1' "$logs/lossless.txt" | sed 's/.*SV1 *//; s/[sx]//g')
row "100-frame 512² JPEG lossless, frame --frame all, vs faster of dcmdjpeg/gdcmconv" \
  "$(s "$l")" "$(s "$(echo "if ($d < $g) $d else $g" | bc -l)")" "${r}x faster" "4x faster"

echo "RLE and JPEG-LS, 100 frames ..." >&2
"$here/bench/rle_jpegls_vs_peers.sh" "$tool" > "$logs/rle_jpegls.txt" 2>&1
for kind in rle jls; do
  read -r d g l r _ < <(grep "CT, $kind " "$logs/rle_jpegls.txt" | sed 's/.*) *//; s/[sx]//g')
  name=$([ "$kind" = rle ] && echo "RLE" || echo "JPEG-LS")
  row "$name, 100 frames, vs the faster peer" "$(s "$l")" \
    "$(s "$(echo "if ($d < $g) $d else $g" | bc -l)")" "${r}x faster" "2x faster"
done

echo "DICOMDIR of 20,000 images ..." >&2
"$here/bench/dicomdir_vs_dcmdump.sh" "$build" > "$logs/dicomdir.txt" 2>&1
read -r a b r < <(sed -n 's/.*lumora-tool \([0-9.]*\) s  dcmdump \([0-9.]*\) s  ratio \([0-9.]*\)x/\1 \2 \3/p' "$logs/dicomdir.txt")
row "dicomdir --all over 20,000 images vs dcmdump of the DICOMDIR" "$(s "$a")" "$(s "$b")" \
  "${r}x faster" "5x faster"

if [ -x "$build/bin/lumora" ]; then
  echo "viewer load of 300 lossless slices ..." >&2
  QT_QPA_PLATFORM=offscreen "$here/bench/viewer_load.sh" "$build" > "$logs/viewer_load.txt" 2>&1
  decode=$(sed -n 's/^lumora-tool frame, 300 files in one process: *\([0-9]*\) ms.*/\1/p' "$logs/viewer_load.txt")
  loaded=$(sed -n 's/^viewer, last image loaded: *\([0-9]*\) ms.*/\1/p' "$logs/viewer_load.txt")
  r=$(sed -n 's/^ratio viewer load (whole process) \/ decode: *//p' "$logs/viewer_load.txt")
  row "viewer load of 300 lossless slices vs decoding them alone" "$loaded ms" "$decode ms" \
    "${r}x" "at most 1.3x"
fi

echo "Render and Layout in process ..." >&2
"$build/bin/bench_render" --benchmark_filter='BM_(Memcpy|Render|LayoutRender)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv > "$logs/render.csv" 2>/dev/null
median() { grep "^\"$1_median\"" "$logs/render.csv" | cut -d, -f4; }  # CPU time: the machine is shared
copy=$(median BM_Memcpy)
render=$(median BM_Render)
layout=$(median BM_LayoutRender)
# The benchmark library writes times as 1.2e+06: awk reads them, bc does not.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
us() { awk -v t="$1" 'BEGIN { printf "%.0f us", t / 1000 }'; }
row "Render of a 1024² cell vs memcpy of the bitmap" "$(us "$render")" "$(us "$copy")" \
  "$(ratio "$render" "$copy")" "at most 1.3x"
row "Layout + Render vs memcpy" "$(us "$layout")" "$(us "$copy")" "$(ratio "$layout" "$copy")" \
  "at most 4x"

echo
echo "$(nproc) cores, $(uname -r), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| measure | lumora | peer or baseline | ratio | goal |"
echo "|---|---|---|---|---|"
for r in "${rows[@]}"; do
  IFS='|' read -r m o p q g <<< "$r"
  echo "| $m | $o | $p | $q | $g |"
done
echo
echo "the scripts' own output: $logs"
