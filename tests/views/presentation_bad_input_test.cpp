// Presentation states with damaged or unknown objects: each such object is skipped with a
// logged reason, the rest of the state still reads, and the image it is applied to still shows.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dicom/Counters.h"
#include "dicom/DicomCodec.h"
#include "image/Bitmap24.h"
#include "image/DibDcm.h"
#include "measure/MeasureElement.h"
#include "platform/DebugLog.h"
#include "support/TestSupport.h"
#include "views/PresentationState.h"

namespace lumora {
namespace {

// Collects the debug lines written while it lives.
class LogCapture {
 public:
  // The sink lambda captures this, so every debug line goes into this object's lines_ while it is
  // installed; the sink it replaces is kept for the destructor.
  LogCapture() {
    previous_ = SetDebugSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // Puts the replaced sink back, so later lines are not sent to the vector of an object that no
  // longer exists.
  ~LogCapture() { SetDebugSink(previous_); }
  const std::vector<std::string>& lines() const { return lines_; }
  // Joins the captured lines, each ended by a newline, for failure messages.
  std::string all() const {
    std::string s;
    for (const std::string& l : lines_) s += l + "\n";
    return s;
  }

 private:
  std::vector<std::string> lines_;
  DebugSink previous_;
};

// One damaged or unknown graphic object, and a fragment that the single logged line about its skip
// must contain.
struct BadObject {
  const char* what;
  const char* type;         // Graphic Type, or nullptr for none
  std::vector<float> xy;    // Graphic Data as floats
  int count;                // Number of Graphic Points, or -1 for none
  const char* privateType;  // with our creator, or nullptr for a standard object
  // For example, "half a point" stores two floats (8 bytes) cut to 4, which is less than one x,y
  // pair.
  std::size_t rawBytes;     // when non-zero, the data is cut to this many bytes
  const char* logged;       // part of the logged reason
};

// NaN and infinity feed the "not a number" rows.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every row must be refused by ReadGraphicObject. Rows with a private type also carry the private
// creator, so "count beyond ours" and "far outside" are checked on that path.
const BadObject kBadObjects[] = {
    {"no graphic data", "POLYLINE", {}, -1, nullptr, 0, "no graphic data"},
    {"half a point", "POLYLINE", {1, 2}, -1, nullptr, 4, "shorter than one point"},
    {"count beyond data", "POLYLINE", {1, 2, 30, 40}, 5, nullptr, 0, "5 points counted"},
    {"count beyond ours", "POLYLINE", {1, 2, 30, 40}, 3, "LINE", 0, "3 points counted"},
    {"unknown graphic type", "MULTIPOINT", {1, 2, 3, 4}, 2, nullptr, 0, "\"MULTIPOINT\""},
    {"no graphic type", nullptr, {1, 2, 3, 4}, 2, nullptr, 0, "graphic type \"\""},
    {"unknown private type", "POLYLINE", {1, 2, 3, 4}, 2, "SPIRAL", 0, "\"SPIRAL\""},
    {"too few for an angle", "POLYLINE", {1, 2, 3, 4}, 2, "ANGLE", 0, "\"ANGLE\" with 2"},
    {"too few for a circle", "CIRCLE", {1, 2}, 1, nullptr, 0, "\"CIRCLE\" with 1"},
    {"not a number", "POLYLINE", {1, kNaN, 3, 4}, 2, nullptr, 0, "not a number"},
    {"infinite", "INTERPOLATED", {1, 2, kInf, 4, 5, 6}, 3, nullptr, 0, "not a number"},
    {"far outside", "POLYLINE", {1, 2, 3e9f, 4}, 2, "LINE", 0, "far outside"},
};

// Builds a graphic object item from a row: count (0070,0021), data (0070,0022), type (0070,0023)
// and the private block. A field is left out when its row marks it absent: a count of -1, empty xy
// or a null type.
std::unique_ptr<DICOMObject> Item(const BadObject& b) {
  auto item = std::make_unique<DICOMObject>(false);
  if (b.count >= 0) item->Push(DatEl::FromU16(0x0070, 0x0021, std::uint16_t(b.count), "US"));
  if (!b.xy.empty()) {
    std::vector<std::uint8_t> bytes(b.xy.size() * 4);
    std::memcpy(bytes.data(), b.xy.data(), bytes.size());
    // The truncation comes after the copy, so the element keeps only the first rawBytes of the
    // floats.
    if (b.rawBytes) bytes.resize(b.rawBytes);
    item->Push(std::make_unique<DatEl>(0x0070, 0x0022, std::move(bytes), "FL"));
  }
  if (b.type) item->Push(std::make_unique<DatEl>(0x0070, 0x0023, b.type, "CS"));
  if (b.privateType) {
    // The creator at (07A3,0010) reserves elements 10xx of the group, so the type at (07A3,100F)
    // falls in its block.
    item->Push(std::make_unique<DatEl>(0x07A3, 0x0010, "ORVELIN_GR", "LO"));
    item->Push(std::make_unique<DatEl>(0x07A3, 0x100F, b.privateType, "CS"));
  }
  return item;
}

// Each row gets a fresh image and capture. The read must return 0, add no graphic, and log exactly
// one line holding both the reason and the uid passed in.
TEST(PresentationBadInput, DamagedAndUnknownObjectsAreSkippedAndLogged) {
  for (const BadObject& b : kBadObjects) {
    TDibBase image;
    LogCapture log;
    EXPECT_EQ(ReadGraphicObject(image, *Item(b), "1.2.3"), 0) << b.what;
    EXPECT_TRUE(image.Graphics().empty()) << b.what;
    ASSERT_EQ(log.lines().size(), 1u) << b.what << "\n" << log.all();
    EXPECT_NE(log.lines()[0].find(b.logged), std::string::npos) << b.what << ": " << log.all();
    EXPECT_NE(log.lines()[0].find("1.2.3"), std::string::npos) << b.what;
  }
  // A count below the data keeps only the points counted: two of three make a distance.
  TDibBase image;
  // Three points are stored but only two are counted, so the object is read as two points, and the
  // test expects a distance.
  const BadObject shortCount{"", "POLYLINE", {1, 2, 30, 40, 50, 60}, 2, nullptr, 0, ""};
  EXPECT_EQ(ReadGraphicObject(image, *Item(shortCount), ""), 1);
  ASSERT_EQ(image.Graphics().size(), 1u);
  EXPECT_EQ(dynamic_cast<const TMeasureElement&>(*image.Graphics()[0].second).kind, kDistance);
}

// A text whose anchor x is NaN, and a curve whose second point has an infinite x. Each must be
// skipped with a log line naming the label passed in or the curve's type.
TEST(PresentationBadInput, TextsAndCurvesWithUnusablePointsAreSkipped) {
  TDibBase image;
  LogCapture log;
  auto text = std::make_unique<DICOMObject>(false);
  text->Push(std::make_unique<DatEl>(0x0070, 0x0006, "note", "ST"));
  const float anchor[2] = {kNaN, 3};
  std::vector<std::uint8_t> bytes(8);
  std::memcpy(bytes.data(), anchor, 8);
  text->Push(std::make_unique<DatEl>(0x0070, 0x0014, std::move(bytes), "FL"));
  EXPECT_EQ(ReadTextObject(image, *text, "T"), 0);

  DICOMObject curves(false);
  const float xy[4] = {1, 2, kInf, 4};
  std::vector<std::uint8_t> data(sizeof xy);
  std::memcpy(data.data(), xy, sizeof xy);
  curves.Push(std::make_unique<DatEl>(0x5000, 0x0020, "PELVIS_MEASURE", "CS"));
  curves.Push(DatEl::FromU16(0x5000, 0x0103, 2, "US"));
  curves.Push(std::make_unique<DatEl>(0x5000, 0x3000, std::move(data), "OW"));
  EXPECT_EQ(ReadCurves(image, curves, "C"), 0);
  EXPECT_TRUE(image.Graphics().empty());
  EXPECT_NE(log.all().find("T: text object skipped"), std::string::npos) << log.all();
  EXPECT_NE(log.all().find("curve PELVIS_MEASURE skipped"), std::string::npos) << log.all();
}

// A real state file of a real image, with one good object among the bad ones: the good one is
// applied, the image keeps its pixels and draws.
TEST(PresentationBadInput, AStateWithBadObjectsStillAppliesItsGoodOnes) {
  // The test needs pydicom's sample file and is skipped where it cannot be found.
  const auto file = test::PydicomFile("MR_small.dcm");
  if (file.empty()) GTEST_SKIP() << "pydicom's MR_small.dcm not found";
  test::TempDir dir;
  // Settings go to the temporary folder for this test and are cleared again at its end.
  SetSettingsFolder(dir.path());
  TDibDcm image;
  ASSERT_EQ(LoadImageFrame(image, file.string(), 0), "");

  DICOMObject ds(false);
  // The state is built from the image's own values, so its reference matches the image's instance
  // uid, as checked after loading.
  BuildPresentationState(image, PresentationValuesOf(image), ds);
  auto annotation = std::make_unique<DICOMObject>(false);
  // A graphic object sequence that holds every bad row and then one good line.
  annotation->Push(std::make_unique<DatEl>(0x0070, 0x0009, 0u, false, "SQ"));
  for (const BadObject& b : kBadObjects) annotation->PushItem(Item(b), false);
  annotation->PushItem(Item({"good", "POLYLINE", {4, 5, 40, 50}, 2, "LINE", 0, ""}), false);
  // The annotation item goes into its own sequence at (0070,0001).
  ds.Push(std::make_unique<DatEl>(0x0070, 0x0001, 0u, false, "SQ"));
  ds.PushItem(std::move(annotation), false);
  const std::string path = (dir / "bad.pre").string();
  DicomCodec codec;
  // The state is written as an explicit Part 10 file and read back, so loading takes the real file
  // path.
  ASSERT_EQ(codec.WriteFile(path, ds, kWritePart10Explicit), 0);

  LogCapture log;
  TDibBase state;
  std::string why;
  ASSERT_TRUE(LoadPresentationStateFile(path, state, why)) << why;
  // One log line for each bad object, and none for the good one.
  EXPECT_EQ(log.lines().size(), std::size(kBadObjects)) << log.all();
  ASSERT_EQ(state.Graphics().size(), 1u);
  EXPECT_EQ(state.referencedInstanceUid, image.sopInstanceUid);

  PresentationStateView view = PresentationStateOf(state);
  // Applying the state must keep the image's pixels and add the single good graphic.
  image.ApplyPresentationState(view, 64, 64, 64, 64, 2);
  EXPECT_EQ(image.appliedPresentationUid, state.sopInstanceUid);
  ASSERT_TRUE(image.pixelMap);
  ASSERT_EQ(image.Graphics().size(), 1u);
  const auto& line = dynamic_cast<const TMeasureElement&>(*image.Graphics()[0].second);
  EXPECT_EQ(line.kind, kDistance);
  // The good object's second point (40,50) is kept as stored.
  EXPECT_EQ(line.pts[1].x, 40);
  // The image is only rendered, to show it still draws; no pixel is checked.
  Bitmap24 bitmap{64, 64};
  image.pixelMap->Render(bitmap, image.sourceKind, false);
  SetSettingsFolder({});
}

}  // namespace
}  // namespace lumora
