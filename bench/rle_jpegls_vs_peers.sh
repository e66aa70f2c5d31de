#!/bin/sh
# Whole-process decoding of RLE Lossless and JPEG-LS files: `lumora-tool frame` against
# dcmtk (dcmdrle, dcmdjpls) and GDCM (gdcmconv --raw), on the same files, in one run.
#
#   bench/rle_jpegls_vs_peers.sh [LUMORA_TOOL]
#
# Makes (pydicom and numpy, then dcmcrle and dcmcjpls) a 100-frame 512 x 512 16-bit CT
# file in each compression, checks once that our frames equal the dcmtk peer's decoding,
# then times each program (best of RUNS runs, default 3) and prints the times, the ratio
# of the faster peer's time to ours, and our rate in megapixels per second of the whole
# process.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-${LUMORA_TOOL:-$here/../build/bin/lumora-tool}}
[ -x "$tool" ] || { echo "lumora-tool not found; pass its path" >&2; exit 1; }
for p in dcmcrle dcmdrle dcmcjpls dcmdjpls gdcmconv bc; do
  command -v "$p" >/dev/null || { echo "$p is needed" >&2; exit 1; }
done
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

/usr/bin/python3 - "$work/ct.dcm" <<'PY'
import sys, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import generate_uid, ExplicitVRLittleEndian

rng = np.random.default_rng(11)
y, x = np.mgrid[0:512, 0:512]
ct = np.empty((100, 512, 512), np.int16)
for f in range(100):
    # an elliptic body in air, a bone ring, soft-tissue texture and noise
    r = ((x - 256) / (195 + f % 9)) ** 2 + ((y - 265) / 158) ** 2
    img = np.where(r < 1, 35 + 25 * np.sin(x / 19 + f / 7) * np.cos(y / 27), -1000)
    img = np.where((r > 0.82) & (r < 0.9), 1100, img)
    ct[f] = (img + np.where(r < 1, rng.normal(0, 10, (512, 512)), 0)).astype(np.int16)
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7.3'
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
ds.Modality = 'CT'
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
ds.NumberOfFrames, ds.Rows, ds.Columns = 100, 512, 512
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
ds.PixelData = ct.astype('<i2').tobytes()
ds['PixelData'].VR = 'OW'
ds.save_as(sys.argv[1], write_like_original=False)
PY

dcmcrle "$work/ct.dcm" "$work/ct_rle.dcm"
dcmcjpls "$work/ct.dcm" "$work/ct_jls.dcm"

# Our frames must equal the dcmtk peer's before any time counts.
for pair in rle:dcmdrle jls:dcmdjpls; do
  f=${pair%%:*}
  peer=${pair#*:}
  "$peer" "$work/ct_$f.dcm" "$work/ref.dcm"
  "$tool" frame "$work/ct_$f.dcm" --frame all --raw "$work/ours.raw"
  /usr/bin/python3 -c "
import sys, pydicom
sys.exit(0 if pydicom.dcmread(sys.argv[1]).PixelData == open(sys.argv[2], 'rb').read() else 1)" \
    "$work/ref.dcm" "$work/ours.raw" || { echo "$f: our frames differ from $peer's" >&2; exit 1; }
  rm -f "$work/ref.dcm" "$work/ours.raw"
done

now() { date +%s.%N; }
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

printf '%-32s %10s %10s %10s %8s %11s\n' "file" "dcmtk" "gdcmconv" "lumora" "ratio" "lumora MP/s"
for pair in rle:dcmdrle jls:dcmdjpls; do
  f=${pair%%:*}
  peer=${pair#*:}
  in="$work/ct_$f.dcm"
  dt=$(best "$peer" "$in" "$work/out_dcmtk.dcm")
  gt=$(best gdcmconv --raw "$in" "$work/out_gdcm.dcm")
  lt=$(best "$tool" frame "$in" --frame all --raw /dev/null)
  fastest=$(echo "if ($dt < $gt) $dt else $gt" | bc -l)
  ratio=$(echo "$fastest / $lt" | bc -l)
  rate=$(echo "100 * 512 * 512 / 1000000 / $lt" | bc -l)
  printf '%-32s %9.3fs %9.3fs %9.3fs %7.2fx %11.1f\n' "100x512x512 16-bit CT, $f ($peer)" \
    "$dt" "$gt" "$lt" "$ratio" "$rate"
done
echo "ratio: the faster peer's time over lumora-tool's (above 1: lumora-tool is faster)"
