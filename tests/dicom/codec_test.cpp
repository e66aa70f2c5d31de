// Byte buffers, the implicit and explicit codecs, PS3.10 files, and what
// happens to input that is damaged or not DICOM at all.
#include <gtest/gtest.h>

#include <cstring>

#include "dicom/DicomCodec.h"
#include "dicom/ResultCodes.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little helpers that write stream bytes by hand, so the tests show the bytes.
void Tag(Bytes& b, std::uint16_t g, std::uint16_t e) {
  b.insert(b.end(), {std::uint8_t(g), std::uint8_t(g >> 8), std::uint8_t(e), std::uint8_t(e >> 8)});
}
void U32(Bytes& b, std::uint32_t v) {
  b.insert(b.end(),
           {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}
void U16(Bytes& b, std::uint16_t v) {
  b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void Str(Bytes& b, const char* s) {
  b.insert(b.end(), s, s + std::strlen(s));
}
void Implicit(Bytes& b, std::uint16_t g, std::uint16_t e, const char* value, std::uint32_t len) {
  Tag(b, g, e);
  U32(b, len);
  Str(b, value);
}
void ExplicitShort(Bytes& b, std::uint16_t g, std::uint16_t e, const char* vr, const char* value) {
  Tag(b, g, e);
  Str(b, vr);
  U16(b, std::uint16_t(std::strlen(value)));
  Str(b, value);
}

std::unique_ptr<DICOMObject> Decode(const Bytes& b, bool explicitVR, int& result) {
  auto ds = std::make_unique<DICOMObject>(false);
  DicomCodec codec;
  MemoryBuffer src(b.data(), b.size());
  result =
      explicitVR ? codec.DecodeExplicit(src, ds.get(), 0) : codec.DecodeImplicit(src, ds.get(), 0);
  return ds;
}

TEST(Buffer, ReadsAcrossChunksAndFlushesParts) {
  struct Sink : Buffer {
    Bytes written;
    long RawRead(std::uint8_t*, std::size_t) override { return -1; }
    int RawWrite(const std::uint8_t* p, std::size_t n) override {
      written.insert(written.end(), p, p + n);
      return 0;
    }
  } sink;
  Bytes big(70000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
  sink.WriteBytes(big.data(), big.size());
  sink.WriteU16(0x1234);
  EXPECT_EQ(sink.FlushPart(4096), 0);
  EXPECT_EQ(sink.written.size(), 4096u);
  EXPECT_EQ(sink.Pending(), big.size() + 2 - 4096);
  EXPECT_EQ(sink.Flush(), 0);
  ASSERT_EQ(sink.written.size(), big.size() + 2);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), sink.written.begin()));
  EXPECT_EQ(sink.written[70000], 0x34);
  EXPECT_EQ(sink.FlushPart(10), rc::kFlushPartShort);

  MemoryBuffer in(Bytes{1, 2, 3, 4, 5}, kBigEndian);
  std::uint16_t v16;
  std::uint32_t v32;
  EXPECT_EQ(in.ReadU16(v16), 0);
  EXPECT_EQ(v16, 0x0102);
  EXPECT_EQ(in.ReadU32(v32), rc::kStreamEnded);
}

TEST(Codec, OddLengthIsReadAsTheNextEvenLength) {
  Bytes b;
  Implicit(b, 0x0010, 0x0020, "ABCDE ", 5);  // stream says 5; the pad byte is there
  Implicit(b, 0x0010, 0x0030, "20000101", 8);
  int r;
  auto ds = Decode(b, false, r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(ds->GetElement(0x0010, 0x0020)->Length(), 6u);
  EXPECT_EQ(ValueAsString(*ds->GetElement(0x0010, 0x0030)), "20000101");
}

TEST(Codec, ExplicitUndefinedLengthSequenceRoundTrips) {
  Bytes b;
  Tag(b, 0x0008, 0x1140);
  Str(b, "SQ");
  U16(b, 0);
  U32(b, kUndefinedLength);
  for (const char* uid : {"1.2.3.45", "1.2.3.56"}) {
    Tag(b, 0xFFFE, 0xE000);
    U32(b, kUndefinedLength);
    ExplicitShort(b, 0x0008, 0x1155, "UI", uid);
    Tag(b, 0xFFFE, 0xE00D);
    U32(b, 0);
  }
  Tag(b, 0xFFFE, 0xE0DD);
  U32(b, 0);
  ExplicitShort(b, 0x0010, 0x0010, "PN", "AB");
  int r;
  auto ds = Decode(b, true, r);
  ASSERT_EQ(r, 0);
  DatEl* seq = ds->GetElement(0x0008, 0x1140);
  ASSERT_NE(seq, nullptr);
  ASSERT_EQ(seq->Items()->Count(), 2u);
  EXPECT_EQ(ValueAsString(*ItemAt(*seq, 1)->GetElement(0x0008, 0x1155)), "1.2.3.56");
  EXPECT_NE(ds->GetElement(0x0010, 0x0010), nullptr);

  DicomCodec codec;
  MemoryBuffer out(Bytes{});
  ASSERT_EQ(codec.EncodeExplicit(*ds, out), 0);
  EXPECT_EQ(out.PendingBytes(), b);  // byte for byte what was read
}

// Content trees of structured reports nest deeply (a report nested 100 levels is legal and
// real); a nesting no real data set has is refused with a code rather than running the stack
// out, in reading and in writing.
TEST(Codec, DeepNestingReadsUpToTheLimitAndIsRefusedBeyond) {
  const auto nested = [](int levels) {
    Bytes b;
    for (int i = 0; i < levels; ++i) {
      Tag(b, 0x0040, 0xA730);
      Str(b, "SQ");
      U16(b, 0);
      U32(b, kUndefinedLength);
      Tag(b, 0xFFFE, 0xE000);
      U32(b, kUndefinedLength);
    }
    ExplicitShort(b, 0x0040, 0xA160, "LT", "bottom");
    for (int i = 0; i < levels; ++i) {
      Tag(b, 0xFFFE, 0xE00D);
      U32(b, 0);
      Tag(b, 0xFFFE, 0xE0DD);
      U32(b, 0);
    }
    return b;
  };
  int r;
  const Bytes deep = nested(200);
  auto ds = Decode(deep, true, r);
  ASSERT_EQ(r, 0);
  DICOMObject* level = ds.get();
  for (int i = 0; i < 200; ++i) level = ItemAt(*level->GetElement(0x0040, 0xA730), 0);
  EXPECT_EQ(ValueAsString(*level->GetElement(0x0040, 0xA160)), "bottom");
  DicomCodec codec;
  MemoryBuffer out(Bytes{});
  ASSERT_EQ(codec.EncodeExplicit(*ds, out), 0);
  EXPECT_EQ(out.PendingBytes(), deep);

  Decode(nested(5000), true, r);
  EXPECT_EQ(r, rc::kTooDeep);
}

TEST(Codec, ImplicitStreamWithImplicitMetaElements) {
  // Group 0002 written in implicit VR by a careless writer: the second "VR"
  // byte is a length byte below 'A'.
  Bytes b;
  Implicit(b, 0x0002, 0x0010, "1.2.840.10008.1.20", 18);
  Implicit(b, 0x0008, 0x0060, "CT", 2);
  int r;
  auto ds = Decode(b, false, r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(ds->GetElement(0x0002, 0x0010)->Length(), 18u);
  EXPECT_EQ(ValueAsString(*ds->GetElement(0x0008, 0x0060)), "CT");
}

TEST(Files, EncodingIsGuessedFromTheSixthByteWithoutPreamble) {
  test::TempDir dir;
  Bytes implicitFile, explicitFile;
  Implicit(implicitFile, 0x0008, 0x0060, "MR", 2);
  ExplicitShort(explicitFile, 0x0008, 0x0060, "CS", "MR");
  ExplicitShort(explicitFile, 0x0008, 0x0070, "UL", "");
  for (auto& [bytes, code] :
       {std::pair{implicitFile, kTsImplicitLE}, {explicitFile, kTsExplicitLE}}) {
    test::WriteBytes(dir / "f", bytes);
    DicomCodec codec;
    auto ds = codec.ReadFile((dir / "f").string(), true);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(codec.TransferSyntax(), code);
    EXPECT_EQ(ValueAsString(*ds->GetElement(0x0008, 0x0060)), "MR");
  }
}

TEST(Files, Part10WriteHasTheMetaGroupInOrderAndEmptiesTheSet) {
  test::TempDir dir;
  DICOMObject ds;
  UIDString cls("1.2.840.10008.5.1.4.1.1.7"), inst("1.2.3.4.5");
  ds.Push(std::make_unique<DatEl>(&inst, 0x0008, 0x0018));
  ds.Push(std::make_unique<DatEl>(&cls, 0x0008, 0x0016));
  ds.Push(std::make_unique<DatEl>(0x0010, 0x0010, "Doe^J", "PN"));
  DicomCodec codec;
  const std::string path = (dir / "out.dcm").string();
  ASSERT_EQ(codec.WriteFile(path, ds, kWritePart10Explicit), 0);
  EXPECT_TRUE(ds.Empty());
  EXPECT_EQ(codec.WriteFile(path, ds, WriteMode(2)), rc::kBadWriteMode);
  EXPECT_EQ(codec.WriteFile((dir / "no/such/dir/x.dcm").string(), ds, kWriteRawImplicit),
            rc::kCannotCreate);

  Bytes file = test::ReadBytes(path);
  ASSERT_GT(file.size(), 132u);
  EXPECT_EQ(std::string(file.begin() + 128, file.begin() + 132), "DICM");
  DicomCodec reader;
  auto back = reader.ReadFile(path, false);
  ASSERT_NE(back, nullptr);
  std::vector<std::uint16_t> meta;
  back->Rewind();
  while (DatEl* el = back->Next())
    if (el->Group() == 0x0002) meta.push_back(el->Element());
  EXPECT_EQ(meta,
            (std::vector<std::uint16_t>{0x0001, 0x0002, 0x0003, 0x0010, 0x0012, 0x0013, 0x0016}));
  EXPECT_EQ(ValueAsString(*back->GetElement(0x0002, 0x0003)), std::string("1.2.3.4.5\0", 10));
  // The group length is the first meta element on disk.
  EXPECT_EQ(file[132], 0x02);
  EXPECT_EQ(file[134], 0x00);
  EXPECT_EQ(file[135], 0x00);
  if (test::HaveProgram("dcmdump")) {
    auto res = test::Run("dcmdump " + test::Quote(path));
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
  }
}

TEST(Files, DamagedInputGivesACodeNeverACrash) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool readable;
  };
  Bytes valueTooLong, undefinedText, noDelimiter, deep, bigEndianMeta;
  Implicit(valueTooLong, 0x0008, 0x0060, "CT", 0x7FFFFFF0);
  ExplicitShort(undefinedText, 0x0008, 0x0005, "CS", "AB");
  Tag(undefinedText, 0x0008, 0x0008);
  Str(undefinedText, "UT");
  U16(undefinedText, 0);
  U32(undefinedText, kUndefinedLength);
  Tag(noDelimiter, 0x0008, 0x1140);
  U32(noDelimiter, kUndefinedLength);
  Tag(noDelimiter, 0xFFFE, 0xE000);
  U32(noDelimiter, kUndefinedLength);
  Implicit(noDelimiter, 0x0008, 0x1150, "1.20", 4);
  for (int i = 0; i < 10000; ++i) {  // nesting far deeper than any real file
    Tag(deep, 0x0008, 0x1140);
    U32(deep, kUndefinedLength);
    Tag(deep, 0xFFFE, 0xE000);
    U32(deep, kUndefinedLength);
  }
  bigEndianMeta.assign(128, 0);
  Str(bigEndianMeta, "DICM");
  ExplicitShort(bigEndianMeta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.2");
  Case cases[] = {
      {"zero bytes", {}, false},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, false},
      {"value longer than the file", valueTooLong, false},
      {"undefined length on a text value", undefinedText, false},
      {"sequence without delimiters", noDelimiter, true},
      {"nesting 10000 deep", deep, false},
      {"big endian meta", bigEndianMeta, false},
  };
  for (const Case& c : cases) {
    DicomCodec codec;
    auto ds = codec.ReadMemory(c.bytes.data(), c.bytes.size(), false);
    EXPECT_EQ(ds != nullptr, c.readable) << c.what;
    if (!c.readable) {
      EXPECT_NE(codec.LastError(), 0) << c.what;
    }
  }
}

TEST(Files, EveryTruncationOfARealFileEndsCleanly) {
  std::filesystem::path ct = test::PydicomFile("CT_small.dcm");
  std::filesystem::path sr = test::PydicomFile("test-SR.dcm");
  if (ct.empty()) GTEST_SKIP() << "no pydicom data";
  for (const auto& file : {ct, sr}) {
    Bytes whole = test::ReadBytes(file);
    for (std::size_t cut = 0; cut < whole.size(); cut += (cut < 2048 ? 1 : 1024)) {
      DicomCodec codec;
      auto ds = codec.ReadMemory(whole.data(), cut, false);
      if (!ds) {
        EXPECT_NE(codec.LastError(), 0) << file << " cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace lumora
