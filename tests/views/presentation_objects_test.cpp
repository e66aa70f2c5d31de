// Presentation-state objects: every element kind the builder encodes comes back from the
// written file as the same kind with the same points (as 32-bit floats); shutters, the
// compact text forms, foreign graphic objects and curve groups read as they should.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/Counters.h"
#include "dicom/DicomCodec.h"
#include "measure/Factories.h"
#include "support/TestSupport.h"
#include "views/PresentationState.h"

namespace lumora {
namespace {

// An image object with the identity a state refers to, without pixels.
std::unique_ptr<TDibBase> Image() {
  auto image = std::make_unique<TDibBase>();
  image->columns = 256;
  image->rows = 200;
  image->sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
  image->sopInstanceUid = "1.2.3.4.5";
  image->seriesUid = "1.2.3.4";
  image->studyUid = "1.2.3";
  // The birth date carries dots here so the built state can be checked for writing it as eight
  // digits, 19610704.
  image->birthDate = "1961.07.04";
  return image;
}

// Fixture for tests that write or build states: dir_ is a fresh temporary folder that holds both
// the settings and every state file written. TearDown sets the settings folder back to an empty
// path once the test ends.
class Presentation : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsFolder(dir_.path()); }  // the UID counter goes here
  void TearDown() override { SetSettingsFolder({}); }

  // Writes a state of `image` and reads it back as a state object.
  std::unique_ptr<TDibBase> RoundTrip(const TDibBase& image, const PresentationValues& v = {}) {
    // Every call writes to the same state.pre, so a second RoundTrip overwrites the first file;
    // the first result has already been loaded into memory by then.
    const std::string path = (dir_ / "state.pre").string();
    // EXPECT rather than ASSERT: gtest's fatal assertions only compile in functions returning
    // void. On failure the test goes on with whatever the load produced.
    EXPECT_EQ(WritePresentationState(image, v, path), 0);
    auto state = std::make_unique<TDibBase>();
    std::string why;
    // why receives the loader's reason and is printed only when the load fails.
    EXPECT_TRUE(LoadPresentationStateFile(path, *state, why)) << why;
    return state;
  }
  // Builds the state's data set in memory without writing a file, for tests that look at its tags
  // directly.
  std::unique_ptr<DICOMObject> Built(const TDibBase& image, const PresentationValues& v = {}) {
    auto ds = std::make_unique<DICOMObject>(false);
    BuildPresentationState(image, v, *ds);
    return ds;
  }
  test::TempDir dir_;
};

// at() throws on an index past the end, and the reference dynamic_cast throws std::bad_cast if the
// graphic is not a TMeasureElement. gtest reports either as a test failure.
const TMeasureElement& Element(const TDibBase& image, std::size_t i) {
  return dynamic_cast<const TMeasureElement&>(*image.Graphics().at(i).second);
}

// The text of an element without its padding.
std::string Str(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  // A missing element becomes the text "<absent>", so a comparison fails with a readable message
  // instead of dereferencing null.
  const DatEl* el = ds.GetElement(g, e);
  std::string s = el ? ValueAsString(*el) : "<absent>";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Numbers in fields of `width` characters, one space apart, after the keyword.
std::string TextForm(const char* keyword, std::vector<int> fields, std::size_t wideFrom = 99) {
  std::string s = keyword;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // 16 bytes hold any int printed with %5d, including a minus sign and the terminating NUL.
    char buf[16];
    std::snprintf(buf, sizeof buf, i >= wideFrom ? "%5d" : "%4d", fields[i]);
    s += (i ? " " : "") + std::string(buf);
  }
  return s;
}

// The file stores 32-bit floats, so both sides are narrowed before comparing. For example, 10.3 as
// a double differs from what the file holds, but float(10.3) equals what comes back.
float F(double v) {
  return float(v);
}

