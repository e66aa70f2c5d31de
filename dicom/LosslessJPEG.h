// Decoder of Huffman-coded lossless JPEG (ITU-T T.81 Annex H, process 14): one interleaved
// scan, predictors 1 to 7, point transform and restart markers. Used by the frame reader for
// the JPEG lossless transfer syntaxes; one object decodes one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class LosslessJPEG {
 public:
  // Error codes. 9022 and 9023 are warnings: the image is still decoded.
  static constexpr int kNoScanHeader = 9013;       // no SOS before EOI, another marker, or a
                                                   // scan without every frame component
  static constexpr int kOutOfMemory = 9014;        // output buffer could not be allocated
  static constexpr int kUnsupportedFrame = 9015;   // frame marker other than SOF0/SOF1/SOF3
  static constexpr int kNotJpeg = 9016;            // no SOI
  static constexpr int kEmptyImage = 9017;         // zero height, width or components
  static constexpr int kBadPrecision = 9018;       // precision outside 2..16
  static constexpr int kBadFrameLength = 9019;     // SOF length mismatch
  static constexpr int kBadScanLength = 9020;      // SOS length or component count
  static constexpr int kBadScanComponent = 9021;   // scan component not in the frame
  static constexpr int kNotLossless = 9022;        // DQT met (warning)
  static constexpr int kUnexpectedMarker = 9023;   // stray marker in the headers (warning)
  static constexpr int kBadHuffmanCounts = 9024;   // more than 256 codes, or past the segment
  static constexpr int kAcTable = 9025;            // AC table: not lossless
  static constexpr int kBadTableIndex = 9026;      // table number above 3
  static constexpr int kTruncated = 9027;          // data ends inside the headers or too early
  static constexpr int kBadRestartLength = 9028;   // DRI length not 4
  static constexpr int kSubsampled = 9029;         // sampling factors other than 1
  static constexpr int kTooManyComponents = 9030;  // more than 4 components in the scan
  static constexpr int kUndefinedTable = 9031;     // scan uses a table never defined
  static constexpr int kBadRestart = 9032;         // wrong or missing restart marker

  LosslessJPEG();
  ~LosslessJPEG();
  LosslessJPEG(const LosslessJPEG&) = delete;
  LosslessJPEG& operator=(const LosslessJPEG&) = delete;

  // Decodes one lossless JPEG stream. Returns the samples (rows top to bottom, components
  // interleaved in frame order, 1 byte per sample when precision <= 8 else 2 bytes
  // little-endian), or an empty vector when no image results (ErrorCode() then says why).
  // Never reads outside [data, data + length).
  std::vector<std::uint8_t> Decode(const std::uint8_t* data, std::size_t length);
  // The same into `out`, whose memory is reused when it is large enough; false (and `out`
  // empty) when no image results.
  bool Decode(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out);

  int ErrorCode() const { return error_; }
  const char* Message() const { return message_; }  // last error or warning text
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Components() const { return frameComponents_; }
  int Precision() const { return precision_; }
  int Predictor() const { return psv_; }  // selection value of the scan
  int PointTransform() const { return pointTransform_; }
  int RestartInterval() const { return restartInterval_; }
  // Rows decoded wholly from the data: Height() unless the entropy data ran out (a stream cut
  // short, or a restart segment shorter than its rows), after which rows are made up of
  // zero bits.
  int RowsIntact() const { return rowsIntact_; }

  // Bits looked up at once when decoding a difference; codes and their extra bits that fit
  // are resolved by one table read.
  static constexpr int kLookupBits = 12;

  struct HuffmanTable {
    bool defined = false;
    std::uint8_t counts[17] = {};  // counts[l]: codes of length l (1..16)
    std::uint8_t values[256] = {};
    int valueCount = 0;
    // Derived canonical decoding tables for codes longer than kLookupBits.
    std::int32_t minCode[18] = {};
    std::int32_t maxCode[18] = {};  // -1 when there is no code of that length
    std::int32_t valuePtr[18] = {};
    // Look-up by the next kLookupBits bits (see LosslessJPEG.cpp for the entry layout).
    std::uint32_t fast[1 << kLookupBits] = {};
  };

  struct BitState {
    std::uint64_t acc = 0;  // valid bits left-aligned, zeros below
    int bits = 0;
    const std::uint8_t* pos = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint32_t paddedBits = 0;  // zero bits supplied at a marker or past the end
  };

 private:
  struct FrameComponent {
    int id = 0;
    int h = 1, v = 1;
  };

  void Reset(const std::uint8_t* data, std::size_t length);
  void Fail(int code, const char* format, ...);
  void Warn(const char* format, ...);
  bool Failed() const { return failed_; }

  // Header bytes, bounds-checked: past the end they read as 0 and mark the stream truncated.
  int ReadByte();
  int ReadWord();

  bool PrepareRows();
  bool BuildDecodingTable(HuffmanTable& table);
  bool ReadStartMarker();
  bool ReadFrameHeader();
  bool ReadScanParameters();
  bool ReadHuffmanTables();
  bool ReadRestartInterval();
  bool SkipSegment();
  int FindMarker();
  int ReadTableSegments();
  bool ReadStreamStart();
  bool ReadScanStart();
  bool PrepareDecoding();
  void EmitRow16(const std::uint16_t* row, std::uint8_t* out) const;
  void EmitRow8(const std::uint16_t* row, std::uint8_t* out) const;
  bool HandleRestart();
  void DecodeScan(std::uint8_t* out);

  int error_ = 0;
  bool failed_ = false;
  bool truncated_ = false;
  char message_[256] = {};

  const std::uint8_t* data_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  const std::uint8_t* pos_ = nullptr;

  std::unique_ptr<HuffmanTable[]> tables_;  // four tables, on the heap (they are 64 KiB)
  BitState bits_;

  std::vector<std::uint16_t> rowA_, rowB_;

  int precision_ = 0, height_ = 0, width_ = 0, frameComponents_ = 0;
  FrameComponent frame_[256];
  int scanComponents_ = 0;
  int scanFrameIndex_[4] = {};  // frame index of each scan component, in scan order
  int scanTable_[4] = {};
  int psv_ = 0, pointTransform_ = 0;
  int restartInterval_ = 0, restartRows_ = 0, rowsLeft_ = 0, nextRestart_ = 0;
  int rowsIntact_ = 0;
};

}  // namespace lumora
