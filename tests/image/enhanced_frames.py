# Enhanced multi-frame fixtures and their per-frame values as pydicom reads them.
#
#   enhanced_frames.py make FOLDER   writes enhanced_ct.dcm (explicit VR) and
#                                    enhanced_mr.dcm (implicit VR) into FOLDER
#   enhanced_frames.py read FILE     prints, for frames 0 to the per-frame item
#                                    count (one past the last), one line per value:
#                                    "<frame> <name> <numbers...>"; nothing for a
#                                    value the frame does not have
import sys

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid


def item(**values):
    ds = Dataset()
    for k, v in values.items():
        setattr(ds, k, v)
    return ds


def group(**values):
    return Sequence([item(**values)])


def enhanced(sop_class, frames, shared, per_frame, syntax, path):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Modality = "CT" if sop_class.endswith(".2.1") else "MR"
    ds.PatientName = "Enhanced^Frames"
    ds.NumberOfFrames = frames
    ds.Rows = ds.Columns = 4
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    ds.PerFrameFunctionalGroupsSequence = Sequence(per_frame)
    ds.PixelData = bytes(range(32)) * frames
    ds.is_little_endian = True
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.save_as(path, write_like_original=False)


def make(folder):
    # CT: spacing and orientation shared; rescale shared and, for frame 1, per
    # frame as well; windows per frame (two for frame 2); positions per frame;
    # frame 2 carries its own pixel measures without a slice thickness.
    shared = item(
        PixelMeasuresSequence=group(PixelSpacing=["0.5", "0.75"], SliceThickness="1.25"),
        PlaneOrientationSequence=group(ImageOrientationPatient=[1, 0, 0, 0, 0.8, -0.6]),
        PixelValueTransformationSequence=group(
            RescaleIntercept="-1024", RescaleSlope="1", RescaleType="HU"),
    )
    frames = []
    windows = [(["40"], ["400"]), (["-600"], ["1500"]), (["40", "300"], ["400", "1500"])]
    for i, (centres, widths) in enumerate(windows):
        f = item(
            PlanePositionSequence=group(ImagePositionPatient=[-100.5, -80.25, 10 + 2.5 * i]),
            FrameVOILUTSequence=group(WindowCenter=centres, WindowWidth=widths),
        )
        if i == 1:
            f.PixelValueTransformationSequence = group(
                RescaleIntercept="-2048", RescaleSlope="2", RescaleType="HU")
        if i == 2:
            f.PixelMeasuresSequence = group(PixelSpacing=["0.6", "0.7"])
        frames.append(f)
    enhanced("1.2.840.10008.5.1.4.1.1.2.1", 3, shared, frames, ExplicitVRLittleEndian,
             f"{folder}/enhanced_ct.dcm")

    # MR in implicit VR: geometry and one window shared, positions per frame, no
    # rescale at all.
    shared = item(
        PixelMeasuresSequence=group(PixelSpacing=["1.171875", "0.9375"], SliceThickness="5"),
        PlaneOrientationSequence=group(ImageOrientationPatient=[0, 1, 0, 0, 0, -1]),
        FrameVOILUTSequence=group(WindowCenter="600", WindowWidth="1200"),
    )
    frames = [item(PlanePositionSequence=group(ImagePositionPatient=[-12.5 * i, -120, 110]))
              for i in range(2)]
    enhanced("1.2.840.10008.5.1.4.1.1.4.1", 2, shared, frames, ImplicitVRLittleEndian,
             f"{folder}/enhanced_mr.dcm")


# Each group: its sequence keyword and the values printed from its item.
GROUPS = [
    ("PixelValueTransformationSequence",
     [("slope", "RescaleSlope"), ("intercept", "RescaleIntercept")]),
    ("FrameVOILUTSequence", [("centres", "WindowCenter"), ("widths", "WindowWidth")]),
    ("PixelMeasuresSequence", [("spacing", "PixelSpacing"), ("thickness", "SliceThickness")]),
    ("PlanePositionSequence", [("position", "ImagePositionPatient")]),
    ("PlaneOrientationSequence", [("orientation", "ImageOrientationPatient")]),
]


def read(path):
    ds = pydicom.dcmread(path)
    shared = ds.SharedFunctionalGroupsSequence[0] if "SharedFunctionalGroupsSequence" in ds else None
    per_frame = ds.get("PerFrameFunctionalGroupsSequence", [])
    for frame in range(len(per_frame) + 1):
        mine = per_frame[frame] if frame < len(per_frame) else None
        for sequence, values in GROUPS:
            source = None
            for holder in (mine, shared):
                if holder is not None and len(holder.get(sequence, [])) > 0:
                    source = holder[sequence][0]
                    break
            if source is None:
                continue
            for name, keyword in values:
                if keyword not in source or source[keyword].value in (None, ""):
                    continue
                v = source[keyword].value
                many = isinstance(v, (list, pydicom.multival.MultiValue))
                numbers = [float(x) for x in v] if many else [float(v)]
                print(frame, name, *[repr(x) for x in numbers])


if __name__ == "__main__":
    {"make": make, "read": read}[sys.argv[1]](sys.argv[2])