// Checks that the kind matches first, and stops if it does not, since the other fields mean
// different things for each kind. It then compares pts, points, segments, the three radii and the
// text lines.
void ExpectSameGeometry(const TMeasureElement& got, const TMeasureElement& want) {
  const std::string kind = std::string(FindGraphicKind(want.kind)->name);
  ASSERT_EQ(got.kind, want.kind) << kind;
  for (std::size_t i = 0; i < want.pts.size(); ++i) {
    EXPECT_EQ(F(got.pts[i].x), F(want.pts[i].x)) << kind << " pts[" << i << "]";
    EXPECT_EQ(F(got.pts[i].y), F(want.pts[i].y)) << kind << " pts[" << i << "]";
  }
  // The sizes are asserted before indexing, so a shorter list read back stops the comparison
  // instead of reading past its end.
  ASSERT_EQ(got.points.size(), want.points.size()) << kind;
  for (std::size_t i = 0; i < want.points.size(); ++i) {
    EXPECT_EQ(F(got.points[i].x), F(want.points[i].x)) << kind << " point " << i;
    EXPECT_EQ(F(got.points[i].y), F(want.points[i].y)) << kind << " point " << i;
  }
  ASSERT_EQ(got.segments.size(), want.segments.size()) << kind;
  for (std::size_t i = 0; i < want.segments.size(); ++i) {
    const Segment &g = got.segments[i], &w = want.segments[i];
    // The four coordinates of a segment are packed into one vector, so a failure prints both ends
    // together.
    EXPECT_EQ(std::vector<float>({F(g.a.x), F(g.a.y), F(g.b.x), F(g.b.y)}),
              std::vector<float>({F(w.a.x), F(w.a.y), F(w.b.x), F(w.b.y)}))
        << kind << " segment " << i;
  }
  EXPECT_EQ(F(got.radius), F(want.radius)) << kind;
  EXPECT_EQ(F(got.radius1), F(want.radius1)) << kind;
  EXPECT_EQ(F(got.radius2), F(want.radius2)) << kind;
  EXPECT_EQ(got.lines, want.lines) << kind;
}

TEST_F(Presentation, EveryEncodedKindComesBackWithItsPoints) {
  auto image = Image();
  TDibBase& im = *image;
  // Coordinates that 32-bit floats do not hold exactly, where the kind keeps fractions.
  ASSERT_TRUE(AddDistance(im, {10.3, 20.7}, {100.1, 40.9}));
  ASSERT_TRUE(AddBaseLine(im, {5.5, 6.6}, {50.25, 60.75}));
  ASSERT_TRUE(AddPelvisHeight(im, {12.1, 13.2}, {80.3, 14.4}));
  ASSERT_TRUE(AddArrow(im, {30.01, 30.02}, {60.5, 90.125}));
  ASSERT_TRUE(AddAngle(im, {50.2, 50.1}, {90.7, 50.3}, {50.9, 10.4}));
  ASSERT_TRUE(AddCrossAngle(im, {1.1, 2.2}, {100.3, 20.4}, {5.5, 90.6}, {120.7, 30.8}));
  ASSERT_TRUE(AddPelvic(
      im, {{{20.5, 100.25}, {200.75, 101.5}, {60, 120}, {160, 121}, {60, 160}, {160, 150}}}));
  ASSERT_TRUE(AddRectRoi(im, {10, 12}, {70.5, 80.25}));
  ASSERT_TRUE(AddRectangle(im, {100.5, 12}, {30, 40}));
  // Ellipses are read back from their four axis points as whole pixels.
  ASSERT_TRUE(AddEllipseRoi(im, {20, 30}, {60, 90}));
  ASSERT_TRUE(AddEllipse(im, {120, 130}, {160, 170}));
  ASSERT_TRUE(AddOpenSpline(im, {{10.1, 10.2}, {20.3, 40.4}, {60.5, 30.6}}));
  ASSERT_TRUE(AddClosedSpline(im, {{110.1, 10.2}, {120.3, 40.4}, {160.5, 30.6}, {115, 5}}));
  ASSERT_TRUE(AddSplineRoi(im, {{10, 110}, {40.5, 140.25}, {70, 100}}));
  ASSERT_TRUE(AddCursor(im, {33, 44}));
  ASSERT_TRUE(
      AddCobb(im, {{10.5, 20}, {90.25, 30}, {15, 120.75}, {95, 110}, {12, 60}, {92, 70.5}}));
  ASSERT_TRUE(AddGoniometry(im, {{1.5, 2.5}, {50.1, 60.2}, {80.3, 20.4}, {10.6, 90.7}}));
  ASSERT_TRUE(AddPolyline(im, {{3.5, 4.25}, {30.1, 40.2}, {60.3, 10.4}, {90, 95.5}}));
  ASSERT_TRUE(AddCircle(im, {100.5, 80.25}, {120.75, 80.25}));
  ASSERT_TRUE(AddVerticalCrossLine(im, 77.5));
  ASSERT_TRUE(AddHorizontalCrossLine(im, 66.25));
  // The C++ literal holds one backslash between the two words.
  ASSERT_TRUE(AddText(im, 40, 50, "first\\second"));

  const auto state = RoundTrip(im);
  // The counts must match: no element may be dropped or split into several when written and read
  // back.
  ASSERT_EQ(state->Graphics().size(), im.Graphics().size());
  // Texts are written before the graphics: the text is the state's first element.
  ExpectSameGeometry(Element(*state, 0), Element(im, im.Graphics().size() - 1));
  for (std::size_t i = 0; i + 1 < im.Graphics().size(); ++i)
    ExpectSameGeometry(Element(*state, i + 1), Element(im, i));
  // Every element is named with the state it came from.
  for (const auto& g : state->Graphics())
    EXPECT_EQ(dynamic_cast<const TMeasureElement&>(*g.second).name, state->sopInstanceUid);
  // The state refers to the image by that image's SOP instance UID, as set in Image().
  EXPECT_EQ(state->referencedInstanceUid, "1.2.3.4.5");
  EXPECT_EQ(state->graphicLayer, "LAYER1");
}

