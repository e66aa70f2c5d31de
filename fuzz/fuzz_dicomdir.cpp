// Reads arbitrary bytes as a DICOMDIR the way the study browser does: the studies, then
// the series of every study and the images of every series with their icons. The reader
// meets every patient disc, so offsets that loop, point outside the file or into the
// middle of an element must end the walk, never hang or read outside the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dicom/DcmDirReader.h"

namespace {

// The reader opens files by name (it reopens the DICOMDIR per level), so each input goes
// to one file in a folder of its own, overwritten per run.
const std::filesystem::path& InputPath() {
  static const std::filesystem::path path = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fuzz_dicomdir.XXXXXX").string();
    const char* dir = mkdtemp(pattern.data());
    return std::filesystem::path(dir ? dir : ".") / "DICOMDIR";
  }();
  return path;
}

std::vector<lumora::DirColumn> Columns(std::uint16_t group, std::vector<std::uint16_t> elements) {
  std::vector<lumora::DirColumn> cols;
  int type = lumora::kDirTextPlain;
  for (std::uint16_t e : elements) cols.push_back({group, e, type++ % 4});
  return cols;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& path = InputPath();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  // Patient, study and series columns of each type; image columns include the file ID.
  lumora::TDcmDirReader reader(Columns(0x0010, {0x0010, 0x0020, 0x0030}),
                               Columns(0x0020, {0x0011, 0x000E, 0x0008}),
                               Columns(0x0008, {0x0018, 0x0023, 0x0033, 0x0060}));
  std::vector<lumora::DirStudyRow> studies;
  if (!reader.ReadStudies(path, studies)) return 0;
  for (const auto& study : studies) {
    std::vector<lumora::DirSeriesRow> series;
    if (!reader.ReadSeries(study.pointer, series)) continue;
    for (const auto& s : series) {
      std::vector<lumora::DirImageRow> images;
      reader.ReadImages(s.pointer, true, images);
      for (const auto& im : images)
        if (im.icon) (void)im.icon->ToBmp();
    }
  }
  return 0;
}
