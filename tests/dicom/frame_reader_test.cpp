// The image file scan and frame reads of DicomCodec, on small files written here byte by
// byte (so every offset is known), on files compressed by dcmtk's dcmcjpeg and gdcmconv,
// and on pydicom's real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"
#include "dicom/ResultCodes.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Quote;

constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kImplicit = "1.2.840.10008.1.2";

// Writes data sets byte by byte, in explicit or implicit VR little endian.
class Writer {
 public:
  explicit Writer(bool explicitVR = true) : explicit_(explicitVR) {}

  // Preamble, "DICM" and a meta group holding only the transfer syntax.
  Writer& Part10(const std::string& ts) {
    bytes.assign(128, 0);
    Raw("DICM", 4);
    const bool was = explicit_;
    explicit_ = true;
    Text(0x0002, 0x0010, "UI", ts);
    explicit_ = was;
    metaEnd = std::int64_t(bytes.size());
    return *this;
  }
  Writer& Element(std::uint16_t g, std::uint16_t e, const char* vr, const Bytes& value) {
    Header(g, e, vr, std::uint32_t(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
  }
  Writer& Text(std::uint16_t g, std::uint16_t e, const char* vr, std::string s) {
    if (s.size() % 2) s += std::strcmp(vr, "UI") == 0 ? '\0' : ' ';
    return Element(g, e, vr, Bytes(s.begin(), s.end()));
  }
  Writer& US(std::uint16_t g, std::uint16_t e, std::uint16_t v) {
    return Element(g, e, "US", {std::uint8_t(v), std::uint8_t(v >> 8)});
  }
  // An element of undefined length (a sequence, or encapsulated pixel data).
  Writer& Open(std::uint16_t g, std::uint16_t e, const char* vr) {
    Header(g, e, vr, kUndefined);
    return *this;
  }
  // (FFFE,xxxx) with a 32-bit length and no VR, in both encodings.
  Writer& Tag(std::uint16_t e, std::uint32_t len) {
    U16(0xFFFE), U16(e), U32(len);
    return *this;
  }
  Writer& Item(const Bytes& value) {
    Tag(0xE000, std::uint32_t(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
  }
  Writer& Delimit() { return Tag(0xE0DD, 0); }

  // The image pixel attributes of a monochrome or RGB image of `bits` bits stored.
  Writer& Image(int rows, int cols, int frames, int bits, int spp = 1, bool isSigned = false) {
    Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    Text(0x0008, 0x0018, "UI", "1.2.3.4.5.6.7");
    US(0x0028, 0x0002, std::uint16_t(spp));
    Text(0x0028, 0x0004, "CS", spp == 3 ? "RGB" : "MONOCHROME2");
    if (spp == 3) US(0x0028, 0x0006, 0);
    if (frames) Text(0x0028, 0x0008, "IS", std::to_string(frames));
    US(0x0028, 0x0010, std::uint16_t(rows));
    US(0x0028, 0x0011, std::uint16_t(cols));
    US(0x0028, 0x0100, std::uint16_t(bits > 8 ? 16 : 8));
    US(0x0028, 0x0101, std::uint16_t(bits));
    US(0x0028, 0x0102, std::uint16_t(bits - 1));
    US(0x0028, 0x0103, isSigned ? 1 : 0);
    return *this;
  }
  // Remembers where the next tag goes.
  std::int64_t Here() const { return std::int64_t(bytes.size()); }

  void Save(const fs::path& p) const { test::WriteBytes(p, bytes); }

  Bytes bytes;
  std::int64_t metaEnd = 0;

 private:
  void U16(std::uint16_t v) {
    bytes.push_back(std::uint8_t(v)), bytes.push_back(std::uint8_t(v >> 8));
  }
  void U32(std::uint32_t v) { U16(std::uint16_t(v)), U16(std::uint16_t(v >> 16)); }
  void Raw(const char* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); }
  void Header(std::uint16_t g, std::uint16_t e, const char* vr, std::uint32_t len) {
    U16(g), U16(e);
    if (!explicit_) return U32(len);
    Raw(vr, 2);
    static const char* kLong[] = {"OB", "OW", "SQ", "UN", "UT", "OF"};
    for (const char* l : kLong)
      if (std::strncmp(vr, l, 2) == 0) return U16(0), U32(len);
    U16(std::uint16_t(len));
  }
  bool explicit_;
};

// Sample values with smooth parts and noise, different in every frame.
Bytes Samples(int rows, int cols, int frames, int bits, int spp = 1) {
  const int bytesPer = bits > 8 ? 2 : 1;
  const std::uint32_t mask = (1u << bits) - 1;
  Bytes out;
  std::uint32_t seed = 12345;
  for (int f = 0; f < frames; ++f)
    for (int i = 0; i < rows * cols * spp; ++i) {
      seed = seed * 1103515245u + 12345u;
      const std::uint32_t v = (std::uint32_t(i % cols) * 97 + std::uint32_t(i / cols) * 31 +
                               std::uint32_t(f) * 1009 + ((seed >> 16) & 63)) &
                              mask;
      out.push_back(std::uint8_t(v));
      if (bytesPer == 2) out.push_back(std::uint8_t(v >> 8));
    }
  return out;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
}

class FrameReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dcmcjpeg", "gdcmconv"})
      ASSERT_TRUE(test::HaveProgram(tool)) << tool << " is a test peer and must be installed";
  }
  fs::path Native(const std::string& name, int rows, int cols, int frames, int bits, int spp = 1) {
    Writer w;
    w.Part10(kExplicit).Image(rows, cols, frames, bits, spp);
    w.Element(0x7FE0, 0x0010, bits > 8 ? "OW" : "OB",
              Samples(rows, cols, std::max(frames, 1), bits, spp));
    w.Save(dir / name);
    return dir / name;
  }
  // A file compressed by a peer tool from `source`.
  fs::path Peer(const std::string& command, const fs::path& source, const std::string& name) {
    const fs::path out = dir / name;
    auto r = test::Run(command + " " + Quote(source) + " " + Quote(out));
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    return out;
  }
  test::TempDir dir;
};

// ---------------------------------------------------------------- native pixel data

TEST_F(FrameReaderTest, SingleNativeFrameIndexesTheWholePixelElement) {
  Writer w;
  w.Part10(kExplicit).Image(3, 5, 0, 8);
  const std::int64_t tag = w.Here();
  const Bytes pixels = Samples(3, 5, 1, 8);  // 15 bytes: stored with one padding byte
  Bytes padded = pixels;
  padded.push_back(0);
  w.Element(0x7FE0, 0x0010, "OB", padded);
  w.Save(dir / "one.dcm");

  DicomCodec codec;
  ASSERT_EQ(codec.ScanFile((dir / "one.dcm").string()), 1);
  const ImageIndex& ix = codec.Index();
  EXPECT_EQ(ix.code, kTsExplicitLE);
  EXPECT_EQ(ix.dataStart, 132);
  EXPECT_EQ(ix.metaEnd, w.metaEnd);
  EXPECT_EQ(ix.headerLength, tag - w.metaEnd);
  EXPECT_EQ(ix.pixelOffset, tag + 12);
  EXPECT_EQ(ix.frameLength, 16);
  EXPECT_EQ(ix.rows, 3);
  EXPECT_EQ(ix.columns, 5);
  EXPECT_EQ(ix.photometric, 2);
  Bytes frame;
  ASSERT_EQ(codec.ReadFrame((dir / "one.dcm").string(), 0, frame), 0);
  EXPECT_EQ(frame, padded);
}

TEST_F(FrameReaderTest, NativeFramesFollowEachOtherAtTheFrameSize) {
  const fs::path file = Native("ten.dcm", 512, 512, 10, 16);
  const Bytes all = Samples(512, 512, 10, 16);
  DicomCodec codec;
  ASSERT_EQ(codec.ScanFile(file.string()), 10);
  EXPECT_EQ(codec.Index().frameLength, 524288);
  EXPECT_EQ(codec.FrameSize(), 524288);

  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_TRUE(f);
  ASSERT_EQ(codec.SeekFrame(f, 9), 0);
  EXPECT_EQ(std::ftell(f), codec.Index().pixelOffset + 9 * 524288);
  std::fclose(f);

  Bytes frame;
  ASSERT_EQ(codec.ReadFrame(file.string(), 9, frame), 0);
  EXPECT_EQ(frame, Slice(all, 9 * 524288, 524288));
  EXPECT_EQ(codec.ReadFrame(file.string(), 10, frame), rc::kFrameOutOfRange);
  EXPECT_TRUE(frame.empty());
  EXPECT_EQ(codec.ReadFrame(file.string(), -1, frame), rc::kFrameOutOfRange);
}

// The frame size comes from samples per pixel and bits allocated, so frames of 32-bit
// data and of 4:2:2 colour are found where they are.
TEST_F(FrameReaderTest, FrameSizeFollowsBitsAllocatedAndChromaSubsampling) {
  // Photometric YBR_FULL_422: two bytes per pixel.
  Writer w;
  w.Part10(kExplicit);
  w.US(0x0028, 0x0002, 3)
      .Text(0x0028, 0x0004, "CS", "YBR_FULL_422")
      .Text(0x0028, 0x0008, "IS", "2");
  w.US(0x0028, 0x0010, 4).US(0x0028, 0x0011, 4).US(0x0028, 0x0100, 8);
  const Bytes pixels = Samples(4, 8, 2, 8);
  w.Element(0x7FE0, 0x0010, "OB", pixels);
  w.Save(dir / "ybr.dcm");
  DicomCodec codec;
  ASSERT_EQ(codec.ScanFile((dir / "ybr.dcm").string()), 2);
  EXPECT_EQ(codec.Index().frameLength, 32);
  Bytes frame;
  ASSERT_EQ(codec.ReadFrame((dir / "ybr.dcm").string(), 1, frame), 0);
  EXPECT_EQ(frame, Slice(pixels, 32, 32));

  const fs::path rtdose = test::PydicomFile("rtdose.dcm");  // 15 frames of 10 x 10, 32 bits
  ASSERT_FALSE(rtdose.empty());
  ASSERT_EQ(codec.ScanFile(rtdose.string()), 15);
  EXPECT_EQ(codec.Index().frameLength, 400);
}

// An icon image describes another picture: neither its attributes nor its pixel data
// (native or encapsulated) may stand for the image's.
TEST_F(FrameReaderTest, IconImageSequenceIsNotThePixelData) {
  for (bool encapsulatedIcon : {false, true}) {
    SCOPED_TRACE(encapsulatedIcon ? "encapsulated icon" : "native icon");
    Writer w;
    w.Part10(kExplicit).Image(4, 6, 2, 8);
    w.Open(0x0088, 0x0200, "SQ").Tag(0xE000, kUndefined);
    w.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, 16);
    if (encapsulatedIcon)
      w.Open(0x7FE0, 0x0010, "OB").Item({}).Item({1, 2, 3, 4}).Delimit();
    else
      w.Element(0x7FE0, 0x0010, "OB", {1, 2, 3, 4});
    w.Tag(0xE00D, 0).Delimit();
    const std::int64_t tag = w.Here();
    const Bytes pixels = Samples(4, 6, 2, 8);
    w.Element(0x7FE0, 0x0010, "OB", pixels);
    w.Save(dir / "icon.dcm");

    DicomCodec codec;
    ASSERT_EQ(codec.ScanFile((dir / "icon.dcm").string()), 2);
    const ImageIndex& ix = codec.Index();
    EXPECT_EQ(ix.rows, 4);
    EXPECT_EQ(ix.columns, 6);
    EXPECT_EQ(ix.bitsAllocated, 8);
    EXPECT_EQ(ix.frameLength, 24);
    EXPECT_EQ(ix.pixelOffset, tag + 12);
    Bytes frame;
    ASSERT_EQ(codec.ReadFrame((dir / "icon.dcm").string(), 1, frame), 0);
    EXPECT_EQ(frame, Slice(pixels, 24, 24));
    // The header holds the icon sequence and stops before the main pixel data.
    auto header = codec.ReadHeader((dir / "icon.dcm").string(), false);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->GetElement(0x0088, 0x0200));
    EXPECT_FALSE(header->GetElement(0x7FE0, 0x0010));
  }
}

