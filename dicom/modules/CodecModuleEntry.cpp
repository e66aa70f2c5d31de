// The codec module's one entry point: its table of decoders.
#include "dicom/CodecModule.h"

namespace lumora {

int DecodeHtj2kStream(const ImageIndex& ix, const OrveFile& frame, FrameBytes& out);
int DecodeJpeg12Stream(OrveFile& in, std::vector<std::uint8_t>& out,
                       const JpegBaselineOptions& options, JpegBaselineReport& report);

namespace {
constexpr CodecModuleApi kApi = {kCodecModuleVersion, DecodeHtj2kStream, DecodeJpeg12Stream};
}  // namespace

}  // namespace lumora

extern "C" __attribute__((visibility("default"))) const lumora::CodecModuleApi*
LumoraCodecModule() {
  return &lumora::kApi;
}
