/*
 * Turns a list of ImageSpec into one JSON object per line and feeds that table to write_images.py
 * under the Python() interpreter, so every image of a call is written in a single interpreter run.
 * The table file is written inside the target folder and removed after the run, whatever its
 * outcome. MakeDicomVideo instead writes its own short pydicom script into the folder and runs it
 * with the stream path, output path and transfer syntax as arguments. That script wraps the stream
 * as encapsulated pixel data.
 */
#include "support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"

namespace lumora::test {

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// The file is joined to dir so the script gets a full path; the default spec gives {"file":
// "<dir>/a.dcm", "rows": 64, "columns": 64, "frames": 1, "bits": 8, "signed": 0, "pixels":
// "square:100,255", "attributes": []}.
std::string JsonLine(const std::filesystem::path& dir, const ImageSpec& s) {
  std::ostringstream o;
  o << "{\"file\": " << JsonString((dir / s.file).string()) << ", \"rows\": " << s.rows
    << ", \"columns\": " << s.columns << ", \"frames\": " << s.frames << ", \"bits\": " << s.bits
    << ", \"signed\": " << (s.isSigned ? 1 : 0) << ", \"pixels\": " << JsonString(s.pixels)
    << ", \"attributes\": [";
  // The first pair opens with "[" and later ones with ", [", so the array has no trailing comma.
  for (std::size_t i = 0; i < s.attributes.size(); ++i)
    o << (i ? ", [" : "[") << JsonString(s.attributes[i].first) << ", "
      << JsonString(s.attributes[i].second) << "]";
  o << "]}\n";
  return o.str();
}

}  // namespace

bool WriteImages(const std::filesystem::path& dir, const std::vector<ImageSpec>& images) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path table = dir / "images.jsonl";
  {
    // The inner scope closes the stream, flushing the table to disk before the script reads it.
    std::ofstream out(table, std::ios::binary);
    for (const ImageSpec& s : images) out << JsonLine(dir, s);
  }
  const CommandResult r =
      Run(Python() + " " + Quote((SourceDir() / "tests" / "support" / "write_images.py").string()) +
          " < " + Quote(table.string()));
  // The table is removed before the status is checked, so a failed run leaves nothing behind
  // either.
  std::filesystem::remove(table);
  // EXPECT records pydicom's stderr as a failure but lets the caller continue and see false.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0;
}

// A DICOM video made by pydicom from a stream ffmpeg encoded, split over three fragments
// after an empty offset table.
std::filesystem::path MakeDicomVideo(const std::filesystem::path& dir, const std::string& name,
                                     const std::filesystem::path& stream,
                                     const std::string& syntax) {
  const std::filesystem::path out = dir / name;
  // Python's // binds tighter than &, so k is a third of the length rounded down to even; for 1001
  // bytes k is 332 and the fragments are 332, 332 and 337 bytes, the last padded to 338, each
  // behind an item header after an empty first item.
  const std::string script =
      "import sys, pydicom\n"
      "from pydicom.dataset import Dataset, FileMetaDataset\n"
      "from pydicom.uid import generate_uid\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "k = len(data) // 3 & ~1\n"
      "m = FileMetaDataset(); m.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.77.1.4.1'\n"
      "m.MediaStorageSOPInstanceUID = generate_uid(); m.TransferSyntaxUID = sys.argv[3]\n"
      "d = Dataset(); d.file_meta = m; d.SOPClassUID = m.MediaStorageSOPClassUID\n"
      "d.SOPInstanceUID = m.MediaStorageSOPInstanceUID; d.Modality = 'XC'\n"
      "d.PatientName = 'Video^Vera'; d.StudyInstanceUID = generate_uid()\n"
      "d.SeriesInstanceUID = generate_uid()\n"
      "item = Dataset(); item.CodeValue = '1'; d.AnatomicRegionSequence = [item]\n"
      "d.Rows = 48; d.Columns = 64; d.NumberOfFrames = 30; d.FrameTime = '40'\n"
      "d.SamplesPerPixel = 3; d.PhotometricInterpretation = 'YBR_PARTIAL_420'\n"
      "d.BitsAllocated = 8; d.BitsStored = 8; d.HighBit = 7; d.PixelRepresentation = 0\n"
      "d.PlanarConfiguration = 0\n"
      "frags = [data[:k], data[k:2 * k], data[2 * k:]]\n"
      "frags = [f + b'\\0' * (len(f) % 2) for f in frags]\n"
      "import struct\n"
      "items = b''\n"
      "for f in frags: items += struct.pack('<HHI', 0xFFFE, 0xE000, len(f)) + f\n"
      "d.PixelData = struct.pack('<HHI', 0xFFFE, 0xE000, 0) + items\n"
      "d['PixelData'].VR = 'OB'; d['PixelData'].is_undefined_length = True\n"
      "d.save_as(sys.argv[2], write_like_original=False)\n";
  const std::filesystem::path py = dir / "video.py";
  std::ofstream(py) << script;
  // The stream, the output and the syntax become argv[1] to argv[3]; the path is returned even
  // when the script failed, which shows only as a test failure.
  const auto r = Run("/usr/bin/python3 " + Quote(py.string()) + " " + Quote(stream.string()) + " " +
                     Quote(out.string()) + " " + syntax);
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

}  // namespace lumora::test
