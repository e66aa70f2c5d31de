// Presentation states in the viewer: a folder with an image and two states opens with the
// first state applied; the "Prezentáció" dialog lists both, replaces and removes the applied
// one, and "File-ba" writes a state that loads back and applies. A state whose image never
// arrives waits, logged, while the image shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "dicom/DicomCodec.h"
#include "image/DibDcm.h"
#include "measure/Factories.h"
#include "measure/MeasureElement.h"
#include "platform/DebugLog.h"
#include "support/TestSupport.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/PresentationForm.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/MainForm.h"
#include "views/PresentationState.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class PresentationFormTest : public test::ViewerWindowTest {
 protected:
  void SetUp() override {
    test::ViewerWindowTest::SetUp();
    InstallPresentationReaders();
  }
  static QImage Grab(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // A state of `image` with `values`, its elements made by `add`; returns the file.
  std::string WriteState(TDibDcm& image, const char* name, const char* label, int rotation,
                         void (*add)(TDibBase&)) {
    image.ClearGraphElements();
    add(image);
    PresentationValues v = PresentationValuesOf(image);
    v.contentLabel = label;
    v.rotation = rotation;
    const std::string path = (images_ / name).string();
    EXPECT_EQ(WritePresentationState(image, v, path), 0);
    return path;
  }
  static std::string UidOf(const std::string& state) {
    TDibBase s;
    std::string why;
    EXPECT_TRUE(LoadPresentationStateFile(state, s, why)) << why;
    return s.sopInstanceUid;
  }
  static int KindOf(const TDibBase& image, std::size_t i) {
    return dynamic_cast<const TMeasureElement&>(*image.Graphics().at(i).second).kind;
  }
};

