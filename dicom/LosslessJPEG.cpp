/*
 * Decodes a Huffman-coded lossless JPEG stream into a buffer of samples. Decode resets all state,
 * then ReadStreamStart and ReadScanStart walk the marker segments through pos_ with bounds-checked
 * ReadByte/ReadWord, loading DHT and DRI and skipping other segments until the frame and scan
 * headers are read. PrepareRows and PrepareDecoding allocate two row buffers, build each used
 * table's decoding tables and point a BitState at the entropy data. DecodeScan then decodes row by
 * row, swapping the buffers so each row is predicted from the one above, and handles restart
 * markers between rows. Fail stops decoding for good; Warn only leaves a message, with some
 * callers also setting error_.
 */
#include "dicom/LosslessJPEG.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace lumora {

namespace {

using HuffmanTable = LosslessJPEG::HuffmanTable;
using BitState = LosslessJPEG::BitState;
constexpr int kLookupBits = LosslessJPEG::kLookupBits;

// Look-up entry layout:
//   bits 0-7   bits to consume (0: no code of at most kLookupBits bits starts here)
//   bit 8      set when the entry holds the whole difference (code and extra bits)
//   bits 16-31 the difference as a 16-bit value when resolved, else the category
constexpr std::uint32_t kResolved = 0x100;

// Packs a resolved entry. The difference goes through uint16_t so negative values wrap, and
// DecodeDifference recovers them by casting back to int16_t. For example, Resolved(-3, 5) gives
// 0xFFFD0105.
constexpr std::uint32_t Resolved(int difference, int length) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(difference)) << 16) | kResolved |
         static_cast<std::uint32_t>(length);
}

// Extends s extra bits to a signed difference (T.81 F.2.2.1, EXTEND).
inline int Extend(std::uint32_t v, int s) {
  // Category s must be at least 1. For s = 3, v = 2 (top bit clear) gives 2 - 8 + 1 = -5, while v
  // = 5 stays 5.
  return v < (1u << (s - 1)) ? static_cast<int>(v) - (1 << s) + 1 : static_cast<int>(v);
}

