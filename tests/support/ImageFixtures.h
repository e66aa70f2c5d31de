// Test images described as a table and written by pydicom (tests/support/write_images.py):
// one ImageSpec a file, all of a table in one run of the interpreter.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

struct ImageSpec {
  std::string file;  // relative to the folder WriteImages is given
  // DICOM keyword and value; backslashes separate several values. SOP class, modality and
  // the UIDs default to a secondary capture with fresh UIDs.
  std::vector<std::pair<std::string, std::string>> attributes;
  int rows = 64, columns = 64, frames = 1;
  int bits = 8;
  bool isSigned = false;
  // A pixel recipe of write_images.py: "fill:V", "square:BG,FG", "ramp:M", "noise:SEED",
  // "frames:V1,V2,...", "scaled:S1,S2,...", "ellipse:BG,FG,RX,RY".
  std::string pixels = "square:100,255";
};

// Writes the images into `dir` (created when missing); false (with a test failure naming
// pydicom's complaint) when the writer failed.
bool WriteImages(const std::filesystem::path& dir, const std::vector<ImageSpec>& images);

// A DICOM video file `name` in `dir`, written by pydicom around the elementary stream
// `stream` (64 x 48, 30 frames at 40 ms, as the movie tests encode them) under the transfer
// syntax UID `syntax`, split over three fragments after an empty offset table.
std::filesystem::path MakeDicomVideo(const std::filesystem::path& dir, const std::string& name,
                                     const std::filesystem::path& stream,
                                     const std::string& syntax);

}  // namespace lumora::test
