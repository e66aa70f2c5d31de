#!/usr/bin/env bash
# Loading a folder of 300 CT slices (512 x 512, JPEG lossless) into the viewer, against
# decoding the same files with `lumora-tool frame`. The viewer runs offscreen with
# --screenshot, so its time covers start, loading every file, painting the mosaic and
# saving it; the time of an empty start is given too, to show the fixed part.
# usage: bench/viewer_load.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/native" "$work/ct"
/usr/bin/python3 - "$work/native" <<'PY'
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
root = "1.2.826.0.1.3680043.10.1146.8"
yy, xx = np.mgrid[0:512, 0:512]
rng = np.random.default_rng(1)
for k in range(300):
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
    pydicom.dcmwrite(f"{sys.argv[1]}/ct{k:03d}.dcm", ds, write_like_original=False)
PY
for f in "$work"/native/*.dcm; do dcmcjpeg +e1 "$f" "$work/ct/$(basename "$f")"; done
rm -rf "$work/native"

now() { date +%s.%N; }
t0=$(now)
for f in "$work"/ct/*.dcm; do "$build/bin/lumora-tool" frame "$f" --raw "$work/frame.raw"; done
t1=$(now)
QT_QPA_PLATFORM=offscreen "$build/bin/lumora" --screenshot "$work/empty.png" 2>/dev/null
t2=$(now)
QT_QPA_PLATFORM=offscreen "$build/bin/lumora" --screenshot "$work/shot.png" "$work/ct" 2>/dev/null
t3=$(now)
decode=$(echo "$t1 - $t0" | bc -l)
empty=$(echo "$t2 - $t1" | bc -l)
viewer=$(echo "$t3 - $t2" | bc -l)
printf 'lumora-tool frame, 300 files: %.2f s\n' "$decode"
printf 'viewer, empty start:          %.2f s\n' "$empty"
printf 'viewer, load 300 and paint:   %.2f s\n' "$viewer"
printf 'ratio viewer / decode:        %.2f\n' "$(echo "$viewer / $decode" | bc -l)"
