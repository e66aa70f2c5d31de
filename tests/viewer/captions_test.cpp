// The captions of a cell: the texts of the four corners and the orientation labels for
// known files, their positions, and the "Feliratok" switch on the painted cell.
#include "image/Captions.h"

#include <QFontMetrics>
#include <QMenuBar>
#include <algorithm>

#include "ToolsFixture.h"
#include "image/DibBase.h"

namespace lumora {
namespace {

using namespace tooltest;

// Returns the first caption whose text equals `text` exactly, or null; callers test for null
// before reading the position.
const CaptionText* Find(const std::vector<CaptionText>& all, const QString& text) {
  const auto it =
      std::find_if(all.begin(), all.end(), [&](const CaptionText& c) { return c.text == text; });
  return it == all.end() ? nullptr : &*it;
}

// Used where the value after a fixed prefix depends on how the file stores a number, so only the
// prefix can be matched reliably.
bool AnyStartsWith(const std::vector<CaptionText>& all, const QString& prefix) {
  return std::any_of(all.begin(), all.end(),
                     [&](const CaptionText& c) { return c.text.startsWith(prefix); });
}

// The cases pin both formatters by example: the date gets dots after its 4th and 6th characters
// ("19800102" gives "1980.01.02") and the time gets colons after its 2nd and 4th ("101530" gives
// "10:15:30"). Shorter input gets only the marks that fit ("10153" gives "1015.3" and "10:15:3"),
// "1980" gets none, and empty stays empty. The time formatter keeps everything after the 4th
// character whole, so a date passed to it gives "19:80:0102".
TEST(CaptionFormatTest, DatesAndTimes) {
  const struct {
    const char* in;
    const char* date;
    const char* time;
  } cases[] = {
      {"19800102", "1980.01.02", "19:80:0102"},
      {"101530", "1015.30", "10:15:30"},
      {"1980", "1980", "1980"},
      {"", "", ""},
      {"10153", "1015.3", "10:15:3"},
  };
  // Every input goes through both formatters; streaming `c.in` names the input that failed.
  for (const auto& c : cases) {
    EXPECT_EQ(CaptionDate(c.in), c.date) << c.in;
    EXPECT_EQ(CaptionTime(c.in), c.time) << c.in;
  }
  // Old files punctuate their own values: shown as they are, not marked twice.
  EXPECT_EQ(CaptionDate("1997.04.24"), "1997.04.24");
  // Text that already holds the marks is returned unchanged instead of being punctuated a second
  // time.
  EXPECT_EQ(CaptionTime("14:04:38"), "14:04:38");
  EXPECT_EQ(CaptionTime("14:04:38.5"), "14:04:38.5");
  // A fraction after a dot is kept, and only the six-digit part before it gets colons: "101530.25"
  // gives "10:15:30.25".
  EXPECT_EQ(CaptionTime("101530.25"), "10:15:30.25");
}

// Adds no members; it only names the viewer fixture for this group of tests.
class CaptionsTest : public ViewerFixture {};

// Lays out the captions of a 512 x 512 CT in a 700 x 500 area and checks where every text lands.
TEST_F(CaptionsTest, CtTextsInTheirCorners) {
  TMainForm& form = Open({MakeImage(images_.path(), "ct.dcm", "CT", 512, 512)});
  const TDibBase& image = *form.ActiveImage();
  const QFont font = form.SingleBox()->font();
  const QFontMetrics fm(font);
  // W and H are the area given to CaptionLayout, not the size of the window. Rows are r (the font
  // height) apart, counted down from the top or up from H at the bottom.
  const int W = 700, H = 500, r = fm.height();
  const auto all = CaptionLayout(image, W, H, fm);
  // Right-aligned texts end 2 pixels short of the right edge, so x = W - width - 2.
  const auto right = [&](const QString& t) { return W - fm.horizontalAdvance(t) - 2; };
  // The left column sits at x 2. The right technique column is aligned to the width of the
  // template "SP: -000.0", and the window lines to " W 00000", so values of different widths share
  // one left edge. "Koponya" is centred at W/2 - width/2 - 2. The display field is 512 x 0.5 mm =
  // 256 mm, which is the "25.6 x 25.6 cm" line.
  const struct {
    QString text;
    int x, y;
  } expected[] = {
      {QString::fromStdString(image.patientName), 2, 0},
      {"ID-42", 2, r},
      {"1980.01.02", 2, 2 * r},
      {"10:15:30", 2, 3 * r},
      {"2024.01.15", 2, 4 * r},
      {"Image 7", 2, 5 * r},
      {"SER: 3-5", 2, 6 * r},
      {"Lumora Klinika", right("Lumora Klinika"), 0},
      {"HFS", right("HFS"), 3 * r},
      {"Koponya", W / 2 - fm.horizontalAdvance("Koponya") / 2 - 2, H - 3 * r},
      {"kVp: 120.0", 2, H - r},  // pydicom writes the DS value so
      {"mAs: 100", 2, H - 2 * r},
      {"DFov:   25.6 x  25.6 cm", right("DFov:   25.6 x  25.6 cm"), H - 3 * r},
      {"SL: 1.0", W - fm.horizontalAdvance("SP: -000.0") - 2, H - 4 * r},
      {"SP: 12.5", W - fm.horizontalAdvance("SP: -000.0") - 2, H - 5 * r},
      {" C 40", W - fm.horizontalAdvance(" W 00000") - 2, H - r},
      {" W 400", W - fm.horizontalAdvance(" W 00000") - 2, H - 2 * r},
  };
  for (const auto& e : expected) {
    const CaptionText* c = Find(all, e.text);
    // On failure the lambda lists every caption text produced, so the message shows what was laid
    // out instead.
    ASSERT_NE(c, nullptr) << e.text.toStdString() << " among:" << [&] {
      std::string s;
      for (const CaptionText& t : all) s += " [" + t.text.toStdString() + "]";
      return s;
    }();
    EXPECT_EQ(c->x, e.x) << e.text.toStdString();
    EXPECT_EQ(c->y, e.y) << e.text.toStdString();
    // None of these texts may be flagged as an orientation label; only the two labels checked next
    // carry the flag.
    EXPECT_FALSE(c->label);
  }
  // Orientation labels: left edge and top edge, green.
  const auto labels =
      std::count_if(all.begin(), all.end(), [](const CaptionText& c) { return c.label; });
  // Exactly two labels: one on the left edge and one on the top edge.
  EXPECT_EQ(labels, 2);
  for (const CaptionText& c : all)
    if (c.label) {
      // The left label sits at x 2, y = H/2 = 250, and the top label at x = W/2 + 2 = 352, y = r.
      EXPECT_TRUE((c.x == 2 && c.y == H / 2) || (c.x == W / 2 + 2 && c.y == r))
          << c.text.toStdString();
    }
  // The window lines follow the window.
  image.pixelMap->SetWindowWidth(1500);
  // CaptionLayout reads the window from the image's pixel map on every call, so the new width
  // appears without reloading.
  EXPECT_NE(Find(CaptionLayout(image, W, H, fm), " W 1500"), nullptr);
  // A value too wide for the column moves it left with every digit kept.
  image.pixelMap->SetWindowCenter(-32000);
  const auto wide = CaptionLayout(image, W, H, fm);
  const CaptionText* c = Find(wide, " C -32000");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, right(" C -32000"));
  EXPECT_EQ(Find(wide, " W 1500")->x, c->x);
  // Without an acquisition number the series number stands alone.
  TDibBase& edited = *form.ActiveImage();
  edited.acquisitionNumber.clear();
  // With both numbers present the line reads "SER: 3-5"; with the acquisition number empty it
  // reads "SER: 5".
  EXPECT_NE(Find(CaptionLayout(image, W, H, fm), "SER: 5"), nullptr);
  edited.seriesNumberText.clear();
  // With the series number also empty, no "SER:" line is produced at all.
  EXPECT_FALSE(AnyStartsWith(CaptionLayout(image, W, H, fm), "SER:"));
}

// An 8-bit secondary-capture image carries no technique attributes, so only the window lines are
// expected.
TEST_F(CaptionsTest, OtherModalitiesShowOnlyTheWindowLines) {
  TMainForm& form = Open({MakeImage(images_.path(), "ot.dcm", "OT", 64, 64)});
  const QFontMetrics fm(form.SingleBox()->font());
  const auto all = CaptionLayout(*form.ActiveImage(), 400, 300, fm);
  for (const char* absent : {"kVp: ", "mAs: ", "DFov:", "SL: ", "SP: ", "AC: ", "TE: "})
    EXPECT_FALSE(AnyStartsWith(all, absent)) << absent;
  EXPECT_TRUE(AnyStartsWith(all, " C "));
  EXPECT_TRUE(AnyStartsWith(all, " W "));
}

// Uses pydicom's own MR file and skips the test when that data cannot be found.
TEST_F(CaptionsTest, MrTechniqueLines) {
  const auto file = test::PydicomFile("MR_small.dcm");
  if (file.empty()) GTEST_SKIP() << "pydicom test data missing";
  TMainForm& form = Open({file.string()});
  const QFontMetrics fm(form.SingleBox()->font());
  const auto all = CaptionLayout(*form.ActiveImage(), 400, 300, fm);
  // Values as the file stores them (pydicom: NumberOfAverages 1.0000, EchoTime 240.0000...).
  EXPECT_TRUE(AnyStartsWith(all, "AC: 1"));
  EXPECT_TRUE(AnyStartsWith(all, "TE: 240"));
  EXPECT_TRUE(AnyStartsWith(all, "TR: 4000"));
  // Each size is right-aligned in a field of the same width, so "2.0" gets one more leading space
  // than "25.6".
  EXPECT_NE(Find(all, "DFov:    2.0 x   2.0 cm"), nullptr);  // 64 x 0.3125 mm
  EXPECT_FALSE(AnyStartsWith(all, "kVp: "));
}

// "SP:" is the Slice Location when the file gives one, otherwise the Image Position along
// the normal of the Image Orientation (what orders the slices), not 0 on every slice.
TEST_F(CaptionsTest, SlicePositionFromThePlaneWithoutASliceLocation) {
  // Without a SliceLocation, SP is the position dotted with the cross product of the row and
  // column direction cosines. For axial, (1,0,0)×(0,1,0) = (0,0,1) picks z = -37.5. For coronal,
  // (1,0,0)×(0,0,-1) = (0,1,0) picks y = 42.3. For sagittal, (0,1,0)×(0,0,-1) = (-1,0,0) gives
  // -17. For the oblique case, (0.6,0.8,0)×(0,0,1) = (0.8,-0.6,0) gives 8 - 12 = -4. Every value
  // is shown with one decimal.
  const struct {
    const char* position;
    const char* orientation;
    const char* location;  // none when empty
    const char* shown;
  } cases[] = {
      {"-120\\-120\\-37.5", "1\\0\\0\\0\\1\\0", "", "SP: -37.5"},     // axial: z
      {"-120\\42.3\\80", "1\\0\\0\\0\\0\\-1", "", "SP: 42.3"},        // coronal: y
      {"17\\-120\\80", "0\\1\\0\\0\\0\\-1", "", "SP: -17.0"},         // sagittal: -x
      {"10\\20\\30", "0.6\\0.8\\0\\0\\0\\1", "", "SP: -4.0"},         // oblique: 0.8x - 0.6y
      {"-120\\-120\\-37.5", "1\\0\\0\\0\\1\\0", "12.5", "SP: 12.5"},  // the file's own
  };
  // Each case writes its own numbered file, so no case reopens a file written by an earlier case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    test::ImageSpec fixture;
    fixture.file = "sp" + std::to_string(++n) + ".dcm";
    fixture.bits = 16;
    fixture.attributes = {{"Modality", "CT"},
                          {"SOPClassUID", "1.2.840.10008.5.1.4.1.1.2"},
                          {"PixelSpacing", "0.5\\0.5"},
                          {"ImagePositionPatient", c.position},
                          {"ImageOrientationPatient", c.orientation}};
    // An empty location string means the attribute is left out entirely, not written empty.
    if (*c.location) fixture.attributes.push_back({"SliceLocation", c.location});
    ASSERT_TRUE(test::WriteImages(images_.path(), {fixture}));
    // Each call to Open destroys the previous window and its catalogue before building new ones.
    TMainForm& form = Open({(images_.path() / fixture.file).string()});
    const QFontMetrics fm(form.SingleBox()->font());
    EXPECT_NE(Find(CaptionLayout(*form.ActiveImage(), 400, 300, fm), c.shown), nullptr);
  }
}