// Inspects the built data set directly: (0070,0001) is the annotation sequence, with one layer
// item holding the text objects (0070,0008) and the graphic objects (0070,0009).
TEST_F(Presentation, ARectangleRoiAndATextMakeOneObjectOfEachUnderLayer1) {
  auto image = Image();
  AddRectRoi(*image, {1, 2}, {30, 40});
  AddText(*image, 5, 6, "note");
  const auto ds = Built(*image);
  const DatEl* annotations = ds->GetElement(0x0070, 0x0001);
  ASSERT_TRUE(annotations && annotations->HasItems());
  const DICOMObject& layer = *ItemAt(*annotations, 0);
  EXPECT_EQ(Str(layer, 0x0070, 0x0002), "LAYER1");
  const DatEl* texts = layer.GetElement(0x0070, 0x0008);
  const DatEl* graphics = layer.GetElement(0x0070, 0x0009);
  ASSERT_TRUE(texts && graphics);
  EXPECT_EQ(texts->Items()->Count(), 1u);
  ASSERT_EQ(graphics->Items()->Count(), 1u);
  const DICOMObject& rect = *ItemAt(*graphics, 0);
  EXPECT_EQ(Str(rect, 0x0070, 0x0023), "POLYLINE");
  // The standard type is a plain POLYLINE, so the kind is kept in the private group 07A3 as
  // RECTANGLE.
  EXPECT_EQ(Str(rect, 0x07A3, 0x100F), "RECTANGLE");
  // The rectangle is written with five points, not four.
  EXPECT_EQ(ValueUS(*rect.GetElement(0x0070, 0x0021)), 5u);
  EXPECT_EQ(Str(*ds, 0x0010, 0x0030), "19610704");  // the points of the birth date removed
  // No shutter was added, so (0018,1600), the shutter shape, is not written at all.
  EXPECT_EQ(ds->GetElement(0x0018, 0x1600), nullptr);
}

