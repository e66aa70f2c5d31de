# Writes a scout and a series of slices that reference it into the folder given:
#   scout.dcm     coronal CT localizer, 200 rows x 256 columns, 1.5 mm pixels, top-left at
#                 (-192, 0, 150): z = 0 is its row 100
#   slice1..5.dcm axial CT slices of one series, instance numbers 1..5, z = -40, -20, 0, 20, 40,
#                 64 x 64 pixels of 3 mm from (-96, -96, z); each references the scout
#   other.dcm     a second coronal localizer (another series), for choosing the scout
import os
import sys

import numpy as np
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian

out = sys.argv[1]
ROOT = "1.2.826.0.1.3680043.10.1146.77"


def write(name, uid, series, number, position, orientation, spacing, rows, cols, ref=None):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = uid
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, uid
    ds.StudyInstanceUID = ROOT + ".1"
    ds.SeriesInstanceUID = series
    ds.Modality = "CT"
    ds.PatientName, ds.PatientID = "Proba^Janos", "ID-77"
    ds.InstanceNumber = number
    ds.ImagePositionPatient = [str(v) for v in position]
    ds.ImageOrientationPatient = [str(v) for v in orientation]
    ds.PixelSpacing = [str(v) for v in spacing]
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.WindowCenter, ds.WindowWidth = 1024, 2048
    y, x = np.mgrid[0:rows, 0:cols]
    ds.PixelData = ((x * 7 + y * 3) % 2048).astype(np.uint16).tobytes()
    if ref:
        r = Dataset()
        r.ReferencedSOPClassUID = ds.SOPClassUID
        r.ReferencedSOPInstanceUID = ref
        ds.ReferencedImageSequence = Sequence([r])
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(os.path.join(out, name), write_like_original=False)


CORONAL = (1, 0, 0, 0, 0, -1)
scout_uid = ROOT + ".2.1"
write("scout.dcm", scout_uid, ROOT + ".2", 1, (-192, 0, 150), CORONAL, (1.5, 1.5), 200, 256)
write("other.dcm", ROOT + ".4.1", ROOT + ".4", 1, (-192, 10, 150), CORONAL, (3, 3), 100, 128)
for i, z in enumerate((-40, -20, 0, 20, 40), start=1):
    write(f"slice{i}.dcm", f"{ROOT}.3.{i}", ROOT + ".3", i, (-96, -96, z), (1, 0, 0, 0, 1, 0),
          (3, 3), 64, 64, ref=scout_uid)