TEST_F(FrameReaderTest, HeaderStopsBeforeThePixelDataAndHoldsNoMetaGroup) {
  for (const char* name : {"CT_small.dcm", "MR_small_implicit.dcm"}) {
    SCOPED_TRACE(name);
    const fs::path file = test::PydicomFile(name);
    ASSERT_FALSE(file.empty());
    DicomCodec codec;
    ASSERT_EQ(codec.ScanFile(file.string()), 1);
    auto header = codec.ReadHeader(file.string(), false);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->GetElement(0x0002, 0x0010));
    EXPECT_FALSE(header->GetElement(0x7FE0, 0x0010));
    EXPECT_EQ(header->GetUS(0x0028, 0x0010), unsigned(codec.Index().rows));
    EXPECT_TRUE(header->GetElement(0x0008, 0x0018));
    // The header ends exactly at the pixel data tag.
    const Bytes all = test::ReadBytes(file);
    const std::int64_t tag = codec.Index().metaEnd + codec.Index().headerLength;
    EXPECT_EQ(Slice(all, std::size_t(tag), 4), (Bytes{0xE0, 0x7F, 0x10, 0x00}));
  }
  // No pixel data: no frames, and an empty header that tells the caller to read the file.
  const fs::path none = test::PydicomFile("ExplVR_LitEndNoMeta.dcm");
  DicomCodec codec;
  EXPECT_EQ(codec.ScanFile(none.string()), 0);
  auto header = codec.ReadHeader(none.string(), false);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->Empty());
}

