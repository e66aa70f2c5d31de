// Reference lines on scouts: the plane geometry and its text checks, the doubling for
// duplicated-pixel scouts, the first/last and nearest-line choices, and `lumora-tool scout`
// against an independent NumPy plane intersection over scouts and slices made by pydicom
// (pydicom's own CT and MR files among the slices).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/DibDcm.h"
#include "support/TestSupport.h"
#include "views/ScoutLines.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// A coronal scout 256 x 240 whose top-left pixel lies at (-192, 0, 150); rows 1.25 mm apart,
// columns 1.5 mm apart. z = 0 is its row 120; x = -100 its column 61.3.
const std::string kScoutPos = "-192\\0\\150", kScoutOri = "1\\0\\0\\0\\0\\-1",
                  kScoutSpacing = "1.25\\1.5";
constexpr int kScoutW = 256, kScoutH = 240;

struct GeometryCase {
  const char* what;
  std::string position, orientation, spacing;
  int rows, columns;
  bool hasLine;
  ScoutLine line;
};

TEST(ScoutGeometry, TableOfSlicesOverACoronalScout) {
  const std::string axial = "1\\0\\0\\0\\1\\0";
  const GeometryCase cases[] = {
      // 240 columns of 0.7 mm reach x = 68: column 173.3.
      {"axial at z=0: horizontal at its height",
       "-100\\-100\\0",
       axial,
       "0.5\\0.7",
       256,
       240,
       true,
       {61, 120, 173, 120}},
      {"exponents and signs are number characters",
       "-1e2\\-1E2\\+0",
       axial,
       "0.5\\0.7",
       256,
       240,
       true,
       {61, 120, 173, 120}},
      // Columns run along z now, so the walk takes the edges along the rows.
      {"sagittal at x=20: vertical",
       "20\\-100\\120",
       "0\\1\\0\\0\\0\\-1",
       "0.8\\0.9",
       220,
       200,
       true,
       {141, 24, 141, 165}},
      {"below the scout: the line lies outside it",
       "-100\\-100\\-300",
       axial,
       "0.5\\0.5",
       256,
       256,
       true,
       {61, 360, 147, 360}},
      {"parallel to the scout", "-120\\30\\100", kScoutOri, "0.9\\0.9", 200, 220, false, {}},
      {"tilted by less than a millimetre over the slice",
       "-120\\30\\100",
       "1\\0\\0\\0\\0.0025\\-1",
       "0.9\\0.9",
       200,
       220,
       false,
       {}},
      {"a blank after a backslash", "-100\\ -100\\0", axial, "0.5\\0.7", 256, 240, false, {}},
      {"two numbers for a position", "-100\\-100", axial, "0.5\\0.7", 256, 240, false, {}},
      {"five numbers for an orientation",
       "-100\\-100\\0",
       "1\\0\\0\\0\\1",
       "0.5\\0.7",
       256,
       240,
       false,
       {}},
      {"a letter in the position", "-100\\-100\\0x", axial, "0.5\\0.7", 256, 240, false, {}},
      {"an empty field", "-100\\\\0", axial, "0.5\\0.7", 256, 240, false, {}},
      {"a zero spacing", "-100\\-100\\0", axial, "0\\0.7", 256, 240, false, {}},
      {"one spacing", "-100\\-100\\0", axial, "0.5", 256, 240, false, {}},
      {"no rows", "-100\\-100\\0", axial, "0.5\\0.7", 0, 240, false, {}},
  };
  for (const GeometryCase& c : cases) {
    CsliceProcessing g;
    EXPECT_EQ(g.Setup(kScoutPos, kScoutOri, kScoutSpacing, kScoutW, kScoutH, c.position,
                      c.orientation, c.spacing, c.rows, c.columns),
              c.hasLine)
        << c.what;
    EXPECT_EQ(g.CuttingLine(), c.line) << c.what;
  }
  // The scout's own texts are checked as the slice's are.
  CsliceProcessing g;
  EXPECT_FALSE(g.Setup("-192\\0\\150", "1\\0\\0\\0\\0\\-1", "1.25\\1.5", 0, kScoutH,
                       "-100\\-100\\0", axial, "0.5\\0.7", 256, 240));
  EXPECT_FALSE(g.Setup("-192\\ 0\\150", kScoutOri, kScoutSpacing, kScoutW, kScoutH, "-100\\-100\\0",
                       axial, "0.5\\0.7", 256, 240));
}

