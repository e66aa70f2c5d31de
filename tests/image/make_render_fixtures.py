# Writes the render fixtures derived from pydicom's files into the folder given.
import os
import sys

import numpy as np
import pydicom
from pydicom.data import get_testdata_file
from pydicom.uid import ExplicitVRLittleEndian

out = sys.argv[1]


def save(ds, name):
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(os.path.join(out, name), write_like_original=False)


# Rescale slope and intercept other than 1 and 0.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
ds.RescaleSlope = "0.5"
ds.RescaleIntercept = "100"
save(ds, "mr_slope.dcm")

# Unsigned 16-bit, all 16 bits stored.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
a = ds.pixel_array.astype(np.int32) * 20 + 3000
ds.PixelRepresentation = 0
ds.PixelData = a.astype(np.uint16).tobytes()
save(ds, "mr_u16.dcm")

# 12-bit MONOCHROME1 with stray bits above Bits Stored.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
a = (ds.pixel_array.astype(np.int32) * 2) & 0x0FFF
ds.PixelRepresentation = 0
ds.BitsStored = 12
ds.HighBit = 11
ds.PhotometricInterpretation = "MONOCHROME1"
ds.PixelData = (a | 0x5000).astype(np.uint16).tobytes()
save(ds, "mono1_12bit.dcm")

