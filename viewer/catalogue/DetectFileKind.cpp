#include "viewer/catalogue/DetectFileKind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>

namespace lumora {

namespace {

struct ExtensionKind {
  std::string_view extension;
  FileKind kind;
};

constexpr std::array kExtensions{
    ExtensionKind{"AVI", kFileMovie},
    ExtensionKind{"MPG", kFileMovie},
    ExtensionKind{"RTG", kFileRtg},
    ExtensionKind{"DCM", kFileDicom},
    ExtensionKind{"PRE", kFileDicom},
    ExtensionKind{"PAP", kFileDicom},
    ExtensionKind{"BMP", kFileBitmap},
    ExtensionKind{"JPG", kFileJpeg},
    ExtensionKind{"IMA", kFileIma},
    ExtensionKind{"DRG", kFileDrg},
    ExtensionKind{"ACR", kFileAcr},
    ExtensionKind{"IIF", kFileIif},
    ExtensionKind{"EXE", kFileNotImage},
    ExtensionKind{"COM", kFileNotImage},
    ExtensionKind{"DLL", kFileNotImage},
    ExtensionKind{"BAT", kFileNotImage},
    ExtensionKind{"INF", kFileNotImage},
    // The other containers the movie reader opens.
    ExtensionKind{"MPEG", kFileMovie},
    ExtensionKind{"MP4", kFileMovie},
    ExtensionKind{"M4V", kFileMovie},
    ExtensionKind{"MOV", kFileMovie},
    ExtensionKind{"MKV", kFileMovie},
    ExtensionKind{"WEBM", kFileMovie},
};

// Marks searched in the head of a file without a known extension, first match wins.
constexpr std::array<std::pair<std::string_view, FileKind>, 2> kContentMarks{{
    {"Picker Nordstar - Outlook  G2.1", kFileIif},
    {"1.2.840.10008", kFileDicom},  // the DICOM UID root: in every PS3.10 header
}};

constexpr std::size_t kHeadBytes = 511;

std::string Extension(const std::string& path) {
  // Only the file name counts: a '.' in a folder name is no extension.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1, 4);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

FileKind KindByContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kFileNotImage;
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(in.gcount()));
  // Zero bytes would end a C string; a filler makes the block one searchable text.
  std::replace(head.begin(), head.end(), '\0', '\x01');
  for (const auto& [mark, kind] : kContentMarks)
    if (head.find(mark) != std::string::npos) return kind;
  return kFileNotImage;
}

}  // namespace

FileKind DetectFileKind(const std::string& path) {
  const std::string ext = Extension(path);
  for (const ExtensionKind& e : kExtensions)
    if (e.extension == ext) return e.kind;
  return KindByContent(path);
}

}  // namespace lumora