// Applies the zero-byte test to the complement. The result is nonzero exactly when one of the
// eight bytes of w is 0xFF.
inline bool HasByteFF(std::uint64_t w) {
  const std::uint64_t x = ~w;  // an 0xFF byte of w is a zero byte of x
  return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// memcpy avoids an unaligned load. The swap on little-endian hosts puts the first data byte in the
// top byte, to match acc's left alignment.
inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// Tops the bit buffer up to more than 56 bits. A stuffed 0xFF 0x00 is one data byte 0xFF;
// at a marker (0xFF and anything else) or at the end of the data the position stays put and
// zero bytes are supplied, so a scan that runs past its data decodes zero bits.
[[gnu::always_inline]] inline void Fill(BitState& b) {
  while (b.bits <= 56) {
    if (b.end - b.pos >= 8) {
      const std::uint64_t w = LoadBigEndian64(b.pos);
      // A word containing any 0xFF falls back to the byte-at-a-time path below, so stuffed bytes
      // and markers are always seen there.
      if (!HasByteFF(w)) {
        // For example, bits = 20 gives n = 5, which adds 40 bits and leaves 60 valid.
        const int n = (64 - b.bits) >> 3;  // whole bytes that fit
        // n is 8 only when the buffer is empty; that case is special-cased because shifting a
        // 64-bit value by 64 is undefined.
        const std::uint64_t mask = n == 8 ? ~0ULL : ~(~0ULL >> (8 * n));
        b.acc |= (w & mask) >> b.bits;
        b.pos += n;
        b.bits += 8 * n;
        return;
      }
    }
    // Slow path: one byte per pass, with stuffing and markers interpreted.
    std::uint32_t c = 0;
    if (b.pos < b.end) {
      c = *b.pos;
      if (c == 0xFF) {
        if (b.end - b.pos >= 2 && b.pos[1] == 0) {
          b.pos += 2;
        } else {
          // At a marker, pos does not advance, so every later fill also pads. paddedBits counts
          // those zeros for the truncation checks.
          c = 0;
          b.paddedBits += 8;
        }
      } else {
        ++b.pos;
      }
    } else {
      b.paddedBits += 8;
    }
    // Places the new byte just below the bits already valid.
    b.acc |= static_cast<std::uint64_t>(c) << (56 - b.bits);
    b.bits += 8;
  }
}

// Codes longer than the look-up width, by the canonical code ranges. Returns the length in
// bits 0-7 and the category in bits 8-15; bit 16 marks a bit pattern that is no code.
// The buffer holds at least 32 bits here, so 17 can be consumed.
[[gnu::noinline]] std::uint32_t SlowLookup(std::uint64_t acc, const HuffmanTable& t) {
  // The caller guarantees at least 32 valid bits, so all 16 bits examined here are real or
  // padding.
  const std::uint32_t code16 = static_cast<std::uint32_t>(acc >> 48);  // top 16 bits
  for (int l = kLookupBits + 1; l <= 16; ++l) {
    const std::int32_t c = static_cast<std::int32_t>(code16 >> (16 - l));
    // Canonical decoding (F.2.2.3): a prefix of length l is a code when it is at most maxCode[l].
    // Lengths with no codes have maxCode -1 and are passed over.
    if (c <= t.maxCode[l]) {
      const int index = t.valuePtr[l] + c - t.minCode[l];
      // An index outside the stored values is treated like a pattern that is no code.
      if (index < 0 || index >= t.valueCount) break;
      std::uint32_t s = t.values[index];
      // Categories above 16 decode as 0, the same way BuildDecodingTable handles them.
      if (s > 16) s = 0;
      return (s << 8) | static_cast<std::uint32_t>(l);
    }
  }
  return 0x10000u | 17u;  // the code grew past 16 bits: all 17 are spent, difference 0
}

// Per-scan data shared by all rows: tables in scan-component order, the row width and the fixed
// first prediction. badCode collects bad-code hits across rows for one warning at the end.
struct ScanContext {
  const HuffmanTable* tables[4];
  int width;
  int firstPrediction;  // 2^(P - Pt - 1)
  bool badCode = false;
};

[[gnu::always_inline]] inline int DecodeDifference(BitState& b, const HuffmanTable& t,
                                                   bool& badCode) {
  // At least 32 bits are needed: a 16-bit code plus up to 15 extra bits is 31.
  if (b.bits < 32) Fill(b);
  const std::uint32_t e = t.fast[b.acc >> (64 - kLookupBits)];
  int length = static_cast<int>(e & 0xFF);
  // Resolved entries hold code and extra bits together, so one table read and one shift finish the
  // difference.
  if (e & kResolved) {
    b.acc <<= length;
    b.bits -= length;
    return static_cast<std::int16_t>(e >> 16);
  }
  int s;
  // The code fits the look-up but its extra bits do not. The entry gives the category, and the
  // extra bits are read below.
  if (length != 0) {
    s = static_cast<int>(e >> 16);
  } else {
    const std::uint32_t r = SlowLookup(b.acc, t);
    if (r & 0x10000u) badCode = true;
    length = static_cast<int>(r & 0xFF);
    s = static_cast<int>((r >> 8) & 0xFF);
  }
  b.acc <<= length;
  b.bits -= length;
  if (s == 0) return 0;
  // A difference of 32768 wraps modulo 2^16 when it is added to the prediction.
  if (s == 16) return 32768;  // no extra bits follow category 16
  const std::uint32_t v = static_cast<std::uint32_t>(b.acc >> (64 - s));
  b.acc <<= s;
  b.bits -= s;
  return Extend(v, s);
}

// Predictors of T.81 Table H.1: ra is left, rb above, rc above-left. Any other kPsv predicts 0.
template <int kPsv>
inline int Predict(int ra, int rb, int rc) {
  if constexpr (kPsv == 1) return ra;
  if constexpr (kPsv == 2) return rb;
  if constexpr (kPsv == 3) return rc;
  if constexpr (kPsv == 4) return ra + rb - rc;
  if constexpr (kPsv == 5) return ra + ((rb - rc) >> 1);
  if constexpr (kPsv == 6) return rb + ((ra - rc) >> 1);
  if constexpr (kPsv == 7) return (ra + rb) >> 1;
  return 0;
}

// One row of kNc interleaved components. A leading row (first of the image or of a restart
// interval) starts from the fixed prediction and then predicts from the left; other rows
// start from the sample above and use the selection value. Samples are unsigned 16-bit and
// wrap modulo 2^16.
template <int kPsv, int kNc, bool kLeading>
void DecodeRow(BitState& state, ScanContext& ctx, const std::uint16_t* prev, std::uint16_t* cur) {
  // Works on a local copy of the bit state and writes it back once after the row.
  BitState b = state;
  bool badCode = false;
  const HuffmanTable* tables[kNc];
  for (int c = 0; c < kNc; ++c) tables[c] = ctx.tables[c];
  for (int c = 0; c < kNc; ++c) {
    // Column 0 takes the fixed prediction on a leading row, otherwise the sample directly above.
    const int pred = kLeading ? ctx.firstPrediction : prev[c];
    // The uint16_t cast wraps the sum. For example, a prediction of 65535 plus 1 stores 0.
    cur[c] = static_cast<std::uint16_t>(pred + DecodeDifference(b, *tables[c], badCode));
  }
  const int width = ctx.width;
  for (int x = 1; x < width; ++x) {
    std::uint16_t* p = cur + x * kNc;
    const std::uint16_t* q = prev + x * kNc;
    for (int c = 0; c < kNc; ++c) {
      int pred;
      if constexpr (kLeading) {
        pred = p[c - kNc];
      } else {
        // x starts at 1, so the above-left sample q[c - kNc] is always inside the row.
        pred = Predict<kPsv>(p[c - kNc], q[c], q[c - kNc]);
      }
      p[c] = static_cast<std::uint16_t>(pred + DecodeDifference(b, *tables[c], badCode));
    }
  }
  state = b;
  if (badCode) ctx.badCode = true;
}

using RowDecoder = void (*)(BitState&, ScanContext&, const std::uint16_t*, std::uint16_t*);

// Maps a run-time selection value to a template instance. Leading rows ignore the selection value,
// so they share one instance, and values outside 1..7 get the instance that predicts 0.
template <int kNc>
RowDecoder SelectRow(int psv, bool leading) {
  if (leading) return &DecodeRow<1, kNc, true>;
  switch (psv) {
    case 1:
      return &DecodeRow<1, kNc, false>;
    case 2:
      return &DecodeRow<2, kNc, false>;
    case 3:
      return &DecodeRow<3, kNc, false>;
    case 4:
      return &DecodeRow<4, kNc, false>;
    case 5:
      return &DecodeRow<5, kNc, false>;
    case 6:
      return &DecodeRow<6, kNc, false>;
    case 7:
      return &DecodeRow<7, kNc, false>;
    default:
      return &DecodeRow<0, kNc, false>;
  }
}

// ReadScanParameters limits the component count to 1..4, so the default case serves 4.
RowDecoder SelectRow(int components, int psv, bool leading) {
  switch (components) {
    case 1:
      return SelectRow<1>(psv, leading);
    case 2:
      return SelectRow<2>(psv, leading);
    case 3:
      return SelectRow<3>(psv, leading);
    default:
      return SelectRow<4>(psv, leading);
  }
}

// Accepts SOF markers 0xC0-0xCF except 0xC4 (DHT) and 0xCC (DAC), which share that range.
bool IsFrameMarker(int m) {
  return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF);
}

}  // namespace

