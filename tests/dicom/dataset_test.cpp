// Data sets: drain order, tie-break, size accounting, value padding, VR
// resolution, and the dictionary they lean on.
#include <gtest/gtest.h>

#include "dicom/Counters.h"
#include "dicom/DICOMObject.h"
#include "dicom/DicomCodec.h"
#include "dicom/Dictionary.h"
#include "dicom/ResultCodes.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

// Builds a text element with the given VR. The constructor pads an odd value to even length, so
// "A^B" is later read back as "A^B ".
std::unique_ptr<DatEl> Text(std::uint16_t g, std::uint16_t e, const char* v, const char* vr) {
  return std::make_unique<DatEl>(g, e, v, vr);
}

TEST(DataSet, PopDrainsInTagOrderWithFreshGroupLengthsAndEmptiesTheSet) {
  DICOMObject ds;
  ds.Push(Text(0x0008, 0x0020, "20260101", "DA"));
  ds.Push(Text(0x0002, 0x0010, "1.2.840.10008.1.2", "UI"));
  ds.Push(Text(0x0008, 0x0005, "ISO_IR 100", "CS"));
  std::vector<std::uint32_t> tags;
  std::uint32_t groupLength0008 = 0;
  // Pop returns null once the set is empty. Each group's (gggg,0000) length element leaves before
  // that group's members, although none was pushed.
  while (auto el = ds.Pop()) {
    tags.push_back(el->Tag());
    if (el->Tag() == 0x00080000) groupLength0008 = ValueUL(*el);
  }
  EXPECT_EQ(tags, (std::vector<std::uint32_t>{0x00020000, 0x00020010, 0x00080000, 0x00080005,
                                              0x00080020}));
  // Each element counts an 8-byte header plus its value: 8+10 for "ISO_IR 100" and 8+8 for the
  // date, 34 in all. The group length element itself is not counted.
  EXPECT_EQ(groupLength0008, (8u + 10) + (8 + 8));  // implicit lengths of its two elements
  EXPECT_TRUE(ds.Empty());
  // Every Pop takes the popped element's size off both running lengths, so a drained set is back
  // at zero.
  EXPECT_EQ(ds.ImplicitLength(), 0u);
  EXPECT_EQ(ds.ExplicitLength(), 0u);
}

TEST(DataSet, GroupLengthPushIsIgnoredAndDuplicatesAreKept) {
  DICOMObject ds;
  ds.Push(Text(0x0010, 0x0010, "A^B", "PN"));
  const std::uint32_t before = ds.ImplicitLength();
  // Group lengths are computed by the set, so a pushed one is neither stored nor counted.
  ds.Push(DatEl::FromU32(0x0028, 0x0000, 99, "UL"));
  EXPECT_EQ(ds.ImplicitLength(), before);
  EXPECT_EQ(ds.GetElement(0x0028, 0x0000), nullptr);

  ds.Push(Text(0x0010, 0x0010, "SECOND", "PN"));
  // GetElement finds the first of two duplicates. Pop, by contrast, hands out the later one first.
  EXPECT_EQ(ValueAsString(*ds.GetElement(0x0010, 0x0010)), "A^B ");
  ds.Pop();                                       // group length
  EXPECT_EQ(ValueAsString(*ds.Pop()), "SECOND");  // the later duplicate leaves first
  EXPECT_EQ(ValueAsString(*ds.Pop()), "A^B ");
}

TEST(DataSet, LengthsMatchTheBytesTheEncodersWrite) {
  // With group lengths on, the running lengths are exactly the encoded sizes,
  // nested sequences included.
  for (bool explicitVR : {false, true}) {
    DICOMObject ds;
    ds.Push(Text(0x0008, 0x0060, "CT", "CS"));
    ds.Push(Text(0x0010, 0x0010, "Odd^Name", "PN"));
    // The 70000-byte OB value in each item below is longer than 16 bits can hold, so the lengths
    // are checked past that size too.
    auto seq = std::make_unique<DatEl>(0x0008, 0x1140, 0u, false, "SQ");
    ds.Push(std::move(seq));
    for (int i = 0; i < 2; ++i) {
      auto item = std::make_unique<DICOMObject>();
      item->Push(Text(0x0008, 0x1150, "1.2.3", "UI"));
      item->Push(
          std::make_unique<DatEl>(0x0009, 0x1001, std::vector<std::uint8_t>(70000, 1), "OB"));
      ds.PushItem(std::move(item), false);
    }
    ds.Push(DatEl::FromU16(0x0028, 0x0010, 512, "US"));
    // The running length is taken before encoding, and the encoder must write exactly that many
    // bytes.
    const std::uint32_t expected = explicitVR ? ds.ExplicitLength() : ds.ImplicitLength();
    DicomCodec codec;
    MemoryBuffer sink(std::vector<std::uint8_t>{});
    ASSERT_EQ(explicitVR ? codec.EncodeExplicit(ds, sink) : codec.EncodeImplicit(ds, sink), 0);
    EXPECT_EQ(sink.Pending(), expected) << (explicitVR ? "explicit" : "implicit");
  }
}

