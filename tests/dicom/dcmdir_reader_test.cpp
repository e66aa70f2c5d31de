// The DICOMDIR reader on DICOMDIRs made by dcmmkdir over generated trees:
// filters, file order versus offsets, broken and truncated files, icons, file
// IDs and the text conversions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>

#include "dicom/DcmDirReader.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::Run;

const std::vector<DirColumn> kStudyCols = {
    {0x0008, 0x0050, 0}, {0x0010, 0x0010, 0}, {0x0008, 0x0020, 2}, {0x0008, 0x0030, 3}};
const std::vector<DirColumn> kSeriesCols = {{0x0008, 0x0060, 0}};
const std::vector<DirColumn> kImageCols = {{0x0020, 0x0013, 0}, {0x0028, 0x0010, 1}};

// A tree of 3 patients, 4 studies, 5 series and 10 images with its DICOMDIR.
struct Tree {
  test::TempDir dir;
  fs::path root;
  fs::path dicomdir;
  explicit Tree(int iconSize) {
    root = dir / "tree";
    auto r =
        Run("/usr/bin/python3 " +
            test::Quote((test::SourceDir() / "tests/apps/make_dicomdir_tree.py").string()) + " " +
            test::Quote(root.string()) + " --size 64 && cd " + test::Quote(root.string()) +
            " && dcmmkdir +r " + (iconSize ? "+X -Xs " + std::to_string(iconSize) : "") +
            " --output-file DICOMDIR P0 P1 P2");
    EXPECT_EQ(r.status, 0) << r.err;
    dicomdir = root / "DICOMDIR";
  }
};

Tree& Plain() {
  static Tree t(0);
  return t;
}

// Everything the reader lists: "ACC|modality|instance|file" lines.
struct Listing {
  bool ok = false;
  bool sequential = false;
  std::vector<std::string> studies;  // accession numbers
  std::vector<std::string> lines;
  std::vector<DirImageRow> images;
};

