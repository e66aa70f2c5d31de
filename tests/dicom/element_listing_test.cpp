// The element list of the DICOM information dialog: the same elements, nesting and lengths as
// dcmdump over a file with nested sequences, and the value rules row by row.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/ElementListing.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

class ElementListingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::PydicomDataDir().empty()) GTEST_SKIP() << "pydicom missing";
    const auto r =
        test::Run("/usr/bin/python3 " +
                  test::Quote((test::SourceDir() / "tests/dicom/make_nested_listing.py").string()) +
                  " " + test::Quote(dir_.path().string()));
    ASSERT_EQ(r.status, 0) << r.err;
    file_ = (dir_ / "nested.dcm").string();
    std::string why;
    ASSERT_TRUE(ListFileElements(file_, listing_, why)) << why;
  }
  const ElementRow* Find(const std::string& tag) const {
    for (const ElementRow& r : listing_.rows)
      if (r.tag == tag) return &r;
    return nullptr;
  }
  test::TempDir dir_;
  std::string file_;
  ElementListing listing_;
};

// "level (gggg,eeee) length" per element, items and delimiters left out (the list shows the
// elements of each item right after their sequence). Group lengths are recomputed when a
// file is written and so are not elements of our data sets. Checked on pydicom's file
// (explicit VR, defined lengths) and on dcmtk's implicit-VR copy with undefined lengths, where
// dcmdump's "u/l" sequences are compared by tag and nesting only.
TEST_F(ElementListingFile, SameElementsNestingAndLengthsAsDcmdump) {
  if (!test::HaveProgram("dcmdump") || !test::HaveProgram("dcmconv"))
    GTEST_SKIP() << "dcmtk missing";
  const std::string implicitCopy = (dir_ / "nested_implicit.dcm").string();
  const auto conv =
      test::Run("dcmconv +ti -e " + test::Quote(file_) + " " + test::Quote(implicitCopy));
  ASSERT_EQ(conv.status, 0) << conv.err;
  const std::regex line(R"(^( *)\(([0-9a-f]{4}),([0-9a-f]{4})\) .*#\s*(\d+|u/l),)");
  for (const std::string& file : {file_, implicitCopy}) {
    ElementListing listing;
    std::string why;
    ASSERT_TRUE(ListFileElements(file, listing, why)) << why;
    const test::CommandResult r = test::Run("dcmdump -q " + test::Quote(file));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> peer, ours;
    std::istringstream in(r.out);
    for (std::string s; std::getline(in, s);) {
      std::smatch m;
      if (!std::regex_search(s, m, line) || m[2] == "fffe" || m[3] == "0000") continue;
      std::string tag = "(" + m[2].str() + "," + m[3].str() + ")";
      for (char& c : tag) c = char(std::toupper(static_cast<unsigned char>(c)));
      peer.push_back(std::to_string(m[1].length() / 4) + " " + tag + " " + m[4].str());
    }
    for (const ElementRow& row : listing.rows)
      ours.push_back(std::to_string(row.level) + " " + row.tag.substr(row.tag.find('(')) + " " +
                     row.size);
    ASSERT_EQ(ours.size(), peer.size()) << file;
    for (std::size_t i = 0; i < peer.size(); ++i) {
      if (peer[i].ends_with(" u/l"))
        EXPECT_EQ(ours[i].substr(0, ours[i].rfind(' ')), peer[i].substr(0, peer[i].rfind(' ')))
            << file;
      else
        EXPECT_EQ(ours[i], peer[i]) << file;
    }
    EXPECT_EQ(listing.deepestLevel, 2);
  }
}

TEST_F(ElementListingFile, RowsFollowTheValueRules) {
  struct Expect {
    std::string tag, vr, value, name;
  } expected[] = {
      // Texts as stored, with the blank that pads them to even length.
      {"(0010,0010)", "PN", "Kovacs^Anna ", "Patient's Name"},
      {"(0028,0106)", "SS", "65535", "Smallest Image Pixel Value"},  // unsigned, even as SS
      {"(0018,6020)", "SL", "-7", "Reference Pixel X0"},
      {"(0028,9001)", "UL", "4000000000", "Data Point Rows"},
      {"(0028,0010)", "US", "4", "Rows"},
      {"(0009,1010)", "", "private words ", ""},  // not in the dictionary: text, no VR or name
      {"(0020,4000)", "LT", std::string(255, 'x'), "Image Comments"},  // 300 bytes, 255 shown
      {">>(0040,A160)", "UT", "first finding ", "Text Value"},
      {"-->>(0040,A160)", "UT", "inner one ", "Text Value"},
  };
  for (const Expect& e : expected) {
    const ElementRow* row = Find(e.tag);
    ASSERT_TRUE(row) << e.tag;
    EXPECT_EQ(row->vr, e.vr) << e.tag;
    EXPECT_EQ(row->value, e.value) << e.tag;
    EXPECT_EQ(row->name, e.name) << e.tag;
  }
  EXPECT_EQ(Find("(0020,4000)")->size, "300");
  // The sequence row comes first, then the first item's three elements, then the second's.
  std::vector<std::string> order;
  for (const ElementRow& row : listing_.rows)
    if (row.level > 0 || row.tag == "(0040,A730)") order.push_back(row.tag);
  const std::vector<std::string> nesting = {
      "(0040,A730)",     ">>(0040,A010)",   ">>(0040,A040)",   ">>(0040,A160)",   ">>(0040,A010)",
      ">>(0040,A040)",   ">>(0040,A730)",   "-->>(0040,A010)", "-->>(0040,A040)", "-->>(0040,A160)",
      "-->>(0040,A010)", "-->>(0040,A040)", "-->>(0040,A160)"};
  EXPECT_EQ(order, nesting);
}

TEST(ElementValueText, GroupLengthsAndBinaryValues) {
  const std::uint8_t length[] = {0xCE, 0x00, 0x00, 0x00};
  EXPECT_EQ(ElementValueText("", 0x0000, length, 4), "206");
  const std::uint8_t binary[] = {'A', 0x01, 0x0A, 'B', 0x00, 'C'};
  EXPECT_EQ(ElementValueText("OB", 0x0010, binary, 6), "A..B");
  EXPECT_EQ(ElementValueText("US", 0x0010, binary, 1), "A");  // too short for a number
  EXPECT_EQ(ElementValueText("CS", 0x0010, nullptr, 0), "");
}

TEST(ElementListingRefusal, MissingAndNonDicomFilesSayWhy) {
  test::TempDir dir;
  const std::string text = (dir / "notes.txt").string();
  std::ofstream(text) << "plain words, no DICOM here\n";
  for (const std::string& path : {(dir / "missing.dcm").string(), text}) {
    ElementListing listing;
    std::string why;
    EXPECT_FALSE(ListFileElements(path, listing, why)) << path;
    EXPECT_FALSE(why.empty()) << path;
    EXPECT_TRUE(listing.rows.empty()) << path;
  }
}

}  // namespace
}  // namespace lumora
