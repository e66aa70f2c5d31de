// What the codec module (opened on first use) and the program agree on: the decoders of
// rarely met streams whose libraries would otherwise load with every program. HTJ2K with
// signed components (OpenJPH) and 12-bit DCT JPEG (the 12-bit IJG build) live there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"
#include "dicom/FrameBytes.h"
#include "dicom/JpegBaseline.h"

namespace lumora {

inline constexpr int kCodecModuleVersion = 1;

struct CodecModuleApi {
  int version;  // kCodecModuleVersion
  // An HTJ2K code stream through OpenJPH, in this process: the library's errors come back
  // as a result code and a sentence in out.failure (its asserts still end the process, so
  // callers run it in a child).
  int (*decodeHtj2k)(const ImageIndex& ix, const OrveFile& frame, FrameBytes& out);
  // A 12-bit DCT JPEG stream, as DecodeJpegBaseline does 8-bit ones (samples of two bytes).
  int (*decodeJpeg12)(OrveFile& in, std::vector<std::uint8_t>& out,
                      const JpegBaselineOptions& options, JpegBaselineReport& report);
};

inline constexpr const char* kCodecModuleFile = "liblumora-codecs.so";
inline constexpr const char* kCodecModuleEntry = "LumoraCodecModule";
using CodecModuleEntryFn = const CodecModuleApi* (*)();

// The module's table, loaded on the first call: nullptr when it cannot be loaded, with
// the reason in `error`.
const CodecModuleApi* CodecModule(std::string& error);

}  // namespace lumora