TEST_F(PresentationFormTest, StatesApplyReplaceRemoveAndSaveFromTheDialog) {
  const fs::path source = test::PydicomFile("MR_small.dcm");
  if (source.empty()) GTEST_SKIP() << "pydicom's MR_small.dcm not found";
  const std::string file = (images_ / "mr.dcm").string();
  fs::copy_file(source, file);
  TDibDcm original;
  ASSERT_EQ(LoadImageFrame(original, file, 0), "");
  const std::string first = WriteState(original, "a.pre", "ELSO", 90, [](TDibBase& im) {
    AddDistance(im, {5, 6}, {50, 40});
  });
  const std::string second = WriteState(original, "b.pre", "MASODIK", 0,
                                        [](TDibBase& im) { AddText(im, 10, 20, "megjegyzes"); });
  // Every state has a series of its own; these two are put in one, which the catalogue
  // loads in the order of the file names.
  {
    const auto a = DicomCodec().ReadFile(first, false);
    auto b = DicomCodec().ReadFile(second, false);
    ASSERT_TRUE(a && b);
    b->GetElement(0x0020, 0x000E)->SetValue(a->GetElement(0x0020, 0x000E)->TakeValue());
    ASSERT_EQ(DicomCodec().WriteFile(second, *b, kWritePart10Explicit), 0);
  }
  // A state of an image that is not in the folder.
  TDibDcm stranger;
  ASSERT_EQ(LoadImageFrame(stranger, test::PydicomFile("CT_small.dcm").string(), 0), "");
  const std::string orphan = WriteState(stranger, "c.pre", "ARVA", 0, [](TDibBase& im) {
    AddArrow(im, {1, 1}, {9, 9});
  });

  std::vector<std::string> logged;
  const DebugSink before = SetDebugSink([&](std::string_view l) { logged.emplace_back(l); });
  TMainForm& form = OpenWindow({file, first, second, orphan}, {800, 600}, TImageForm::kSingleTab);
  SetDebugSink(before);

  // The image shows with the first state: its line, turned a quarter right.
  TDibBase* image = form.ActiveImage();
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->pixelMap);
  EXPECT_EQ(dm_->PRCont.RecordCount(), 3u);
  EXPECT_EQ(image->appliedPresentationUid, UidOf(first));
  ASSERT_EQ(image->Graphics().size(), 1u);
  EXPECT_EQ(KindOf(*image, 0), kDistance);
  EXPECT_EQ(PresentationValuesOf(*image).rotation, 90);
  const std::string orphanUid = UidOf(orphan);
  bool waits = false;
  for (const std::string& l : logged) waits |= l.find(orphanUid) != std::string::npos;
  EXPECT_TRUE(waits) << "the state without its image is not logged";

  // The presentation buttons open the dialog; it lists the image's two states.
  for (const char* name : {"PresentationGomb", "PresentationGomb2"}) {
    auto* b = form.findChild<QToolButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_TRUE(b->isEnabled()) << name;
  }
  TPresentationForm dialog(&form);
  dialog.Prepare(form, *image);
  ASSERT_EQ(dialog.List()->count(), 2);
  EXPECT_EQ(dialog.List()->item(0)->text(), "ELSO");
  EXPECT_EQ(dialog.List()->item(1)->text(), "MASODIK");
  EXPECT_EQ(dialog.List()->currentRow(), 0);  // the applied one
  EXPECT_TRUE(dialog.FileButton()->isEnabled());
  EXPECT_FALSE(dialog.ServerButton()->isEnabled());  // no node set up to send to

  // Replacing: the second state's text instead of the line, the image upright again, and the
  // cell painted anew.
  const QImage withFirst = Grab(form.SingleBox());
  dialog.List()->setCurrentRow(1);
  dialog.ReplaceWithSelected();
  EXPECT_EQ(image, form.ActiveImage());
  EXPECT_EQ(image->appliedPresentationUid, UidOf(second));
  ASSERT_EQ(image->Graphics().size(), 1u);
  EXPECT_EQ(KindOf(*image, 0), kText);
  EXPECT_EQ(PresentationValuesOf(*image).rotation, 0);
  const QImage withSecond = Grab(form.SingleBox());
  EXPECT_NE(withFirst, withSecond);

  // Removing: no state, no elements, the pixels still shown.
  dialog.RemoveApplied();
  EXPECT_TRUE(image->appliedPresentationUid.empty());
  EXPECT_TRUE(image->Graphics().empty());
  ASSERT_TRUE(image->pixelMap);
  EXPECT_NE(Grab(form.SingleBox()), withSecond);

  // Saving: an arrow drawn and the image turned left, written as a new state that loads back
  // and is applied to the image; the dialog then lists three states.
  AddArrow(*image, {8, 8}, {30, 20});
  form.RotateActive(false);
  dialog.Prepare(form, *image);
  ASSERT_TRUE(dialog.SaveTo((images_ / "saved").string()));
  const std::string saved = (images_ / "saved.pre").string();
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(image->appliedPresentationUid, UidOf(saved));
  ASSERT_EQ(image->Graphics().size(), 1u);
  EXPECT_EQ(KindOf(*image, 0), kArrow);
  EXPECT_EQ(PresentationValuesOf(*image).rotation, 270);
  EXPECT_EQ(dialog.List()->count(), 3);
  EXPECT_EQ(dm_->PRCont.RecordCount(), 4u);
}

// What an element is, as far as a state keeps it: its kind and geometry as 32-bit floats.
std::string Shape(const TMeasureElement& e) {
  std::string s = std::to_string(e.kind) + ":";
  const auto put = [&s](double v) { s += std::to_string(float(v)) + " "; };
  for (const PointD& p : e.pts) put(p.x), put(p.y);
  for (const PointD& p : e.points) put(p.x), put(p.y);
  for (const Segment& g : e.segments) put(g.a.x), put(g.a.y), put(g.b.x), put(g.b.y);
  put(e.radius), put(e.radius1), put(e.radius2);
  // Other kinds keep their measured labels here, made anew when they are drawn.
  if (e.kind == kText)
    for (const std::string& l : e.lines) s += l + "|";
  return s;
}

std::multiset<std::string> Shapes(const TDibBase& image) {
  std::multiset<std::string> out;
  for (const auto& g : image.Graphics())
    if (const auto* e = dynamic_cast<const TMeasureElement*>(g.second.get())) out.insert(Shape(*e));
  return out;
}

