// Presentation states against dcmtk: the files our builder writes pass dcmpschk, dcmp2pgm
// renders them as `lumora-tool render --pstate` does (window, rotation, flip, displayed area,
// shutter), and states made by dcmpsmk are read and applied.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QString>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "dicom/Counters.h"
#include "dicom/DicomCodec.h"
#include "image/DibDcm.h"
#include "measure/Factories.h"
#include "measure/MeasureElement.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "views/PresentationState.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class PresentationPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dcmpschk", "dcmp2pgm", "dcmpsmk"})
      if (!test::HaveProgram(tool)) GTEST_SKIP() << tool << " not installed";
    SetSettingsFolder(dir_.path());
  }
  void TearDown() override { SetSettingsFolder({}); }

  fs::path Image(const std::string& name) {
    const fs::path file = test::PydicomFile(name);
    if (file.empty()) ADD_FAILURE() << "pydicom's " << name << " not found";
    return file;
  }
  // Our render of `image` with `state`, as a QImage (empty on failure).
  QImage Ours(const fs::path& image, const fs::path& state, const std::string& extra = "") {
    const fs::path png = dir_ / (state.stem().string() + ".png");
    const test::CommandResult r =
        test::Run(test::Quote(test::ToolPath()) + " render " + test::Quote(image.string()) +
                  " --pstate " + test::Quote(state.string()) + " --no-rulers " + extra + " --out " +
                  test::Quote(png.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return QImage(QString::fromStdString(png.string()));
  }
  QImage Dcmtk(const fs::path& image, const fs::path& state) {
    const fs::path pgm = dir_ / (state.stem().string() + ".pgm");
    const test::CommandResult r =
        test::Run("dcmp2pgm -p " + test::Quote(state.string()) + " " + test::Quote(image.string()) +
                  " " + test::Quote(pgm.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return QImage(QString::fromStdString(pgm.string()));
  }
  test::TempDir dir_;
};

// Largest grey difference between the two pictures inside the circle, and the brightest
// pixel of `ours` outside it, each 2 pixels away from its edge (rasterised differently);
// {-1, -1} when the sizes differ.
std::pair<int, int> Compare(const QImage& ours, const QImage& peer, double cx, double cy,
                            double r) {
  if (ours.size() != peer.size() || ours.isNull()) return {-1, -1};
  int inside = 0, outside = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      const double d = std::hypot(x - cx, y - cy);
      if (d < r - 2)
        inside = std::max(inside, std::abs(qGray(ours.pixel(x, y)) - qGray(peer.pixel(x, y))));
      else if (d > r + 2)
        outside = std::max(outside, qGray(ours.pixel(x, y)));
    }
  return {inside, outside};
}

struct Turned {
  const char* file;
  int clockwiseTurns;
  bool flip;
};

TEST_F(PresentationPeers, OurStatesPassDcmpschkAndRenderLikeDcmp2pgm) {
  for (const Turned& t : {Turned{"CT_small.dcm", 1, true}, Turned{"MR_small.dcm", 3, false},
                          Turned{"CT_small.dcm", 2, false}}) {
    const fs::path file = Image(t.file);
    if (file.empty()) return;
    const std::string what = std::string(t.file) + " turns " + std::to_string(t.clockwiseTurns) +
                             (t.flip ? " flipped" : "");
    TDibDcm image;
    ASSERT_EQ(image.Load(file.string(), 0, true), 0) << what;
    ASSERT_TRUE(image.pixelMap) << what;
    const int W = image.columns, H = image.rows;
    for (int i = 0; i < t.clockwiseTurns; ++i) image.RotateClockwise();
    if (t.flip) image.FlipHorizontal();
    TPixelMap& map = *image.pixelMap;
    map.SetRememberedZooms(1.0, 1.0);
    map.SetViewport(map.Width(), map.Height(), 2);
    map.SetWindowWidth(map.WindowWidth() / 2 + 7);
    map.SetWindowCenter(map.WindowCenter() + 5);
    // The shutter and the graphics stay in load coordinates.
    ASSERT_TRUE(AddCircleShutter(image, {W / 2.0 - 3, H / 2.0 + 4}, W * 2 / 5));

    PresentationValues v = PresentationValuesOf(image);
    EXPECT_EQ(v.displayedArea, (std::array<int, 4>{0, 0, W, H})) << what;
    // Turned first, then mirrored: the state says so in the same order.
    EXPECT_EQ(v.rotation, 90 * t.clockwiseTurns % 360) << what;
    EXPECT_EQ(v.horizontalFlip, t.flip) << what;
    const fs::path state = dir_ / "state.pre";
    ASSERT_EQ(WritePresentationState(image, v, state.string()), 0) << what;

    // dcmp2pgm draws no graphics and always shows the whole image; the state's area here is
    // the whole image, the circle the shutter, in display coordinates after the turns.
    // dcmp2pgm shows neither the shutter nor the area (it always gives the whole turned
    // image): it is the oracle for the window, the turns and the mirror inside the circle,
    // and its dump says where it reads the shutter.
    const QImage ours = Ours(file, state), peer = Dcmtk(file, state);
    const PointD c = image.ImageToDisplay({W / 2.0 - 3, H / 2.0 + 4});
    const auto [inside, outside] = Compare(ours, peer, c.x, c.y, W * 2 / 5);
    EXPECT_GE(inside, 0) << what << ": sizes differ";
    EXPECT_LE(inside, 1) << what;
    EXPECT_EQ(outside, 0) << what << ": the shutter leaves pixels outside it";
    const test::CommandResult dump =
        test::Run("dcmp2pgm -v -p " + test::Quote(state.string()) + " " +
                  test::Quote(file.string()) + " " + test::Quote((dir_ / "dump.pgm").string()));
    char shutter[80];
    std::snprintf(shutter, sizeof shutter, "Circular shutter: center=%d\\%d radius=%d", W / 2 - 3,
                  H / 2 + 4, W * 2 / 5);
    EXPECT_NE((dump.out + dump.err).find(shutter), std::string::npos) << what << dump.err;

    // With an element of every encoded kind and a text the file still passes dcmpschk.
    AddDistance(image, {5, 5}, {40, 30.5});
    AddBaseLine(image, {5, 50}, {40, 60});
    AddPelvisHeight(image, {5, 70}, {40, 71});
    AddArrow(image, {60, 5}, {90, 30});
    AddAngle(image, {50, 50}, {90, 50}, {50, 10});
    AddCrossAngle(image, {1, 2}, {100, 20}, {5, 90}, {120, 30});
    AddPelvic(image, {{{20, 100}, {100, 101}, {40, 110}, {80, 111}, {40, 120}, {80, 125}}});
    AddRectRoi(image, {10, 12}, {70, 80});
    AddRectangle(image, {100, 12}, {30, 40});
    AddEllipseRoi(image, {20, 30}, {60, 90});
    AddEllipse(image, {70, 80}, {100, 110});
    AddOpenSpline(image, {{10, 10}, {20, 40}, {60, 30}});
    AddClosedSpline(image, {{110, 10}, {120, 40}, {100, 30}});
    AddSplineRoi(image, {{10, 110}, {40, 120}, {70, 100}});
    AddCursor(image, {33, 44});
    AddCobb(image, {{10, 20}, {90, 30}, {15, 120}, {95, 110}});
    AddGoniometry(image, {{1, 2}, {50, 60}, {80, 20}, {10, 90}});
    AddText(image, 20, 20, "first\\second");
    ASSERT_GE(image.Graphics().size(), 19u) << what;
    const fs::path annotated = dir_ / "annotated.pre";
    ASSERT_EQ(WritePresentationState(image, v, annotated.string()), 0) << what;
    // Drawn over the picture: the same size, and pixels changed by the graphics.
    const QImage drawn = Ours(file, annotated);
    EXPECT_EQ(drawn.size(), ours.size()) << what;
    EXPECT_NE(drawn, ours) << what;
    for (const fs::path& f : {state, annotated}) {
      const test::CommandResult check = test::Run("dcmpschk " + test::Quote(f.string()));
      const std::string said = check.out + check.err;
      EXPECT_EQ(check.status, 0) << what << said;
      EXPECT_EQ(said.find("E: "), std::string::npos) << what << said;
      EXPECT_NE(said.find("Test passed"), std::string::npos) << what << said;
    }
  }
}

TEST_F(PresentationPeers, DisplayedAreaIsTheCropOfTheTurnedImage) {
  const fs::path file = Image("CT_small.dcm");
  if (file.empty()) return;
  TDibDcm image;
  ASSERT_EQ(image.Load(file.string(), 0, true), 0);
  PresentationValues v;
  v.displayedArea = {10, 20, 110, 100};
  v.rotation = 90;
  v.horizontalFlip = true;  // turned and mirrored: the transpose
  v.windowWidthText = "600";
  v.windowCenterText = "200";
  const fs::path state = dir_ / "area.pre", whole = dir_ / "whole.pre";
  ASSERT_EQ(WritePresentationState(image, v, state.string()), 0);
  v.displayedArea = {0, 0, image.columns, image.rows};
  ASSERT_EQ(WritePresentationState(image, v, whole.string()), 0);
  const QImage ours = Ours(file, state), peer = Dcmtk(file, whole);
  // Columns 10 to 110 and rows 20 to 100 of the image are rows 10 to 110 and columns 20 to
  // 100 of the transposed picture.
  ASSERT_EQ(ours.width(), 80);
  ASSERT_EQ(ours.height(), 100);
  const int difference = Compare(ours, peer.copy(20, 10, 80, 100), 0, 0, 1e9).first;
  EXPECT_GE(difference, 0) << "sizes differ";
  EXPECT_LE(difference, 1);
  // A size of its own scales the area to fit, as the viewer's single view does.
  const QImage scaled = Ours(file, state, "--size 160x200");
  EXPECT_EQ(scaled.size(), QSize(160, 200));
}

// A state dcmpsmk makes for the image, changed by dcmodify as a case asks.
struct PeerCase {
  const char* what;
  const char* image;
  const char* dcmpsmkOptions;  // e.g. -V: no window in the state
  const char* changes;         // dcmodify options
  // The displayed area as a part of dcmp2pgm's picture (which always shows the whole
  // image); empty for the whole of it.
  QRect area;
  // A shutter: the open part of the picture and the grey the rest takes; grey -1 for none.
  QRect open;
  int grey = -1;
  // dcmtk's inverse of a picture without a window puts some levels' boundaries a few values
  // away from the exact linear inverse shown here: one level off on 4 % of CT_small's pixels.
  int tolerance = 0;
};

TEST_F(PresentationPeers, DcmpsmkStatesRenderLikeDcmp2pgm) {
  const PeerCase cases[] = {
      {"as made", "MR_small.dcm", "", "", {}, {}},
      {"turned 90", "MR_small.dcm", "", "-i '(0070,0042)=90' -i '(0070,0041)=N'", {}, {}},
      {"turned 180", "MR_small.dcm", "", "-i '(0070,0042)=180' -i '(0070,0041)=N'", {}, {}},
      {"turned 270 and mirrored",
       "MR_small.dcm",
       "",
       "-i '(0070,0042)=270' -i '(0070,0041)=Y'",
       {},
       {}},
      {"mirrored", "CT_small.dcm", "", "-i '(0070,0041)=Y' -i '(0070,0042)=0'", {}, {}},
      {"window of the state",
       "CT_small.dcm",
       "",
       "-i '(0028,3110)[0].(0028,1050)=40' -i '(0028,3110)[0].(0028,1051)=400'",
       {},
       {}},
      {"inverse", "MR_small.dcm", "", "-m '(2050,0020)=INVERSE'", {}, {}},
      {"no window: no VOI transformation", "MR_small.dcm", "-V", "", {}, {}},
      {"no window, rescaled", "CT_small.dcm", "-V", "", {}, {}},
      {"no window, inverse", "CT_small.dcm", "-V", "-m '(2050,0020)=INVERSE'", {}, {}, -1, 1},
      // Columns 10 to 40 and rows 20 to 50, both ends included.
      {"area",
       "MR_small.dcm",
       "",
       "-m '(0070,005a)[0].(0070,0052)=10\\20' -m '(0070,005a)[0].(0070,0053)=40\\50'",
       QRect(9, 19, 31, 31),
       {}},
      // The same pixels turned: they are rows 10 to 40 and columns 15 to 45 of the picture.
      {"area turned 90",
       "MR_small.dcm",
       "",
       "-i '(0070,0042)=90' -i '(0070,0041)=N' -m '(0070,005a)[0].(0070,0052)=10\\50' "
       "-m '(0070,005a)[0].(0070,0053)=40\\20'",
       QRect(14, 9, 31, 31),
       {}},
      {"rectangular shutter, mid grey",
       "MR_small.dcm",
       "",
       "-i '(0018,1600)=RECTANGULAR' -i '(0018,1602)=10' -i '(0018,1604)=50' -i '(0018,1606)=5' "
       "-i '(0018,1608)=40' -i '(0018,1622)=32768'",
       {},
       QRect(10, 5, 40, 35),
       128},
      {"circular shutter, white",
       "CT_small.dcm",
       "",
       "-i '(0018,1600)=CIRCULAR' -i '(0018,1610)=64\\60' -i '(0018,1612)=40' -i "
       "'(0018,1622)=65535'",
       {},
       QRect(20, 24, 80, 80),
       255},
  };
  for (const PeerCase& c : cases) {
    const fs::path file = Image(c.image);
    if (file.empty()) return;
    const fs::path state = dir_ / "peer.pre";
    for (const char* old : {"peer.pre", "peer.png", "peer.pgm"}) fs::remove(dir_ / old);
    const test::CommandResult made =
        test::Run("dcmpsmk " + std::string(c.dcmpsmkOptions) + " " + test::Quote(file.string()) +
                  " " + test::Quote(state.string()));
    ASSERT_EQ(made.status, 0) << c.what << made.err;
    if (*c.changes) {
      const test::CommandResult changed =
          test::Run(std::string("dcmodify -nb ") + c.changes + " " + test::Quote(state.string()));
      ASSERT_EQ(changed.status, 0) << c.what << changed.err;
    }
    const QImage ours = Ours(file, state);
    QImage peer = Dcmtk(file, state);
    if (!c.area.isNull()) peer = peer.copy(c.area);
    ASSERT_FALSE(peer.isNull()) << c.what;
    ASSERT_EQ(ours.size(), peer.size()) << c.what;
    // The shutter's edge is rasterised one way or the other: one pixel either side is left.
    const QRect inner = c.open.adjusted(1, 1, -1, -1), outer = c.open.adjusted(-1, -1, 1, 1);
    const bool round = c.grey >= 0 && QString(c.changes).contains("CIRCULAR");
    const auto inside = [&](int x, int y, const QRect& r) {
      if (!round) return r.contains(x, y);
      const QPointF m = QRectF(c.open).center();
      return std::hypot(x + 0.5 - m.x(), y + 0.5 - m.y()) < r.width() / 2.0;
    };
    int differ = 0, most = 0, shutterOff = 0;
    for (int y = 0; y < ours.height(); ++y)
      for (int x = 0; x < ours.width(); ++x) {
        const int o = qGray(ours.pixel(x, y));
        if (c.grey >= 0 && !inside(x, y, inner)) {
          if (!inside(x, y, outer) && o != c.grey) ++shutterOff;
          continue;
        }
        const int d = std::abs(o - qGray(peer.pixel(x, y)));
        differ += d != 0;
        most = std::max(most, d);
      }
    EXPECT_LE(most, c.tolerance) << c.what << ": " << differ << " pixels differ";
    EXPECT_EQ(shutterOff, 0) << c.what << ": pixels under the shutter not of its grey";
  }
}

TEST_F(PresentationPeers, DisplayUnitsArePlacedOnTheDisplayedArea) {
  // dcmpsmk's state with the area columns 10 to 40 and rows 20 to 60, turned 90 degrees,
  // and a line and a text given as fractions of the area as it is shown.
  const fs::path file = Image("MR_small.dcm");
  if (file.empty()) return;
  const fs::path state = dir_ / "display.pre";
  ASSERT_EQ(
      test::Run("dcmpsmk " + test::Quote(file.string()) + " " + test::Quote(state.string())).status,
      0);
  const std::string g = "(0070,0001)[0].(0070,0009)[0].", t = "(0070,0001)[0].(0070,0008)[0].";
  const std::string changes =
      "-m '(0070,005a)[0].(0070,0052)=10\\20' -m '(0070,005a)[0].(0070,0053)=40\\60' "
      "-i '(0070,0042)=90' -i '(0070,0041)=N' -i '(0070,0001)[0].(0070,0002)=L1' "
      "-i '(0070,0060)[0].(0070,0002)=L1' -i '(0070,0060)[0].(0070,0062)=1' -i '" +
      g + "(0070,0005)=DISPLAY' -i '" + g + "(0070,0020)=2' -i '" + g + "(0070,0021)=2' -i '" + g +
      "(0070,0022)=0\\0\\1\\1' -i '" + g + "(0070,0023)=POLYLINE' -i '" + g +
      "(0070,0024)=N' -i '" + t + "(0070,0004)=DISPLAY' -i '" + t + "(0070,0006)=mark' -i '" + t +
      "(0070,0014)=0.5\\0.25' -i '" + t + "(0070,0015)=N'";
  const test::CommandResult changed =
      test::Run("dcmodify -nb " + changes + " " + test::Quote(state.string()));
  ASSERT_EQ(changed.status, 0) << changed.err;
  const test::CommandResult check = test::Run("dcmpschk " + test::Quote(state.string()));
  ASSERT_NE((check.out + check.err).find("Test passed"), std::string::npos) << check.err;

  TDibBase pr;
  std::string why;
  ASSERT_TRUE(LoadPresentationStateFile(state.string(), pr, why)) << why;
  ASSERT_EQ(pr.Graphics().size(), 2u);
  const auto& text = dynamic_cast<const TMeasureElement&>(*pr.Graphics()[0].second);
  const auto& line = dynamic_cast<const TMeasureElement&>(*pr.Graphics()[1].second);
  // Turned clockwise, the area's bottom left corner (column 9, row 60 counted from 0 at the
  // pixels' edges) is shown top left, its top right corner bottom right.
  EXPECT_EQ(line.kind, kDistance);
  EXPECT_EQ(line.pts[0].x, 9);
  EXPECT_EQ(line.pts[0].y, 60);
  EXPECT_EQ(line.pts[1].x, 40);
  EXPECT_EQ(line.pts[1].y, 19);
  // Half across the 41 shown columns and a quarter down the 31 shown rows.
  EXPECT_EQ(text.kind, kText);
  EXPECT_EQ(text.pts[0].x, 16);  // 9 + 7.75
  EXPECT_EQ(text.pts[0].y, 39);  // 60 - 20.5
  EXPECT_EQ(text.lines, std::vector<std::string>{"mark"});
}

TEST_F(PresentationPeers, StatesCarryThePatientAndStudyOfTheirImage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  const Case cases[] = {
      {"Latin-1, a 64-character series UID",
       {{"SpecificCharacterSet", "ISO_IR 100"},
        {"PatientName", "Kovács^János"},
        {"PatientID", "HU-77"},
        {"PatientSex", "F"},
        {"PatientBirthDate", "19610704"},
        {"AccessionNumber", "RAD-001"},
        {"StudyID", "S-9"},
        {"StudyDate", "20240305"},
        {"StudyTime", "101500"},
        {"ReferringPhysicianName", "Dr^Kiss"},
        {"StudyDescription", "Térd"},
        {"SeriesInstanceUID", "1.2.3." + std::string(58, '1')}}},
      {"UTF-8, an accession number above 2^31, a 63-character series UID",
       {{"SpecificCharacterSet", "ISO_IR 192"},
        {"PatientName", "Szabó^Péter"},
        {"PatientID", "7"},
        {"PatientSex", "M"},
        {"AccessionNumber", "3000000000"},
        {"SeriesInstanceUID", "1.2.3." + std::string(57, '2')}}},
  };
  const std::pair<std::uint16_t, std::uint16_t> copied[] = {
      {0x0008, 0x0005}, {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0050},
      {0x0008, 0x0090}, {0x0008, 0x1030}, {0x0010, 0x0010}, {0x0010, 0x0020},
      {0x0010, 0x0030}, {0x0010, 0x0040}, {0x0020, 0x000D}, {0x0020, 0x0010}};
  for (const Case& c : cases) {
    test::ImageSpec fixture;
    fixture.file = "image.dcm";
    fixture.attributes = c.attributes;
    ASSERT_TRUE(test::WriteImages(dir_.path(), {fixture})) << c.what;
    const fs::path file = dir_ / fixture.file;
    TDibDcm image;
    ASSERT_EQ(image.Load(file.string(), 0, true), 0) << c.what;
    PresentationValues v = PresentationValuesOf(image);
    v.description = "Bal térd";  // typed by the user
    const fs::path state = dir_ / "patient.pre";
    ASSERT_EQ(WritePresentationState(image, v, state.string()), 0) << c.what;

    const auto im = DicomCodec().ReadFile(file.string(), false);
    const auto pr = DicomCodec().ReadFile(state.string(), false);
    ASSERT_TRUE(im && pr) << c.what;
    for (const auto& [g, e] : copied) {
      const DatEl* a = im->GetElement(g, e);
      const DatEl* b = pr->GetElement(g, e);
      char tag[16];
      std::snprintf(tag, sizeof tag, "(%04X,%04X)", g, e);
      if (!a && g == 0x0008 && e == 0x1030) continue;  // optional: absent from both
      ASSERT_TRUE(b) << c.what << " " << tag << " missing";
      EXPECT_EQ(a ? ValueAsString(*a) : std::string(), ValueAsString(*b)) << c.what << " " << tag;
    }
    const std::string description = ValueAsString(*pr->GetElement(0x0070, 0x0081));
    EXPECT_EQ(description.substr(0, 8),
              ValueAsString(*im->GetElement(0x0008, 0x0005)).find("192") != std::string::npos
                  ? std::string("Bal t\xc3\xa9rd").substr(0, 8)
                  : std::string("Bal t\xe9rd"))
        << c.what;
    // A series of its own with a well-formed UID.
    std::string series = ValueAsString(*pr->GetElement(0x0020, 0x000E));
    while (!series.empty() && series.back() == '\0') series.pop_back();
    EXPECT_NE(series, image.seriesUid) << c.what;
    EXPECT_LE(series.size(), 64u) << c.what;
    EXPECT_EQ(series.find_first_not_of("0123456789."), std::string::npos) << c.what;
    EXPECT_NE(series.back(), '.') << c.what;
    const test::CommandResult check = test::Run("dcmpschk " + test::Quote(state.string()));
    EXPECT_NE((check.out + check.err).find("Test passed"), std::string::npos)
        << c.what << check.out << check.err;
  }
}

TEST_F(PresentationPeers, StatesMadeByDcmpsmkAreReadAndApplied) {
  const fs::path file = Image("MR_small.dcm");
  if (file.empty()) return;
  const fs::path state = dir_ / "dcmpsmk.pre";
  const test::CommandResult made =
      test::Run("dcmpsmk " + test::Quote(file.string()) + " " + test::Quote(state.string()));
  ASSERT_EQ(made.status, 0) << made.err;
  TDibDcm image;
  ASSERT_EQ(image.Load(file.string(), 0, true), 0);
  TDibBase pr;
  std::string why;
  ASSERT_TRUE(LoadPresentationStateFile(state.string(), pr, why)) << why;
  EXPECT_EQ(pr.modality, "PR");
  EXPECT_EQ(pr.referencedInstanceUid, image.sopInstanceUid);
  EXPECT_EQ(pr.displayedArea, (std::array<int, 4>{1, 1, image.columns, image.rows}));
  EXPECT_EQ(pr.rotation, 0);
  EXPECT_EQ(pr.horizontalFlip, "N");
  PresentationStateView view = PresentationStateOf(pr);
  image.ApplyPresentationState(view, 256, 256, 128, 128, 2);
  EXPECT_EQ(image.appliedPresentationUid, pr.sopInstanceUid);
  // A second state is not applied over the first.
  PresentationStateView again = PresentationStateOf(pr);
  again.instanceUid = "1.2.3";
  image.ApplyPresentationState(again, 256, 256, 128, 128, 2);
  EXPECT_EQ(image.appliedPresentationUid, pr.sopInstanceUid);
  RemovePresentation(image);
  EXPECT_TRUE(image.appliedPresentationUid.empty());
  EXPECT_TRUE(image.pixelMap);

  // A state of another image is refused with the reason; a file that is no state too.
  const fs::path other = Image("CT_small.dcm");
  const test::CommandResult r = test::Run(
      test::Quote(test::ToolPath()) + " render " + test::Quote(other.string()) + " --pstate " +
      test::Quote(state.string()) + " --out " + test::Quote((dir_ / "x.png").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("references another image"), std::string::npos) << r.err;
  const test::CommandResult notState = test::Run(
      test::Quote(test::ToolPath()) + " render " + test::Quote(other.string()) + " --pstate " +
      test::Quote(other.string()) + " --out " + test::Quote((dir_ / "y.png").string()));
  EXPECT_EQ(notState.status, 2);
  EXPECT_NE(notState.err.find("not a presentation state"), std::string::npos) << notState.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));

  // An area far beyond any picture is refused, not made in memory.
  ASSERT_EQ(test::Run("dcmodify -nb -m '(0070,005a)[0].(0070,0053)=100000\\100000' " +
                      test::Quote(state.string()))
                .status,
            0);
  const test::CommandResult huge = test::Run(
      test::Quote(test::ToolPath()) + " render " + test::Quote(file.string()) + " --pstate " +
      test::Quote(state.string()) + " --out " + test::Quote((dir_ / "z.png").string()));
  EXPECT_EQ(huge.status, 2);
  EXPECT_NE(huge.err.find("larger than"), std::string::npos) << huge.err;
}

}  // namespace
}  // namespace lumora