TEST_F(Presentation, ShuttersAreWrittenAsTheirModuleAndReadBack) {
  auto image = Image();
  // A circle shutter centred at column 100, row 80 with radius 50. Its presentation value
  // (0018,1622) is written as 0.
  ASSERT_TRUE(AddCircleShutter(*image, {100, 80}, 50));
  const auto ds = Built(*image);
  EXPECT_EQ(Str(*ds, 0x0018, 0x1600), "CIRCULAR");
  EXPECT_EQ(Str(*ds, 0x0018, 0x1610), "80\\100");  // row\column
  EXPECT_EQ(Str(*ds, 0x0018, 0x1612), "50");
  EXPECT_EQ(ValueUS(*ds->GetElement(0x0018, 0x1622)), 0u);
  // Shutters are not graphic objects.
  EXPECT_EQ(ds->GetElement(0x0070, 0x0001), nullptr);

  // Read back, the shutter becomes a graphic of its own kind, with the centre in pts[0] and the
  // radius in radius.
  const auto circle = RoundTrip(*image);
  ASSERT_EQ(circle->Graphics().size(), 1u);
  const TMeasureElement& c = Element(*circle, 0);
  EXPECT_EQ(c.kind, kCircleShutter);
  EXPECT_EQ(c.pts[0].x, 100);
  EXPECT_EQ(c.pts[0].y, 80);
  EXPECT_EQ(c.radius, 50);

  auto boxed = Image();
  // The corners are given larger first and with fractions. They come back as whole pixels with the
  // smaller corner first: 10.9, 20.5 becomes pts[0] = 10, 20 and 90.7, 70.2 becomes pts[1] = 90,
  // 70.
  ASSERT_TRUE(AddRectShutter(*boxed, {90.7, 70.2}, {10.9, 20.5}));
  const auto rect = RoundTrip(*boxed);
  ASSERT_EQ(rect->Graphics().size(), 1u);
  const TMeasureElement& r = Element(*rect, 0);
  EXPECT_EQ(r.kind, kRectShutter);
  EXPECT_EQ(r.pts[0].x, 10);
  EXPECT_EQ(r.pts[0].y, 20);
  EXPECT_EQ(r.pts[1].x, 90);
  EXPECT_EQ(r.pts[1].y, 70);
  EXPECT_EQ(rect->shutterShape, "RECTANGULAR");
}

TEST_F(Presentation, DisplayValuesAndIdentityAreWritten) {
  auto image = Image();
  PresentationValues v;
  // Top left 3, 4 and bottom right 120, 90. The file holds 4\5 for the top left, and the view
  // below turns it back into 3, 4. The bottom right is unchanged both ways.
  v.displayedArea = {3, 4, 120, 90};
  v.windowWidthText = "400";
  v.windowCenterText = "40";
  v.rotation = 270;
  v.horizontalFlip = true;
  v.contentLabel = "KNEE";
  const auto state = RoundTrip(*image, v);
  // Written as the first and last pixel shown, counted from 1.
  EXPECT_EQ(state->displayedArea, (std::array<int, 4>{4, 5, 120, 90}));
  // No mode is set in v, so this is the mode written by default.
  EXPECT_EQ(state->displayedAreaMode, "SCALE TO FIT");
  EXPECT_EQ(state->rotation, 270);
  // The bool flip is stored as the code string "Y".
  EXPECT_EQ(state->horizontalFlip, "Y");
  EXPECT_EQ(state->presetWidthText, "400");
  EXPECT_EQ(state->presetCenterText, "40");
  EXPECT_EQ(state->contentLabel, "KNEE");
  // A series of its own, not one made from the image's.
  EXPECT_NE(state->seriesUid, "1.2.3.4");
  // The new series UID uses the 2.25. root and keeps within DICOM's 64-character limit for UIDs.
  EXPECT_EQ(state->seriesUid.rfind("2.25.", 0), 0u);
  EXPECT_LE(state->seriesUid.size(), 64u);
  // A second write makes another series UID rather than reusing the first.
  EXPECT_NE(RoundTrip(*image, v)->seriesUid, state->seriesUid);
  EXPECT_EQ(state->sopClassUid, kPresentationStateSopClass);
  ASSERT_LE(state->sopInstanceUid.size(), 64u);
  EXPECT_EQ(state->sopInstanceUid.rfind(std::string(kPresentationUidRoot) + ".0.", 0), 0u);
  const PresentationStateView view = PresentationStateOf(*state);
  EXPECT_TRUE(view.hasDisplayedArea);
  EXPECT_EQ(view.areaTopLeft.x, 3);
  EXPECT_EQ(view.areaTopLeft.y, 4);
  EXPECT_EQ(view.areaBottomRight.x, 120);
  EXPECT_EQ(view.areaBottomRight.y, 90);
  EXPECT_EQ(view.rotation, 270);
  EXPECT_TRUE(view.horizontalFlip);
}

