/*
 * Decodes a JPEG 2000 frame held in memory with OpenJPEG and lays its components out as
 * interleaved 8- or 16-bit samples. DecodeJpeg2000 checks the signature, builds a decompressor
 * whose messages are silenced, and feeds it through a stream whose read, skip and seek callbacks
 * share one MemoryStream cursor over the frame's bytes from its read position. The steps run in a
 * fixed order: header, a size check against the stream length, decode, end of decompression, then
 * the colour space picks one or three components for Interleave. DecodeJpeg2000Frame wraps it to
 * fill FrameBytes.
 */
#include "dicom/Jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "dicom/FrameCodec.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

// data and size cover the frame's bytes past in.position; pos is the cursor all three callbacks
// move, kept within 0..size.
struct MemoryStream {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  const std::size_t left = m->size - m->pos;
  // (OPJ_SIZE_T)-1 is OpenJPEG's end-of-stream reply; a short read before the end returns just the
  // bytes left.
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t take = std::min<std::size_t>(n, left);
  std::memcpy(buffer, m->data + m->pos, take);
  m->pos += take;
  return take;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (n < 0) {
    // A negative skip moves back and fails, leaving pos unchanged, if it would pass the start.
    const std::size_t back = static_cast<std::size_t>(-n);
    if (back > m->pos) return -1;
    m->pos -= back;
    return n;
  }
  // A forward skip past the end parks the cursor at the end and reports failure: size 100, pos 90,
  // skip 20 gives pos 100 and -1.
  if (static_cast<std::uint64_t>(n) > m->size - m->pos) {
    m->pos = m->size;
    return -1;
  }
  m->pos += static_cast<std::size_t>(n);
  return n;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T pos, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  // Seeking to exactly size is allowed and leaves the next read at end of stream.
  if (pos < 0 || static_cast<std::uint64_t>(pos) > m->size) return OPJ_FALSE;
  m->pos = static_cast<std::size_t>(pos);
  return OPJ_TRUE;
}

