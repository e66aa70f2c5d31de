// Data sets stored in the two encodings the rest of the toolkit does not parse directly,
// turned into explicit VR little endian bytes: the deflated syntax (inflated) and explicit
// VR big endian (every tag, length and binary value swapped by its VR). Files in either are
// then read, scanned and framed exactly like explicit VR little endian ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

// Inflates a deflated data set (raw deflate, or a zlib stream some writers produce).
// Returns 0, or rc::kStreamEnded with `why` saying what is wrong.
int InflateDataSet(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                   std::string& why);

// Rewrites an explicit VR big endian data set in little endian. Returns 0, or a result code
// with `why` saying where and what is wrong.
int BigEndianToLittle(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                      std::string& why);

}  // namespace lumora