TEST_F(FrameReaderTest, UnusableTransferSyntaxesGiveNoFrames) {
  {
    const fs::path file = test::UnknownSyntaxFile(dir.path());
    ASSERT_FALSE(file.empty());
    DicomCodec codec;
    EXPECT_EQ(codec.ScanFile(file.string()), 0);
    EXPECT_EQ(codec.Index().code, kTsUnknown);
    EXPECT_FALSE(codec.TransferSyntaxUID().empty());  // kept to say which one
    EXPECT_FALSE(codec.ReadHeader(file.string(), false));
    Bytes frame;
    EXPECT_EQ(codec.ReadFrame(file.string(), 0, frame), rc::kUnsupportedSyntax);
  }
  DicomCodec codec;
  EXPECT_EQ(codec.ScanFile((dir / "missing.dcm").string()), 0);
  Bytes frame;
  EXPECT_EQ(codec.ReadFrame((dir / "missing.dcm").string(), 0, frame), rc::kCannotOpen);
}

TEST_F(FrameReaderTest, ScanErrorsStopTheScan) {
  struct Case {
    const char* name;
    bool explicitVR;
    std::uint16_t g, e;
    const char* vr;
    std::string value;
    int error;
  } cases[] = {
      {"photometric over 16 bytes", true, 0x0028, 0x0004, "CS", "MONOCHROME2 LONGER",
       rc::kScanPhotometricLong},
      {"frame count over 12 bytes", true, 0x0028, 0x0008, "IS", "0000000000010",
       rc::kScanFramesLong},
      {"implicit defined-length non-item", false, 0xFFFE, 0xE001, "", "abcd", rc::kScanBadItem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w(c.explicitVR);
    w.Part10(c.explicitVR ? kExplicit : kImplicit);
    w.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, 8);
    if (c.g == 0xFFFE)
      w.Tag(c.e, std::uint32_t(c.value.size()))
          .bytes.insert(w.bytes.end(), c.value.begin(), c.value.end());
    else
      w.Text(c.g, c.e, c.vr, c.value);
    w.Element(0x7FE0, 0x0010, "OB", {1, 2, 3, 4});
    w.Save(dir / "bad.dcm");
    DicomCodec codec;
    EXPECT_EQ(codec.ScanFile((dir / "bad.dcm").string()), 0);
    EXPECT_EQ(codec.Index().scanError, c.error);
  }
}