// The four tables are allocated once per object and reused by every Decode.
LosslessJPEG::LosslessJPEG() : tables_(new HuffmanTable[4]) {}
LosslessJPEG::~LosslessJPEG() = default;

// Returns every field to its start state so one object can decode several streams in turn. Marking
// the tables undefined keeps one stream from using another stream's Huffman tables.
void LosslessJPEG::Reset(const std::uint8_t* data, std::size_t length) {
  error_ = 0;
  failed_ = false;
  truncated_ = false;
  message_[0] = '\0';
  data_ = data;
  end_ = data ? data + length : data;
  pos_ = data;
  for (int i = 0; i < 4; ++i) tables_[i].defined = false;
  bits_ = BitState{};
  precision_ = height_ = width_ = frameComponents_ = 0;
  rowsIntact_ = 0;
  scanComponents_ = 0;
  psv_ = pointTransform_ = 0;
  restartInterval_ = restartRows_ = rowsLeft_ = nextRestart_ = 0;
}

// failed_ stays set until the next Reset. DecodeScan's caller checks it to discard a partial
// image.
void LosslessJPEG::Fail(int code, const char* format, ...) {
  error_ = code;
  failed_ = true;
  va_list args;
  va_start(args, format);
  std::vsnprintf(message_, sizeof message_, format, args);
  va_end(args);
}

// Only replaces the message. Callers that want a code recorded set error_ themselves.
void LosslessJPEG::Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(message_, sizeof message_, format, args);
  va_end(args);
}

// Past the end it returns 0 and sets truncated_, so callers can check once after a group of reads.
int LosslessJPEG::ReadByte() {
  if (pos_ >= end_) {
    truncated_ = true;
    return 0;
  }
  return *pos_++;
}

