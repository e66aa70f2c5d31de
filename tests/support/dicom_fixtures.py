"""What the tests' DICOM fixture scripts share: a file of given image attributes, the frames
of a file as `lumora-tool frame` and ReadFrameSamples must give them (pydicom's reading,
the oracle), and the loop that runs one command a line from standard input.

A fixture script imports this module (the tests put tests/support on PYTHONPATH), defines
its own pixel generators and commands, and ends with run({...}).
"""
import sys

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import convert_color_space
from pydicom.uid import generate_uid

import pydicom


def base(ts, rows, cols, frames, spp, ba, bs, signed, photometric, name=None):
    """A secondary-capture data set; bs 0 leaves the stored bits out (float pixel data)."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ts
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = 'OT'
    if name:
        ds.PatientName = name
    ds.SamplesPerPixel = spp
    ds.PhotometricInterpretation = photometric
    if spp > 1:
        ds.PlanarConfiguration = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.Rows, ds.Columns = rows, cols
    ds.BitsAllocated = ba
    if bs:
        ds.BitsStored, ds.HighBit, ds.PixelRepresentation = bs, bs - 1, 1 if signed else 0
    return ds


def ref(out, src, convert=1):
    """The frames of `src` as pydicom reads them, written raw: interleaved, YCbCr turned into
    RGB (unless convert is 0), bits above Bits Stored cleared or sign-extended, little-endian;
    float pixel data as it is."""
    ds = pydicom.dcmread(src)
    a = ds.pixel_array
    if a.dtype.kind == 'f':
        open(out, 'wb').write(a.astype(a.dtype.newbyteorder('<')).tobytes())
        return
    if convert and ds.PhotometricInterpretation in ('YBR_FULL', 'YBR_FULL_422'):
        a = convert_color_space(a, 'YBR_FULL', 'RGB')
    a = a.astype(np.int64).ravel()
    bs, ba = ds.BitsStored, ds.BitsAllocated
    a &= (1 << bs) - 1
    signed = ds.PixelRepresentation == 1
    if signed:
        a = np.where(a >= (1 << (bs - 1)), a - (1 << bs), a)
    dt = {8: 'u1', 16: 'u2', 32: 'u4'}[ba]
    open(out, 'wb').write(a.astype(('<i' if signed else '<u') + dt[1]).tobytes())


def run(commands):
    """Runs the commands of standard input, one a line: a name of `commands`, then its
    arguments separated by blanks (whole numbers passed as numbers)."""
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        args = [int(w) if w.lstrip('-').isdigit() else w for w in words[1:]]
        commands[words[0]](*args)
