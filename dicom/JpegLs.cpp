// JPEG-LS frames, lossless and near-lossless, through CharLS's C interface (no exception
// crosses into our code). Colour streams coded plane by plane come out of CharLS as planes
// and are interleaved here; line- and sample-interleaved ones come out pixel by pixel.
#include <charls/charls.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/FrameCodec.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

struct DecoderDeleter {
  void operator()(charls_jpegls_decoder* d) const { charls_jpegls_decoder_destroy(d); }
};

int Fail(FrameBytes& out, const char* what, charls_jpegls_errc e) {
  out.failure =
      std::string("the JPEG-LS stream ") + what + " (" + charls_get_error_message(e) + ")";
  out.decoderError = int(e);
  return rc::kNoImage;
}

template <typename T>
void InterleavePlanes(const std::vector<std::uint8_t>& planar, std::size_t pixels, int planes,
                      std::uint8_t* out) {
  const T* src = reinterpret_cast<const T*>(planar.data());
  T* dst = reinterpret_cast<T*>(out);
  for (int c = 0; c < planes; ++c) {
    const T* s = src + std::size_t(c) * pixels;
    T* d = dst + c;
    for (std::size_t i = 0; i < pixels; ++i, d += planes) *d = s[i];
  }
}

}  // namespace

int DecodeJpegLsFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions&,
                      FrameBytes& out) {
  std::unique_ptr<charls_jpegls_decoder, DecoderDeleter> decoder(charls_jpegls_decoder_create());
  if (!decoder) {
    out.failure = "the JPEG-LS decoder cannot start";
    return rc::kNoImage;
  }
  // Past the end of its data CharLS reads zero bits without end, and an unterminated
  // stream can keep it counting them for seconds; after an end-of-image marker it stops.
  // (A fragment's even-length padding may follow the marker.)
  const std::vector<std::uint8_t>& b = frame.bytes;
  const std::size_t n = b.size();
  const bool terminated = (n >= 2 && b[n - 2] == 0xFF && b[n - 1] == 0xD9) ||
                          (n >= 3 && b[n - 3] == 0xFF && b[n - 2] == 0xD9 && b[n - 1] == 0);
  if (!terminated) frame.bytes.insert(frame.bytes.end(), {0xFF, 0xD9});
  constexpr charls_jpegls_errc kOk = charls::jpegls_errc::success;
  charls_jpegls_errc e = charls_jpegls_decoder_set_source_buffer(decoder.get(), frame.bytes.data(),
                                                                 frame.bytes.size());
  if (e == kOk) e = charls_jpegls_decoder_read_header(decoder.get());
  charls_frame_info info{};
  charls_interleave_mode interleave{};
  if (e == kOk) e = charls_jpegls_decoder_get_frame_info(decoder.get(), &info);
  if (e == kOk) e = charls_jpegls_decoder_get_interleave_mode(decoder.get(), &interleave);
  if (e != kOk) return Fail(out, "has a damaged header", e);
  // The file's header justifies the memory: a stream of another size is refused unread
  // (a flat JPEG-LS image codes to almost nothing, so the stream's own length cannot).
  if (int(info.width) != ix.columns || int(info.height) != ix.rows || info.component_count < 1 ||
      info.component_count > 4 || info.bits_per_sample < 2 || info.bits_per_sample > 16) {
    out.failure = "the JPEG-LS stream is " + std::to_string(info.width) + " x " +
                  std::to_string(info.height) + " with " + std::to_string(info.component_count) +
                  " components of " + std::to_string(info.bits_per_sample) +
                  " bits, not the image the header describes";
    return rc::kDecodedSizeMismatch;
  }
  std::size_t size = 0;
  if ((e = charls_jpegls_decoder_get_destination_size(decoder.get(), 0, &size)) != kOk)
    return Fail(out, "has a damaged header", e);
  const bool planes = interleave == charls::interleave_mode::none && info.component_count > 1;
  std::vector<std::uint8_t> planar;
  std::vector<std::uint8_t>& target = planes ? planar : out.bytes;
  target.resize(size);
  if ((e = charls_jpegls_decoder_decode_to_buffer(decoder.get(), target.data(), size, 0)) != kOk)
    return Fail(out, "is damaged or cut short", e);
  out.columns = int(info.width);
  out.rows = int(info.height);
  out.components = int(info.component_count);
  out.precision = info.bits_per_sample;
  out.bytesPerSample = info.bits_per_sample <= 8 ? 1 : 2;
  if (planes) {
    out.bytes.resize(size);
    const std::size_t pixels = std::size_t(info.width) * info.height;
    if (out.bytesPerSample == 1)
      InterleavePlanes<std::uint8_t>(planar, pixels, out.components, out.bytes.data());
    else
      InterleavePlanes<std::uint16_t>(planar, pixels, out.components, out.bytes.data());
  }
  return rc::kOk;
}

}  // namespace lumora
