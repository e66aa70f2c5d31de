#!/usr/bin/env bash
# Retrieving over loopback from a real PACS: `lumora-tool move` against
# dcmtk's `movescu` (receiving on its own +P port) and `lumora-tool get`
# against `getscu`, all fetching the same 1,000-image study (64 x 64, 16
# bits, explicit VR little endian, made with pydicom) from one Orthanc with a
# temporary configuration on free ports. Each program runs ROUNDS times
# (default 3, the order alternating); the best time counts. Prints seconds,
# images/s and the ratio (ours / dcmtk; below 1 is faster).
#
# Debian's dcmtk (and Orthanc, built on it) keeps Nagle's algorithm unless
# TCP_NODELAY is set, which costs a delayed acknowledgement per message; ours
# disables it. TCP_NODELAY=1 is set for Orthanc and the dcmtk programs so that
# the comparison is like for like (NODELAY= leaves them as installed).
#
#   bench/qr_retrieve_vs_dcmtk.sh            # after ./test.sh (uses build/bin)
#   LUMORA_TOOL=build/bin/lumora-tool IMAGES=200 bench/qr_retrieve_vs_dcmtk.sh
set -euo pipefail
cd "$(dirname "$0")/.."

TOOL=${LUMORA_TOOL:-}
if [[ -z "$TOOL" ]]; then
  for t in build/bin/lumora-tool build-net/bin/lumora-tool; do
    [[ -x "$t" ]] && { TOOL=$t; break; }
  done
fi
[[ -x "${TOOL:-}" ]] || { echo "no lumora-tool built (set LUMORA_TOOL)" >&2; exit 1; }
for p in Orthanc movescu getscu echoscu bc; do
  command -v "$p" >/dev/null || { echo "$p is not installed" >&2; exit 1; }
done
IMAGES=${IMAGES:-1000}
ROUNDS=${ROUNDS:-3}
NODELAY=${NODELAY-1}
if [[ -n "$NODELAY" ]]; then export TCP_NODELAY=$NODELAY; else unset TCP_NODELAY; fi

work=$(mktemp -d)
pacs_pid=""
cleanup() {
  [[ -n "$pacs_pid" ]] && kill "$pacs_pid" 2>/dev/null && wait "$pacs_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

mkdir -p "$work/in" "$work/out" "$work/orthanc"
study=$(/usr/bin/python3 - "$work/in" "$IMAGES" <<'PY'
import sys, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
out, n = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(7)
study, series = generate_uid(), generate_uid()
for i in range(n):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.PatientName, ds.PatientID, ds.Modality = "Bench^Retrieve", "BENCH", "OT"
    ds.StudyDate, ds.StudyID, ds.SeriesNumber, ds.InstanceNumber = "20200101", "1", 1, i + 1
    ds.Rows = ds.Columns = 64
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = rng.integers(0, 4096, (64, 64), dtype=np.uint16).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{out}/img{i:04d}.dcm", write_like_original=False)
print(study)
PY
)

port=$(free_port)
http=$(free_port)
store_port=$(free_port)
cat > "$work/orthanc/config.json" <<JSON
{ "Name": "lumora-bench", "DicomAet": "ORTHANC", "DicomPort": $port, "HttpPort": $http,
  "StorageDirectory": "$work/orthanc/storage", "IndexDirectory": "$work/orthanc/index",
  "DicomModalities": { "lumora": ["LUMORA", "127.0.0.1", $store_port] },
  "DicomCheckCalledAet": false, "RemoteAccessAllowed": false, "AuthenticationEnabled": false,
  "DicomAssociationCloseDelay": 0, "Plugins": [] }
JSON
Orthanc "$work/orthanc/config.json" > "$work/orthanc/log" 2>&1 &
pacs_pid=$!
for _ in $(seq 1 100); do echoscu -aec ORTHANC 127.0.0.1 "$port" 2>/dev/null && break; sleep 0.1; done
"$TOOL" store 127.0.0.1 "$port" --aet LUMORA --aec ORTHANC "$work"/in/*.dcm > /dev/null

now() { date +%s.%N; }
keys=(QueryRetrieveLevel=STUDY "StudyInstanceUID=$study")

run() {  # $1: which; the received files go to $work/out
  rm -rf "$work/out"; mkdir -p "$work/out"
  case $1 in
    lumora-move)
      "$TOOL" move 127.0.0.1 "$port" --aet LUMORA --aec ORTHANC --dest LUMORA \
        --port "$store_port" --out "$work/out" "${keys[@]}" > /dev/null 2>&1 ;;
    movescu)
      movescu -S -aet LUMORA -aec ORTHANC -aem LUMORA +P "$store_port" -od "$work/out" \
        -k "${keys[0]}" -k "${keys[1]}" 127.0.0.1 "$port" ;;
    lumora-get)
      "$TOOL" get 127.0.0.1 "$port" --aet LUMORA --aec ORTHANC --out "$work/out" \
        "${keys[@]}" > /dev/null 2>&1 ;;
    getscu)
      getscu -S -aet LUMORA -aec ORTHANC -od "$work/out" \
        -k "${keys[0]}" -k "${keys[1]}" 127.0.0.1 "$port" ;;
  esac
}

declare -A best count
for who in lumora-move movescu lumora-get getscu; do best[$who]=999999; done
for r in $(seq 1 "$ROUNDS"); do
  order="lumora-move movescu lumora-get getscu"
  ((r % 2)) || order="movescu lumora-move getscu lumora-get"
  for who in $order; do
    t0=$(now)
    run "$who"
    t1=$(now)
    dt=$(echo "$t1 - $t0" | bc -l)
    count[$who]=$(ls "$work/out" | wc -l)
    (( $(echo "$dt < ${best[$who]}" | bc -l) )) && best[$who]=$dt
  done
done

echo "study: $IMAGES images of 64 x 64 x 16 bits, from Orthanc over 127.0.0.1, best of $ROUNDS" \
  "(TCP_NODELAY=${NODELAY:-unset} for dcmtk and Orthanc)"
for who in lumora-move movescu lumora-get getscu; do
  printf '  %-12s %6.3f s  %7.0f images/s  (%s files)\n' "$who" "${best[$who]}" \
    "$(echo "${count[$who]} / ${best[$who]}" | bc -l)" "${count[$who]}"
done
printf '  ratio move ours/movescu: %.2f\n' "$(echo "${best[lumora-move]} / ${best[movescu]}" | bc -l)"
printf '  ratio get  ours/getscu:  %.2f\n' "$(echo "${best[lumora-get]} / ${best[getscu]}" | bc -l)"
