// HTJ2K through OpenJPH, in the codec module (see dicom/CodecModule.h). OpenJPH reports
// every error by throwing after a message to a stream; our handlers make that a quiet
// exception that ends at this file's boundary as a result code and a sentence. The caller
// has checked the main header and runs this in a child process (the library's asserts stay).
#include <openjph/ojph_arch.h>
#include <openjph/ojph_codestream.h>
#include <openjph/ojph_file.h>
#include <openjph/ojph_mem.h>
#include <openjph/ojph_message.h>
#include <openjph/ojph_params.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dicom/FrameBytes.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

class QuietError : public ojph::message_error {
 public:
  void operator()(int, const char*, int, const char* fmt, ...) override {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    throw std::runtime_error(text);
  }
};
class QuietWarning : public ojph::message_warning {
 public:
  void operator()(int, const char*, int, const char*, ...) override {}
};
class QuietInfo : public ojph::message_info {
 public:
  void operator()(int, const char*, int, const char*, ...) override {}
};

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    static QuietError error;
    static QuietWarning warning;
    static QuietInfo info;
    ojph::configure_error(&error);
    ojph::configure_warning(&warning);
    ojph::configure_info(&info);
  });
}

int Decode(const ImageIndex& ix, const OrveFile& frame, FrameBytes& out) {
  ojph::mem_infile file;
  file.open(frame.bytes.data(), frame.bytes.size());
  ojph::codestream cs;
  cs.enable_resilience();
  cs.read_headers(&file);
  ojph::param_siz siz = cs.access_siz();
  const ojph::point extent = siz.get_image_extent();
  const ojph::point offset = siz.get_image_offset();
  const int components = int(siz.get_num_components());
  const int width = int(extent.x - offset.x), height = int(extent.y - offset.y);
  // The file's header justifies the memory; a code stream of another size is refused unread.
  if (width != ix.columns || height != ix.rows || (components != 1 && components != 3)) {
    out.failure = "the HTJ2K code stream is " + std::to_string(width) + " x " +
                  std::to_string(height) + " with " + std::to_string(components) +
                  " components, not the image the header describes";
    return rc::kDecodedSizeMismatch;
  }
  int depth = 0;
  for (int c = 0; c < components; ++c) {
    const ojph::point d = siz.get_downsampling(ojph::ui32(c));
    if (d.x != 1 || d.y != 1 || siz.get_bit_depth(ojph::ui32(c)) > 16) {
      out.failure = "the HTJ2K code stream has subsampled or over 16-bit components";
      return rc::kNoImage;
    }
    depth = std::max(depth, int(siz.get_bit_depth(ojph::ui32(c))));
  }
  const int bytes = depth <= 8 ? 1 : 2;
  out.bytes.resize(std::size_t(width) * std::size_t(height) * std::size_t(components) *
                   std::size_t(bytes));
  out.componentTransform = components == 3 && cs.access_cod().is_using_color_transform();
  cs.create();
  // Lines come component by component within each row, or (planar) plane by plane; the
  // component number says which, and each component keeps its own row count.
  std::vector<int> row(std::size_t(components), 0);
  const std::size_t lines = std::size_t(height) * std::size_t(components);
  const std::size_t pixelStep = std::size_t(components) * std::size_t(bytes);
  for (std::size_t n = 0; n < lines; ++n) {
    ojph::ui32 c = 0;
    ojph::line_buf* line = cs.pull(c);
    if (!line || c >= ojph::ui32(components) || row[c] >= height)
      throw std::runtime_error("lines out of order");
    const ojph::si32* src = line->i32;
    std::uint8_t* dst = out.bytes.data() + std::size_t(row[c]++) * std::size_t(width) * pixelStep +
                        std::size_t(c) * std::size_t(bytes);
    if (bytes == 1) {
      for (int x = 0; x < width; ++x, dst += pixelStep) *dst = std::uint8_t(src[x]);
    } else {
      for (int x = 0; x < width; ++x, dst += pixelStep) {
        const auto v = std::uint16_t(src[x]);
        dst[0] = std::uint8_t(v);
        dst[1] = std::uint8_t(v >> 8);
      }
    }
  }
  cs.close();
  out.columns = width;
  out.rows = height;
  out.components = components;
  out.precision = depth;
  out.bytesPerSample = bytes;
  return rc::kOk;
}

}  // namespace

// Exceptions become a result code and a sentence.
int DecodeHtj2kStream(const ImageIndex& ix, const OrveFile& frame, FrameBytes& out) {
  InstallHandlers();
  try {
    return Decode(ix, frame, out);
  } catch (const std::bad_alloc&) {
    out.failure = "out of memory decoding the HTJ2K code stream";
  } catch (const std::exception& e) {
    out.failure = std::string("the HTJ2K code stream is damaged (") + e.what() + ")";
  }
  out.bytes.clear();
  return rc::kNoImage;
}

}  // namespace lumora