// Receives every info, warning and error message so that none is printed.
void Quiet(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// Raw code stream (SOC, SIZ) or JP2 file (signature box); anything else is not ours.
bool DetectFormat(const std::uint8_t* p, std::size_t n, OPJ_CODEC_FORMAT& format) {
  static const std::uint8_t kCodeStream[] = {0xFF, 0x4F, 0xFF, 0x51};
  static const std::uint8_t kJp2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  if (n >= sizeof kCodeStream && std::memcmp(p, kCodeStream, sizeof kCodeStream) == 0) {
    format = OPJ_CODEC_J2K;
    return true;
  }
  if (n >= sizeof kJp2 && std::memcmp(p, kJp2, sizeof kJp2) == 0) {
    format = OPJ_CODEC_JP2;
    return true;
  }
  return false;
}

// Copies `count` decoded components into interleaved samples of `bytes` bytes each.
void Interleave(const opj_image_t& image, int count, std::size_t width, std::size_t height,
                int bytes, std::uint8_t* out) {
  // Component c starts at byte c (or 2c) and steps by count (or 2*count) samples: for three 16-bit
  // components, component 1 writes bytes 2 and 3, then 8 and 9. Values keep only their low 8 or 16
  // bits, low byte first.
  const std::size_t pixels = width * height;
  for (int c = 0; c < count; ++c) {
    const OPJ_INT32* src = image.comps[c].data;
    if (bytes == 1) {
      std::uint8_t* dst = out + c;
      for (std::size_t i = 0; i < pixels; ++i, dst += count)
        *dst = static_cast<std::uint8_t>(src[i]);
    } else {
      std::uint8_t* dst = out + 2 * c;
      const std::size_t step = 2 * std::size_t(count);
      for (std::size_t i = 0; i < pixels; ++i, dst += step) {
        const auto v = static_cast<std::uint16_t>(src[i]);
        dst[0] = static_cast<std::uint8_t>(v);
        dst[1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
  }
}

}  // namespace

int DecodeJpeg2000(const OrveFile& in, std::vector<std::uint8_t>& out, Jpeg2000Report* report) {
  out.clear();
  if (report) *report = Jpeg2000Report{};
  if (in.position >= in.bytes.size()) return rc::kNoImage;
  // pos starts at 0 because data already points past in.position.
  MemoryStream mem{in.bytes.data() + in.position, in.bytes.size() - in.position, 0};
  OPJ_CODEC_FORMAT format;
  if (!DetectFormat(mem.data, mem.size, format)) return rc::kNoImage;

  std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(format));
  if (!codec) return rc::kNoImage;
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  opj_set_warning_handler(codec.get(), Quiet, nullptr);
  opj_set_error_handler(codec.get(), Quiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(codec.get(), &params)) return rc::kNoImage;
  // A code stream cut short is an error, not a blurred picture.
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
  // hardware_concurrency may report 0, so at least one thread is asked for.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  opj_codec_set_threads(codec.get(), static_cast<int>(cores));

  // A 64 KiB buffer; OPJ_TRUE makes it an input stream.
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(1 << 16, OPJ_TRUE));
  if (!stream) return rc::kNoImage;
  opj_stream_set_user_data(stream.get(), &mem, nullptr);
  opj_stream_set_user_data_length(stream.get(), mem.size);
  opj_stream_set_read_function(stream.get(), StreamRead);
  opj_stream_set_skip_function(stream.get(), StreamSkip);
  opj_stream_set_seek_function(stream.get(), StreamSeek);

  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    // The header reader may have allocated an image before failing, so it is released here.
    opj_image_destroy(raw);
    return rc::kNoImage;
  }
  std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
  if (image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) return rc::kNoImage;
  // A few bytes cannot hold a giant picture: refuse headers that would make the library
  // allocate far more than any real frame of this size could need.
  const std::uint64_t samples =
      std::uint64_t(image->x1 - image->x0) * (image->y1 - image->y0) * image->numcomps;
  // Up to 2^24 samples pass freely; above that the stream needs at least one byte per 8192
  // samples: 8192 x 8192 x 1 gives 67108864 samples, so a stream under 8192 bytes is refused.
  if (samples > (std::uint64_t(1) << 24) && samples / 8192 > mem.size) return rc::kNoImage;

  bool transform = false;
  // The transform flag comes from the default tile info before decoding, and the info block is
  // freed at once.
  if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get())) {
    transform = info->m_default_tile_info.mct != 0;
    opj_destroy_cstr_info(&info);
  }

  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return rc::kNoImage;

  int count;
  // Any colour space other than these four is refused.
  switch (image->color_space) {
    case OPJ_CLRSPC_GRAY:
      count = 1;
      break;
    case OPJ_CLRSPC_SRGB:
      count = 3;
      break;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN:
      // Two components with no named space are taken as gray, and components past the first one or
      // three are dropped.
      count = image->numcomps >= 3 ? 3 : 1;
      break;
    default:
      return rc::kNoImage;
  }
  if (image->numcomps < static_cast<OPJ_UINT32>(count)) return rc::kNoImage;
  // Every delivered component must match component 0's size, hold data and be at full resolution
  // (factor 0).
  const std::size_t width = image->comps[0].w;
  const std::size_t height = image->comps[0].h;
  OPJ_UINT32 precision = 0;
  for (int c = 0; c < count; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (!comp.data || comp.w != width || comp.h != height || comp.factor != 0) return rc::kNoImage;
    precision = std::max(precision, comp.prec);
  }
  if (width == 0 || height == 0) return rc::kNoImage;
  // The widest component decides: precisions 8 and 12 give two bytes, all 8 gives one.
  const int bytes = precision <= 8 ? 1 : 2;
  try {
    // A size too large to allocate becomes kNoImage instead of an exception.
    out.resize(width * height * std::size_t(count) * std::size_t(bytes));
  } catch (const std::bad_alloc&) {
    return rc::kNoImage;
  }
  Interleave(*image, count, width, height, bytes, out.data());
  if (report) {
    report->width = int(width);
    report->height = int(height);
    report->components = count;
    report->precision = int(precision);
    // A transform is reported only when three components come out.
    report->componentTransform = transform && count == 3;
  }
  return rc::kOk;
}

// Looser than DetectFormat: two bytes suffice for a raw code stream.
bool StartsJpeg2000Stream(const std::uint8_t* p, std::size_t n) {
  static const std::uint8_t kJp2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  return (n >= 2 && p[0] == 0xFF && p[1] == 0x4F) || (n >= 8 && std::memcmp(p, kJp2, 8) == 0);
}

int DecodeJpeg2000Frame(const ImageIndex&, OrveFile& frame, const FrameBytesOptions&,
                        FrameBytes& out) {
  Jpeg2000Report report;
  // Any nonzero code is passed on unchanged, with the failure text set.
  if (int r = DecodeJpeg2000(frame, out.bytes, &report)) {
    out.failure = "the JPEG 2000 stream is damaged, cut short or of a layout not read";
    return r;
  }
  out.columns = report.width;
  out.rows = report.height;
  out.components = report.components;
  out.precision = report.precision;
  // Same rule as the sample width chosen inside DecodeJpeg2000.
  out.bytesPerSample = report.precision <= 8 ? 1 : 2;
  out.componentTransform = report.componentTransform;
  return rc::kOk;
}

}  // namespace lumora
