// The frame decoders on streams made by hand: RLE's header checks and its PackBits runs
// (literal, repeat, no-op, odd segment lengths), damage that must give a code and a
// sentence, headers promising more than the data can hold (refused before allocating),
// and two library traps: an unterminated JPEG-LS stream that CharLS would read zero bits
// from for seconds, and a signed HTJ2K main header that makes OpenJPH assert.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dicom/FrameCodec.h"
#include "dicom/ResultCodes.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

using Bytes = std::vector<std::uint8_t>;

ImageIndex Index(TransferSyntax code, int rows, int columns, int bits, int samples) {
  ImageIndex ix;
  ix.code = code;
  ix.rows = rows;
  ix.columns = columns;
  ix.bitsAllocated = bits;
  ix.samplesPerPixel = samples;
  return ix;
}

// An RLE frame from its segments (the header's offsets computed).
Bytes Rle(const std::vector<Bytes>& segments) {
  Bytes b(64, 0);
  b[0] = std::uint8_t(segments.size());
  std::uint32_t at = 64;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    for (int k = 0; k < 4; ++k) b[4 + 4 * i + std::size_t(k)] = std::uint8_t(at >> (8 * k));
    b.insert(b.end(), segments[i].begin(), segments[i].end());
    at += std::uint32_t(segments[i].size());
  }
  return b;
}

int Decode(FrameDecodeFn decode, const ImageIndex& ix, const Bytes& stream, FrameBytes& out,
           bool tolerant = false) {
  OrveFile frame;
  frame.bytes = stream;
  FrameBytesOptions options;
  options.tolerant = tolerant;
  out = FrameBytes{};
  return decode(ix, frame, options, out);
}

TEST(FrameCodecs, RlePackBitsRunsLandInTheirBytes) {
  // 16-bit samples, 2 x 3: high bytes by literal and repeat runs with a no-op between, low
  // bytes by one repeat run; an odd segment length and trailing slack are harmless.
  const Bytes high = {0x01, 0x10, 0x11, 0x80, 0xFE, 0x20, 0x00, 0x30, 0x99};
  const Bytes low = {0xFB, 0x05, 0x00};
  FrameBytes out;
  ASSERT_EQ(Decode(DecodeRleFrame, Index(kTsRle, 2, 3, 16, 1), Rle({high, low}), out), 0)
      << out.failure;
  EXPECT_EQ(out.bytes,
            (Bytes{0x05, 0x10, 0x05, 0x11, 0x05, 0x20, 0x05, 0x20, 0x05, 0x20, 0x05, 0x30}));
  EXPECT_EQ(out.rows, 2);
  EXPECT_EQ(out.bytesPerSample, 2);

  // Three 8-bit samples: the planes come out interleaved.
  ASSERT_EQ(Decode(DecodeRleFrame, Index(kTsRle, 1, 2, 8, 3),
                   Rle({{0x01, 1, 2}, {0xFF, 7}, {0x01, 8, 9}}), out),
            0);
  EXPECT_EQ(out.bytes, (Bytes{1, 7, 8, 2, 7, 9}));
}

