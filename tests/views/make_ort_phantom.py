# Writes phantom CT series for the orthogonal views and what NumPy makes of them.
#   make_ort_phantom.py OUT
# Each series goes to OUT/<name>/ as slice files in shuffled order, with:
#   volume.raw   the slices in spatial order (ascending position), int16, n x H x W
#   meta.txt     "n W H Z" then one line "x y z" per cross point below
#   T<i>.raw, C<i>.raw, S<i>.raw   the transverse (W x H), coronal (W x Z) and sagittal
#                (H x Z) planes through cross point i, int16, computed here from the volume
#                with float32 weights: the transverse plane blends the two slices around the
#                plane; coronal and sagittal take one row or column of every slice, last
#                slice first, and resample them linearly to Z rows.
#   mip.raw      the maximum along the slice direction, float32, H x W (stored values)
# Series:
#   gap5    20 slices 64 x 48, 0.5 mm pixels, 5 mm apart (Slice Location given), signed
#   thin    12 slices 40 x 40, 0.5 mm pixels, 0.7 mm apart (not a whole millimetre), 1.5 mm
#           thick, unsigned
#   ipp     16 slices 32 x 36, 1 mm pixels, 2.5 mm apart by Image Position only (no Slice
#           Location), feet first (positions falling with the file's instance number)
# Objects: a bright box and a ball at known places over a ramp that differs per slice.
import os
import sys

import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

ROOT = "1.2.826.0.1.3680043.10.1146.88"


def phantom(n, h, w):
    k, y, x = np.mgrid[0:n, 0:h, 0:w]
    v = 20 * k + (x + 2 * y) % 37
    box = (x >= w // 4) & (x < w // 2) & (y >= h // 3) & (y < h // 2) & (k >= n // 4) & (k < n // 2)
    ball = (x - 3 * w // 4) ** 2 + (y - 2 * h // 3) ** 2 + ((k - 2 * n // 3) * 3) ** 2 < (w // 6) ** 2
    return (v + 1200 * box + 700 * ball).astype(np.int16)


def write_series(folder, name, vol, spacing, positions, location, thickness, signed, order):
    os.makedirs(folder, exist_ok=True)
    n, h, w = vol.shape
    series = f"{ROOT}.{sum(map(ord, name))}"
    for idx in order:
        uid = f"{series}.{idx + 1}"
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = uid
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, uid
        ds.StudyInstanceUID, ds.SeriesInstanceUID = ROOT + ".1", series
        ds.Modality = "CT"
        ds.PatientName, ds.PatientID = "Fantom^Ort", "ORT-1"
        ds.InstanceNumber = idx + 1
        ds.ImagePositionPatient = ["-20", "-20", f"{positions[idx]:g}"]
        ds.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
        if location:
            ds.SliceLocation = f"{positions[idx]:g}"
        if thickness:
            ds.SliceThickness = thickness
        ds.PixelSpacing = [f"{spacing:g}", f"{spacing:g}"]
        ds.Rows, ds.Columns = h, w
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
        ds.PixelRepresentation = 1 if signed else 0
        ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
        ds.WindowCenter, ds.WindowWidth = 600 - 1024, 1600
        data = vol[idx].astype(np.int16 if signed else np.uint16)
        ds.PixelData = data.tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(os.path.join(folder, f"im{idx:03d}.dcm"), write_like_original=False)


def resample_rows(src, z):
    """Linear resampling of R rows to z rows, positions stepped by repeated float32 addition."""
    r, c = src.shape
    out = np.empty((z, c), np.int16)
    if z == r:
        return src.astype(np.int16)
    step = np.float32(r - 1) / np.float32(z - 1)
    d = np.float32(0)
    s = src.astype(np.float32)
    for i in range(z):
        if i == z - 1:
            out[i] = src[r - 1]
            break
        g = min(int(d), r - 1)
        g1 = min(g + 1, r - 1)
        a, b = np.float32(g + 1) - d, d - np.float32(g)
        out[i] = np.floor(s[g] * a + s[g1] * b + np.float32(0.5)).astype(np.int16)
        d = np.float32(d + step)
    return out


def planes(vol, zcount, x, y, z):
    n = vol.shape[0]
    r = np.float32(n - 1) / np.float32(zcount - 1)
    p = np.float32(zcount - z) * r
    c = int(p)
    e = np.float32(p - np.float32(c))
    a = vol[min(c, n - 1)].astype(np.float32)
    b = vol[min(c + 1, n - 1)].astype(np.float32)
    t = np.trunc((np.float32(1) - e) * a + e * b).astype(np.int16)
    cor = resample_rows(vol[::-1, y, :], zcount)
    sag = resample_rows(vol[::-1, :, x], zcount)
    return t, cor, sag


def emit(out, name, vol, spacing, positions, location, thickness, signed, gap_mm, crosses):
    folder = os.path.join(out, name)
    n, h, w = vol.shape
    rng = np.random.default_rng(7)
    order = rng.permutation(n)
    write_series(folder, name, vol, spacing, positions, location, thickness, signed, order)
    sorted_idx = np.argsort(positions, kind="stable")
    svol = vol[sorted_idx]
    # The slice spacing as the views take it: the first to the last position (as written)
    # over the gaps between them, the thickness when they coincide.
    written = sorted(float(f"{p:g}") for p in positions)
    g = (written[-1] - written[0]) / (n - 1) / spacing
    if g == 0:
        g = float(thickness) / spacing
    zcount = int(g * n)
    svol.astype(np.int16).tofile(os.path.join(folder, "volume.raw"))
    svol.max(axis=0).astype(np.float32).tofile(os.path.join(folder, "mip.raw"))
    with open(os.path.join(folder, "meta.txt"), "w") as f:
        f.write(f"{n} {w} {h} {zcount}\n")
        for i, (x, y, z) in enumerate(crosses):
            f.write(f"{x} {y} {z}\n")
            t, cor, sag = planes(svol, zcount, x, y, z)
            t.tofile(os.path.join(folder, f"T{i}.raw"))
            cor.tofile(os.path.join(folder, f"C{i}.raw"))
            sag.tofile(os.path.join(folder, f"S{i}.raw"))


out = sys.argv[1]
vol = phantom(20, 48, 64)
emit(out, "gap5", vol, 0.5, [5.0 * k - 40 for k in range(20)], True, "5", True, 5.0,
     [(32, 24, 100), (45, 30, 17), (10, 5, 199), (50, 40, 1)])
vol = phantom(12, 40, 40)
emit(out, "thin", vol, 0.5, [0.7 * k + 3 for k in range(12)], True, "1.5", False, 0.7,
     [(20, 20, 10), (7, 33, 5)])
vol = phantom(16, 36, 32)
emit(out, "ipp", vol, 1.0, [-2.5 * k for k in range(16)], False, "", True, 2.5,
     [(16, 18, 16), (25, 9, 30)])
