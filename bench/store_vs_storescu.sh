#!/usr/bin/env bash
# Storing over loopback: `lumora-tool store` against dcmtk's `storescu`, both
# sending the same 200 files of 512 KB (CT, 512 x 512 x 16 bits, explicit VR
# little endian, made with pydicom) to one dcmtk `storescp` on a free port.
# Prints both times and the ratio (ours / storescu; below 1 is faster),
# once with dcmtk as installed and once (best of ROUNDS, default 3) with
# TCP_NODELAY=1 for the dcmtk programs.
#
#   bench/store_vs_storescu.sh            # after ./test.sh (uses build/bin)
#   LUMORA_TOOL=build-net/bin/lumora-tool FILES=50 bench/store_vs_storescu.sh
set -euo pipefail
cd "$(dirname "$0")/.."

TOOL=${LUMORA_TOOL:-}
if [[ -z "$TOOL" ]]; then
  for t in build/bin/lumora-tool build-net/bin/lumora-tool; do
    [[ -x "$t" ]] && { TOOL=$t; break; }
  done
fi
[[ -x "${TOOL:-}" ]] || { echo "no lumora-tool built (set LUMORA_TOOL)" >&2; exit 1; }
for p in storescp storescu echoscu; do
  command -v "$p" >/dev/null || { echo "$p is not installed (dcmtk)" >&2; exit 1; }
done
FILES=${FILES:-200}

work=$(mktemp -d)
scp_pid=""
cleanup() {
  [[ -n "$scp_pid" ]] && kill "$scp_pid" 2>/dev/null && wait "$scp_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/in" "$work/out"
/usr/bin/python3 - "$work/in" "$FILES" <<'EOF'
import sys, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
out, n = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(7)
study, series = generate_uid(), generate_uid()
for i in range(n):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.PatientName, ds.PatientID, ds.Modality = "Bench^Store", "BENCH", "CT"
    ds.InstanceNumber = i + 1
    ds.Rows = ds.Columns = 512
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = rng.integers(0, 4096, (512, 512), dtype=np.uint16).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{out}/img{i:04d}.dcm", write_like_original=False)
EOF
size=$(du -sk "$work/in" | cut -f1)
cat "$work"/in/*.dcm > /dev/null  # both runs read from the page cache

now() { date +%s.%N; }
ROUNDS=${ROUNDS:-3}

# One storescp; ours and storescu store the same files to it, one after the
# other, ROUNDS times (the order alternating); the best time of each counts.
# $1: value of TCP_NODELAY for the dcmtk programs ("" = their default).
measure() {
  local nodelay=$1 rounds=$2
  local port
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  rm -f "$work"/out/*
  if [[ -n "$nodelay" ]]; then export TCP_NODELAY=$nodelay; else unset TCP_NODELAY; fi
  storescp -od "$work/out" "$port" > "$work/storescp.log" 2>&1 &
  scp_pid=$!
  for _ in $(seq 1 100); do echoscu 127.0.0.1 "$port" 2>/dev/null && break; sleep 0.1; done
  local best_ours=999999 best_theirs=999999 ours_count=0 theirs_count=0 t0 t1 r who
  for r in $(seq 1 "$rounds"); do
    for who in $( ((r % 2)) && echo "ours theirs" || echo "theirs ours"); do
      rm -f "$work"/out/*
      t0=$(now)
      if [[ $who == ours ]]; then
        "$TOOL" store 127.0.0.1 "$port" "$work"/in/*.dcm > /dev/null
      else
        storescu 127.0.0.1 "$port" "$work"/in/*.dcm
      fi
      t1=$(now)
      local dt count
      dt=$(echo "$t1 - $t0" | bc -l)
      count=$(ls "$work/out" | wc -l)
      if [[ $who == ours ]]; then
        ours_count=$count
        (( $(echo "$dt < $best_ours" | bc -l) )) && best_ours=$dt
      else
        theirs_count=$count
        (( $(echo "$dt < $best_theirs" | bc -l) )) && best_theirs=$dt
      fi
    done
  done
  kill "$scp_pid"; wait "$scp_pid" 2>/dev/null || true; scp_pid=""
  unset TCP_NODELAY
  local label="dcmtk as installed (Nagle's algorithm on)"
  [[ -n "$nodelay" ]] && label="dcmtk with TCP_NODELAY=$nodelay"
  echo "$label, best of $rounds: stored by ours $ours_count, by storescu $theirs_count"
  printf '  lumora-tool store: %.3f s\n' "$best_ours"
  printf '  dcmtk storescu:    %.3f s\n' "$best_theirs"
  printf '  ratio ours/storescu: %.2f\n' "$(echo "$best_ours / $best_theirs" | bc -l)"
}

echo "files: $FILES ($size KB in all), over 127.0.0.1 to dcmtk storescp"
# Debian's dcmtk keeps Nagle's algorithm unless TCP_NODELAY is set; ours
# disables it and acknowledges at once. Both settings are measured; the
# second is the like-for-like comparison.
measure "" 1
measure 1 "$ROUNDS"
