// What kind of file an image object came from. The catalogue decides it for a path
// (by extension or first bytes) and the image object keeps it: colour maps read it for
// the byte order of their pixels, the information dialogs for the file's type.
#pragma once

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

}  // namespace lumora