TEST(FrameCodecs, DamagedRleFramesSayWhy) {
  const Bytes whole = Rle({{0xF1, 0x42}});  // 16 bytes of 0x42
  Bytes wrongCount = whole;
  wrongCount[0] = 2;
  Bytes pastEnd = whole;
  pastEnd[5] = 0x10;  // first offset 4160
  struct Case {
    const char* what;
    int rows, columns, bits, samples;
    Bytes stream;
    int code;
  } cases[] = {
      {"header cut short", 4, 4, 8, 1, Bytes(whole.begin(), whole.begin() + 40), rc::kNoImage},
      {"segment count", 4, 4, 8, 1, wrongCount, rc::kNoImage},
      {"offset past the data", 4, 4, 8, 1, pastEnd, rc::kNoImage},
      {"data end early", 8, 4, 8, 1, whole, rc::kNoImage},
      {"12 bits allocated", 4, 4, 12, 1, whole, rc::kUnsupportedPixels},
      // 65535 x 65535 promised by a 66-byte frame: refused before any allocation.
      {"header far beyond the data", 65535, 65535, 32, 3, whole, rc::kNoImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBytes out;
    EXPECT_EQ(
        Decode(DecodeRleFrame, Index(kTsRle, c.rows, c.columns, c.bits, c.samples), c.stream, out),
        c.code);
    EXPECT_FALSE(out.failure.empty());
  }
  // Tolerant reads keep the whole rows that arrived.
  FrameBytes out;
  ASSERT_EQ(Decode(DecodeRleFrame, Index(kTsRle, 8, 4, 8, 1), whole, out, true), 0);
  EXPECT_EQ(out.rows, 4);
  EXPECT_EQ(out.bytes, Bytes(16, 0x42));
  ASSERT_EQ(out.warnings.size(), 1u);
}

TEST(FrameCodecs, UnterminatedJpegLsStreamFailsFast) {
  // 10 x 12, 8 bits, NEAR 2, entropy data without an end-of-image marker.
  const Bytes stream = {0xFF, 0xD8, 0xFF, 0xF7, 0x00, 0x0B, 0x08, 0x00, 0x0C, 0x00, 0x0A, 0x01,
                        0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x02, 0x00,
                        0x00, 0x64, 0x1E, 0x08, 0x07, 0xEC, 0xD0, 0xD6, 0x09, 0x25, 0x2A, 0x51,
                        0x29, 0x44, 0x00, 0x05, 0x40, 0x00, 0x0C, 0x00, 0x00, 0xD9};
  const auto start = std::chrono::steady_clock::now();
  FrameBytes out;
  Decode(DecodeJpegLsFrame, Index(kTsJpegLsLossless, 12, 10, 8, 1), stream, out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(FrameCodecs, Htj2kHeaderWithoutQuantisationEntriesIsRefused) {
  // 10 x 12, one signed component (so OpenJPH decodes it); COD asks for 31 decomposition
  // levels, QCD has 16 entries.
  const Bytes stream = {
      0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x40, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
      0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A,
      0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
      0x8B, 0x01, 0x01, 0xFF, 0x52, 0x00, 0x0C, 0x00, 0x02, 0x00, 0x01, 0x00, 0x1F, 0x04,
      0x04, 0x40, 0x00, 0xFF, 0x5C, 0x00, 0x23, 0x22, 0x4C, 0x13, 0x4B, 0xEE, 0x4B, 0xEE,
      0x4B, 0xCA, 0x44, 0x00, 0x44, 0x00, 0x43, 0xE8, 0x3C, 0x3D, 0x3C, 0x3D, 0x3C, 0x50,
      0x34, 0xD2, 0x34, 0xD2, 0x35, 0x3C, 0x2C, 0xA8, 0x2C, 0xA8, 0x2C, 0x4E, 0xFF, 0x90,
      0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x01, 0xFF, 0x93, 0xFF, 0xD9};
  FrameBytes out;
  EXPECT_EQ(Decode(DecodeHtj2kFrame, Index(kTsHtj2kLossless, 12, 10, 16, 1), stream, out),
            rc::kNoImage);
  EXPECT_NE(out.failure.find("decomposition levels"), std::string::npos) << out.failure;
}

// Signed HTJ2K frames whose packet data trip an assert inside OpenJPH (found by fuzzing):
// the decoder stops in its own process, and the frame fails with a reason.
TEST(FrameCodecs, Htj2kDamagedPacketsFailWithoutEndingTheProgram) {
  const std::filesystem::path corpus = test::SourceDir() / "fuzz/corpus/fuzz_htj2k";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().filename().string().rfind("damaged-packet", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 6u);
    // The fuzz target's layout: rows, columns, bits and samples in six bytes, then the stream.
    const int rows = 1 + (data[0] | (data[1] & 0x03) << 8);
    const int columns = 1 + (data[2] | (data[3] & 0x03) << 8);
    static constexpr int kBits[] = {8, 16, 32, 12};
    const Bytes stream(data.begin() + 6, data.end());
    FrameBytes out;
    const int r =
        Decode(DecodeHtj2kFrame,
               Index(kTsHtj2kLossless, rows, columns, kBits[data[4] & 3], (data[5] & 1) ? 3 : 1),
               stream, out);
    EXPECT_NE(r, 0) << entry.path();
    EXPECT_FALSE(out.failure.empty()) << entry.path();
    EXPECT_TRUE(out.bytes.empty()) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 3);
}

}  // namespace
}  // namespace lumora
