#include "dicom/JpegBaseline.h"

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return. We leave
// through longjmp back into the small functions below; they and the library frames in
// between hold no C++ objects, so no destructor is ever skipped. For the same reason the
// warnings are kept in fixed arrays here and turned into strings afterwards.
constexpr int kMaxWarningKinds = 4;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer converts back
  std::jmp_buf jump;
  int corruptWarnings;
  int warningKinds;
  int warningCodes[kMaxWarningKinds];
  char warningTexts[kMaxWarningKinds][JMSG_LENGTH_MAX];
};

// Hands the library the gathered bytes; once they are used up it supplies an end-of-image
// marker so that the decoder finishes instead of waiting for more.
struct SourceManager {
  jpeg_source_mgr pub;  // first, as above
  OrveFile* file;
};

struct Session {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  SourceManager src;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
// Bytes handed over per fill, as a transfer buffer would.
constexpr std::size_t kFillBytes = 4096;

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Warnings (level -1) are counted and the first text of each kind kept; trace messages
// are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->pub.num_warnings++;
  const int code = err->pub.msg_code;
  switch (code) {
    case JWRN_HIT_MARKER:     // entropy data ended before the image did
    case JWRN_JPEG_EOF:       // the stream ended
    case JWRN_HUFF_BAD_CODE:  // corrupt entropy data
    case JWRN_MUST_RESYNC:    // restart markers out of order
      err->corruptWarnings++;
      break;
    default:
      break;
  }
  for (int i = 0; i < err->warningKinds; ++i)
    if (err->warningCodes[i] == code) return;
  if (err->warningKinds == kMaxWarningKinds) return;
  err->warningCodes[err->warningKinds] = code;
  err->pub.format_message(cinfo, err->warningTexts[err->warningKinds]);
  err->warningKinds++;
}

void OutputMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  OrveFile& f = *src->file;
  const std::size_t size = f.bytes.size();
  if (f.position < size) {
    std::size_t n = size - f.position;
    if (n > kFillBytes) n = kFillBytes;
    src->pub.next_input_byte = f.bytes.data() + f.position;
    src->pub.bytes_in_buffer = n;
    f.position += static_cast<std::uint32_t>(n);
  } else {
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = sizeof kEndOfImage;
  }
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// The colour space of a three-component stream, from its own markers first: an Adobe marker
// states its transform, a JFIF marker means YCbCr, component ids 'R', 'G', 'B' mean RGB and
// 1, 2, 3 (the JFIF numbering) YCbCr. A stream that says nothing is what the file calls it.
J_COLOR_SPACE StreamColourSpace(const jpeg_decompress_struct& c, bool fileSaysRgb) {
  if (c.saw_Adobe_marker) return c.Adobe_transform == 0 ? JCS_RGB : JCS_YCbCr;
  if (c.saw_JFIF_marker) return JCS_YCbCr;
  const jpeg_component_info* id = c.comp_info;
  if (id[0].component_id == 'R' && id[1].component_id == 'G' && id[2].component_id == 'B')
    return JCS_RGB;
  if (id[0].component_id == 1 && id[1].component_id == 2 && id[2].component_id == 3)
    return JCS_YCbCr;
  return fileSaysRgb ? JCS_RGB : JCS_YCbCr;
}

// Creates the decompressor, reads the header, chooses the colour spaces and starts
// decompression. Returns false on a fatal library error. Holds no C++ objects (see
// ErrorManager).
bool StartDecompress(Session* s, bool fileSaysRgb, bool toRgb) {
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = ErrorExit;
  s->err.pub.emit_message = EmitMessage;
  s->err.pub.output_message = OutputMessage;
  if (setjmp(s->err.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->src.pub.init_source = InitSource;
  s->src.pub.fill_input_buffer = FillInputBuffer;
  s->src.pub.skip_input_data = SkipInputData;
  s->src.pub.resync_to_restart = jpeg_resync_to_restart;
  s->src.pub.term_source = TermSource;
  s->src.pub.next_input_byte = nullptr;
  s->src.pub.bytes_in_buffer = 0;
  s->cinfo.src = &s->src.pub;
  jpeg_read_header(&s->cinfo, TRUE);
  if (s->cinfo.num_components == 3) {
    s->cinfo.jpeg_color_space = StreamColourSpace(s->cinfo, fileSaysRgb);
    s->cinfo.out_color_space =
        s->cinfo.jpeg_color_space == JCS_YCbCr && !toRgb ? JCS_YCbCr : JCS_RGB;
  }
  jpeg_start_decompress(&s->cinfo);
  return true;
}

// Reads every scanline into `out` (rowBytes apart). Same rules as StartDecompress.
bool ReadScanlines(Session* s, std::uint8_t* out, std::size_t rowBytes) {
  if (setjmp(s->err.jump)) return false;
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = out + static_cast<std::size_t>(s->cinfo.output_scanline) * rowBytes;
    if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) return false;
  }
  return true;
}

// Reads on to the end-of-image marker, so that damage after the last scanline (bytes
// before the marker) is warned about too. A fatal error here costs nothing: the image is
// already whole.
void Finish(Session* s) {
  if (setjmp(s->err.jump)) return;
  jpeg_finish_decompress(&s->cinfo);
}

// jpeg_destroy never raises an error, so it needs no jump target.
void Destroy(Session* s) {
  jpeg_destroy_decompress(&s->cinfo);
}

}  // namespace

int DecodeJpegBaseline(OrveFile& in, std::vector<std::uint8_t>& out,
                       const JpegBaselineOptions& options, JpegBaselineReport& report) {
  out.clear();
  report = JpegBaselineReport{};
  if (in.position >= in.bytes.size()) return rc::kNoImage;
  // Value-initialised: jpeg_destroy on a decompressor never created is then harmless.
  auto session = std::make_unique<Session>();
  Session* s = session.get();
  s->src.file = &in;
  int result = rc::kNoImage;
  if (StartDecompress(s, options.fileSaysRgb, options.toRgb)) {
    const std::size_t rowBytes =
        std::size_t(s->cinfo.output_width) * std::size_t(s->cinfo.output_components);
    const std::size_t total = rowBytes * s->cinfo.output_height;
    // Every 8x8 block costs at least one bit, so a few compressed bytes cannot stand for a
    // huge picture; refusing such headers keeps a hostile stream from taking all memory.
    const std::size_t limit = in.bytes.size() * 2048 + (std::size_t(1) << 20);
    if (total != 0 && total <= limit) {
      try {
        out.resize(total);
        if (ReadScanlines(s, out.data(), rowBytes)) {
          Finish(s);
          result = rc::kOk;
        }
      } catch (const std::bad_alloc&) {
      }
    }
    report.width = int(s->cinfo.output_width);
    report.height = int(s->cinfo.output_height);
    report.components = s->cinfo.output_components;
    report.ycc = s->cinfo.num_components == 3 && s->cinfo.jpeg_color_space == JCS_YCbCr;
    report.converted = report.ycc && s->cinfo.out_color_space == JCS_RGB;
  }
  report.corruptWarnings = s->err.corruptWarnings;
  for (int i = 0; i < s->err.warningKinds; ++i)
    report.warnings.emplace_back(s->err.warningTexts[i]);
  Destroy(s);
  if (result != rc::kOk) out.clear();
  return result;
}

}  // namespace lumora
