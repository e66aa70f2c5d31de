# Writes scouts and slices with chosen Image Position/Orientation/Pixel Spacing into the folder
# given, adds pydicom's own CT and MR files as slices, and prints one case per line:
#     SCOUT<TAB>SLICE<TAB>x1 y1 x2 y2   (or "none")
# The expected line is found here with NumPy, independently of the viewer's edge walk: the
# line common to both planes is intersected with the lines through the slice's edges along
# its columns (along its rows when those run parallel to the scout), and the meeting points
# are expressed in scout pixels by least squares over the scout's axes.
# With "--demo DISC" it writes nothing and prints the cases of a demo disc instead: each of its
# localizers against each of its axial CT slices.
import math
import os
import sys

import numpy as np
import pydicom
from pydicom.data import get_testdata_file
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid



def ds_text(values):
    return [f"{v:.6g}" for v in values]


def write(name, modality, position, orientation, spacing, rows, cols):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = modality
    ds.ImagePositionPatient = ds_text(position)
    ds.ImageOrientationPatient = ds_text(orientation)
    ds.PixelSpacing = ds_text(spacing)
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ramp = (np.arange(rows * cols, dtype=np.uint32) % 4096).astype(np.uint16)
    ds.PixelData = ramp.tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    path = os.path.join(out, name)
    ds.save_as(path, write_like_original=False)
    return path


def geometry(path):
    ds = pydicom.dcmread(path, stop_before_pixels=True)
    o = np.array([float(v) for v in ds.ImagePositionPatient])
    io = np.array([float(v) for v in ds.ImageOrientationPatient])
    row_sp, col_sp = (float(v) for v in ds.PixelSpacing)
    return o, io[:3], io[3:], col_sp, row_sp, int(ds.Rows), int(ds.Columns)


def meet(p0, d0, p1, d1):
    # Point of line p0 + s d0 nearest line p1 + t d1 (they meet here).
    a = np.column_stack([d0, -d1])
    s, _t = np.linalg.lstsq(a, p1 - p0, rcond=None)[0]
    return p0 + s * d0


def expected(scout_path, slice_path):
    so, sr, sc, ssp1, ssp2, _, _ = geometry(scout_path)
    lo, lr, lc, lsp1, lsp2, rows, cols = geometry(slice_path)
    sn, ln = np.cross(sr, sc), np.cross(lr, lc)
    direction = np.cross(sn, ln)
    if np.linalg.norm(direction) < 1e-9:
        return "none"
    # A point on both planes: the least-norm solution of the two plane equations.
    point = np.linalg.lstsq(np.vstack([sn, ln]), np.array([sn @ so, ln @ lo]), rcond=None)[0]
    ext_r, ext_c = cols * lsp1, rows * lsp2
    if abs(ext_c * (lc @ sn)) >= 1:
        edges = [(lo, lc), (lo + ext_r * lr, lc)]
    elif abs(ext_r * (lr @ sn)) >= 1:
        edges = [(lo, lr), (lo + ext_c * lc, lr)]
    else:
        return "none"
    ends = []
    for start, along in edges:
        p = meet(start, along, point, direction)
        uv = np.linalg.lstsq(np.column_stack([sr * ssp1, sc * ssp2]), p - so, rcond=None)[0]
        ends += [math.trunc(uv[0] + 0.5), math.trunc(uv[1] + 0.5)]
    if ends[0] == ends[2] and ends[1] == ends[3]:
        return "none"
    return " ".join(str(v) for v in ends)


def demo_cases(disc):
    scouts, slices = [], []
    for name in sorted(os.listdir(disc)):
        path = os.path.join(disc, name)
        if name == "DICOMDIR" or not os.path.isfile(path):
            continue
        ds = pydicom.dcmread(path, stop_before_pixels=True)
        kind = list(getattr(ds, "ImageType", []))
        if ds.Modality != "CT":
            continue
        (scouts if "LOCALIZER" in kind else slices).append(path)
    for scout in scouts:
        for s in slices:
            print(f"{scout}\t{s}\t{expected(scout, s)}")


def fixtures(folder):
    global out
    out = folder
    AXIAL = (1, 0, 0, 0, 1, 0)
    CORONAL = (1, 0, 0, 0, 0, -1)
    SAGITTAL = (0, 1, 0, 0, 0, -1)
    # Scouts: rows 1.25 mm apart, columns 1.5 mm apart, so a swapped spacing shows.
    scouts = {
        "coronal": write("scout_coronal.dcm", "CT", (-192, 0, 150), CORONAL, (1.25, 1.5), 240, 256),
        "sagittal": write("scout_sagittal.dcm", "MR", (0, -180, 140), SAGITTAL, (1.25, 1.5), 224, 240),
    }
    t = math.radians(20)
    tilted = (1, 0, 0, 0, math.cos(t), -math.sin(t))  # gantry tilt of 20 degrees
    turned = (math.cos(t), math.sin(t), 0, -math.sin(t), math.cos(t), 0)  # axial, turned in plane
    oblique = (0.8, 0.6, 0, 0, 0.6, -0.8)
    slices = [
        write("axial_z0.dcm", "CT", (-100, -100, 0), AXIAL, (0.5, 0.7), 256, 240),
        write("axial_z40.dcm", "CT", (-60, -80, 40.5), AXIAL, (0.7, 0.5), 200, 180),
        write("axial_tilted.dcm", "CT", (-100, -120, 10), tilted, (0.8, 0.8), 256, 256),
        write("axial_turned.dcm", "CT", (-80, -90, -30), turned, (0.6, 0.6), 256, 256),
        write("oblique.dcm", "MR", (-50, -40, 60), oblique, (1.0, 0.9), 128, 160),
        write("axial_below.dcm", "CT", (-100, -100, -300), AXIAL, (0.5, 0.5), 256, 256),
        write("coronal_y30.dcm", "MR", (-120, 30, 100), CORONAL, (0.9, 0.9), 200, 220),
        write("sagittal_x20.dcm", "MR", (20, -100, 120), SAGITTAL, (0.9, 0.8), 220, 200),
        str(get_testdata_file("CT_small.dcm")),
        str(get_testdata_file("MR_small.dcm")),
    ]
    for scout in scouts.values():
        for s in slices:
            print(f"{scout}\t{s}\t{expected(scout, s)}")


if __name__ == "__main__":
    if sys.argv[1] == "--demo":
        demo_cases(sys.argv[2])
    else:
        fixtures(sys.argv[1])
