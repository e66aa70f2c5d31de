// JPEG picture files (JFIF, Exif: a camera's or a scanner's picture, not a DICOM file),
// decoded by the same libjpeg-turbo decoder as the JPEG frames of DICOM files, so that the
// viewer, `frame` and `render` show the same samples as the library's own tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

// True when the file starts as a JPEG stream does (FF D8 FF), whatever its name, and is no
// DICOM file (no "DICM" after a preamble).
bool IsJpegPicture(const std::string& path);

struct JpegPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width x height x 3, rows top to bottom
};

// Decodes the picture: "" when it was decoded (greyscale pictures come out as equal R, G,
// B), else why not (the file, the library's reason). Warnings of a damaged picture whose
// image still came out are ignored, as picture viewers do.
std::string ReadJpegPicture(const std::string& path, JpegPicture& out);

}  // namespace lumora