// The orientation labels of a cell follow the "Műveletek" rotations and mirrors: an axial
// CT (left edge R, top edge A) turned step by step through the menu.
TEST_F(CaptionsTest, OrientationLabelsFollowRotationsAndMirrors) {
  // Uses a single-image tab and a non-square 64 x 96 CT, so a rotation changes the shape of the
  // image.
  TMainForm& form =
      Open({MakeImage(images_.path(), "ct.dcm", "CT", 64, 96)}, TImageForm::kSingleTab);
  const QFontMetrics fm(form.SingleBox()->font());
  const int W = 400, H = 300;
  // The label at x 2 is taken as the left label and any other label as the top one; the result is
  // "left/top".
  const auto labels = [&] {
    QString left, top;
    for (const CaptionText& c : CaptionLayout(*form.ActiveImage(), W, H, fm))
      if (c.label) (c.x == 2 ? left : top) = c.text;
    return left + "/" + top;
  };
  // Menus and items are matched by their displayed text, so these titles must be those of the
  // interface language in use.
  QAction* ops = nullptr;
  for (QAction* m : form.menuBar()->actions())
    if (m->text() == "Műveletek") ops = m;
  ASSERT_NE(ops, nullptr);
  // Triggers the first item with that text. A missing item is recorded as a failure without
  // aborting, so the remaining steps still run.
  const auto trigger = [&](const QString& item) {
    for (QAction* a : ops->menu()->actions())
      if (a->text() == item) return a->trigger();
    ADD_FAILURE() << "no menu item " << item.toStdString();
  };
  EXPECT_EQ(labels(), "R/A");
  // Each row follows from the one before it. Rotating R/A to the right turns the left edge into
  // the top (R), and the left edge then shows the opposite of the old top (P), giving "P/R".
  const struct {
    const char* item;
    const char* labels;  // left edge / top edge afterwards
  } steps[] = {
      {"Forgatás jobbra", "P/R"},     {"Forgatás jobbra", "L/P"},     {"Forgatás balra", "P/R"},
      {"Vizszintes tükrözés", "A/R"}, {"Függőleges tükrözés", "A/L"}, {"Forgatás balra", "L/P"},
      {"Vizszintes tükrözés", "R/P"}, {"Függőleges tükrözés", "R/A"},
  };
  // The steps run in order and the last two mirrors bring the image back to R/A.
  for (const auto& s : steps) {
    // The item names contain accented letters, so they are converted from UTF-8.
    trigger(QString::fromUtf8(s.item));
    EXPECT_EQ(labels(), s.labels) << s.item;
  }
}