// The high byte is read in its own statement, so the two reads happen in order.
int LosslessJPEG::ReadWord() {
  const int hi = ReadByte();
  return (hi << 8) | ReadByte();
}

// SOI must be at the very start; no leading bytes are skipped.
bool LosslessJPEG::ReadStartMarker() {
  const int b0 = end_ - pos_ >= 1 ? pos_[0] : 0;
  const int b1 = end_ - pos_ >= 2 ? pos_[1] : 0;
  if (end_ - pos_ < 2 || b0 != 0xFF || b1 != 0xD8) {
    Fail(kNotJpeg, "Not a JPEG file. Found %02X %02X\n", b0, b1);
    return false;
  }
  pos_ += 2;
  return true;
}

// Skips any bytes up to the next 0xFF, then any fill 0xFFs. Returns -1 at the end of the data.
int LosslessJPEG::FindMarker() {
  for (;;) {
    while (pos_ < end_ && *pos_ != 0xFF) ++pos_;
    while (pos_ < end_ && *pos_ == 0xFF) ++pos_;  // the 0xFF and any fill bytes
    if (pos_ >= end_) return -1;
    const int m = *pos_++;
    if (m != 0) return m;  // 0xFF 0x00 is stuffed data, not a marker
  }
}

// The length counts its own two bytes, so values below 2 skip nothing. The skip is clipped to the
// end of the data.
bool LosslessJPEG::SkipSegment() {
  const int length = ReadWord();
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in a marker segment");
    return false;
  }
  const std::size_t skip = length > 2 ? static_cast<std::size_t>(length - 2) : 0;
  pos_ += std::min<std::size_t>(skip, static_cast<std::size_t>(end_ - pos_));
  return true;
}

// One DHT segment may hold several tables. Each table takes 17 bytes plus its values, and a tail
// of 16 bytes or fewer is ignored.
bool LosslessJPEG::ReadHuffmanTables() {
  const int length = ReadWord();
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in DHT");
    return false;
  }
  const std::uint8_t* segmentEnd =
      pos_ + std::min<std::size_t>(length > 2 ? length - 2 : 0, end_ - pos_);
  int remaining = length - 2;
  while (remaining > 16) {
    const int index = ReadByte();
    std::uint8_t counts[17] = {};
    int total = 0;
    for (int l = 1; l <= 16; ++l) {
      counts[l] = static_cast<std::uint8_t>(ReadByte());
      total += counts[l];
    }
    remaining -= 17;
    if (truncated_) {
      Fail(kTruncated, "Premature end of JPEG data in DHT");
      return false;
    }
    // Checking against remaining keeps the value bytes inside the segment. The 256 bound keeps
    // them inside values.
    if (total > 256 || total > remaining) {
      Fail(kBadHuffmanCounts, "Bogus DHT counts");
      return false;
    }
    std::uint8_t values[256];
    for (int i = 0; i < total; ++i) values[i] = static_cast<std::uint8_t>(ReadByte());
    remaining -= total;
    if (truncated_) {
      Fail(kTruncated, "Premature end of JPEG data in DHT");
      return false;
    }
    // Table class 1 (bit 4 of the index byte) marks an AC table.
    if (index & 0x10) {
      Fail(kAcTable, "Huffman table for lossless JPEG is not defined.\n");
      return false;
    }
    if (index > 3) {
      Fail(kBadTableIndex, "Bogus DHT index %d", index);
      return false;
    }
    // A later DHT with the same index replaces the earlier table.
    HuffmanTable& t = tables_[index];
    std::memcpy(t.counts, counts, sizeof counts);
    std::memcpy(t.values, values, static_cast<std::size_t>(total));
    t.valueCount = total;
    t.defined = true;
  }
  // Leaves pos_ at the segment end even when the tables filled less of it, and never moves it
  // backwards.
  pos_ = std::max(pos_, segmentEnd);
  return true;
}

bool LosslessJPEG::ReadRestartInterval() {
  const int length = ReadWord();
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in DRI");
    return false;
  }
  if (length != 4) {
    Fail(kBadRestartLength, "Bogus length in DRI");
    return false;
  }
  // The interval is counted in samples per component, with 0 meaning no restarts. PrepareDecoding
  // requires it to be a whole number of rows.
  restartInterval_ = ReadWord();
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in DRI");
    return false;
  }
  return true;
}

