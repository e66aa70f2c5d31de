"""Writes the DICOM images a test describes in a table, one image a line of JSON on standard
input (tests/support/ImageFixtures.h builds the lines):

  {"file": PATH, "rows": R, "columns": C, "frames": N, "bits": 8|16, "signed": 0|1,
   "pixels": RECIPE, "attributes": [[KEYWORD, VALUE], ...]}

Every image is a PS3.10 file in explicit VR little endian with a preamble, monochrome, of
the secondary-capture class unless the attributes say otherwise; a value with backslashes
is several values. The pixel recipes:

  fill:V             every pixel V
  square:BG,FG       BG with FG in the middle half of each side (rows and columns)
  ramp:M             (x + 2y) mod M
  noise:SEED         uniform over the sample range; the samples also go to PATH.raw
  frames:V1,V2,...   one constant frame per value (frames = the number of values)
  scaled:S1,S2,...   (3x + y) * S for each frame's S
  ellipse:BG,FG,RX,RY  BG with FG inside the ellipse of semi-axes RX columns and RY rows
                     (decimals allowed) about the image's centre
"""
import json
import sys

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

import pydicom


def pixels(recipe, rows, cols, frames, dtype):
    kind, _, arg = recipe.partition(':')
    values = [float(v) if kind == 'ellipse' else int(v) for v in arg.split(',') if v] \
        if kind != 'noise' else []
    y, x = np.mgrid[0:rows, 0:cols]
    if kind == 'fill':
        a = np.full((frames, rows, cols), values[0])
    elif kind == 'square':
        a = np.full((frames, rows, cols), values[0])
        a[:, rows // 4:rows * 3 // 4, cols // 4:cols * 3 // 4] = values[1]
    elif kind == 'ramp':
        a = np.stack([(x + 2 * y) % values[0]] * frames)
    elif kind == 'noise':
        info = np.iinfo(dtype)
        rng = np.random.default_rng(int(arg))
        return rng.integers(info.min, info.max + 1, size=(frames, rows, cols), dtype=dtype)
    elif kind == 'ellipse':
        bg, fg, rx, ry = values
        inside = ((x - (cols - 1) / 2) / rx) ** 2 + ((y - (rows - 1) / 2) / ry) ** 2 <= 1 \
            if rx > 0 and ry > 0 else np.zeros((rows, cols), bool)
        a = np.stack([np.where(inside, fg, bg)] * frames)
    elif kind == 'frames':
        a = np.stack([np.full((rows, cols), v) for v in values])
    elif kind == 'scaled':
        a = np.stack([(3 * x + y) * s for s in values])
    else:
        raise SystemExit('unknown pixel recipe ' + recipe)
    return a.astype(dtype)


def write(image):
    rows, cols, bits, signed = image['rows'], image['columns'], image['bits'], image['signed']
    dtype = {(8, 0): np.uint8, (8, 1): np.int8, (16, 0): np.uint16, (16, 1): np.int16}[(bits, signed)]
    a = pixels(image['pixels'], rows, cols, image['frames'], dtype)
    meta = FileMetaDataset()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b'\0' * 128
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    ds.Modality = 'OT'
    for keyword, value in image['attributes']:
        setattr(ds, keyword, value.split('\\') if '\\' in value else value)
    if 'SOPInstanceUID' not in ds:
        ds.SOPInstanceUID = generate_uid()
    for keyword in ('StudyInstanceUID', 'SeriesInstanceUID'):
        if keyword not in ds:
            setattr(ds, keyword, generate_uid())
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.Rows, ds.Columns = rows, cols
    ds.BitsAllocated = ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = signed
    if a.shape[0] > 1:
        ds.NumberOfFrames = a.shape[0]
    ds.PixelData = a.astype(a.dtype.newbyteorder('<')).tobytes()
    pydicom.dcmwrite(image['file'], ds, write_like_original=False)
    if image['pixels'].startswith('noise:'):
        open(image['file'] + '.raw', 'wb').write(ds.PixelData)


for line in sys.stdin:
    if line.strip():
        write(json.loads(line))
