// What kind of file a path names, decided by its extension or, failing that, by its first
// bytes. The numbers are the source kinds that the image objects carry.
#pragma once

#include <string>

namespace lumora {

enum FileKind : int {
  kFileNotImage = 0,
  kFileBitmap = 1,
  kFileRtg = 2,
  kFileDicom = 3,
  kFileMovie = 4,
  kFileJpeg = 7,
  kFileIma = 10,
  kFileDrg = 11,
  kFileAcr = 12,
  kFileIif = 13,
};

// The extension (text after the last '.', at most four characters, upper-cased) decides
// when it is a known one; any other path is classified by its first 511 bytes.
FileKind DetectFileKind(const std::string& path);

}  // namespace lumora