// Reads marker segments up to the next frame, SOI, EOI or SOS marker and returns it; -1 when
// the data ends first, -2 after an error.
int LosslessJPEG::ReadTableSegments() {
  for (;;) {
    const int m = FindMarker();
    if (m < 0) return -1;
    // TEM and RSTn carry no length, so they are skipped without reading a segment. The warning
    // sets error_ but reading continues.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      error_ = kUnexpectedMarker;
      Warn("Warning: unexpected marker 0x%02x", m);
      continue;
    }
    if (IsFrameMarker(m) || m == 0xD8 || m == 0xD9 || m == 0xDA) return m;
    bool ok = true;
    switch (m) {
      case 0xC4:
        ok = ReadHuffmanTables();
        break;
      case 0xDB:
        // Quantization tables belong to DCT processes. The segment is skipped by its length:
        // its table bytes may contain 0xFF followed by what looks like a marker.
        error_ = kNotLossless;
        Warn("Not a lossless JPEG file.\n");
        ok = SkipSegment();
        break;
      case 0xDD:
        ok = ReadRestartInterval();
        break;
      default:
        // Other segments, such as APPn and COM, are skipped by their length.
        ok = SkipSegment();
        break;
    }
    if (!ok) return -2;
  }
}

// All fields are read before the single truncation check, since a read past the end only yields 0.
bool LosslessJPEG::ReadFrameHeader() {
  const int length = ReadWord();
  precision_ = ReadByte();
  height_ = ReadWord();
  width_ = ReadWord();
  frameComponents_ = ReadByte();
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in SOF");
    return false;
  }
  if (height_ == 0 || width_ == 0 || frameComponents_ == 0) {
    Fail(kEmptyImage, "Empty JPEG image (DNL not supported)");
    return false;
  }
  if (precision_ < 2 || precision_ > 16) {
    Fail(kBadPrecision, "Unsupported JPEG data precision");
    return false;
  }
  // Tying the length to the component count keeps the component loop inside the segment. frame_
  // has room for the 255 components a byte can declare.
  if (length != 8 + 3 * frameComponents_) {
    Fail(kBadFrameLength, "Bogus SOF length");
    return false;
  }
  for (int i = 0; i < frameComponents_; ++i) {
    frame_[i].id = ReadByte();
    const int sampling = ReadByte();
    frame_[i].h = sampling >> 4;
    frame_[i].v = sampling & 0x0F;
    ReadByte();  // quantization table: unused in lossless coding
  }
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in SOF");
    return false;
  }
  return true;
}

bool LosslessJPEG::ReadScanParameters() {
  const int length = ReadWord();
  const int n = ReadByte();
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in SOS");
    return false;
  }
  // Limiting the count to 1..4 keeps scanFrameIndex_ and scanTable_ in bounds.
  if (n < 1 || n > 4 || length != 6 + 2 * n) {
    Fail(kBadScanLength, "Bogus SOS length");
    return false;
  }
  scanComponents_ = n;
  for (int k = 0; k < n; ++k) {
    const int id = ReadByte();
    const int tableByte = ReadByte();
    int index = -1;
    for (int i = 0; i < frameComponents_; ++i) {
      if (frame_[i].id == id) {
        index = i;
        break;
      }
    }
    // A missed match caused only by truncated zero bytes is reported as truncation at the check
    // below.
    if (index < 0 && !truncated_) {
      Fail(kBadScanComponent, "Invalid component number in SOS");
      return false;
    }
    scanFrameIndex_[k] = index;
    // The high nibble selects the table, 0..15. PrepareDecoding rejects anything above 3.
    scanTable_[k] = tableByte >> 4;
  }
  // In lossless scans, Ss carries the predictor and the low nibble of the last byte is the point
  // transform Pt.
  psv_ = ReadByte();
  ReadByte();  // Se: unused in lossless coding
  pointTransform_ = ReadByte() & 0x0F;
  if (truncated_) {
    Fail(kTruncated, "Premature end of JPEG data in SOS");
    return false;
  }
  return true;
}

bool LosslessJPEG::ReadStreamStart() {
  if (!ReadStartMarker()) return false;
  // Clears restartInterval_ so that only a DRI read from this stream counts.
  restartInterval_ = 0;
  const int m = ReadTableSegments();
  if (m == -2) return false;
  if (m == -1) {
    Fail(kTruncated, "Premature end of JPEG data before the frame header");
    return false;
  }
  // Accepts only SOF0, SOF1 and SOF3; every other frame type is refused.
  if (m != 0xC0 && m != 0xC1 && m != 0xC3) {
    Fail(kUnsupportedFrame, "Unsupported SOF marker type 0x%02x", m);
    return false;
  }
  return ReadFrameHeader();
}

