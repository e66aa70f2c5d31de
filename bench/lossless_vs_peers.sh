#!/bin/sh
# Whole-process decoding of lossless JPEG files: lumora-tool against dcmtk's dcmdjpeg and
# GDCM's gdcmconv --raw, on the same files, in one run on one machine.
#
#   bench/lossless_vs_peers.sh [LUMORA_TOOL]
#   bench/lossless_vs_peers.sh --fixtures DIR     (only write the streams, see below)
#
# Makes (with pydicom and numpy, then dcmcjpeg) a 100-frame 512 x 512 16-bit CT file twice
# (selection value 1, +e1, and selection value 7, +el +sv 7) and a 3-component 8-bit file of
# 30 frames 512 x 512 (+el), checks once that lumora-tool's frames equal dcmdjpeg's, then
# times each program over each file (best of RUNS runs, default 3) and prints the times, the
# ratio of the faster peer's time to ours and our rate in megapixels (frames x rows x
# columns) per second of the whole process.
#
# With --fixtures DIR it writes each frame's JPEG stream of those files to
# DIR/{ct,ct7,rgb}/NNN.jpg and stops; bench_lossless_jpeg decodes them in process.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
fixtures=""
if [ "${1:-}" = "--fixtures" ]; then
  fixtures=${2:?"--fixtures needs a folder"}
  set --
fi
tool=${1:-${LUMORA_TOOL:-}}
if [ -z "$tool" ]; then
  for candidate in "$here/../build-frame/bin/lumora-tool" "$here/../build/bin/lumora-tool"; do
    if [ -x "$candidate" ]; then tool=$candidate; break; fi
  done
fi
if [ -z "$fixtures" ]; then
  [ -n "$tool" ] && [ -x "$tool" ] || { echo "lumora-tool not found; pass its path" >&2; exit 1; }
fi
for p in dcmcjpeg dcmdjpeg gdcmconv; do
  command -v "$p" >/dev/null || { echo "$p is needed" >&2; exit 1; }
done
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

/usr/bin/python3 - "$work" <<'PY'
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import generate_uid, ExplicitVRLittleEndian

def save(path, arr, photometric, signed):
    frames, rows, cols = arr.shape[:3]
    spp = arr.shape[3] if arr.ndim == 4 else 1
    meta = FileMetaDataset()
    # Multi-frame grayscale word / true colour secondary capture: GDCM refuses to write
    # several frames under the single-frame class.
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7.3' if spp == 1 else '1.2.840.10008.5.1.4.1.1.7.4'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Modality = 'CT' if spp == 1 else 'US'
    ds.SamplesPerPixel, ds.PhotometricInterpretation = spp, photometric
    if spp > 1:
        ds.PlanarConfiguration = 0
    ds.NumberOfFrames, ds.Rows, ds.Columns = frames, rows, cols
    bits = arr.dtype.itemsize * 8
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits, bits, bits - 1
    ds.PixelRepresentation = 1 if signed else 0
    ds.PixelData = arr.astype(arr.dtype.newbyteorder('<')).tobytes()
    ds['PixelData'].VR = 'OW' if bits == 16 else 'OB'
    ds.save_as(path, write_like_original=False)

rng = np.random.default_rng(7)
y, x = np.mgrid[0:512, 0:512]
ct = np.empty((100, 512, 512), np.int16)
for f in range(100):
    # air outside an elliptic body, soft tissue inside, a bone ring, noise
    r = ((x - 256) / (200 + f % 7)) ** 2 + ((y - 270) / 160) ** 2
    img = np.where(r < 1, 40 + 30 * np.sin(x / 23 + f / 9) * np.cos(y / 31), -1000)
    img = np.where((r > 0.80) & (r < 0.88), 1200, img)
    ct[f] = (img + rng.normal(0, 12, (512, 512))).astype(np.int16)
save(sys.argv[1] + '/ct.dcm', ct, 'MONOCHROME2', True)