TEST_F(CaptionsTest, PaintedOnTheCellAndSwitchedOff) {
  const auto file = test::PydicomFile("CT_small.dcm");
  if (file.empty()) GTEST_SKIP() << "pydicom test data missing";
  TMainForm& form = Open({file.string()}, TImageForm::kSingleTab);
  TCellBox* cell = form.SingleBox();
  // Fits the image to the cell before grabbing, so the captions are painted over the image.
  form.FitActiveToWindow();
  const QImage shot = Grab(cell);
  const QFontMetrics fm(cell->font());
  const QString name = QString::fromStdString(form.ActiveImage()->patientName);
  // This is the box CaptionLayout gives the name (x 2, y 0), moved 2 pixels right and down. It is
  // the same inset that leaves cell->height() - 4 for the caption height below.
  const QRect nameArea(2 + 2, 2, fm.horizontalAdvance(name), fm.height());
  // Counts the pixels of the inclusive rectangle that satisfy the given predicate.
  const auto count = [](const QImage& img, const QRect& area, auto test) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += test(img.pixel(x, y));
    return n;
  };
  // The colour bounds are loose so that anti-aliased edge pixels still count; black must match
  // exactly.
  const auto yellow = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; };
  const auto green = [](QRgb c) { return qRed(c) < 60 && qGreen(c) > 200 && qBlue(c) < 60; };
  const auto black = [](QRgb c) { return c == qRgb(0, 0, 0); };
  EXPECT_GT(count(shot, nameArea, yellow), 30);
  EXPECT_GT(count(shot, nameArea, black), 30);  // on an opaque black ground
  const int H = cell->height() - 4;
  // Checks a 12-pixel-wide strip where the left label is laid out, at half the inner height.
  const QRect leftLabel(2 + 2, 2 + H / 2, 12, fm.height());
  EXPECT_GT(count(shot, leftLabel, green), 5);

  // Searches every menu for the "Feliratok" item and triggers it, which switches captions off.
  for (QAction* m : form.menuBar()->actions())
    if (m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == "Feliratok") a->trigger();
  EXPECT_FALSE(form.CaptionsOn());
  const QImage plain = Grab(cell);
  // In the same areas no caption colour remains once captions are off.
  EXPECT_EQ(count(plain, nameArea, yellow), 0);
  EXPECT_EQ(count(plain, leftLabel, green), 0);
}

}  // namespace
}  // namespace lumora