TEST(ScoutChoices, FirstAndLastTakeTheFirstMetAmongEquals) {
  const std::vector<SeriesSlice> series = {
      {3, 5, {}}, {4, 9, {}}, {7, 9, {}}, {8, 2, {}}, {9, 2, {}}};
  EXPECT_EQ(FirstAndLastRows(series), (std::pair<int, int>{4, 8}));
  // No number above 0 (or none below 65535): the series' own first row, never row 0,
  // which may hold another series.
  EXPECT_EQ(FirstAndLastRows({{5, 0, {}}, {6, 0, {}}}), (std::pair<int, int>{5, 5}));
  EXPECT_EQ(FirstAndLastRows({{5, 70000, {}}, {6, 70000, {}}}), (std::pair<int, int>{5, 5}));
}

TEST(ScoutChoices, NearestLineCountsItsExtensionAndStopsAt1024Pixels) {
  const std::vector<SeriesSlice> series = {
      {2, 1, std::nullopt},               // no line: never chosen
      {3, 2, ScoutLine{40, 21, 40, 21}},  // a point: never chosen
      {5, 3, ScoutLine{0, 10, 100, 10}},
      {6, 4, ScoutLine{0, 20, 100, 20}},
      {7, 5, ScoutLine{100, 30, 0, 30}},
      {8, 6, ScoutLine{0, 0, 100, 100}},
  };
  struct {
    double x, y;
    int row;
  } clicks[] = {
      {50, 21, 6},    // nearest horizontal line
      {40, 21.4, 6},  // beside the point line, which does not count
      {900, 29, 7},   // far beyond the ends: the line is extended
      {70, 66, 8},    // the diagonal
      {50, 2000, 0},  // every line further than 1024 pixels: row 0
  };
  for (const auto& c : clicks)
    EXPECT_EQ(NearestSliceRow(series, c.x, c.y), c.row) << c.x << "," << c.y;
}

struct Expected {
  std::string slice, line;
};
using CasesByScout = std::map<std::string, std::vector<Expected>>;

// Runs the fixture script with `args`; its lines are SCOUT<TAB>SLICE<TAB>expected line.
void ReadCases(const std::string& args, CasesByScout& cases) {
  const auto r =
      test::Run("/usr/bin/python3 " +
                test::Quote((test::SourceDir() / "tests/views/make_scout_fixtures.py").string()) +
                " " + args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
    ASSERT_EQ(f.size(), 3u) << line;
    cases[f[0]].push_back({f[1], f[2]});
  }
}

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> v;
  std::istringstream in(text);
  for (int n; in >> n;) v.push_back(n);
  return v;
}

// `lumora-tool scout` over every scout's slices: each line within one scout pixel of NumPy's,
// "none" where NumPy finds none. Counts the lines and the nones.
void CheckToolAgainstNumPy(const CasesByScout& cases, int& lines, int& nones) {
  lines = nones = 0;
  for (const auto& [scout, expected] : cases) {
    std::string command = test::Quote(test::ToolPath()) + " scout " + test::Quote(scout);
    for (const Expected& e : expected) command += " " + test::Quote(e.slice);
    const test::CommandResult r = test::Run(command);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    for (const Expected& e : expected) {
      std::string got;
      ASSERT_TRUE(std::getline(out, got)) << "no line for " << e.slice;
      const std::string what = fs::path(scout).filename().string() + " / " +
                               fs::path(e.slice).filename().string() + ": got " + got + ", NumPy " +
                               e.line;
      if (e.line == "none") {
        EXPECT_EQ(got, "none") << what;
        ++nones;
        continue;
      }
      const std::vector<int> a = Numbers(got), b = Numbers(e.line);
      ASSERT_EQ(a.size(), 4u) << what;
      ASSERT_EQ(b.size(), 4u) << what;
      for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(a[i] - b[i]), 1) << what;
      ++lines;
    }
    std::string extra;
    EXPECT_FALSE(std::getline(out, extra)) << "extra output: " << extra;
  }
}

