// The JPEG transfer syntaxes (baseline, extended, lossless) share one entry: the stream's
// own frame marker says which process coded it, and that process decodes it. Writers label
// streams wrongly often enough (a lossless stream under the baseline label, 12 bits under
// the 8-bit one) that trusting the label would lose those images; the mismatch is logged.
#include <string>

#include "dicom/FrameCodec.h"
#include "dicom/Jpeg12.h"
#include "dicom/JpegBaseline.h"
#include "dicom/LosslessJPEG.h"
#include "dicom/ResultCodes.h"
#include "platform/DebugLog.h"

namespace lumora {

namespace {

enum class Process { kUnknown, kBaseline8, kExtended12, kLossless, kJpegLs };

struct StreamKind {
  Process process = Process::kUnknown;
  int marker = 0;  // the frame marker's second byte
  int precision = 0;
};

// Walks the marker segments up to the first frame header.
StreamKind ReadStreamKind(const std::vector<std::uint8_t>& b) {
  StreamKind k;
  std::size_t i = 2;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return k;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return k;
    const int m = b[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    const std::size_t len = (std::size_t(b[i + 2]) << 8) | b[i + 3];
    const bool frame = (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xF7;
    if (frame) {
      // A frame header cut short or too small to be one decides nothing: the label does.
      if (len < 8 || i + 2 + len > b.size()) return k;
      k.marker = m;
      k.precision = b[i + 4];
      if (m == 0xF7)
        k.process = Process::kJpegLs;
      else if (m == 0xC3 || m == 0xC7 || m == 0xCB || m == 0xCF)
        k.process = Process::kLossless;
      else if (k.precision > 8)
        k.process = Process::kExtended12;
      else
        k.process = Process::kBaseline8;
      return k;
    }
    if (len < 2) return k;
    i += 2 + len;
  }
  return k;
}

const char* ProcessName(Process p) {
  switch (p) {
    case Process::kBaseline8:
      return "8-bit DCT JPEG";
    case Process::kExtended12:
      return "12-bit DCT JPEG";
    case Process::kLossless:
      return "lossless JPEG";
    case Process::kJpegLs:
      return "JPEG-LS";
    default:
      return "unknown";
  }
}

// What the transfer syntax promises.
bool LabelAllows(TransferSyntax code, Process p) {
  switch (code) {
    case kTsJpegBaseline:
      return p == Process::kBaseline8;
    case kTsJpegExtended:
      return p == Process::kBaseline8 || p == Process::kExtended12;
    case kTsJpegLossless:
      return p == Process::kLossless;
    default:
      return true;
  }
}

// Library and decoder texts end in a full stop or a line break at times; warnings do not.
std::string Sentence(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The DCT processes, through an IJG-style library: 8 bits (libjpeg-turbo) or 12 bits.
using DctDecoder = int (*)(OrveFile&, std::vector<std::uint8_t>&, const JpegBaselineOptions&,
                           JpegBaselineReport&);

int DecodeDct(DctDecoder decode, int precision, const ImageIndex& ix, OrveFile& frame,
              const FrameBytesOptions& options, FrameBytes& out) {
  JpegBaselineOptions jo;
  jo.fileSaysRgb = ix.photometric == 3;
  jo.toRgb = options.yccToRgb;
  JpegBaselineReport report;
  if (int r = decode(frame, out.bytes, jo, report)) {
    out.failure = "the JPEG stream cannot be decoded (" + Sentence(report.fatal) + ")";
    return r;
  }
  if (report.corruptWarnings && !options.tolerant) {
    out.failure = "the JPEG data are damaged (" +
                  Sentence(report.warnings.empty() ? std::string() : report.warnings[0]) + ")";
    return rc::kNoImage;
  }
  out.columns = report.width;
  out.rows = report.height;
  out.components = report.components;
  out.bytesPerSample = precision <= 8 ? 1 : 2;
  out.precision = precision;
  out.colour = report.converted ? FrameBytes::Colour::kConvertedToRgb
               : report.ycc     ? FrameBytes::Colour::kYcc
                                : FrameBytes::Colour::kAsCoded;
  out.colourChosen = true;
  for (std::string& w : report.warnings) out.warnings.push_back(Sentence(std::move(w)));
  // A stream cut short: the library makes up the rows after its data ended (as the peers'
  // decoders do); the image stays whole, and how many rows arrived is told.
  if (report.corruptWarnings && report.rowsBeforeEnd >= 0) {
    out.intactRows = report.rowsBeforeEnd;
    out.warnings.push_back("the JPEG data end after " + std::to_string(report.rowsBeforeEnd) +
                           " of " + std::to_string(out.rows) + " rows");
  }
  return rc::kOk;
}

int DecodeLossless(const OrveFile& frame, const FrameBytesOptions& options, FrameBytes& out) {
  LosslessJPEG decoder;
  decoder.Decode(frame.bytes.data(), frame.bytes.size(), out.bytes);
  out.decoderError = decoder.ErrorCode();
  if (out.bytes.empty()) {
    out.failure =
        "the lossless JPEG stream cannot be decoded (" + Sentence(decoder.Message()) + ")";
    return rc::kNoImage;
  }
  const int intact = decoder.RowsIntact();
  out.columns = decoder.Width();
  out.rows = decoder.Height();
  out.components = decoder.Components();
  out.precision = decoder.Precision();
  out.bytesPerSample = out.precision <= 8 ? 1 : 2;
  // The decoder reads zero bits once its data end, so the rows after that are made up: they
  // go, and with them a frame that has no intact row at all.
  if (intact < out.rows) {
    if (!options.tolerant || intact == 0) {
      out.decoderError = LosslessJPEG::kTruncated;
      return rc::kNoImage;
    }
    out.bytes.resize(std::size_t(intact) * std::size_t(out.columns) * std::size_t(out.components) *
                     std::size_t(out.bytesPerSample));
    out.warnings.push_back("the lossless JPEG data end after " + std::to_string(intact) + " of " +
                           std::to_string(out.rows) + " rows");
    out.rows = intact;
  } else if (decoder.Message()[0]) {
    out.warnings.push_back(Sentence(decoder.Message()));
  }
  return rc::kOk;
}

}  // namespace

bool StartsJpegStream(const std::uint8_t* p, std::size_t n) {
  return n >= 2 && p[0] == 0xFF && p[1] == 0xD8;
}

int DecodeJpegFamilyFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                          FrameBytes& out) {
  const StreamKind kind = ReadStreamKind(frame.bytes);
  Process process = kind.process;
  if (process == Process::kUnknown) {
    // No frame header found: the process the label names tries, and says what is wrong.
    process = ix.code == kTsJpegLossless ? Process::kLossless : Process::kBaseline8;
  } else if (!LabelAllows(ix.code, process)) {
    DebugLogf(
        "JPEG frame marker FF%02X (%d bits) says %s, not what the transfer syntax says; "
        "decoded as %s",
        kind.marker, kind.precision, ProcessName(process), ProcessName(process));
  }
  switch (process) {
    case Process::kLossless:
      return DecodeLossless(frame, options, out);
    case Process::kExtended12:
      return DecodeDct(DecodeJpeg12, 12, ix, frame, options, out);
    case Process::kJpegLs:
      return DecodeJpegLsFrame(ix, frame, options, out);
    default:
      return DecodeDct(DecodeJpegBaseline, 8, ix, frame, options, out);
  }
}

}  // namespace lumora
