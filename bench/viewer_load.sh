#!/usr/bin/env bash
# Loading a folder of 300 CT slices (512 x 512, JPEG lossless) into the viewer, against
# decoding the same files with `lumora-tool frame` in one process (every file read,
# scanned and decoded, the frames written to /dev/null). The viewer runs offscreen with
# --timing: it reports when the first image was painted and when loading ended, counted
# from its process start; an empty start is timed too, to show the fixed part.
#
# With --disc-case [SLICES] (default 4000; costs about 2 GB of disk per transfer syntax and
# several minutes) it also builds a disc of that many slices with a DICOMDIR from dcmmkdir,
# once uncompressed and once JPEG lossless, and loads each from the DICOMDIR (--disc) and as
# a folder in one viewer run each, with PixelBudgetMB=512: when loading ended, when the
# first image was painted, the peak resident memory, and paging through every slice in the
# single-image tab (images a second).
# usage: bench/viewer_load.sh [BUILD_DIR] [--disc-case [SLICES]]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
disc_slices=0
while [ $# -gt 0 ]; do
  case "$1" in
    --disc-case)
      disc_slices=4000
      if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then disc_slices=$2; shift; fi ;;
    *) build=$1 ;;
  esac
  shift
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/native" "$work/ct"
# make_slices DIR COUNT NAME_FORMAT: CT slices of 512 x 512, 12 bits stored.
make_slices() {
/usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
root = "1.2.826.0.1.3680043.10.1146.8"
yy, xx = np.mgrid[0:512, 0:512]
rng = np.random.default_rng(1)
for k in range(int(sys.argv[2])):
    ds, m = Dataset(), FileMetaDataset()
    ds.SOPClassUID = m.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.SOPInstanceUID = m.MediaStorageSOPInstanceUID = f"{root}.1.1.{k + 1}"
    m.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta, ds.preamble = m, b"\0" * 128
    ds.StudyInstanceUID, ds.SeriesInstanceUID = root, root + ".1"
    ds.Modality, ds.PatientName, ds.InstanceNumber = "CT", "Teszt^Elek", k + 1
    ds.ImagePositionPatient = [-160, -160, k * 1.0]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [0.625, 0.625]
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.Rows = ds.Columns = 512
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.RescaleIntercept, ds.RescaleSlope = "-1024", "1"
    ds.WindowCenter, ds.WindowWidth = "40", "400"
    r = np.hypot(xx - 256, yy - 256)
    img = np.where(r < 200, 1064, 24) + np.where((r > 190) & (r < 200), 1000, 0)
    img = img + rng.normal(0, 10, img.shape)
    ds.PixelData = img.clip(0, 4095).astype(np.uint16).tobytes()
    pydicom.dcmwrite(f"{sys.argv[1]}/" + sys.argv[3] % k, ds, write_like_original=False)
PY
}
make_slices "$work/native" 300 'ct%03d.dcm'
for f in "$work"/native/*.dcm; do dcmcjpeg +e1 "$f" "$work/ct/$(basename "$f")"; done
rm -rf "$work/native"

now() { date +%s.%N; }
files=("$work"/ct/*.dcm)
best_decode=
for run in 1 2 3; do
  t0=$(now)
  "$build/bin/lumora-tool" frame "${files[@]}" --raw /dev/null
  t1=$(now)
  d=$(echo "$t1 - $t0" | bc -l)
  if [ -z "$best_decode" ] || [ "$(echo "$d < $best_decode" | bc -l)" = 1 ]; then best_decode=$d; fi
done
viewer_run() {
  QT_QPA_PLATFORM=offscreen "$build/bin/lumora" --timing --screenshot "$work/shot.png" "$@" 2>&1 >/dev/null |
    grep -E '^(first image painted|loading ended):' || true
}
empty=$(viewer_run | sed -n 's/^loading ended: \([0-9]*\) ms/\1/p')
best_first=; best_loaded=
for run in 1 2 3; do
  out=$(viewer_run "$work/ct")
  first=$(echo "$out" | sed -n 's/^first image painted: \([0-9]*\) ms/\1/p')
  loaded=$(echo "$out" | sed -n 's/^loading ended: \([0-9]*\) ms/\1/p')
  if [ -z "$best_loaded" ] || [ "$loaded" -lt "$best_loaded" ]; then best_loaded=$loaded; best_first=$first; fi
done
decode_ms=$(echo "$best_decode * 1000" | bc -l)
printf 'lumora-tool frame, 300 files in one process:  %6.0f ms (best of 3)\n' "$decode_ms"
printf 'viewer, empty start to end of start-up:       %6d ms\n' "$empty"
printf 'viewer, first image painted:                  %6d ms after process start\n' "$best_first"
printf 'viewer, last image loaded:                    %6d ms after process start (best of 3)\n' "$best_loaded"
printf 'ratio viewer load (less empty start) / decode: %.2f\n' "$(echo "($best_loaded - $empty) / $decode_ms" | bc -l)"
printf 'ratio viewer load (whole process) / decode:    %.2f\n' "$(echo "$best_loaded / $decode_ms" | bc -l)"

[ "$disc_slices" -gt 0 ] || exit 0

# ---- the disc case ----
# A portable copy of the viewer, so that its lumora.ini (the budget) is its own.
mkdir -p "$work/bin"
cp "$build/bin/lumora" "$work/bin/"
printf '[Memory]\nPixelBudgetMB=512\n' >"$work/bin/lumora.ini"
rm -rf "$work/ct"
mkdir -p "$work/plain/DICOM" "$work/jpeg/DICOM"
make_slices "$work/plain/DICOM" "$disc_slices" 'I%07d'
ls "$work/plain/DICOM" | xargs -P 2 -I{} dcmcjpeg +e1 "$work/plain/DICOM/{}" "$work/jpeg/DICOM/{}"
for d in plain jpeg; do (cd "$work/$d" && dcmmkdir -Pgp +I +r +id . +D DICOMDIR DICOM >/dev/null); done
disc_run() {
  QT_QPA_PLATFORM=offscreen "$work/bin/lumora" --timing --page-all --tab 2 --screenshot "$work/shot.png" "$@" \
    2>&1 >/dev/null | grep -E '^(first image painted|loading ended|paged|peak resident memory)' || true
}
field() { echo "$1" | sed -n "s/^$2[^:]*: \([0-9]*\).*/\1/p"; }
printf '\n%d slices, PixelBudgetMB=512 (limit: 832 MB peak; first image 500 ms; paging 30/s plain, 20/s JPEG)\n' "$disc_slices"
printf '%-6s %-6s %10s %10s %10s %10s %9s\n' data from first_ms loaded_ms peak_MB paging_ms images/s
for d in plain jpeg; do
  for from in folder disc; do
    if [ "$from" = disc ]; then out=$(disc_run --disc "$work/$d"); else out=$(disc_run "$work/$d/DICOM"); fi
    first=$(field "$out" 'first image painted'); loaded=$(field "$out" 'loading ended')
    peak=$(field "$out" 'peak resident memory'); paged=$(echo "$out" | sed -n 's/^paged \([0-9]*\) images: \([0-9]*\) ms/\2/p')
    n=$(echo "$out" | sed -n 's/^paged \([0-9]*\) images.*/\1/p')
    rate=$( [ -n "$paged" ] && [ "$paged" -gt 0 ] && echo "scale=1; $n * 1000 / $paged" | bc -l || echo -)
    printf '%-6s %-6s %10s %10s %10s %10s %9s\n' "$d" "$from" "${first:--}" "${loaded:--}" "${peak:--}" "${paged:--}" "$rate"
  done
done