// Table segments between the frame header and SOS are loaded here as well.
bool LosslessJPEG::ReadScanStart() {
  const int m = ReadTableSegments();
  if (m == -2) return false;
  if (m == 0xDA) {
    if (!ReadScanParameters()) return false;
    // Only one scan is decoded, so it has to carry every component of the frame.
    bool seen[256] = {};
    // Requires each frame component exactly once. For a 3-component frame, a scan listing
    // components 1, 1, 2 fails at the repeated index.
    bool complete = scanComponents_ == frameComponents_;
    for (int k = 0; k < scanComponents_ && complete; ++k) {
      complete = !seen[scanFrameIndex_[k]];
      seen[scanFrameIndex_[k]] = true;
    }
    if (!complete) {
      Fail(kNoScanHeader, "Scan does not hold every component of the frame");
      return false;
    }
    return true;
  }
  // The data ended, or EOI came, before any scan.
  if (m == -1 || m == 0xD9) {
    Fail(kNoScanHeader, "Error while reading scan header\n");
  } else {
    Fail(kNoScanHeader, "Unexpected marker 0x%02x", m);
  }
  return false;
}

// Only 1x1 sampling is supported, which makes one row of a component width samples.
bool LosslessJPEG::PrepareRows() {
  for (int i = 0; i < frameComponents_; ++i) {
    if (frame_[i].h != 1 || frame_[i].v != 1) {
      Fail(kSubsampled, "Error: Downsampling is not supported.\n");
      return false;
    }
  }
  if (scanComponents_ > 4) {
    Fail(kTooManyComponents, "Too many components for interleaved scan");
    return false;
  }
  try {
    // Two rows of width x components samples, alternating as current and previous row.
    const std::size_t n = static_cast<std::size_t>(width_) * scanComponents_;
    rowA_.assign(n, 0);
    rowB_.assign(n, 0);
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory, "Not enough memory to allocate output buffer for decompression\n");
    return false;
  }
  return true;
}

// Canonical codes as in T.81 Annex C, decoding ranges as in F.2.2.3, plus the look-up table.
// A table whose counts overflow the code space keeps only the codes that fit, so that no
// look-up can leave the table.
bool LosslessJPEG::BuildDecodingTable(HuffmanTable& t) {
  std::memset(t.fast, 0, sizeof t.fast);
  bool badValues = false;
  int code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    const int count = t.counts[l];
    // room is the number of codes of length l still free. With counts[2] = 3 and code = 0, the
    // codes are 00, 01 and 10, and the next length starts at code (0 + 3) << 1 = 6.
    const int room = (1 << l) - code;
    // Counts beyond the free room are clipped, so the codes never overflow the code space.
    const int n = std::max(0, std::min(count, room));
    if (n > 0) {
      t.minCode[l] = code;
      t.maxCode[l] = code + n - 1;
      t.valuePtr[l] = k;
    } else {
      t.minCode[l] = 0;
      t.maxCode[l] = -1;
      t.valuePtr[l] = 0;
    }
    for (int i = 0; i < n; ++i) {
      // k + i stays below valueCount because n <= count and k advances by count.
      int s = t.values[k + i];
      if (s > 16) {
        badValues = true;
        s = 0;
      }
      // Codes longer than the look-up width only get range entries. Their look-up slots stay 0,
      // which sends DecodeDifference to SlowLookup.
      if (l > kLookupBits) continue;
      const int shift = kLookupBits - l;
      // Fills every 12-bit index that begins with this code. For a 3-bit code that is 1 << 9 = 512
      // entries.
      const int base = (code + i) << shift;
      for (int suffix = 0; suffix < (1 << shift); ++suffix) {
        std::uint32_t e;
        if (s == 0) {
          e = Resolved(0, l);
        } else if (s == 16) {
          e = Resolved(32768, l);
        } else if (l + s <= kLookupBits) {
          const std::uint32_t v =
              static_cast<std::uint32_t>(suffix >> (shift - s)) & ((1u << s) - 1);
          e = Resolved(Extend(v, s), l + s);
        } else {
          e = (static_cast<std::uint32_t>(s) << 16) | static_cast<std::uint32_t>(l);
        }
        t.fast[base + suffix] = e;
      }
    }
    // k advances by the declared count, not the clipped n, so the values of later lengths stay
    // aligned.
    k += count;
    code = (code + n) << 1;
  }
  t.minCode[17] = 0;
  t.maxCode[17] = 0x7FFFFFFF;
  t.valuePtr[17] = 0;
  if (badValues) Warn("Corrupt JPEG data: bad Huffman code");
  return true;
}

