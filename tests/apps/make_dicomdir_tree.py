#!/usr/bin/python3
"""Writes a folder of tiny DICOM images for DICOMDIR tests and benchmarks.

usage: make_dicomdir_tree.py OUT [--bench PATIENTS STUDIES SERIES IMAGES] [--size N]

Without --bench: three patients with studies, series and images chosen for
the filter cases (names, IDs, dates, modalities). Files are named the way
dcmmkdir expects (upper case, at most eight characters per component).
"""
import sys, os
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

MR = "1.2.840.10008.5.1.4.1.1.4"
CT = "1.2.840.10008.5.1.4.1.1.2"
SOP = {"CT": CT, "MR": MR, "US": "1.2.840.10008.5.1.4.1.1.6.1", "CR": "1.2.840.10008.5.1.4.1.1.1"}

SMALL = [  # patient name, id, birth date, [(date, time, accession, study id, physician, [(modality, images)])]
    ("KOVACS^JANOS", "111", "19600315", [
        ("20040510", "134501.123", "ACC1", "1", "DR^X", [("CT", 3), ("MR", 2)]),
        ("20050101", "080000", "ACC2", "2", "DR^Y", [("US", 2)])]),
    ("KO", "222", "19700101", [("20041231", "101010", "ACC3", "3", "DR^X", [("MR", 2)])]),
    ("NAGY^ANNA", "333", "19800101", [("20031231", "090000", "ACC4", "4", "DR^Z", [("CR", 1)])]),
]

def write(path, patient, study, series, number, modality, size):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = SOP[modality]
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName, ds.PatientID, ds.PatientBirthDate = patient
    (ds.StudyDate, ds.StudyTime, ds.AccessionNumber, ds.StudyID,
     ds.ReferringPhysicianName, ds.StudyInstanceUID, ds.StudyDescription) = study
    ds.Modality = modality
    ds.SeriesInstanceUID, ds.SeriesNumber = series
    ds.InstanceNumber = number
    ds.Rows = ds.Columns = size
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    y, x = np.mgrid[0:size, 0:size]
    ds.PixelData = ((x * 3 + y * 5 + number * 7) % 256).astype(np.uint8).tobytes()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds.save_as(path, enforce_file_format=True) if "enforce_file_format" in Dataset.save_as.__code__.co_varnames \
        else ds.save_as(path, write_like_original=False)

def main():
    out = sys.argv[1]
    size = 16
    layout = SMALL
    if "--size" in sys.argv:
        size = int(sys.argv[sys.argv.index("--size") + 1])
    if "--bench" in sys.argv:
        i = sys.argv.index("--bench")
        np_, ns, nse, ni = (int(v) for v in sys.argv[i + 1:i + 5])
        layout = [("PAT%d^BENCH" % p, "ID%d" % p, "19500101",
                   [("2004%02d%02d" % (s % 12 + 1, s + 1), "120000", "A%d%d" % (p, s), str(s), "DR^B",
                     [("CT" if k % 2 else "MR", ni) for k in range(nse)]) for s in range(ns)])
                  for p in range(np_)]
    for p, (name, pid, birth, studies) in enumerate(layout):
        for s, (date, time, acc, sid, phys, series) in enumerate(studies):
            study = (date, time, acc, sid, phys, generate_uid(), "STUDY %d" % s)
            for k, (modality, images) in enumerate(series):
                ser = (generate_uid(), k + 1)
                for n in range(images):
                    path = os.path.join(out, "P%d" % p, "ST%d" % s, "SE%d" % k, "IM%d" % n)
                    write(path, (name, pid, birth), study, ser, n + 1, modality, size)

main()
