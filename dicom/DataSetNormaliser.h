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

// A deflated data set may inflate to at most kInflateRatio times its deflated bytes, never
// below kInflateFloor (small data sets of very repetitive values) nor above kInflateMax: a
// few kilobytes of deflate stream can otherwise claim gigabytes of memory.
inline constexpr std::size_t kInflateRatio = 32;
inline constexpr std::size_t kInflateFloor = std::size_t(64) << 20;
inline constexpr std::size_t kInflateMax = std::size_t(1) << 30;
// The most bytes a data set of `deflatedBytes` may inflate to.
std::size_t InflateLimit(std::size_t deflatedBytes);

// Inflates a deflated data set (raw deflate, or a zlib stream some writers produce),
// appending it to `out`. Returns 0, or rc::kStreamEnded with `why` saying what is wrong
// (`out` then as it was), also when the data set would inflate beyond InflateLimit.
int InflateDataSet(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                   std::string& why);

// Rewrites an explicit VR big endian data set in little endian. Returns 0, or a result code
// with `why` saying where and what is wrong.
int BigEndianToLittle(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                      std::string& why);

// A file image whose data set is deflated (or, with `deflated` false, explicit VR big
// endian) as a file image in explicit VR little endian: its bytes up to `dataStart` (the
// preamble and meta group) as they are, then the data set inflated or swapped. Offsets into
// the data set then count as the standard has them (in the inflated data set). Returns 0,
// or a result code with `why` saying what is wrong (`out` then empty).
int NormaliseFileImage(const std::uint8_t* bytes, std::size_t length, std::size_t dataStart,
                       bool deflated, std::vector<std::uint8_t>& out, std::string& why);

}  // namespace lumora