bool LosslessJPEG::PrepareDecoding() {
  for (int k = 0; k < scanComponents_; ++k) {
    const int t = scanTable_[k];
    // The table index comes from a nibble, so values 4..15 are caught here along with undefined
    // tables.
    if (t > 3 || !tables_[t].defined) {
      Fail(kUndefinedTable, "Error: Use of undefined Huffman table\n");
      return false;
    }
  }
  bool built[4] = {};
  for (int k = 0; k < scanComponents_; ++k) {
    const int t = scanTable_[k];
    // Several components may share a table; it is built only once.
    if (!built[t]) BuildDecodingTable(tables_[t]);
    built[t] = true;
  }
  bits_ = BitState{};
  // Entropy-coded data begins right after the SOS header.
  bits_.pos = pos_;
  bits_.end = end_;
  // For example, width 512 with an interval of 1024 gives restarts every 2 rows, while an interval
  // of 700 is refused.
  if (restartInterval_ != 0 && restartInterval_ % width_ != 0) {
    // Restarts are handled between rows; an interval that ends inside a row cannot be
    // followed, and guessing would produce a wrong image.
    Fail(kBadRestart, "Restart interval %d is not a whole number of rows of %d", restartInterval_,
         width_);
    return false;
  }
  restartRows_ = restartInterval_ / width_;
  rowsLeft_ = restartRows_;
  nextRestart_ = 0;
  // Only a warning: such scans predict 0 on every non-leading row.
  if (psv_ < 1 || psv_ > 7) Warn("Warning: Undefined PSV\n");
  return true;
}