TEST_F(Presentation, CornersOfEarlierStatesAreStillRead) {
  // Earlier versions wrote the top left corner counted from 0: 0\0 is read as 1\1.
  auto image = Image();
  PresentationValues v;
  v.displayedArea = {0, 0, 256, 200};
  // Built from a whole-image area 0, 0, 256, 200, so the top left (0070,0052) is written as 1\1,
  // as checked next.
  auto ds = Built(*image, v);
  const DatEl* area = ds->GetElement(0x0070, 0x005A);
  ASSERT_TRUE(area && area->HasItems());
  DatEl* topLeft = ItemAt(*area, 0)->GetElement(0x0070, 0x0052);
  ASSERT_TRUE(topLeft);
  EXPECT_EQ(int(ValueUL(*topLeft, 0)), 1);
  // Eight zero bytes are two 32-bit values of 0, which is what the earlier states wrote for the
  // top left.
  topLeft->SetValue(std::vector<std::uint8_t>(8, 0));
  const std::string path = (dir_ / "earlier.pre").string();
  // Written as a Part 10 file with explicit VR, so the loader reads it like any other state file.
  ASSERT_EQ(DicomCodec().WriteFile(path, *ds, kWritePart10Explicit), 0);
  TDibBase state;
  std::string why;
  ASSERT_TRUE(LoadPresentationStateFile(path, state, why)) << why;
  const PresentationStateView view = PresentationStateOf(state);
  EXPECT_TRUE(view.hasDisplayedArea);
  // 0\0 gives the same view as 1\1 would: the area starts at 0, 0 and ends at 256, 200.
  EXPECT_EQ(view.areaTopLeft.x, 0);
  EXPECT_EQ(view.areaTopLeft.y, 0);
  EXPECT_EQ(view.areaBottomRight.x, 256);
  EXPECT_EQ(view.areaBottomRight.y, 200);
}

// ---- reading objects of other writers ----

std::unique_ptr<DICOMObject> GraphicItem(const char* type, std::vector<float> xy,
                                         const char* creator = nullptr,
                                         const char* privateType = nullptr) {
  // Graphic data (0070,0022) is FL: each float's four bytes are copied as they lie in memory. The
  // creator (07A3,0010) and the private type (07A3,100F) are added only when given.
  auto item = std::make_unique<DICOMObject>(false);
  std::vector<std::uint8_t> bytes(xy.size() * 4);
  std::memcpy(bytes.data(), xy.data(), bytes.size());
  item->Push(std::make_unique<DatEl>(0x0070, 0x0022, std::move(bytes), "FL"));
  item->Push(std::make_unique<DatEl>(0x0070, 0x0023, type, "CS"));
  if (creator) item->Push(std::make_unique<DatEl>(0x07A3, 0x0010, creator, "LO"));
  if (privateType) item->Push(std::make_unique<DatEl>(0x07A3, 0x100F, privateType, "CS"));
  return item;
}