Listing ReadAll(const fs::path& path, const DirFilters& filters = {}, bool icons = false) {
  Listing out;
  TDcmDirReader reader(kStudyCols, kSeriesCols, kImageCols);
  reader.filters = filters;
  std::vector<DirStudyRow> studies;
  out.ok = reader.ReadStudies(path, studies);
  out.sequential = reader.SequentialMode();
  for (const auto& s : studies) {
    std::string acc = s.texts[0];
    acc.erase(acc.find_last_not_of(' ') + 1);
    out.studies.push_back(acc);
    std::vector<DirSeriesRow> series;
    reader.ReadSeries(s.pointer, series);
    for (const auto& se : series) {
      std::vector<DirImageRow> images;
      reader.ReadImages(se.pointer, icons, images);
      for (auto& im : images) {
        std::string number = im.texts[0];
        number.erase(number.find_last_not_of(' ') + 1);
        out.lines.push_back(acc + "|" + se.texts[0] + "|" + number + "|" + im.texts[1] + "|" +
                            im.file.string());
        out.images.push_back(std::move(im));
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> Bytes(const fs::path& p) {
  return test::ReadBytes(p);
}

// Replaces the value of every (0004,eeee) UL element of the given element
// number whose value is not 0 (or every one when `all`).
void PatchOffsets(std::vector<std::uint8_t>& b, std::uint16_t element, std::uint32_t value,
                  bool all = false) {
  const std::uint8_t pattern[] = {
      0x04, 0x00, std::uint8_t(element), std::uint8_t(element >> 8), 'U', 'L', 4, 0};
  for (std::size_t i = 0; i + 12 <= b.size(); ++i) {
    if (std::memcmp(&b[i], pattern, 8) != 0) continue;
    std::uint32_t v;
    std::memcpy(&v, &b[i + 8], 4);
    if (v != 0 || all) std::memcpy(&b[i + 8], &value, 4);
  }
}

std::uint32_t FirstOffset(const std::vector<std::uint8_t>& b, std::uint16_t element) {
  const std::uint8_t pattern[] = {
      0x04, 0x00, std::uint8_t(element), std::uint8_t(element >> 8), 'U', 'L', 4, 0};
  auto it = std::search(b.begin(), b.end(), std::begin(pattern), std::end(pattern));
  std::uint32_t v = 0;
  if (it != b.end()) std::memcpy(&v, &*(it + 8), 4);
  return v;
}

TEST(DcmDirReader, ListsEveryImageOnceFollowingOffsets) {
  Listing all = ReadAll(Plain().dicomdir);
  ASSERT_TRUE(all.ok);
  EXPECT_FALSE(all.sequential);
  EXPECT_EQ(all.studies, (std::vector<std::string>{"ACC1", "ACC2", "ACC3", "ACC4"}));
  ASSERT_EQ(all.lines.size(), 10u);
  for (const auto& im : all.images) EXPECT_TRUE(fs::is_regular_file(im.file)) << im.fileId;
  // dcmmkdir keeps no Rows in image records: a number item without its element is empty.
  EXPECT_EQ(all.lines[0], "ACC1|CT|1||" + (Plain().root / "P0/ST0/SE0/IM0").string());
}

// Offsets that cannot be followed (outside the file, or in a loop) make the
// reader read the records in file order; the listing stays the same.
TEST(DcmDirReader, BrokenOffsetsFallBackToFileOrder) {
  Listing reference = ReadAll(Plain().dicomdir);
  test::TempDir tmp;
  struct Case {
    const char* name;
    void (*patch)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"outside",
       [](std::vector<std::uint8_t>& b) {
         PatchOffsets(b, 0x1400, 0x7FFFFFF0);
         PatchOffsets(b, 0x1420, 0x7FFFFFF0);
         PatchOffsets(b, 0x1200, 0x7FFFFFF0);
       }},
      {"loop",
       [](std::vector<std::uint8_t>& b) {
         // Every next-record offset points back at the first root record.
         PatchOffsets(b, 0x1400, FirstOffset(b, 0x1200));
       }},
      {"no root offset", [](std::vector<std::uint8_t>& b) { PatchOffsets(b, 0x1200, 0, true); }},
  };
  for (const Case& c : cases) {
    auto bytes = Bytes(Plain().dicomdir);
    c.patch(bytes);
    fs::path p = tmp / (std::string(c.name) + ".dir");
    fs::copy_file(Plain().dicomdir, p);
    test::WriteBytes(p, bytes);
    // The file IDs are resolved beside the copy: compare without them.
    auto strip = [](std::vector<std::string> v) {
      for (auto& s : v) s.resize(s.rfind('|'));
      return v;
    };
    Listing got = ReadAll(p);
    EXPECT_TRUE(got.sequential) << c.name;
    EXPECT_EQ(strip(got.lines), strip(reference.lines)) << c.name;
  }
}

TEST(DcmDirReader, FiltersAsATable) {
  // A copy in which the last study (ACC4) has no study date: its (0008,0020)
  // is renamed in place, so every offset stays valid.
  test::TempDir tmp;
  auto bytes = Bytes(Plain().dicomdir);
  const char acc4[] = "ACC4";
  auto at = std::search(bytes.begin(), bytes.end(), acc4, acc4 + 4);
  ASSERT_NE(at, bytes.end());
  const std::uint8_t date[] = {0x08, 0x00, 0x20, 0x00, 'D', 'A'};
  auto d = std::find_end(bytes.begin(), at, std::begin(date), std::end(date));
  ASSERT_NE(d, at);
  d[2] = 0x21;
  fs::path undated = tmp / "DICOMDIR";
  test::WriteBytes(undated, bytes);

  struct Case {
    DirFilters f;
    std::vector<std::string> studies;
    bool undated = false;
  };
  auto F = [](auto setter) {
    DirFilters f;
    setter(f);
    return f;
  };
  const Case cases[] = {
      {{}, {"ACC1", "ACC2", "ACC3", "ACC4"}},
      {F([](DirFilters& f) { f.patientName = "KOV*"; }), {"ACC1", "ACC2"}},
      {F([](DirFilters& f) { f.patientName = "KO"; }), {"ACC3"}},
      {F([](DirFilters& f) { f.patientName = "kov*"; }), {}},
      {F([](DirFilters& f) { f.patientId = "222"; }), {"ACC3"}},
      {F([](DirFilters& f) { f.accessionNumber = "ACC4"; }), {"ACC4"}},
      {F([](DirFilters& f) { f.studyId = "2"; }), {"ACC2"}},
      // dcmmkdir keeps no referring physician in study records: nothing matches.
      {F([](DirFilters& f) { f.referringPhysician = "DR*"; }), {}},
      {F([](DirFilters& f) {
         f.studyDateFrom = "20040101";
         f.studyDateTo = "20041231";
       }),
       {"ACC1", "ACC3"}},
      {F([](DirFilters& f) { f.studyDateTo = "20041231"; }), {"ACC1", "ACC3", "ACC4"}},
      {F([](DirFilters& f) { f.studyDateTo = "20041231"; }), {"ACC1", "ACC3"}, true},
      {F([](DirFilters& f) { f.modalities = "CT\\MR"; }), {"ACC1", "ACC3"}},
      {F([](DirFilters& f) { f.modalities = "US"; }), {"ACC2"}},
      {F([](DirFilters& f) { f.modalities = "C"; }), {}},
      {F([](DirFilters& f) {
         f.modalities = "CR\\US";
         f.patientId = "111";
       }),
       {"ACC2"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Listing got = ReadAll(c.undated ? undated : Plain().dicomdir, c.f);
    EXPECT_EQ(got.studies, c.studies) << "case " << i;
  }
}

// Cut anywhere, the reader ends with what it read: no hang, no crash, and
// nothing that the whole file does not hold.
TEST(DcmDirReader, TruncatedAnywhereKeepsRowsReadSoFar) {
  Listing full = ReadAll(Plain().dicomdir);
  auto bytes = Bytes(Plain().dicomdir);
  test::TempDir tmp;
  fs::path p = tmp / "DICOMDIR";
  std::size_t step = std::max<std::size_t>(1, bytes.size() / 400);
  for (std::size_t cut = 0; cut < bytes.size(); cut += step) {
    test::WriteBytes(p, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    Listing got = ReadAll(p);
    if (cut < 132) {
      EXPECT_FALSE(got.ok) << cut;
    }
    ASSERT_LE(got.lines.size(), full.lines.size()) << cut;
    // Without the resolved file, which is looked for beside the copy.
    for (std::size_t i = 0; i < got.lines.size(); ++i)
      EXPECT_EQ(got.lines[i].substr(0, got.lines[i].rfind('|')),
                full.lines[i].substr(0, full.lines[i].rfind('|')))
          << cut;
    for (const auto& s : got.studies)
      EXPECT_NE(std::find(full.studies.begin(), full.studies.end(), s), full.studies.end()) << cut;
  }
}

// The icon pixels as dcmmkdir stored them, read by pydicom.
std::vector<std::uint8_t> StoredIcon(const fs::path& dicomdir) {
  auto r =
      Run("/usr/bin/python3 -c \"import pydicom,sys;d=pydicom.dcmread(sys.argv[1]);"
          "im=[x for x in d.DirectoryRecordSequence if x.DirectoryRecordType=='IMAGE'][0];"
          "sys.stdout.buffer.write(im.IconImageSequence[0].PixelData)\" " +
          test::Quote(dicomdir.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return {r.out.begin(), r.out.end()};
}

TEST(DcmDirReader, IconsEnlargedOrCopied) {
  for (int size : {64, 128}) {
    Tree tree(size);
    auto src = StoredIcon(tree.dicomdir);
    ASSERT_EQ(src.size(), std::size_t(size * size));
    Listing got = ReadAll(tree.dicomdir, {}, true);
    ASSERT_EQ(got.images.size(), 10u);
    ASSERT_TRUE(got.images[0].icon.has_value());
    const DirIcon& icon = *got.images[0].icon;
    EXPECT_EQ(icon.sourceRows, size);
    EXPECT_EQ(icon.palette[0], 0x000000u);
    EXPECT_EQ(icon.palette[255], 0xFFFFFFu);
    auto at = [&](int y, int x) { return int(icon.pixels[std::size_t(y) * 128 + x]); };
    auto s = [&](int y, int x) { return int(src[std::size_t(y) * size + x]); };
    if (size == 128) {
      EXPECT_TRUE(std::equal(src.begin(), src.end(), icon.pixels.begin()));
    } else {
      for (int y = 0; y < 63; ++y)
        for (int x = 0; x < 63; ++x) {
          ASSERT_EQ(at(2 * y, 2 * x), s(y, x));
          ASSERT_EQ(at(2 * y, 2 * x + 1), (s(y, x) + s(y, x + 1)) / 2);
          ASSERT_EQ(at(2 * y + 1, 2 * x), (s(y, x) + s(y + 1, x)) / 2);
        }
    }
    // The BMP form opens as a 128 x 128 picture with the same pixels.
    auto bmp = icon.ToBmp();
    ASSERT_GT(bmp.size(), 54u + 1024 + 128 * 128 - 1);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[54 + 1024 + 127 * 128 + 5], icon.pixels[5]);  // top row stored last
  }
  Listing none = ReadAll(Plain().dicomdir, {}, true);
  EXPECT_FALSE(none.images[0].icon.has_value());
}

TEST(DcmDirReader, FileIdsStayBelowTheDicomdirFolder) {
  const fs::path& root = Plain().root;
  test::TempDir outside;
  test::WriteBytes(outside / "secret", {1, 2, 3});
  fs::create_symlink(outside.path(), root / "LINK");
  struct Case {
    const char* id;
    const char* expect;  // relative to root, "" when refused
  };
  const Case cases[] = {
      {"P0\\ST0\\SE0\\IM0", "P0/ST0/SE0/IM0"},
      {"p0\\st0\\Se0\\im0", "P0/ST0/SE0/IM0"},
      {"P0\\ST0\\SE0\\IM0;1", "P0/ST0/SE0/IM0"},
      {"P0\\ST0\\SE0\\IM9", ""},
      {"..\\etc\\passwd", ""},
      {"P0\\..\\P1\\ST0\\SE0\\IM0", ""},
      {"\\P0\\ST0\\SE0\\IM0", ""},
      {"C:\\P0\\ST0\\SE0\\IM0", ""},
      {"P0/ST0\\SE0\\IM0", ""},
      {"LINK\\secret", ""},
      {"P0\\ST0", ""},
  };
  for (const Case& c : cases) {
    std::string why;
    fs::path got = TDcmDirReader::ResolveFileId(root, c.id, &why);
    if (*c.expect) {
      EXPECT_EQ(got, root / c.expect) << c.id;
    } else {
      EXPECT_TRUE(got.empty() && !why.empty()) << c.id << " -> " << got;
    }
  }
  fs::remove(root / "LINK");
}

TEST(DcmDirReader, TextConversions) {
  EXPECT_EQ(DottedDate("20040315"), "2004.03.15");
  EXPECT_EQ(DottedDate("2004.03.15"), "2004.03.15");
  EXPECT_EQ(DottedDate(""), "");
  EXPECT_EQ(ColonTime("134501.123"), "13:45:01");
  EXPECT_EQ(ColonTime("13:45:01.5"), "13:45:01");
  EXPECT_EQ(ColonTime("1345"), "13:45");
  EXPECT_EQ(RemoveNameEscapes("\x1b-AKOV\xc1"
                              "CS\x1b(B^J"),
            "KOV\xc1"
            "CS^J");
  EXPECT_TRUE(WildcardMatch("KOVACS^JANOS", "KOV*"));
  EXPECT_FALSE(WildcardMatch("KO", "KOV*"));
  EXPECT_FALSE(WildcardMatch("KOVACS", "KOV"));
}

// A name filter may be written in any order people write names in: as stored, given name
// first (the English display) or family name first with a comma (the Hungarian display).
TEST(DcmDirReader, PersonNameMatchesEveryWrittenOrder) {
  const struct {
    const char* value;
    const char* filter;
    bool match;
  } cases[] = {
      {"Kovács^János", "Kovács^János", true},
      {"Kovács^János", "János Kovács", true},
      {"Kovács^János", "Kovács, János", true},
      {"Kovács^János", "Kovács János", true},
      {"Kovács^János", "János Kov*", true},
      {"Kovács^János^Péter^dr.", "dr. János Péter Kovács", true},
      {"Kovács^János^Péter", "Kovács, János Péter", true},
      {"Kovács^János", "János Kovácsné", false},
      {"Kovács^János", "Kovács", false},
      {"Kovács^János", "Kovács*", true},
      {"Kovács^János", "Péter Kovács", false},
      {"Kovács", "Kovács", true},
      {"Kovács", "Kovács, ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PersonNameMatch(c.value, c.filter), c.match) << c.value << " / " << c.filter;
}

// Names are typed as UTF-8 and stored in the file's character set, padded to even length:
// the filter compares the decoded name without its padding.
TEST(DcmDirReader, NameFilterMatchesDecodedNamesWithoutPadding) {
  test::TempDir tmp;
  std::vector<test::ImageSpec> images;
  const char* names[] = {"Szab\u00f3^\u00c9va", "Doe^Peter"};
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    test::ImageSpec s;
    s.file = "IM" + n;
    s.rows = s.columns = 8;
    s.attributes = {{"SOPInstanceUID", "1.2.826.0.1.3680043.10.1146.5." + n},
                    {"SpecificCharacterSet", "ISO_IR 100"},
                    {"StudyInstanceUID", "1.2.826.0.1.3680043.10.1146.6." + n},
                    {"SeriesInstanceUID", "1.2.826.0.1.3680043.10.1146.7." + n},
                    {"PatientName", names[i]},
                    {"PatientID", n},
                    {"StudyDate", "20040101"},
                    {"StudyTime", "101010"},
                    {"AccessionNumber", "N" + n},
                    {"StudyID", "1"},
                    {"SeriesNumber", "1"},
                    {"InstanceNumber", "1"}};
    images.push_back(s);
  }
  ASSERT_TRUE(test::WriteImages(tmp / "disc", images));
  auto r = test::Run("cd " + test::Quote((tmp / "disc").string()) +
                     " && dcmmkdir --output-file DICOMDIR IM0 IM1");
  ASSERT_EQ(r.status, 0) << r.err;
  const struct {
    const char* filter;
    std::vector<std::string> studies;
  } cases[] = {{"Szab\u00f3^\u00c9va", {"N0"}},
               {"Szab\u00f3*", {"N0"}},
               {"Doe^Peter", {"N1"}},
               {"Doe^Pete", {}},
               {"Szabo*", {}}};
  for (const auto& c : cases) {
    DirFilters f;
    f.patientName = c.filter;
    EXPECT_EQ(ReadAll(tmp / "disc" / "DICOMDIR", f).studies, c.studies) << c.filter;
  }
}

// One line per image, "patient ID|study UID|modality|series|instance|file ID|file", as
// pydicom's file-set reader finds them by following the record offsets.
std::vector<std::string> PydicomListing(const fs::path& dicomdir) {
  const std::string script =
      "import sys, warnings, pydicom\n"
      "from pydicom.fileset import FileSet\n"
      "warnings.simplefilter('ignore')\n"
      "def text(inst, key):\n"
      "  try: v = inst[key].value\n"
      "  except KeyError: return ''\n"
      "  return str(v).strip() if isinstance(v, (str, int)) else '\\\\'.join(v)\n"
      "for inst in FileSet(pydicom.dcmread(sys.argv[1])):\n"
      "  keys = ['PatientID', 'StudyInstanceUID', 'Modality', 'SeriesNumber',\n"
      "          'InstanceNumber', 'ReferencedFileID']\n"
      "  print('|'.join([text(inst, k) for k in keys] + [inst.path]))\n";
  auto r = Run("/usr/bin/python3 -c " + test::Quote(script) + " " + test::Quote(dicomdir.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A DICOMDIR rewritten in the deflated transfer syntax, as a writer of deflated file sets
// does: the data set deflated whole, the offsets kept (they count in the inflated data
// set). The longer transfer syntax UID takes the place of two bytes of the implementation
// version name, so the meta group keeps its length and the offsets still hold.
std::vector<std::uint8_t> DeflatedCopy(const std::vector<std::uint8_t>& in) {
  auto le16 = [&](std::size_t p) { return std::uint16_t(in[p] | in[p + 1] << 8); };
  const std::string ts = "1.2.840.10008.1.2.1.99";
  std::vector<std::uint8_t> meta;
  std::size_t p = 132;
  std::size_t grown = 0;
  auto put = [&](std::uint16_t e, const char* vr, std::string value) {
    meta.insert(meta.end(), {0x02, 0x00, std::uint8_t(e), std::uint8_t(e >> 8), std::uint8_t(vr[0]),
                             std::uint8_t(vr[1])});
    if (std::string_view(vr) == "OB") {
      meta.insert(meta.end(), {0, 0});
      for (int i = 0; i < 4; ++i) meta.push_back(std::uint8_t(value.size() >> (8 * i)));
    } else {
      meta.insert(meta.end(), {std::uint8_t(value.size()), std::uint8_t(value.size() >> 8)});
    }
    meta.insert(meta.end(), value.begin(), value.end());
  };
  std::vector<std::tuple<std::uint16_t, std::string, std::string>> elements;
  while (p + 8 <= in.size() && le16(p) == 0x0002) {
    const std::uint16_t e = le16(p + 2);
    const std::string vr(in.begin() + long(p) + 4, in.begin() + long(p) + 6);
    const bool longVr = vr == "OB";
    const std::size_t len = longVr ? std::size_t(le16(p + 8) | le16(p + 10) << 16) : le16(p + 6);
    const std::size_t at = p + (longVr ? 12 : 8);
    std::string value(in.begin() + long(at), in.begin() + long(at + len));
    if (e == 0x0010) {
      grown = ts.size() - value.size();
      value = ts;
    }
    if (e != 0x0000) elements.emplace_back(e, vr, value);
    p = at + len;
  }
  const std::size_t dataStart = p;
  for (auto& [e, vr, value] : elements)
    if (e == 0x0013) value.resize(value.size() - grown);
  for (auto& [e, vr, value] : elements) put(e, vr.c_str(), value);
  std::vector<std::uint8_t> out(in.begin(), in.begin() + 132);
  const std::uint32_t groupLength = std::uint32_t(meta.size());
  out.insert(out.end(), {0x02, 0x00, 0x00, 0x00, 'U', 'L', 4, 0});
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(groupLength >> (8 * i)));
  out.insert(out.end(), meta.begin(), meta.end());
  EXPECT_EQ(out.size(), dataStart);
  std::vector<std::uint8_t> deflated(compressBound(uLong(in.size())) + 64);
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = const_cast<Bytef*>(in.data() + dataStart);
  z.avail_in = uInt(in.size() - dataStart);
  z.next_out = deflated.data();
  z.avail_out = uInt(deflated.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.insert(out.end(), deflated.begin(), deflated.begin() + long(z.total_out));
  deflateEnd(&z);
  return out;
}

// The same lines from our reader, level by level.
struct OurListing {
  bool ok = false;
  bool sequential = false;
  std::vector<std::string> lines;
  std::vector<DirImageRow> images;
};

OurListing ReadLevels(const fs::path& dicomdir, bool icons = false) {
  auto trim = [](std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  TDcmDirReader reader({{0x0010, 0x0020, 0}}, {{0x0008, 0x0060, 0}, {0x0020, 0x0011, 0}},
                       {{0x0020, 0x0013, 0}});
  OurListing out;
  std::vector<DirStudyRow> studies;
  out.ok = reader.ReadStudies(dicomdir, studies);
  out.sequential = reader.SequentialMode();
  for (const auto& st : studies) {
    std::vector<DirSeriesRow> series;
    EXPECT_TRUE(reader.ReadSeries(st.pointer, series));
    for (const auto& se : series) {
      std::vector<DirImageRow> images;
      EXPECT_TRUE(reader.ReadImages(se.pointer, icons, images));
      for (auto& im : images) {
        out.lines.push_back(trim(st.texts[0]) + "|" + st.studyUid + "|" + trim(se.texts[0]) + "|" +
                            trim(se.texts[1]) + "|" + trim(im.texts[0]) + "|" + im.fileId + "|" +
                            im.file.string());
        out.images.push_back(std::move(im));
      }
    }
  }
  return out;
}

// DICOMDIRs written by other toolkits in every encoding a file set meets: implicit VR,
// big endian, deflated, records whose lengths outrun their sequence, records out of order,
// no records at all. Each lists what pydicom lists, and every file ID names a real file.
TEST(DcmDirReader, ListsWhatPydicomListsInEveryEncoding) {
  fs::path dir = test::PydicomFile("DICOMDIR-implicit").parent_path();
  if (dir.empty()) GTEST_SKIP() << "no pydicom test data";
  // Our own tree with icons, rewritten by dcmconv in the two other encodings with
  // its meta group kept. Explicit big endian keeps every offset; implicit VR
  // shortens the elements, so its offsets no longer hold (pydicom refuses it) and
  // the records are read in file order: it must list what the original lists.
  Tree icons(64);
  ASSERT_EQ(test::Run("cd " + test::Quote(icons.root.string()) +
                      " && dcmconv +F +tb DICOMDIR DIR_BE && dcmconv +F +ti DICOMDIR DIR_IMPL")
                .status,
            0);
  test::WriteBytes(icons.root / "DIR_DFL", DeflatedCopy(test::ReadBytes(icons.dicomdir)));
  const struct {
    fs::path file;
    fs::path oracle;  // what pydicom reads for comparison; the file itself when empty
    std::size_t images;
  } cases[] = {
      {dir / "DICOMDIR", {}, 31},
      {dir / "DICOMDIR-implicit", {}, 31},
      {dir / "DICOMDIR-bigEnd", {}, 31},
      {dir / "DICOMDIR-nooffset", {}, 31},
      {dir / "DICOMDIR-reordered", {}, 31},
      {dir / "DICOMDIR-empty.dcm", {}, 0},
      {icons.root / "DIR_BE", {}, 10},
      {icons.root / "DIR_IMPL", icons.dicomdir, 10},
      {icons.root / "DIR_DFL", icons.dicomdir, 10},
  };
  const OurListing reference = ReadLevels(icons.dicomdir, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    OurListing got = ReadLevels(c.file, true);
    EXPECT_TRUE(got.ok);
    // The deflated copy's offsets hold in its inflated data set: they are followed.
    if (c.file.filename() == "DIR_DFL") {
      EXPECT_FALSE(got.sequential);
    }
    EXPECT_EQ(got.lines.size(), c.images);
    EXPECT_EQ(got.lines, PydicomListing(c.oracle.empty() ? c.file : c.oracle));
    for (const auto& im : got.images) EXPECT_FALSE(im.file.empty()) << im.fileId;
    if (c.file.parent_path() != icons.root) continue;
    // The icons come out the same whatever the encoding.
    if (got.images.size() != reference.images.size()) continue;
    for (std::size_t i = 0; i < got.images.size(); ++i) {
      ASSERT_TRUE(got.images[i].icon && reference.images[i].icon) << i;
      EXPECT_EQ(got.images[i].icon->sourceRows, 64);
      EXPECT_EQ(got.images[i].icon->pixels, reference.images[i].icon->pixels) << i;
    }
  }
}

TEST(DcmDirReader, MissingOrForeignFileGivesNothing) {
  test::TempDir tmp;
  TDcmDirReader reader(kStudyCols, kSeriesCols, kImageCols);
  std::vector<DirStudyRow> rows;
  EXPECT_FALSE(reader.ReadStudies(tmp / "DICOMDIR", rows));
  test::WriteBytes(tmp / "DICOMDIR", std::vector<std::uint8_t>(300, 0));
  EXPECT_FALSE(reader.ReadStudies(tmp.path(), rows));
  EXPECT_TRUE(rows.empty());
  std::vector<DirSeriesRow> series;
  EXPECT_FALSE(reader.ReadSeries(0, series));  // no study list yet
}

}  // namespace
}  // namespace lumora