TEST_F(PresentationFormTest, SavingKeepsEveryElementTheViewerDraws) {
  const fs::path source = test::PydicomFile("CT_small.dcm");
  if (source.empty()) GTEST_SKIP() << "pydicom's CT_small.dcm not found";
  const std::string file = (images_ / "ct.dcm").string();
  fs::copy_file(source, file);
  TMainForm& form = OpenWindow({file}, {800, 600}, TImageForm::kSingleTab);
  TDibBase* image = form.ActiveImage();
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->pixelMap);
  // One element of every kind the drawing tools make, at points 32-bit floats hold exactly.
  TDibBase& im = *image;
  ASSERT_TRUE(AddDistance(im, {10.5, 20.25}, {100, 40}));
  ASSERT_TRUE(AddBaseLine(im, {5.5, 6.5}, {50.25, 60.75}));
  ASSERT_TRUE(AddPelvisHeight(im, {12, 13}, {80, 14}));
  ASSERT_TRUE(AddArrow(im, {30, 30}, {60.5, 90.125}));
  ASSERT_TRUE(AddAngle(im, {50, 50}, {90, 50}, {50, 10}));
  ASSERT_TRUE(AddCrossAngle(im, {1, 2}, {100, 20}, {5, 90}, {120, 30}));
  ASSERT_TRUE(AddPelvic(im, {{{20, 100}, {120, 101}, {40, 110}, {80, 111}, {40, 120}, {80, 125}}}));
  ASSERT_TRUE(AddRectRoi(im, {10, 12}, {70.5, 80.25}));
  ASSERT_TRUE(AddRectangle(im, {100.5, 12}, {30, 40}));
  ASSERT_TRUE(AddEllipseRoi(im, {20, 30}, {60, 90}));
  ASSERT_TRUE(AddEllipse(im, {70, 80}, {100, 110}));
  ASSERT_TRUE(AddOpenSpline(im, {{10, 10}, {20.5, 40}, {60, 30.25}}));
  ASSERT_TRUE(AddClosedSpline(im, {{110, 10}, {120, 40}, {100, 30}}));
  ASSERT_TRUE(AddSplineRoi(im, {{10, 110}, {40, 120}, {70, 100}}));
  ASSERT_TRUE(AddCursor(im, {33, 44}));
  ASSERT_TRUE(AddCobb(im, {{10, 20}, {90, 30}, {15, 120}, {95, 110}}));
  ASSERT_TRUE(AddGoniometry(im, {{1, 2}, {50, 60}, {80, 20}, {10, 90}}));
  ASSERT_TRUE(AddPolyline(im, {{3.5, 4.25}, {30, 40}, {60, 10}, {90, 95.5}}));
  ASSERT_TRUE(AddCircle(im, {64.5, 64.25}, {84.75, 64.25}));
  ASSERT_TRUE(AddVerticalCrossLine(im, 77.5));
  ASSERT_TRUE(AddHorizontalCrossLine(im, 66.25));
  ASSERT_TRUE(AddText(im, 40, 50, "first\\second"));
  const std::multiset<std::string> drawn = Shapes(im);
  ASSERT_EQ(drawn.size(), 22u);
  form.Navigate(kRefresh);

  TPresentationForm dialog(&form);
  dialog.Prepare(form, im);
  ASSERT_TRUE(dialog.SaveTo((images_ / "all").string()));
  const std::string saved = (images_ / "all.pre").string();
  // Loaded back and applied: the same elements, one by one.
  ASSERT_EQ(image, form.ActiveImage());
  EXPECT_EQ(image->appliedPresentationUid, UidOf(saved));
  EXPECT_EQ(Shapes(*image), drawn);

  // The file is a state dcmtk accepts, with no empty graphic object in it.
  if (!test::HaveProgram("dcmpschk")) {
    if (test::PeersRequired()) FAIL() << "dcmpschk not installed";
    return;
  }
  const test::CommandResult check = test::Run("dcmpschk " + test::Quote(saved));
  const std::string said = check.out + check.err;
  EXPECT_NE(said.find("Test passed"), std::string::npos) << said;
  EXPECT_EQ(said.find("E: "), std::string::npos) << said;
}

}  // namespace
}  // namespace lumora