// Scouts and slices made by pydicom, with the lines NumPy expects.
class ScoutFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::PydicomDataDir().empty()) GTEST_SKIP() << "pydicom missing";
    ReadCases(test::Quote(dir_.path().string()), cases_);
    ASSERT_EQ(cases_.size(), 2u);
  }
  test::TempDir dir_;
  CasesByScout cases_;
};

TEST_F(ScoutFiles, ToolLinesMatchNumPyWithinOnePixel) {
  int lines = 0, nones = 0;
  CheckToolAgainstNumPy(cases_, lines, nones);
  EXPECT_GE(lines, 16);
  EXPECT_EQ(nones, 2);
}

// The demo disc's two localizers against each of its 64 CT slices: every slice cuts both.
TEST(DemoDiscScouts, EverySliceLineMatchesNumPy) {
  if (test::PydicomDataDir().empty()) GTEST_SKIP() << "pydicom missing";
  test::TempDir dir;
  const fs::path disc = dir.path() / "disc";
  const auto made =
      test::Run(test::Quote((test::SourceDir() / "scripts" / "make-demo-disc").string()) + " " +
                test::Quote(disc.string()));
  ASSERT_EQ(made.status, 0) << made.err;
  CasesByScout cases;
  ReadCases("--demo " + test::Quote(disc.string()), cases);
  ASSERT_EQ(cases.size(), 2u);
  int lines = 0, nones = 0;
  CheckToolAgainstNumPy(cases, lines, nones);
  EXPECT_EQ(lines, 128);
  EXPECT_EQ(nones, 0);
}

TEST_F(ScoutFiles, DoublingFollowsTheScoutsModality) {
  TDibDcm ctScout, mrScout, slice;
  ASSERT_EQ(LoadImageFrame(ctScout, (dir_ / "scout_coronal.dcm").string(), 0), "");
  ASSERT_EQ(LoadImageFrame(mrScout, (dir_ / "scout_sagittal.dcm").string(), 0), "");
  ASSERT_EQ(LoadImageFrame(slice, (dir_ / "axial_z0.dcm").string(), 0), "");
  ASSERT_EQ(ctScout.modality, "CT");
  ASSERT_EQ(mrScout.modality, "MR");

  const ScoutLine plain{61, 120, 173, 120}, doubled{122, 240, 346, 240};
  EXPECT_EQ(SliceCuttingLine(ctScout, &slice), plain);
  EXPECT_EQ(SliceCuttingLine(ctScout, &slice, {.mr = true, .ct = false}), plain);
  EXPECT_EQ(SliceCuttingLine(ctScout, &slice, {.mr = false, .ct = true}), doubled);
  const std::optional<ScoutLine> mr = SliceCuttingLine(mrScout, &slice);
  ASSERT_TRUE(mr);
  EXPECT_EQ(SliceCuttingLine(mrScout, &slice, {.mr = true, .ct = false}),
            (ScoutLine{mr->x1 * 2, mr->y1 * 2, mr->x2 * 2, mr->y2 * 2}));
  EXPECT_EQ(SliceCuttingLine(mrScout, &slice, {.mr = false, .ct = true}), mr);

  EXPECT_FALSE(SliceCuttingLine(ctScout, nullptr));
  slice.spacingText.clear();  // an attribute missing from the slice
  EXPECT_FALSE(SliceCuttingLine(ctScout, &slice));
}

TEST_F(ScoutFiles, ToolRefusesBadInputNamingTheFile) {
  const std::string scout = (dir_ / "scout_coronal.dcm").string();
  const std::string slice = (dir_ / "axial_z0.dcm").string();
  const std::string text = (dir_ / "notes.txt").string();
  std::ofstream(text) << "not a DICOM file\n";
  const std::string missing = (dir_ / "missing.dcm").string();
  struct {
    std::string args;
    int status;
    std::string named;  // in stderr
  } cases[] = {
      {"", 1, "usage"},
      {test::Quote(scout), 1, "usage"},
      {"--frame 2 " + test::Quote(scout) + " " + test::Quote(slice), 1, "--frame"},
      {test::Quote(missing) + " " + test::Quote(slice), 2, missing},
      {test::Quote(scout) + " " + test::Quote(slice) + " " + test::Quote(text), 2, text},
  };
  for (const auto& c : cases) {
    const test::CommandResult r = test::Run(test::Quote(test::ToolPath()) + " scout " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
}  // namespace lumora
