/*
 * Recognises stand-alone JPEG picture files and decodes them to 8-bit RGB through
 * DecodeJpegBaseline. IsJpegPicture sniffs the file's first bytes; ReadJpegPicture reads the whole
 * file, decodes it and widens greyscale to three equal channels, returning an error text or an
 * empty string on success.
 */
#include "dicom/JpegPicture.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "dicom/JpegBaseline.h"

namespace lumora {

bool IsJpegPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[132] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const std::streamsize got = in.gcount();
  // A DICOM file's preamble may hold anything, a JPEG's start too; its "DICM" decides.
  const bool dicom = got == 132 && std::memcmp(head + 128, "DICM", 4) == 0;
  // A file shorter than 132 bytes never counts as DICOM, and three bytes at least are needed to
  // count as JPEG.
  return got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && !dicom;
}

std::string ReadJpegPicture(const std::string& path, JpegPicture& out) {
  // Reset first, so any failure leaves an empty picture.
  out = JpegPicture{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot open file (") + std::strerror(errno) + ")";
  OrveFile file;
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return "cannot read file";
  std::vector<std::uint8_t> samples;
  JpegBaselineReport report;
  // A picture with three components and no colour marker is YCbCr, as libjpeg takes it.
  if (DecodeJpegBaseline(file, samples, JpegBaselineOptions{}, report) != 0)
    return "the JPEG picture cannot be decoded (" + report.fatal + ")";
  const std::size_t pixels = std::size_t(report.width) * std::size_t(report.height);
  // Default options convert YCbCr to RGB, so three components are taken as RGB.
  if (report.components == 3) {
    out.rgb = std::move(samples);
  } else if (report.components == 1) {
    // Each grey sample fills R, G and B: 200 becomes 200, 200, 200.
    out.rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
      out.rgb[3 * i] = out.rgb[3 * i + 1] = out.rgb[3 * i + 2] = samples[i];
  } else {
    // Two, four or any other component count is refused.
    return "a JPEG picture of " + std::to_string(report.components) +
           " components (only greyscale and colour pictures are shown)";
  }
  out.width = report.width;
  out.height = report.height;
  return {};
}

}  // namespace lumora
