# Lists the images among pydicom's bundled files for the render comparison with dcm2pnm.
#
#   pydicom_render_cases.py OUTDIR grey|colour
#
# One tab-separated line per image of that kind (a file with Pixel Data, Rows and Columns):
#   path relative to pydicom's data folder
#   window "W,C" for grey images, empty for colour ones
#   where the window comes from: "file" (its first window, as whole numbers) or "minmax"
#   the file dcm2pnm is to read: the file itself, or a copy in OUTDIR decoded by a peer
#     tool where dcm2pnm has no decoder of its own; empty when that decoding failed
#   a summary of the pixel attributes, for messages
#
# Without a window in the file the viewer takes width = max - min and centre =
# (max + min) / 2 (truncated toward zero) over the frame's modality values, with the
# minimum starting at 4096 and the maximum at 0; the same rule is applied here to the
# values pydicom decodes, so both sides get the same window.
import math
import os
import subprocess
import sys
import warnings

import numpy as np
import pydicom
from pydicom.pixel_data_handlers.util import apply_modality_lut

warnings.simplefilter("ignore")

# Transfer syntaxes whose frames dcm2pnm cannot decode, and the peer that decodes them.
DECODERS = {
    "1.2.840.10008.1.2.4.50": ["dcmdjpeg"],
    "1.2.840.10008.1.2.4.51": ["dcmdjpeg"],
    "1.2.840.10008.1.2.4.57": ["dcmdjpeg"],
    "1.2.840.10008.1.2.4.70": ["dcmdjpeg"],
    "1.2.840.10008.1.2.4.80": ["dcmdjpls"],
    "1.2.840.10008.1.2.4.81": ["dcmdjpls"],
    "1.2.840.10008.1.2.4.90": ["gdcmconv", "--raw"],
    "1.2.840.10008.1.2.4.91": ["gdcmconv", "--raw"],
}

TS_NAMES = {
    "1.2.840.10008.1.2": "implicit LE",
    "1.2.840.10008.1.2.1": "explicit LE",
    "1.2.840.10008.1.2.1.99": "deflate",
    "1.2.840.10008.1.2.2": "explicit BE",
    "1.2.840.10008.1.2.5": "RLE",
    "1.2.840.10008.1.2.4.50": "JPEG baseline",
    "1.2.840.10008.1.2.4.51": "JPEG extended 12-bit",
    "1.2.840.10008.1.2.4.57": "JPEG lossless",
    "1.2.840.10008.1.2.4.70": "JPEG lossless SV1",
    "1.2.840.10008.1.2.4.80": "JPEG-LS lossless",
    "1.2.840.10008.1.2.4.81": "JPEG-LS near-lossless",
    "1.2.840.10008.1.2.4.90": "JPEG 2000 lossless",
    "1.2.840.10008.1.2.4.91": "JPEG 2000",
}


def first_value(ds, keyword):
    """The first value of a numeric text attribute as its text, or None when empty."""
    elem = ds.get(keyword)
    if elem is None or elem == "":
        return None
    value = elem[0] if isinstance(elem, pydicom.multival.MultiValue) else elem
    text = str(value).strip()
    return text or None


def whole(text):
    """A window text as lumora-tool's whole-number window takes it (leading integer part)."""
    return int(math.trunc(float(text)))


def minmax_window(ds):
    arr = ds.pixel_array
    if int(ds.get("NumberOfFrames", 1) or 1) > 1:
        arr = arr[0]
    values = apply_modality_lut(arr, ds)
    lo = min(4096.0, float(np.min(values)))
    hi = max(0.0, float(np.max(values)))
    return math.trunc(hi - lo), math.trunc((hi + lo) / 2)


def main():
    out, wanted = sys.argv[1], sys.argv[2]
    root = os.path.join(os.path.dirname(pydicom.__file__), "data")
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            try:
                ds = pydicom.dcmread(path, force=True)
            except Exception:
                continue
            if "PixelData" not in ds or "Rows" not in ds or "Columns" not in ds:
                continue
            rel = os.path.relpath(path, root)
            ts = str(getattr(ds, "file_meta", {}).get("TransferSyntaxUID", ""))
            photometric = str(ds.get("PhotometricInterpretation", "")).strip()
            colour = int(ds.get("SamplesPerPixel", 1) or 1) == 3 or photometric == "PALETTE COLOR"
            if colour != (wanted == "colour"):
                continue

            peer = path
            pixels = ds
            if ts in DECODERS:
                peer = os.path.join(out, rel.replace(os.sep, "_") + ".native.dcm")
                r = subprocess.run(DECODERS[ts] + [path, peer], capture_output=True)
                pixels = None
                if r.returncode != 0 or not os.path.exists(peer):
                    peer = ""
                else:
                    pixels = pydicom.dcmread(peer, force=True)

            window, source = "", ""
            width, centre = first_value(ds, "WindowWidth"), first_value(ds, "WindowCenter")
            if colour:
                source = "none"
            elif width is not None and centre is not None:
                try:
                    window, source = f"{whole(width)},{whole(centre)}", "file"
                except ValueError:
                    source = "window text not a number"
            elif pixels is not None:
                try:
                    w, c = minmax_window(pixels)
                    window, source = f"{w},{c}", "minmax"
                except Exception:
                    source = "undecodable"

            slope = ds.get("RescaleSlope", "")
            intercept = ds.get("RescaleIntercept", "")
            facts = "; ".join([
                TS_NAMES.get(ts, ts or "no transfer syntax"),
                photometric,
                f"{ds.get('SamplesPerPixel', '')} sample(s)",
                f"bits {ds.get('BitsAllocated', '')}/{ds.get('BitsStored', '')}/{ds.get('HighBit', '')}",
                "signed" if ds.get("PixelRepresentation", 0) == 1 else "unsigned",
                f"rescale {slope if slope != '' else '-'}/{intercept if intercept != '' else '-'}",
                f"window in file {width or '-'}/{centre or '-'}",
                f"{ds.get('NumberOfFrames', 1) or 1} frame(s)",
                f"{ds.Columns}x{ds.Rows}",
            ])
            print("\t".join([rel, window, source, peer, facts]))


if __name__ == "__main__":
    main()
