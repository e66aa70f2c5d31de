// What kind of file a path names, decided by its extension or, failing that, by its first
// bytes.
#pragma once

#include <string>

#include "image/FileKind.h"

namespace lumora {

// The extension (text after the last '.', at most four characters, upper-cased) decides
// when it is a known one; any other path is classified by its first 511 bytes.
FileKind DetectFileKind(const std::string& path);

}  // namespace lumora
