// DICOM video: files whose pixel data hold one MPEG-2, MPEG-4 AVC/H.264 or HEVC/H.265
// stream, split over fragments (PS3.5 8.2.5 to 8.2.8). The fragments joined are a stream
// the movie reader decodes like a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// True for the transfer syntaxes of MPEG-2, MPEG-4 AVC/H.264 and HEVC/H.265 video.
bool IsVideoTransferSyntax(std::string_view uid);

struct DicomVideo {
  std::string transferSyntax;
  std::vector<std::uint8_t> stream;  // the fragments of the pixel data, joined
  int rows = 0, columns = 0, numberOfFrames = 0;
  std::string frameTime;  // Frame Time (0018,1063) as written, "" when absent
  std::string patientName, patientId, modality, studyUid, seriesUid, sopInstanceUid,
      studyDescription, seriesDescription;
};

// The reasons ReadDicomVideo gives for a file that is no DICOM file at all.
inline constexpr const char* kNotDicom = "not a PS3.10 file";
inline constexpr const char* kCannotOpen = "cannot be opened";

// Reads a PS3.10 file whose transfer syntax is a video one: "" and `out` filled, or why
// not in words (naming no file; the caller does).
std::string ReadDicomVideo(const std::string& path, DicomVideo& out);
// The same over the bytes of a file.
std::string ParseDicomVideo(const std::uint8_t* data, std::size_t size, DicomVideo& out);

}  // namespace lumora