// Writes 16-bit little-endian samples shifted left by Pt, moving scan order into frame order when
// the two differ.
void LosslessJPEG::EmitRow16(const std::uint16_t* row, std::uint8_t* out) const {
  const int nc = scanComponents_;
  const int pt = pointTransform_;
  bool inFrameOrder = true;
  for (int k = 0; k < nc; ++k) inFrameOrder = inFrameOrder && scanFrameIndex_[k] == k;
  if (inFrameOrder) {
    const std::size_t n = static_cast<std::size_t>(width_) * nc;
    // On a little-endian host with Pt 0, the row's memory already is the output layout.
    if constexpr (std::endian::native == std::endian::little) {
      if (pt == 0) {
        std::memcpy(out, row, n * 2);
        return;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned v = static_cast<unsigned>(row[i] << pt);
      out[2 * i] = static_cast<std::uint8_t>(v);
      out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return;
  }
  for (int k = 0; k < nc; ++k) {
    // Scatters scan component k to its frame position within each interleaved pixel.
    std::uint8_t* o = out + 2 * scanFrameIndex_[k];
    const std::uint16_t* r = row + k;
    for (int x = 0; x < width_; ++x, o += 2 * nc, r += nc) {
      const unsigned v = static_cast<unsigned>(*r << pt);
      o[0] = static_cast<std::uint8_t>(v);
      o[1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
}

// Keeps the low 8 bits of each shifted sample, in frame order.
void LosslessJPEG::EmitRow8(const std::uint16_t* row, std::uint8_t* out) const {
  const int nc = scanComponents_;
  const int pt = pointTransform_;
  bool inFrameOrder = true;
  for (int k = 0; k < nc; ++k) inFrameOrder = inFrameOrder && scanFrameIndex_[k] == k;
  if (inFrameOrder) {
    const std::size_t n = static_cast<std::size_t>(width_) * nc;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] << pt);
    return;
  }
  for (int k = 0; k < nc; ++k) {
    std::uint8_t* o = out + scanFrameIndex_[k];
    const std::uint16_t* r = row + k;
    for (int x = 0; x < width_; ++x, o += nc, r += nc) *o = static_cast<std::uint8_t>(*r << pt);
  }
}

bool LosslessJPEG::HandleRestart() {
  // More padding than bits left means the segment ended before its rows did.
  if (bits_.paddedBits > static_cast<std::uint32_t>(bits_.bits))
    Warn("Corrupt JPEG data: premature end of data segment");
  // Buffered bits are dropped, and the search for the marker starts where filling stopped.
  pos_ = bits_.pos;
  bits_.acc = 0;
  bits_.bits = 0;
  bits_.paddedBits = 0;
  const int m = FindMarker();
  // Restart markers cycle through RST0..RST7. Any other marker, or none, ends decoding.
  if (m != 0xD0 + nextRestart_) {
    Fail(kBadRestart, "Error: Corrupt JPEG data.  Exiting...\n");
    return false;
  }
  bits_.pos = pos_;
  rowsLeft_ = restartRows_;
  // The expected marker number wraps modulo 8.
  nextRestart_ = (nextRestart_ + 1) & 7;
  return true;
}

void LosslessJPEG::DecodeScan(std::uint8_t* out) {
  ScanContext ctx{};
  for (int k = 0; k < scanComponents_; ++k) ctx.tables[k] = &tables_[scanTable_[k]];
  ctx.width = width_;
  const int shift = precision_ - pointTransform_ - 1;
  // For example, P = 12 and Pt = 0 give 2^11 = 2048. When Pt >= P the prediction is 0.
  ctx.firstPrediction = shift >= 0 ? 1 << shift : 0;

  const RowDecoder leading = SelectRow(scanComponents_, psv_, true);
  const RowDecoder normal = SelectRow(scanComponents_, psv_, false);
  const std::size_t rowBytes =
      static_cast<std::size_t>(width_) * scanComponents_ * (precision_ <= 8 ? 1 : 2);
  std::uint16_t* prev = rowB_.data();
  std::uint16_t* cur = rowA_.data();
  // Assumed complete until the padding check below finds a row that used padding.
  rowsIntact_ = height_;
  for (int y = 0; y < height_; ++y) {
    if (y == 0) {
      leading(bits_, ctx, prev, cur);
      --rowsLeft_;
    } else if (restartInterval_ != 0 && rowsLeft_ == 0) {
      // A failed restart leaves the output partly filled; Decode clears it because failed_ is set.
      if (!HandleRestart()) return;
      leading(bits_, ctx, prev, cur);
      --rowsLeft_;
    } else {
      // rowsLeft_ is counted even without restarts, but it is only tested when restartInterval_ is
      // nonzero.
      --rowsLeft_;
      normal(bits_, ctx, prev, cur);
    }
    if (precision_ <= 8) {
      EmitRow8(cur, out + rowBytes * y);
    } else {
      EmitRow16(cur, out + rowBytes * y);
    }
    // Padding bits are the tail of the buffer: fewer bits left than were padded means this
    // row used some.
    if (rowsIntact_ == height_ && bits_.paddedBits > static_cast<std::uint32_t>(bits_.bits))
      rowsIntact_ = y;
    // The row just decoded becomes the row above for the next one.
    std::swap(prev, cur);
  }
  // Records where the entropy data stopped.
  pos_ = bits_.pos;
  if (ctx.badCode) Warn("Corrupt JPEG data: bad Huffman code");
  if (bits_.paddedBits > static_cast<std::uint32_t>(bits_.bits))
    Warn("Corrupt JPEG data: premature end of data segment");
}

// Returns an empty vector whenever decoding fails.
std::vector<std::uint8_t> LosslessJPEG::Decode(const std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> out;
  Decode(data, length, out);
  return out;
}

bool LosslessJPEG::Decode(const std::uint8_t* data, std::size_t length,
                          std::vector<std::uint8_t>& out) {
  out.clear();
  Reset(data, length);
  if (!ReadStreamStart() || !ReadScanStart()) return false;
  // ReadScanStart makes the frame and scan component counts equal.
  const std::size_t samples =
      static_cast<std::size_t>(height_) * static_cast<std::size_t>(width_) * frameComponents_;
  const std::size_t bytes = samples * (precision_ <= 8 ? 1 : 2);
  if (!PrepareRows() || !PrepareDecoding()) return false;
  // Every sample takes at least one bit, so data that cannot hold the image is cut short;
  // refusing it here also keeps a forged header from asking for gigabytes.
  const std::size_t available = static_cast<std::size_t>(end_ - pos_);
  // For example, 512 x 512 x 1 samples need at least 32768 bytes.
  if (samples / 8 > available) {
    Fail(kTruncated, "Premature end of JPEG data: %zu bytes cannot hold %zu samples", available,
         samples);
    return false;
  }
  try {
    // resize keeps existing capacity, so a buffer reused across frames is not reallocated.
    out.resize(bytes);
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory, "Not enough memory to allocate output buffer for decompression\n");
    return false;
  }
  DecodeScan(out.data());
  // Within DecodeScan, only a bad restart sets failed_. Warnings keep the image.
  if (failed_) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace lumora