TEST(DataSet, ValuesArePaddedToEvenLength) {
  DatEl text(0x0010, 0x0010, "ABCDE", "PN");
  // Five characters plus one space pad make 6.
  EXPECT_EQ(text.Length(), 6u);
  EXPECT_EQ(text.Data()[5], ' ');
  UIDString uid("1.2.3");
  DatEl ui(&uid, 0x0008, 0x0018);
  EXPECT_EQ(ui.Length(), 6u);
  // A UID is padded with NUL, not space.
  EXPECT_EQ(ui.Data()[5], 0);
  EXPECT_STREQ(ui.VR(), "UI");
  UIDString padded("1.2.3   ");
  // Trailing spaces are trimmed from a UID, leaving the 5 characters of "1.2.3".
  EXPECT_EQ(padded.Length(), 5u);
  UIDString longer(std::string(80, '9'));
  // A UID is capped at 64 characters, whether it is constructed or appended to.
  EXPECT_EQ(longer.Length(), 64u);
  longer.Append("1");
  EXPECT_EQ(longer.Length(), 64u);
}

TEST(DataSet, ValueReadersAndGetUS) {
  DICOMObject ds;
  ds.Push(Text(0x0028, 0x0030, "0.5\\0.25", "DS"));
  ds.Push(Text(0x0020, 0x0013, "12", "IS"));
  ds.Push(DatEl::FromU16(0x0028, 0x0010, 300, "US"));
  ds.Push(DatEl::FromU32(0x0028, 0x0011, 7, "UL"));
  const DatEl& spacing = *ds.GetElement(0x0028, 0x0030);
  EXPECT_DOUBLE_EQ(ValueDS(spacing, 0), 0.5);
  EXPECT_DOUBLE_EQ(ValueDS(spacing, 1), 0.25);
  // Index 5 is past the two values, so the last one (0.25) is returned.
  EXPECT_DOUBLE_EQ(ValueDS(spacing, 5), 0.25);  // fewer values: the last present
  EXPECT_EQ(ValueIS(*ds.GetElement(0x0020, 0x0013)), 12);
  EXPECT_EQ(ds.GetUS(0x0028, 0x0010), 300u);
  // GetUS returns error codes in the same channel as values: a 4-byte UL gives kUSBadLength, and a
  // missing tag gives kUSMissing.
  EXPECT_EQ(ds.GetUS(0x0028, 0x0011), rc::kUSBadLength);
  EXPECT_EQ(ds.GetUS(0x0028, 0x9999), rc::kUSMissing);
}

TEST(DataSet, ResolveVR) {
  struct Case {
    std::uint16_t g, e;
    const char* vr;
  } cases[] = {{0x0009, 0x0010, "LO"}, {0x0009, 0x1001, "UN"}, {0x0008, 0x0000, "UL"},
               {0x0008, 0x9999, "UN"}, {0x0010, 0x0010, "PN"}, {0x0070, 0x0001, "SQ"},
               {0x3006, 0x0020, "SQ"}, {0x7FE0, 0x0010, "OB"}, {0x0028, 0x0106, "SS"}};
  // An element built with an empty VR resolves it from its tag. Examples: a private creator
  // (0009,0010) gets LO, other private or unknown tags get UN, and a group length gets UL.
  for (const Case& c : cases) {
    DatEl el(c.g, c.e, 0u, false, "");
    EXPECT_STREQ(el.ResolveVR(), c.vr) << std::hex << c.g << "," << c.e;
  }
  DatEl command(0x0000, 0x0100, 0u, false, "");
  // Command group 0000 tags resolve to an empty VR.
  EXPECT_STREQ(command.ResolveVR(), "");
}