# 8-bit grayscale.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
a = np.clip(ds.pixel_array.astype(np.int32) // 8, 0, 255).astype(np.uint8)
ds.BitsAllocated = 8
ds.BitsStored = 8
ds.HighBit = 7
ds.PixelRepresentation = 0
ds.PixelData = a.tobytes()
save(ds, "gray8.dcm")

# RGB, planar configuration 1.
ds = pydicom.dcmread(get_testdata_file("SC_rgb_jpeg_dcmd.dcm"))
rgb = ds.pixel_array
ds.PlanarConfiguration = 1
ds.PixelData = np.ascontiguousarray(rgb.transpose(2, 0, 1)).tobytes()
save(ds, "rgb_planar1.dcm")

# Palette colour: 8-bit indices through the hot-iron tables, stored as 16-bit words.
pal = pydicom.dcmread(os.path.join(os.path.dirname(pydicom.__file__), "data", "palettes", "hotiron.dcm"))
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
idx = np.clip(ds.pixel_array.astype(np.int32) // 6, 0, 255).astype(np.uint8)
ds.BitsAllocated = 8
ds.BitsStored = 8
ds.HighBit = 7
ds.PixelRepresentation = 0
ds.PhotometricInterpretation = "PALETTE COLOR"
for tag in ("WindowCenter", "WindowWidth"):
    if tag in ds:
        delattr(ds, tag)
for colour, data in (("Red", pal.RedPaletteColorLookupTableData),
                     ("Green", pal.GreenPaletteColorLookupTableData),
                     ("Blue", pal.BluePaletteColorLookupTableData)):
    entries = np.frombuffer(data, dtype=np.uint8).astype(np.uint16)
    setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
    ds[colour + "PaletteColorLookupTableDescriptor"].VR = "US"
    setattr(ds, colour + "PaletteColorLookupTableData", (entries * 257).astype("<u2").tobytes())
    ds[colour + "PaletteColorLookupTableData"].VR = "OW"
ds.PixelData = idx.tobytes()
save(ds, "palette.dcm")

# Two frames, and a file whose second frame is cut short.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
a = ds.pixel_array
ds.NumberOfFrames = 3
ds.PixelData = np.stack([a, a // 2, 4095 - a]).astype(np.int16).tobytes()
save(ds, "three_frames.dcm")
ds.PixelData = np.stack([a, a // 2, 4095 - a]).astype(np.int16).tobytes()[: 64 * 64 * 2 + 100]
save(ds, "cut_frames.dcm")

# No pixel data.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
del ds.PixelData
save(ds, "no_pixels.dcm")

# A 512 x 512 16-bit image, and the same with its pixel data 1,000 bytes short.
ds = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
big = np.tile(ds.pixel_array, (4, 4)).astype(np.int16)
ds.Rows, ds.Columns = big.shape
ds.PixelData = big.tobytes()
save(ds, "full512.dcm")
ds.PixelData = big.tobytes()[:-1000]
save(ds, "short512.dcm")

# Three frames with the first as the subtraction mask, and the differences it
# should give written as plain frames.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
base = np.clip(ds.pixel_array.astype(np.int32), 0, 4000)
yy, xx = np.mgrid[0:base.shape[0], 0:base.shape[1]]
pattern = (xx * 3 + yy * 2) % 256
frames = np.stack([base, base + pattern, base + 2 * pattern - 10]).astype(np.uint16)
ds.PixelRepresentation = 0
ds.NumberOfFrames = 3
ds.PixelData = frames.tobytes()
item = pydicom.Dataset()
item.MaskOperation = "AVG_SUB"
item.MaskFrameNumbers = [1]
ds.MaskSubtractionSequence = pydicom.Sequence([item])
save(ds, "mask_sub.dcm")
# Differences to the mask, then the smallest difference m (<= 0) added to every
# sample as the loader does (-10 in frame 3); written signed.
d2 = pattern + min(0, pattern.min())
d3 = 2 * pattern - 10
d3 = d3 + min(0, d3.min())
diff = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
diff.PixelRepresentation = 1
diff.NumberOfFrames = 2
diff.PixelData = np.stack([d2, d3]).astype(np.int16).tobytes()
save(diff, "mask_diff.dcm")

# Signed CT whose first rows are a ramp over the whole 16-bit range, beside the phantom.
ds = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
a = ds.pixel_array.astype(np.int32)
a[:4, :] = np.linspace(-32768, 32767, 4 * a.shape[1]).round().astype(np.int32).reshape(4, -1)
ds.PixelData = a.astype(np.int16).tobytes()
save(ds, "ct_fullrange.dcm")

# Unsigned 16-bit with a negative intercept: air lies below zero.
ds = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
hu = ds.pixel_array.astype(np.int32) * int(ds.RescaleSlope) + int(ds.RescaleIntercept)
ds.PixelRepresentation = 0
ds.BitsStored = 16
ds.HighBit = 15
ds.RescaleIntercept = "-1024"
ds.RescaleSlope = "1"
ds.PixelData = np.clip(hu + 1024, 0, 65535).astype(np.uint16).tobytes()
save(ds, "ct_u16_negative_intercept.dcm")

# PET-like: unsigned counts with a small real slope.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
counts = (ds.pixel_array.astype(np.int32) * 3 + 17).clip(0, 65535)
ds.PixelRepresentation = 0
ds.BitsStored = 16
ds.HighBit = 15
ds.Modality = "PT"
ds.RescaleSlope = "0.0123456"
ds.RescaleIntercept = "0"
ds.PixelData = counts.astype(np.uint16).tobytes()
save(ds, "pet_slope.dcm")

# Palette colour whose 8-bit entries are kept one to a 16-bit word, in the low byte.
ds = pydicom.dcmread(os.path.join(out, "palette.dcm"))
for colour, data in (("Red", pal.RedPaletteColorLookupTableData),
                     ("Green", pal.GreenPaletteColorLookupTableData),
                     ("Blue", pal.BluePaletteColorLookupTableData)):
    entries = np.frombuffer(data, dtype=np.uint8).astype(np.uint16)
    setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 8])
    ds[colour + "PaletteColorLookupTableDescriptor"].VR = "US"
    setattr(ds, colour + "PaletteColorLookupTableData", entries.astype("<u2").tobytes())
    ds[colour + "PaletteColorLookupTableData"].VR = "OW"
save(ds, "palette8_in_words.dcm")

# Odd sizes, every pixel different from its neighbours, so that any resampling at zoom 1
# shows: 100 rows of 255 columns (8-bit), and four 12-bit frames of 125 rows of 150
# columns.
rng = np.random.default_rng(255)
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
ds.Rows, ds.Columns = 100, 255
ds.BitsAllocated = 8
ds.BitsStored = 8
ds.HighBit = 7
ds.PixelRepresentation = 0
ds.PixelData = rng.integers(0, 256, size=(100, 255), dtype=np.uint8).tobytes()
save(ds, "odd_columns.dcm")
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
ds.Rows, ds.Columns = 125, 150
ds.NumberOfFrames = 4
ds.BitsStored = 12
ds.HighBit = 11
ds.PixelRepresentation = 0
ds.PixelData = rng.integers(0, 4096, size=(4, 125, 150), dtype=np.uint16).tobytes()
save(ds, "odd_rows_4frames.dcm")

# Turned and mirrored: a coronal image (row towards the patient's left, column towards the
# feet) of 96 columns and 64 rows, and for each sequence of the viewer's rotations and
# mirrors the image as that sequence shows it, written with the orientation that truly
# belongs to what is shown (its pixels and its row and column directions).
TURNS = {
    "cw": lambda a, row, col: (np.rot90(a, -1), -col, row),
    "ccw": lambda a, row, col: (np.rot90(a, 1), col, -row),
    "h": lambda a, row, col: (a[:, ::-1], -row, col),
    "v": lambda a, row, col: (a[::-1, :], row, -col),
}
SEQUENCES = ["cw", "ccw", "h", "v", "cw_h", "h_cw", "cw_cw", "ccw_v", "v_h_ccw"]
yy, xx = np.mgrid[0:64, 0:96]
base = ((xx * 5 + yy * 3) % 251).astype(np.uint8)
for name in ["base"] + SEQUENCES:
    a, row, col = base, np.array([1, 0, 0]), np.array([0, 0, -1])
    if name != "base":
        for turn in name.split("_"):
            a, row, col = TURNS[turn](a, row, col)
    ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
    ds.Modality = "OT"
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.Rows, ds.Columns = a.shape
    ds.ImageOrientationPatient = [float(v) for v in np.concatenate([row, col])]
    ds.PixelData = np.ascontiguousarray(a).tobytes()
    save(ds, "turn_" + name + ".dcm")

# 32-bit dose-like data spanning far more than 65,536 values, with a real slope; and the
# same values as Float Pixel Data.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
yy, xx = np.mgrid[0:ds.Rows, 0:ds.Columns]
dose = (xx * 47000 + yy * 1300 + (xx * yy) % 977).astype(np.uint32)
ds.BitsAllocated = 32
ds.BitsStored = 32
ds.HighBit = 31
ds.PixelRepresentation = 0
ds.RescaleSlope = "0.001"
ds.RescaleIntercept = "-5"
for tag in ("WindowCenter", "WindowWidth"):
    if tag in ds:
        delattr(ds, tag)
ds.PixelData = dose.tobytes()
save(ds, "dose32.dcm")
del ds.PixelData
del ds.BitsStored
del ds.HighBit
del ds.PixelRepresentation
ds.RescaleSlope = "1"
ds.RescaleIntercept = "0"
ds.FloatPixelData = (dose.astype(np.float32) * np.float32(0.001) - np.float32(5)).tobytes()
save(ds, "float32.dcm")

# Overlay planes in their own elements (60xx,3000), one bit a pixel, first pixel lowest.
def overlay(ds, group, pattern, origin=(1, 1), frames=None, first_frame=None):
    rows, cols = pattern.shape[-2:]
    ds.add_new((group, 0x0010), "US", rows)
    ds.add_new((group, 0x0011), "US", cols)
    ds.add_new((group, 0x0040), "CS", "G")
    ds.add_new((group, 0x0050), "SS", list(origin))
    ds.add_new((group, 0x0100), "US", 1)
    ds.add_new((group, 0x0102), "US", 0)
    if frames is not None:
        ds.add_new((group, 0x0015), "IS", str(frames))
        ds.add_new((group, 0x0051), "US", first_frame)
    packed = np.packbits(pattern.astype(np.uint8).ravel(), bitorder="little").tobytes()
    ds.add_new((group, 0x3000), "OW", packed + b"\0" * (len(packed) % 2))


yy, xx = np.mgrid[0:64, 0:64]
ring = (abs(np.hypot(xx - 30, yy - 34) - 18) < 2) | (xx == 5) | (yy == 60)
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
overlay(ds, 0x6000, ring)
save(ds, "overlay_one.dcm")
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
overlay(ds, 0x6000, ring)
yy2, xx2 = np.mgrid[0:20, 0:24]
overlay(ds, 0x6002, (xx2 + yy2) % 5 == 0, origin=(10, 7))
save(ds, "overlay_two.dcm")
# An origin past the top-left corner: part of the plane lies off the image.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
yy3, xx3 = np.mgrid[0:40, 0:40]
overlay(ds, 0x6000, (xx3 // 4 + yy3 // 4) % 2 == 0, origin=(40, 35))
save(ds, "overlay_origin.dcm")
# Three frames; the overlay covers frames 2 and 3 with a plane each.
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
a = ds.pixel_array
ds.NumberOfFrames = 3
ds.PixelData = np.stack([a, a // 2, 4095 - a]).astype(np.int16).tobytes()
overlay(ds, 0x6000, np.stack([ring, ring.T]), frames=2, first_frame=2)
save(ds, "overlay_frames.dcm")
