// The test images of the settings menu: a 1024 x 1024 grey-scale and resolution pattern
// at one of four depths, written as a raw implicit-VR data set into a folder.
#pragma once

#include <string>

namespace lumora {

// bytes 1 or 2 per pixel; bitsStored 8, 10 or 12 (at most 8 for one byte). The file is
// "t1$$$<k>.dcm" with k the first number from 0 whose file does not exist yet. Returns its
// path, or "" when it could not be written (the reason is logged).
std::string WriteTestImage(const std::string& folder, int bytes, int bitsStored);

}  // namespace lumora