TEST(DataSet, WalkAndRemove) {
  DICOMObject ds;
  ds.Push(Text(0x0010, 0x0020, "ID", "LO"));
  ds.Push(Text(0x0008, 0x0060, "MR", "CS"));
  ds.Push(Text(0x0009, 0x0010, "PRIV", "LO"));
  ds.Push(Text(0x0010, 0x0010, "N", "PN"));
  std::vector<std::uint32_t> walk;
  ds.Rewind();
  while (DatEl* el = ds.Next()) walk.push_back(el->Tag());
  // Groups in order of first appearance, elements in insertion order.
  EXPECT_EQ(walk, (std::vector<std::uint32_t>{0x00100020, 0x00100010, 0x00080060, 0x00090010}));
  // After the last element, Next keeps returning null until Rewind is called.
  EXPECT_EQ(ds.Next(), nullptr);
  ds.Rewind();
  EXPECT_NE(ds.Next(), nullptr);

  const std::uint32_t withPrivate = ds.ImplicitLength();
  ds.RemovePrivateGroups();
  EXPECT_EQ(ds.GetElement(0x0009, 0x0010), nullptr);
  // The removed private element was 8 header bytes plus the 4-byte "PRIV". Its group length
  // element, 8 bytes plus a 4-byte UL, also goes, making 12.
  EXPECT_EQ(ds.ImplicitLength(), withPrivate - (8 + 4) - 12);

  auto tags = ds.ToTagList(0x0040, 0x0001);
  // Three elements remain, and 12 bytes is four for each of them.
  EXPECT_EQ(tags->Length(), 12u);
  DICOMObject empty;
  EXPECT_EQ(empty.FromTagList(tags.get()), 0);
  EXPECT_NE(empty.GetElement(0x0008, 0x0060), nullptr);
  // A null tag list is refused with a code instead of being dereferenced.
  EXPECT_EQ(empty.FromTagList(nullptr), rc::kTagListNoElement);

  ds.ReplaceString(0x0010, 0x0020, "LONGER-ID", false);
  // The nine-character replacement is padded with a space to 10.
  EXPECT_EQ(ValueAsString(*ds.GetElement(0x0010, 0x0020)), "LONGER-ID ");
  DICOMObject copy(ds);
  // The copy carries the same running lengths as the original.
  EXPECT_EQ(copy.ImplicitLength(), ds.ImplicitLength());
  EXPECT_EQ(copy.ExplicitLength(), ds.ExplicitLength());
}

TEST(Dictionary, LookupAndSopClassNames) {
  const DictEntry* pn = LookupTag(0x0010, 0x0010);
  ASSERT_NE(pn, nullptr);
  EXPECT_STREQ(pn->vr, "PN");
  EXPECT_STREQ(pn->name, "Patient's Name");
  EXPECT_STREQ(LookupTag(0x7FE0, 0x0010)->vr, "OB");
  // Overlay data in repeating groups 6000 to 601E resolves to the same entry.
  EXPECT_STREQ(LookupTag(0x6000, 0x3000)->vr, "OB");
  EXPECT_STREQ(LookupTag(0x601E, 0x3000)->vr, "OB");
  // Item tags are in the dictionary with an empty VR.
  EXPECT_STREQ(LookupTag(0xFFFE, 0xE000)->vr, "");
  for (auto [g, e] : {std::pair{0x0008, 0x0000}, {0x0009, 0x0010}, {0x0029, 0x1010}})
    EXPECT_EQ(LookupTag(std::uint16_t(g), std::uint16_t(e)), nullptr);
  // The (FFFF,FFFF) record is found by lookup as well.
  ASSERT_NE(LookupTag(0xFFFF, 0xFFFF), nullptr);  // the end record
  for (std::size_t i = 0; i < DictionarySize(); ++i) {
    const DictEntry& d = DictionaryBegin()[i];
    // Each entry must come back as that exact entry, so no duplicate tag shadows another.
    ASSERT_EQ(LookupTag(d.group, d.element), &d);
  }
  EXPECT_EQ(SopClassName("1.2.840.10008.5.1.4.1.1.4"), "MR Image Storage");
  // An unknown UID is returned as its own name.
  EXPECT_EQ(SopClassName("1.2.3.4"), "1.2.3.4");
}

TEST(Counters, IncrementPersistently) {
  test::TempDir dir;
  SetSettingsFolder(dir.path());
  EXPECT_EQ(NextCounterValue(kUidCounterFile), 1);
  EXPECT_EQ(NextCounterValue(kUidCounterFile), 2);
  // A counter file without a number counts as 1, so the next value is 2, and the file is rewritten
  // as "2".
  test::WriteBytes(dir / "nextid.txt", {'x'});  // no number counts as 1
  EXPECT_EQ(NextCounterValue(kIdCounterFile), 2);
  EXPECT_EQ(test::ReadBytes(dir / "nextid.txt"), (std::vector<std::uint8_t>{'2'}));
  SetSettingsFolder({});
}

}  // namespace
}  // namespace lumora