// ---------------------------------------------------------------- encapsulated pixel data

TEST_F(FrameReaderTest, EmptyOffsetTableSingleFrameGathersUpToTheDelimiter) {
  const fs::path native = Native("src.dcm", 20, 30, 0, 12);
  struct Case {
    const char* options;
    bool lossless;
  } cases[] = {{"+e1 -ot +fs 1", true}, {"+eb -ot", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path file = Peer(std::string("dcmcjpeg ") + c.options, native, "c.dcm");
    DicomCodec codec;
    ASSERT_EQ(codec.ScanFile(file.string()), 1);
    EXPECT_FALSE(codec.Index().offsetTable);
    EXPECT_EQ(codec.Index().frameLength, -1);
    Bytes frame;
    ASSERT_EQ(codec.ReadFrame(file.string(), 0, frame), 0);
    if (c.lossless)
      EXPECT_EQ(frame, Samples(20, 30, 1, 12));
    else
      EXPECT_EQ(frame.size(), 600u);  // 8-bit samples from the baseline decoder
    EXPECT_EQ(codec.ReadFrame(file.string(), 1, frame), rc::kFrameOutOfRange);
  }
}

// Frames 0 and 1 are read over the spans the table gives (several fragments each here),
// the last up to the delimiter; without a table the frames are found from the fragments.
TEST_F(FrameReaderTest, MultiFrameWithAndWithoutOffsetTable) {
  const fs::path native = Native("src3.dcm", 40, 50, 3, 16);
  const Bytes all = Samples(40, 50, 3, 16);
  struct Case {
    const char* command;
    bool table;
  } cases[] = {
      {"dcmcjpeg +el +sv 6 +fs 1", true},
      {"dcmcjpeg +el +sv 2 -ot", false},        // one fragment per frame
      {"dcmcjpeg +el +sv 4 +fs 1 -ot", false},  // several fragments per frame
      {"gdcmconv --j2k", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path file = Peer(c.command, native, "mf.dcm");
    DicomCodec codec;
    ASSERT_EQ(codec.ScanFile(file.string()), 3);
    const ImageIndex& ix = codec.Index();
    ASSERT_TRUE(ix.offsetTable);
    EXPECT_EQ(ix.framesFromFragments, !c.table);
    EXPECT_GT(ix.offsetTable->FrameSpan(0), 0);
    EXPECT_GT(ix.offsetTable->FrameSpan(1), 0);
    EXPECT_EQ(ix.offsetTable->FrameSpan(2), -1);
    for (int f = 2; f >= 0; --f) {
      Bytes frame;
      ASSERT_EQ(codec.ReadFrame(file.string(), f, frame), 0) << "frame " << f;
      EXPECT_EQ(frame, Slice(all, std::size_t(f) * 4000, 4000)) << "frame " << f;
    }
  }
}

// Compressed bytes of the only frame of a file with an empty offset table.
Bytes OnlyFragment(const fs::path& file) {
  DicomCodec codec;
  EXPECT_EQ(codec.ScanFile(file.string()), 1);
  const Bytes all = test::ReadBytes(file);
  const std::size_t item = std::size_t(codec.Index().pixelOffset);
  std::uint32_t len;
  std::memcpy(&len, all.data() + item + 4, 4);
  return Slice(all, item + 8, len);
}

Bytes Wrapped(const std::string& ts, const std::vector<Bytes>& fragments, int frames,
              const std::vector<std::uint32_t>& table = {}) {
  Writer w;
  w.Part10(ts).Image(20, 30, frames, 12);
  Bytes bot;
  for (std::uint32_t o : table)
    for (int i = 0; i < 4; ++i) bot.push_back(std::uint8_t(o >> (8 * i)));
  w.Open(0x7FE0, 0x0010, "OB").Item(bot);
  for (const Bytes& f : fragments) w.Item(f);
  w.Delimit();
  return w.bytes;
}

// Cut or damaged streams of every kind end with an error code and no image.
TEST_F(FrameReaderTest, CorruptAndTruncatedStreamsGiveErrorCodes) {
  const fs::path native = Native("src.dcm", 20, 30, 0, 12);
  const fs::path native8 = Native("src8.dcm", 20, 30, 0, 8);
  struct Kind {
    const char* name;
    std::string ts;
    fs::path file;
  } kinds[] = {
      {"lossless", "1.2.840.10008.1.2.4.70", Peer("dcmcjpeg +e1 -ot", native, "ll.dcm")},
      {"baseline", "1.2.840.10008.1.2.4.50", Peer("dcmcjpeg +eb -ot", native8, "bl.dcm")},
      {"jpeg 2000", "1.2.840.10008.1.2.4.90", Peer("gdcmconv --j2k", native, "j2k.dcm")},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const Bytes stream = OnlyFragment(k.file);
    ASSERT_GT(stream.size(), 100u);
    Bytes noStart = stream;
    noStart[1] = 0x00;  // no SOI / SOC marker
    struct Damage {
      const char* what;
      Bytes file;
      int code;
    } damages[] = {
        {"stream cut in half", Wrapped(k.ts, {Slice(stream, 0, stream.size() / 2)}, 1),
         rc::kNoImage},
        {"stream cut to its headers", Wrapped(k.ts, {Slice(stream, 0, 40)}, 1), rc::kNoImage},
        {"no start marker", Wrapped(k.ts, {noStart}, 1), rc::kNoImage},
        {"empty fragment", Wrapped(k.ts, {Bytes{}}, 1), rc::kNoImage},
    };
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      test::WriteBytes(dir / "bad.dcm", d.file);
      DicomCodec codec;
      ASSERT_EQ(codec.ScanFile((dir / "bad.dcm").string()), 1);
      Bytes frame{1};
      EXPECT_EQ(codec.ReadFrame((dir / "bad.dcm").string(), 0, frame), d.code);
      EXPECT_TRUE(frame.empty());
    }
    // The file itself cut inside the fragment.
    Bytes cut = test::ReadBytes(k.file);
    cut.resize(cut.size() - stream.size() / 2);
    test::WriteBytes(dir / "cut.dcm", cut);
    DicomCodec codec;
    ASSERT_EQ(codec.ScanFile((dir / "cut.dcm").string()), 1);
    Bytes frame;
    EXPECT_EQ(codec.ReadFrame((dir / "cut.dcm").string(), 0, frame), rc::kShortFragment);
  }
  // A lossless stream whose decoder fails leaves its own code for diagnosis.
  test::WriteBytes(dir / "bad.dcm", Wrapped(kinds[0].ts, {Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 2}}, 1));
  DicomCodec codec;
  ASSERT_EQ(codec.ScanFile((dir / "bad.dcm").string()), 1);
  Bytes frame;
  EXPECT_EQ(codec.ReadFrame((dir / "bad.dcm").string(), 0, frame), rc::kNoImage);
  EXPECT_NE(codec.Index().decoderError, 0);

  // A native file cut inside its last frame.
  Bytes cut = test::ReadBytes(Native("n3.dcm", 10, 10, 3, 8));
  cut.resize(cut.size() - 50);
  test::WriteBytes(dir / "cut.dcm", cut);
  ASSERT_EQ(codec.ScanFile((dir / "cut.dcm").string()), 3);
  EXPECT_EQ(codec.ReadFrame((dir / "cut.dcm").string(), 1, frame), 0);
  EXPECT_EQ(codec.ReadFrame((dir / "cut.dcm").string(), 2, frame), rc::kShortFrame);
}