rgb = np.empty((30, 512, 512, 3), np.uint8)
for f in range(30):
    for c in range(3):
        base = 128 + 90 * np.sin((x + 7 * f) / (17 + 9 * c)) * np.cos((y - 3 * f) / (29 + 5 * c))
        rgb[f, :, :, c] = np.clip(base + rng.normal(0, 6, (512, 512)), 0, 255).astype(np.uint8)
save(sys.argv[1] + '/rgb.dcm', rgb, 'RGB', False)
PY

dcmcjpeg +e1 "$work/ct.dcm" "$work/ct_ll.dcm"
dcmcjpeg +el +sv 7 "$work/ct.dcm" "$work/ct7_ll.dcm"
dcmcjpeg +el "$work/rgb.dcm" "$work/rgb_ll.dcm"

if [ -n "$fixtures" ]; then
  /usr/bin/python3 - "$work" "$fixtures" <<'PY'
import os, sys, pydicom
from pydicom.encaps import generate_pixel_data_frame
work, out = sys.argv[1], sys.argv[2]
for name in ('ct', 'ct7', 'rgb'):
    ds = pydicom.dcmread(os.path.join(work, name + '_ll.dcm'))
    os.makedirs(os.path.join(out, name), exist_ok=True)
    for i, frame in enumerate(generate_pixel_data_frame(ds.PixelData, int(ds.NumberOfFrames))):
        with open(os.path.join(out, name, '%03d.jpg' % i), 'wb') as f:
            f.write(frame)
PY
  exit 0
fi

# Our frames must equal dcmdjpeg's before any time counts.
for f in ct ct7 rgb; do
  dcmdjpeg "$work/${f}_ll.dcm" "$work/${f}_ref.dcm"
  "$tool" frame "$work/${f}_ll.dcm" --frame all --raw "$work/${f}.raw"
  /usr/bin/python3 -c "
import sys, pydicom
ref = pydicom.dcmread(sys.argv[1]).PixelData
ours = open(sys.argv[2], 'rb').read()
sys.exit(0 if ref[:len(ours)] == ours and len(ref) - len(ours) <= 1 else 1)" \
    "$work/${f}_ref.dcm" "$work/${f}.raw" || { echo "$f: lumora-tool frames differ from dcmdjpeg's" >&2; exit 1; }
  rm -f "$work/${f}_ref.dcm" "$work/${f}.raw"
done

now() { date +%s.%N; }
# Best wall time of $runs runs of the command line.
best() {
  b=""
  i=0
  while [ $i -lt "$runs" ]; do
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}

printf '%-34s %10s %10s %10s %8s %10s\n' "file" "dcmdjpeg" "gdcmconv" "lumora" "ratio" "lumora MP/s"
for entry in "ct:100x512x512 16-bit CT, SV1:100" "ct7:100x512x512 16-bit CT, SV7:100" \
            "rgb:30x512x512 8-bit RGB, SV6:30"; do
  f=${entry%%:*}
  rest=${entry#*:}
  label=${rest%:*}
  frames=${rest##*:}
  in="$work/${f}_ll.dcm"
  dt=$(best dcmdjpeg "$in" "$work/out_dcmtk.dcm")
  gt=$(best gdcmconv --raw "$in" "$work/out_gdcm.dcm")
  lt=$(best "$tool" frame "$in" --frame all --raw /dev/null)
  peer=$(echo "if ($dt < $gt) $dt else $gt" | bc -l)
  ratio=$(echo "$peer / $lt" | bc -l)
  rate=$(echo "$frames * 512 * 512 / 1000000 / $lt" | bc -l)
  printf '%-34s %9.3fs %9.3fs %9.3fs %7.2fx %10.1f\n' "$label" "$dt" "$gt" "$lt" "$ratio" "$rate"
done
echo "ratio: the faster peer's time over lumora-tool's (above 1: lumora-tool is faster)"
