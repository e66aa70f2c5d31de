#include "dicom/FrameCodec.h"

namespace lumora {

namespace {

// Every encapsulated transfer syntax whose frames we decode. The JPEG labels share one
// entry, which decodes what the stream's frame marker says.
constexpr FrameCodec kFrameCodecs[] = {
    {kTsJpegBaseline, "JPEG baseline", DecodeJpegFamilyFrame, StartsJpegStream},
    {kTsJpegExtended, "JPEG extended", DecodeJpegFamilyFrame, StartsJpegStream},
    {kTsJpegLossless, "JPEG lossless", DecodeJpegFamilyFrame, StartsJpegStream},
    {kTsJpegLsLossless, "JPEG-LS lossless", DecodeJpegLsFrame, StartsJpegStream},
    {kTsJpegLs, "JPEG-LS near-lossless", DecodeJpegLsFrame, StartsJpegStream},
    {kTsJpeg2000Lossless, "JPEG 2000 lossless", DecodeJpeg2000Frame, StartsJpeg2000Stream},
    {kTsJpeg2000, "JPEG 2000", DecodeJpeg2000Frame, StartsJpeg2000Stream},
    {kTsHtj2kLossless, "HTJ2K lossless", DecodeHtj2kFrame, StartsJpeg2000Stream},
    {kTsHtj2kRpcl, "HTJ2K lossless RPCL", DecodeHtj2kFrame, StartsJpeg2000Stream},
    {kTsHtj2k, "HTJ2K", DecodeHtj2kFrame, StartsJpeg2000Stream},
    {kTsRle, "RLE lossless", DecodeRleFrame, StartsRleFrame},
};

}  // namespace

const FrameCodec* FrameCodecFor(TransferSyntax code) {
  for (const FrameCodec& c : kFrameCodecs)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace lumora