TEST_F(FrameReaderTest, BrokenFrameLayoutsAreRefused) {
  const Bytes stream =
      OnlyFragment(Peer("dcmcjpeg +e1 -ot", Native("src.dcm", 20, 30, 0, 12), "ll.dcm"));
  const std::string ts = "1.2.840.10008.1.2.4.70";
  const std::size_t half = stream.size() / 2 & ~std::size_t(1);
  const Bytes a = Slice(stream, 0, half), b = Slice(stream, half, stream.size() - half);
  const std::uint32_t second = std::uint32_t(8 + a.size());

  DicomCodec codec;
  Bytes frame;
  auto scan = [&](const Bytes& file) {
    test::WriteBytes(dir / "f.dcm", file);
    return codec.ScanFile((dir / "f.dcm").string());
  };
  // One stream over two fragments where three frames are announced: frame 0 is all there
  // is to read, the others cannot be located.
  ASSERT_EQ(scan(Wrapped(ts, {a, b}, 3)), 3);
  EXPECT_FALSE(codec.Index().offsetTable);
  EXPECT_EQ(codec.ReadFrame((dir / "f.dcm").string(), 0, frame), 0);
  EXPECT_EQ(frame, Samples(20, 30, 1, 12));
  EXPECT_EQ(codec.ReadFrame((dir / "f.dcm").string(), 1, frame), rc::kNoOffsetTable);
  // Offsets out of order, and an offset past the end of the file.
  ASSERT_EQ(scan(Wrapped(ts, {a, b}, 2, {second, 0})), 2);
  EXPECT_EQ(codec.ReadFrame((dir / "f.dcm").string(), 0, frame), rc::kShortFragment);
  ASSERT_EQ(scan(Wrapped(ts, {a, b}, 2, {0, 0x7FFFFFF0})), 2);
  EXPECT_EQ(codec.ReadFrame((dir / "f.dcm").string(), 1, frame), rc::kShortFragment);
  // A fragment whose length runs past the end of the file is refused before any allocation.
  Bytes huge = Wrapped(ts, {a}, 1);
  const std::size_t lenAt = huge.size() - 8 - a.size() - 4;
  huge[lenAt + 3] = 0x7F;
  ASSERT_EQ(scan(huge), 1);
  EXPECT_EQ(codec.ReadFrame((dir / "f.dcm").string(), 0, frame), rc::kShortFragment);
}

// The in-memory path the fuzz target uses indexes a file image exactly as the file path does.
TEST_F(FrameReaderTest, MemoryImageScansLikeTheFile) {
  const fs::path file = Peer("dcmcjpeg +el +sv 3 -ot", Native("src3.dcm", 12, 16, 3, 16), "m.dcm");
  Bytes image = test::ReadBytes(file);
  DicomCodec fromFile, fromMemory;
  ASSERT_EQ(fromFile.ScanFile(file.string()), 3);
  std::FILE* mem = fmemopen(image.data(), image.size(), "rb");
  ASSERT_TRUE(mem);
  ASSERT_EQ(fromMemory.ScanFile(mem), 3);
  EXPECT_EQ(fromMemory.Index().pixelOffset, fromFile.Index().pixelOffset);
  EXPECT_EQ(fromMemory.Index().headerLength, fromFile.Index().headerLength);
  for (int f = 0; f < 3; ++f) {
    Bytes a, b;
    ASSERT_EQ(fromFile.ReadFrame(file.string(), f, a), 0);
    ASSERT_EQ(fromMemory.ReadFrame(mem, f, b), 0);
    EXPECT_EQ(a, b);
  }
  std::fclose(mem);
}

}  // namespace
}  // namespace lumora
