# Writes nested.dcm into the folder given: a content sequence (0040,A730) of two items of three
# elements each, the second nesting a sequence of its own; a private element; (0028,0106)
# stored as FFFF; a negative SL; a UL above 2^31; a long text; and a small image.
import os
import sys

import numpy as np
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = FileDataset("nested.dcm", {}, file_meta=meta, preamble=b"\0" * 128)
ds.SOPClassUID = meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
ds.PatientName = "Kovacs^Anna"
ds.PatientID = "ID-42"
ds.Modality = "OT"
ds.add_new(0x00091010, "LO", "private words")
ds.ImageComments = "x" * 300  # longer than the 255 bytes shown


def item(value_type, text):
    it = Dataset()
    it.RelationshipType = "CONTAINS"
    it.ValueType = value_type
    it.TextValue = text
    return it


first = item("TEXT", "first finding")
second = Dataset()
second.RelationshipType = "CONTAINS"
second.ValueType = "CONTAINER"
second.ContentSequence = Sequence([item("TEXT", "inner one"), item("TEXT", "inner two")])
ds.ContentSequence = Sequence([first, second])
ds.Rows, ds.Columns = 4, 4
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
ds.add_new(0x00280106, "US", 0xFFFF)
ds.add_new(0x00186020, "SL", -7)
ds.add_new(0x00289001, "UL", 4000000000)
ds.PixelData = np.arange(16, dtype=np.uint16).tobytes()
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(os.path.join(sys.argv[1], "nested.dcm"), write_like_original=False)