TEST(PresentationObjects, GraphicObjectsByTypeAndCreator) {
  struct Case {
    const char* type;
    std::vector<float> xy;
    const char* creator;
    const char* privateType;
    int kind;  // 0: nothing made
  };
  // The kind follows the standard type and the number of points: two polyline points make a
  // distance, three make a polyline. A private type counts only under a creator the reader knows;
  // an unknown private type under that creator makes nothing.
  const Case cases[] = {
      {"POLYLINE", {1, 2, 30, 40}, nullptr, nullptr, kDistance},
      {"POLYLINE", {1, 2, 30, 40, 50, 5}, nullptr, nullptr, kPolyline},
      {"POLYLINE", {1, 2, 30, 40}, "ELSCINT1", "ARROW", kArrow},
      {"POLYLINE", {1, 2, 30, 40}, "ORVELIN_GR", "UNKNOWN", 0},
      {"POLYLINE", {1, 2, 30, 40}, "OTHER", "ARROW", kDistance},  // not ours: no private type
      {"INTERPOLATED", {1, 2, 30, 40, 50, 5}, nullptr, nullptr, kOpenSpline},
      {"INTERPOLATED", {1, 2, 30, 40, 50, 5}, "ELSCINT1", "BASE_BEZIER", kOpenSpline},
      {"CIRCLE", {50, 50, 60, 50}, nullptr, nullptr, kCircle},
      {"ELLIPSE", {10, 50, 90, 50, 50, 20, 50, 80}, nullptr, nullptr, kEllipse},
      {"ELLIPSE", {10, 50, 90, 50, 50, 20, 50, 80}, "ORVELIN_GR", "ELLIPSE", kEllipseRoi},
      {"POINT", {7.9, 8.2}, "ORVELIN_GR", "CURSOR", kCursor},
      {"POINT", {7.9, 8.2}, nullptr, nullptr, 0},
      {"MULTIPOINT", {1, 2, 3, 4}, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    auto image = Image();
    const int made =
        ReadGraphicObject(*image, *GraphicItem(c.type, c.xy, c.creator, c.privateType), "S");
    const std::string what = std::string(c.type) + " " + (c.privateType ? c.privateType : "-");
    if (!c.kind) {
      EXPECT_EQ(made, 0) << what;
      EXPECT_TRUE(image->Graphics().empty()) << what;
      continue;
    }
    ASSERT_EQ(image->Graphics().size(), 1u) << what;
    EXPECT_EQ(Element(*image, 0).kind, c.kind) << what;
    EXPECT_EQ(Element(*image, 0).name, "S") << what;
  }
  // A cursor at 7.9, 8.2: rounding would give x = 8, so x = 7 shows the fraction is dropped.
  auto image = Image();
  ReadGraphicObject(*image, *GraphicItem("POINT", {7.9, 8.2}, "ORVELIN_GR", "CURSOR"), "");
  EXPECT_EQ(Element(*image, 0).pts[0].x, 7);  // the integer parts
  EXPECT_EQ(Element(*image, 0).pts[0].y, 8);
}

// The item holds the unformatted text (0070,0006) and its anchor point (0070,0014) as two floats.
// The private hide flag (07A3,1068) is added under its creator only when given.
std::unique_ptr<DICOMObject> TextItem(const std::string& text, float x = 0, float y = 0,
                                      const char* flag = nullptr) {
  auto item = std::make_unique<DICOMObject>(false);
  item->Push(std::make_unique<DatEl>(0x0070, 0x0006, text.c_str(), "ST"));
  std::vector<std::uint8_t> bytes(8);
  const float xy[2] = {x, y};
  std::memcpy(bytes.data(), xy, 8);
  item->Push(std::make_unique<DatEl>(0x0070, 0x0014, std::move(bytes), "FL"));
  if (flag) {
    item->Push(std::make_unique<DatEl>(0x07A3, 0x0010, "ORVELIN_GR", "LO"));
    item->Push(std::make_unique<DatEl>(0x07A3, 0x1068, flag, "CS"));
  }
  return item;
}

TEST(PresentationObjects, TextFormsMakeTheirElements) {
  // Fields of four characters (radii five) at fixed places after the keyword.
  auto image = Image();
  const std::string forms[] = {
      TextForm("CROSSLINE_TYPE=", {10, 20, 100, 30, 5, 90, 120, 70}),
      TextForm("ARC_TYPE=", {50, 60, 90, 60, 50, 20}),
      "prefix " + TextForm("PELVIC_TYPE=", {20, 100, 200, 100, 60, 120, 160, 121, 40, 30}, 8),
  };
  for (const std::string& form : forms)
    ASSERT_EQ(ReadTextObject(*image, *TextItem(form), ""), 1) << form;
  ASSERT_EQ(image->Graphics().size(), 3u);
  const TMeasureElement& cross = Element(*image, 0);
  EXPECT_EQ(cross.kind, kCrossAngle);
  const PointD want[4] = {{10, 20}, {100, 30}, {5, 90}, {120, 70}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(cross.pts[std::size_t(k)].x, want[k].x) << k;
    EXPECT_EQ(cross.pts[std::size_t(k)].y, want[k].y) << k;
  }
  const TMeasureElement& arc = Element(*image, 1);
  EXPECT_EQ(arc.kind, kAngle);
  EXPECT_EQ(arc.pts[0].x, 50);  // the vertex comes first
  EXPECT_EQ(arc.pts[0].y, 60);
  EXPECT_EQ(arc.pts[2].y, 20);
  const TMeasureElement& pelvic = Element(*image, 2);
  EXPECT_EQ(pelvic.kind, kPelvic);
  // The pelvic points pair up the fields, so pts[1] is 200, 100 and pts[3] is 160, 121. The two
  // radii are 40 and 30.
  EXPECT_EQ(pelvic.pts[1].x, 200);
  EXPECT_EQ(pelvic.pts[3].y, 121);
  EXPECT_EQ(pelvic.radius1, 40);
  EXPECT_EQ(pelvic.radius2, 30);

  // Plain texts at the integer parts of the anchor, lines broken at line breaks; hidden
  // texts of our creator are skipped.
  auto texts = Image();
  // The anchor 12.8, 7.2 comes back as 12, 7. The "\r\n" splits the text into two lines.
  EXPECT_EQ(ReadTextObject(*texts, *TextItem("one\r\ntwo", 12.8, 7.2), ""), 1);
  EXPECT_EQ(ReadTextObject(*texts, *TextItem("gone", 1, 1, "ALG_TEXT_OVERLAY_HIDDEN"), ""), 0);
  EXPECT_EQ(ReadTextObject(*texts, *TextItem("kept", 1, 1, "OTHER_FLAG"), ""), 1);
  ASSERT_EQ(texts->Graphics().size(), 2u);
  EXPECT_EQ(Element(*texts, 0).kind, kText);
  EXPECT_EQ(Element(*texts, 0).lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Element(*texts, 0).pts[0].x, 12);
  EXPECT_EQ(Element(*texts, 0).pts[0].y, 7);
}

void PushCurve(DICOMObject& ds, std::uint16_t group, const char* type, int representation,
               std::vector<float> xy) {
  // Each curve group gets the point count (fields over two), the type, the representation and the
  // raw data. The tests read only groups whose representation is 2, the floating one.
  ds.Push(DatEl::FromU16(group, 0x0010, std::uint16_t(xy.size() / 2), "US"));
  ds.Push(std::make_unique<DatEl>(group, 0x0020, type, "CS"));
  ds.Push(DatEl::FromU16(group, 0x0103, std::uint16_t(representation), "US"));
  std::vector<std::uint8_t> bytes(xy.size() * 4);
  std::memcpy(bytes.data(), xy.data(), bytes.size());
  ds.Push(std::make_unique<DatEl>(group, 0x3000, std::move(bytes), "OW"));
}

TEST(PresentationObjects, CurveGroupsOfOlderImages) {
  DICOMObject ds(false);
  // Five groups are pushed and three are read: 5004 is skipped for its representation, 5005 for
  // being odd, while 51FE is still read.
  PushCurve(ds, 0x5000, "COBB_ANGLE", 2, {10, 20, 90, 30, 15, 120, 95, 110});
  PushCurve(ds, 0x5002, "PELVIS_MEASURE", 2, {5, 6, 70, 8, 1, 1});
  PushCurve(ds, 0x5004, "GONOMETRY", 0, {1, 2, 3, 4});  // not floating point: skipped
  PushCurve(ds, 0x51FE, "GONOMETRY", 2, {1, 2, 30, 40});
  PushCurve(ds, 0x5005, "COBB_ANGLE", 2, {1, 2, 30, 40});  // odd group: not a curve
  auto image = Image();
  EXPECT_EQ(ReadCurves(*image, ds, "C"), 3);
  ASSERT_EQ(image->Graphics().size(), 3u);
  EXPECT_EQ(Element(*image, 0).kind, kCobb);
  // A Cobb curve of four points gives two segments.
  EXPECT_EQ(Element(*image, 0).segments.size(), 2u);
  EXPECT_EQ(Element(*image, 1).kind, kPelvisHeight);
  EXPECT_EQ(Element(*image, 1).pts[1].x, 70);
  EXPECT_EQ(Element(*image, 2).kind, kGoniometry);
}

TEST(PresentationObjects, TheLoaderHookReadsImagesAndStates) {
  // The reader is global, so it is cleared first to show that InstallPresentationReaders sets it,
  // and cleared again at the end so later tests do not find it.
  SetPresentationModuleReader(nullptr);
  InstallPresentationReaders();
  const PresentationModuleReader read = InstalledPresentationModuleReader();
  ASSERT_NE(read, nullptr);
  DICOMObject ds(false);
  ds.Push(std::make_unique<DatEl>(0x0008, 0x0018, "1.2.9", "UI"));
  ds.Push(std::make_unique<DatEl>(0x0008, 0x0060, "PR", "CS"));
  ds.Push(std::make_unique<DatEl>(0x0018, 0x1600, "RECTANGULAR", "CS"));
  // Shutter edges: left (1602) 4, right (1604) 40, upper (1606) 4 and lower (1608) 40.
  for (std::uint16_t e : {0x1602, 0x1604, 0x1606, 0x1608})
    ds.Push(std::make_unique<DatEl>(0x0018, e, e == 0x1602 || e == 0x1606 ? "4" : "40", "IS"));
  // The rotation is given as raw US bytes; the image's rotation is checked below.
  ds.Push(std::make_unique<DatEl>(0x0070, 0x0042, std::vector<std::uint8_t>{0x5A, 0x00}, "US"));
  // An image's header: its own shutter and rotation, named with its own UID.
  auto image = Image();
  // With false only the header's shutter and rotation are read; with true the state's identity is
  // taken as well.
  read(*image, ds, false);
  ASSERT_EQ(image->Graphics().size(), 1u);
  EXPECT_EQ(Element(*image, 0).kind, kRectShutter);
  EXPECT_EQ(Element(*image, 0).name, "1.2.9");
  EXPECT_EQ(image->rotation, 90);
  // A state's data set: its identity as well.
  TDibBase state;
  read(state, ds, true);
  EXPECT_EQ(state.modality, "PR");
  EXPECT_EQ(state.sopInstanceUid, "1.2.9");
  EXPECT_EQ(state.Graphics().size(), 1u);
  SetPresentationModuleReader(nullptr);
}

TEST_F(Presentation, DisplayUnitsNeedAnAreaOfRealPixels) {
  // Fractions of an area placed far outside any image, or with no area at all, make nothing.
  auto image = Image();
  auto item = GraphicItem("POLYLINE", {0, 0, 1, 1});
  // DISPLAY units mean the points are fractions of the displayed area, not pixel coordinates.
  item->Push(std::make_unique<DatEl>(0x0070, 0x0005, "DISPLAY", "CS"));
  DisplayFrame huge;
  // An area four billion units wide lies outside any real image, and a null frame gives no area;
  // both make nothing.
  huge.right = 4e9, huge.bottom = 10;
  EXPECT_EQ(ReadGraphicObject(*image, *item, "S", &huge), 0);
  EXPECT_EQ(ReadGraphicObject(*image, *item, "S", nullptr), 0);
  DisplayFrame area;
  area.left = 10, area.top = 20, area.right = 50, area.bottom = 40;
  // Each point is mapped as left + fraction × width: point 0, 0 goes to 10, 20, and point 1, 1
  // goes to 10 + 40 = 50 and 20 + 20 = 40.
  ASSERT_EQ(ReadGraphicObject(*image, *item, "S", &area), 1);
  const TMeasureElement& line = Element(*image, 0);
  EXPECT_EQ(line.pts[0].x, 10);
  EXPECT_EQ(line.pts[0].y, 20);
  EXPECT_EQ(line.pts[1].x, 50);
  EXPECT_EQ(line.pts[1].y, 40);
}

}  // namespace
}  // namespace lumora
