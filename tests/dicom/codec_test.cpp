// Byte buffers, the implicit and explicit codecs, PS3.10 files, and what
// happens to input that is damaged or not DICOM at all.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "dicom/DataSetNormaliser.h"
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

// An odd length takes the pad byte after the value along when there is one (a space or NUL
// with a sound header after it); a value written with nothing after it (other readers take
// the stated length) is read at its length, so the next element is not read a byte late.
TEST(Codec, OddLengthTakesThePadByteOnlyWhenThereIsOne) {
  constexpr int kNoPad = -1;
  struct Case {
    const char* what;
    bool explicitVR;
    int pad;                  // the byte after the 5-byte value, or kNoPad
    std::uint16_t nextGroup;  // the element after it, (gggg,0010) with an 8-byte value
    std::uint32_t length;     // what the value is read as
  } cases[] = {
      {"implicit, space pad", false, ' ', 0x0010, 6},
      {"implicit, no pad", false, kNoPad, 0x0010, 5},
      {"implicit, no pad, next group starts with a space byte", false, kNoPad, 0x0020, 5},
      {"implicit, no pad, an item delimiter next", false, kNoPad, 0xFFFE, 5},
      {"explicit, NUL pad", true, 0, 0x0010, 6},
      {"explicit, no pad", true, kNoPad, 0x0010, 5},
      {"explicit, no pad, next group starts with a space byte", true, kNoPad, 0x0020, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    Tag(b, 0x0009, 0x1001);
    if (c.explicitVR) {
      Str(b, "LO");
      U16(b, 5);
    } else {
      U32(b, 5);
    }
    Str(b, "ABCDE");
    if (c.pad != kNoPad) b.push_back(std::uint8_t(c.pad));
    if (c.nextGroup == 0xFFFE) {  // the end of an item: the item's own stream ends there
      Tag(b, 0xFFFE, 0xE00D);
      U32(b, 0);
    } else if (c.explicitVR) {
      ExplicitShort(b, c.nextGroup, 0x0010, "LO", "20000101");
    } else {
      Implicit(b, c.nextGroup, 0x0010, "20000101", 8);
    }
    int r;
    auto ds = Decode(b, c.explicitVR, r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ds->GetElement(0x0009, 0x1001)->Length(), c.length);
    if (c.nextGroup != 0xFFFE) {
      const DatEl* next = ds->GetElement(c.nextGroup, 0x0010);
      ASSERT_NE(next, nullptr);
      EXPECT_EQ(ValueAsString(*next), "20000101");
    }
  }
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

// Without a preamble the sixth byte tells implicit from explicit VR, and a zero first byte
// (the high byte of a low group) explicit VR big endian.
TEST(Files, EncodingIsGuessedFromTheSixthByteWithoutPreamble) {
  test::TempDir dir;
  Bytes implicitFile, explicitFile;
  Implicit(implicitFile, 0x0008, 0x0060, "MR", 2);
  ExplicitShort(explicitFile, 0x0008, 0x0060, "CS", "MR");
  ExplicitShort(explicitFile, 0x0008, 0x0070, "UL", "");
  const Bytes bigEndianFile = {0x00, 0x08, 0x00, 0x60, 'C', 'S', 0x00, 0x02, 'M',  'R',
                               0x00, 0x28, 0x00, 0x10, 'U', 'S', 0x00, 0x02, 0x01, 0x02};
  for (auto& [bytes, code] : {std::pair{implicitFile, kTsImplicitLE},
                              {explicitFile, kTsExplicitLE},
                              {bigEndianFile, kTsExplicitBE}}) {
    test::WriteBytes(dir / "f", bytes);
    DicomCodec codec;
    auto ds = codec.ReadFile((dir / "f").string(), true);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(codec.TransferSyntax(), code);
    EXPECT_EQ(ValueAsString(*ds->GetElement(0x0008, 0x0060)), "MR");
    if (code == kTsExplicitBE) {
      EXPECT_EQ(ds->GetUS(0x0028, 0x0010), 0x0102u);
    }
  }
}

// A deflated file whose data set is an element of `zeros` zero bytes, deflated as it is
// written (the file stays small however large the value).
Bytes DeflatedZeros(std::size_t zeros) {
  Bytes file(128, 0);
  Str(file, "DICM");
  const char* ts = "1.2.840.10008.1.2.1.99";
  ExplicitShort(file, 0x0002, 0x0010, "UI", ts);
  Bytes head;
  ExplicitShort(head, 0x0008, 0x0060, "CS", "OT");
  Tag(head, 0x0009, 0x1010);
  Str(head, "OB");
  U16(head, 0);
  U32(head, std::uint32_t(zeros));
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const Bytes block(1 << 20, 0);
  Bytes out(1 << 16);
  auto feed = [&](const std::uint8_t* p, std::size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(n);
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      file.insert(file.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  for (std::size_t left = zeros; left;) {
    const std::size_t n = std::min(left, block.size());
    left -= n;
    feed(block.data(), n, left ? Z_NO_FLUSH : Z_FINISH);
  }
  deflateEnd(&z);
  return file;
}

// A deflated data set may not inflate beyond its cap (a ratio of its size, with a floor and
// a ceiling): a small file claiming gigabytes is refused with the reason, one under the cap
// is read.
TEST(Files, DeflatedDataSetsAreCappedWhenInflated) {
  EXPECT_EQ(InflateLimit(1000), kInflateFloor);
  EXPECT_EQ(InflateLimit(10u << 20), (10u << 20) * kInflateRatio);
  EXPECT_EQ(InflateLimit(std::size_t(1) << 40), kInflateMax);

  const Bytes bomb = DeflatedZeros(std::size_t(200) << 20);
  ASSERT_LT(bomb.size(), 1u << 20);
  DicomCodec codec;
  EXPECT_EQ(codec.ReadMemory(bomb.data(), bomb.size(), false), nullptr);
  EXPECT_NE(codec.NormaliseProblem().find("inflates to more than 64 MB"), std::string::npos)
      << codec.NormaliseProblem();

  test::TempDir dir;
  test::WriteBytes(dir / "bomb.dcm", bomb);
  const auto r = test::Run(test::Quote(test::ToolPath()) + " dump " +
                           test::Quote((dir / "bomb.dcm").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("inflates to more than 64 MB"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((dir / "bomb.dcm").string()), std::string::npos) << r.err;

  const Bytes fine = DeflatedZeros(std::size_t(8) << 20);
  DicomCodec again;
  auto ds = again.ReadMemory(fine.data(), fine.size(), false);
  ASSERT_NE(ds, nullptr) << again.NormaliseProblem();
  EXPECT_EQ(ds->GetElement(0x0009, 0x1010)->Length(), 8u << 20);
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
