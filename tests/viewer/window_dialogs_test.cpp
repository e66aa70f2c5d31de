// The window dialog, the convolution filter dialog and the density profile window,
// offscreen: choices change the active image at once, Cancel puts back all five display
// values, OK reaches exactly the images of its scope, presets are written to
// "filters.ini"; a filter changes the interior pixels until the image is loaded again; the
// profile of a line is plotted column by column.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <functional>

#include "ToolsFixture.h"
#include "image/FiltersFile.h"
#include "image/PixelMap16.h"
#include "measure/WindowPresets.h"
#include "platform/IniFile.h"
#include "viewer/dialogs/HistoGramForm.h"
#include "viewer/dialogs/KonvolForm.h"
#include "viewer/dialogs/SetTavHitForm.h"
#include "viewer/dialogs/WindowingForm.h"

namespace lumora {
namespace {

using namespace tooltest;
namespace fs = std::filesystem;

// Answers the next modal dialog once it shows; gives up after a while.
void AnswerNextDialog(std::function<void(QWidget*)> answer, int tries = 100) {
  QTimer::singleShot(0, [answer, tries] {
    if (QWidget* dialog = QApplication::activeModalWidget()) return answer(dialog);
    if (tries > 0) AnswerNextDialog(answer, tries - 1);
  });
}

constexpr const char* kFilters =
    "[Windows]\nNumber=2\n0=Lung^1500^-600^1.0000^0^0\n1=Hot^300^40^2.0000^1^3\n"
    "[Filters]\nNumber=3\n0=Smooth\n1=Sh\n2=Edges\n"
    "[Smooth]\nName=Smoothing\nWeight=9\n"
    "[Sh]\nName=Too short\n"
    "[Edges]\nName=Edges\nWeight=1\n0000=0\n0100=-1\n0200=0\n0001=-1\n0101=4\n0201=-1\n0002="
    "0\n0102=-1\n0202=0\n";

// A folder holding the program's "filters.ini" and an empty user folder, for one test.
class FiltersFolders {
 public:
  FiltersFolders() {
    std::ofstream(program_ / "filters.ini") << kFilters;
    SetFiltersFolders(program_.path(), user_.path() / "lumora");
  }
  ~FiltersFolders() { SetFiltersFolders({}, {}); }
  fs::path File() const { return program_ / "filters.ini"; }

 private:
  test::TempDir program_, user_;
};

// An image of the viewer window as the dialog sees it: a 16 x 16 map with two stored windows.
std::unique_ptr<TDibBase> Image(const std::string& series, bool selected) {
  auto image = std::make_unique<TDibBase>();
  auto map = std::make_unique<TPixelMap16>();
  map->AttachPixels(PixelBuffer<std::int16_t>(256, 100), 16, 1, 1, 16);
  map->AddWindowWidths("40\\80");
  map->AddWindowCenters("40\\400", 0);
  map->SetWindowWidth(400);
  map->SetWindowCenter(40);
  image->pixelMap = std::move(map);
  image->seriesUid = series;
  image->selected = selected;
  return image;
}

struct Display {
  int width, centre, palette;
  double gamma;
  bool sCurve;
  bool operator==(const Display&) const = default;
};
Display Of(const TDibBase& i) {
  const TPixelMap& m = *i.pixelMap;
  return {m.WindowWidth(), m.WindowCenter(), m.PaletteMode(), m.Gamma(), m.SCurve()};
}

class WindowingFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    const std::pair<const char*, bool> kinds[] = {
        {"S1", false}, {"S1", true}, {"S2", true}, {"S2", false}};
    for (const auto& [series, selected] : kinds) images_.push_back(Image(series, selected));
  }
  TWindowingForm::Target Target() {
    TWindowingForm::Target t;
    t.image = images_[0].get();
    t.images = [this] {
      std::vector<TDibBase*> out;
      for (auto& i : images_) out.push_back(i.get());
      return out;
    };
    t.repaint = [this] { ++repaints_; };
    return t;
  }
  FiltersFolders folders_;
  std::vector<std::unique_ptr<TDibBase>> images_;
  int repaints_ = 0;
};

TEST_F(WindowingFormTest, StoredWindowPaletteAndPresetChangeTheActiveImage) {
  TWindowingForm form;
  form.Prepare(Target());
  form.show();
  EXPECT_EQ(form.FenyeroCombo()->count(), 2);
  EXPECT_EQ(form.FenyeroCombo()->itemText(1), "80/400");
  EXPECT_EQ(form.WEdit()->text(), "400");
  ASSERT_EQ(form.WindowBox()->count(), 2);
  EXPECT_EQ(form.NevEdit()->text(), "Lung");

  emit form.FenyeroCombo()->activated(1);
  EXPECT_EQ(Of(*images_[0]).width, 80);
  EXPECT_EQ(Of(*images_[0]).centre, 400);
  EXPECT_EQ(form.CEdit()->text(), "400");
  emit form.ColorBox()->activated(3);
  EXPECT_EQ(Of(*images_[0]).palette, 3);

  const int before = repaints_;
  emit form.WindowBox()->itemClicked(form.WindowBox()->item(1));
  EXPECT_EQ(Of(*images_[0]), (Display{300, 40, 3, 2.0, true})) << "the preset's values exactly";
  EXPECT_EQ(form.GammaBar()->value(), 5693);
  EXPECT_EQ(form.GammaEdit()->text(), QString::number(GammaOfBar(5693), 'f', 5))
      << "the bar's gamma";
  EXPECT_EQ(form.NevEdit()->text(), "Hot");
  EXPECT_GT(repaints_, before);
  for (std::size_t i = 1; i < images_.size(); ++i)
    EXPECT_EQ(Of(*images_[i]).width, 400) << "only the active image changes before OK";

  form.GammaBar()->setValue(kGammaBarMiddle);  // Reset's position: gamma 1, a straight curve
  EXPECT_DOUBLE_EQ(Of(*images_[0]).gamma, 1.0);
  EXPECT_EQ(form.GammaEdit()->text(), "1.00000");
}

// The preview: a black square at (10, 10) with the curve in red, entry p at (p + 10, 265 - p's
// entry).
TEST_F(WindowingFormTest, PreviewDrawsTheCurve) {
  images_[0]->pixelMap->SetGamma(2.0);
  images_[0]->pixelMap->SetSCurve(true);
  TWindowingForm form;
  form.Prepare(Target());
  form.show();
  const auto table = MakeGammaCurve(GammaOfBar(BarOfGamma(2.0)), true);
  EXPECT_EQ(form.PreviewTable(), table);
  const QImage shot = form.grab().toImage();
  for (int p = 0; p < 256; ++p) {
    ASSERT_EQ(shot.pixelColor(p + 10, 265 - table[std::size_t(p)]), QColor(Qt::red)) << p;
    const int other = 265 - table[std::size_t(p)] + (table[std::size_t(p)] > 0 ? 1 : -1);
    ASSERT_EQ(shot.pixelColor(p + 10, other), QColor(Qt::black)) << p;
  }
}

// Values typed into W and C go to the images of the scope on OK, and to no image under
// "Aktív képre" (the active image keeps what the choices gave it).
TEST_F(WindowingFormTest, EachScopeReachesExactlyItsImages) {
  const struct {
    WindowScope scope;
    std::vector<bool> reached;  // images: active (S1), S1 selected, S2 selected, S2
  } cases[] = {{WindowScope::kActiveImage, {false, false, false, false}},
               {WindowScope::kActiveSeries, {true, true, false, false}},
               {WindowScope::kSelectedImages, {false, true, true, false}},
               {WindowScope::kAllImages, {true, true, true, true}}};
  for (const auto& c : cases) {
    for (auto& i : images_) {
      i->pixelMap->SetWindowWidth(400);
      i->pixelMap->SetWindowCenter(40);
    }
    TWindowingForm form;
    form.Prepare(Target());
    form.show();
    form.WEdit()->setText("500");
    form.CEdit()->setText("60");
    form.ColorBox()->setCurrentIndex(2);
    form.SelectGroup()->button(int(c.scope))->setChecked(true);
    QTest::mouseClick(form.OkGomb(), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    for (std::size_t i = 0; i < images_.size(); ++i) {
      const Display d = Of(*images_[i]);
      if (c.reached[i])
        EXPECT_EQ(d, (Display{500, 60, 2, form.Gamma(), form.SGorbeBox()->isChecked()}))
            << int(c.scope) << " " << i;
      else
        EXPECT_EQ(d.width * 1000 + d.centre, 400 * 1000 + 40) << int(c.scope) << " " << i;
    }
  }
}

// Add, update and delete rewrite [Windows]; the written lines read back as shown.
TEST_F(WindowingFormTest, PresetButtonsRewriteTheFile) {
  TWindowingForm form;
  form.Prepare(Target());
  form.show();
  form.NevEdit()->setText("Neck");
  form.WEdit()->setText("350");
  form.CEdit()->setText("x");  // no number: 127
  form.GammaEdit()->setText("1.5");
  form.SGorbeBox()->setChecked(false);
  form.ColorBox()->setCurrentIndex(1);
  form.PluszGombClick();
  IniFile ini(folders_.File());
  EXPECT_EQ(ini.ReadString("Windows", "2", ""), "Neck^350^127^1.5000^0^1");
  EXPECT_EQ(ini.ReadInteger("Windows", "Number", 0), 3);

  form.WindowBox()->setCurrentRow(0);
  form.MinusGombClick();
  EXPECT_EQ(ini.ReadInteger("Windows", "Number", 0), 2);
  EXPECT_EQ(ini.ReadString("Windows", "0", ""), "Hot^300^40^2.0000^1^3");
  EXPECT_FALSE(ini.HasKey("Windows", "2"));
  EXPECT_EQ(form.NevEdit()->text(), "Hot");

  form.WEdit()->setText("310");
  form.JavitGombClick();
  const WindowProfile updated = ParseWindowProfile(ini.ReadString("Windows", "0", ""));
  EXPECT_EQ(updated.name, "Hot");
  EXPECT_EQ(updated.width, 310);
  EXPECT_NEAR(updated.gamma, form.Gamma(), 1e-4);
}

// Every control fits in the dialog at its full height: none is squeezed or cut off at the
// bottom (the buttons sit below the preset list and the palette box).
TEST_F(WindowingFormTest, EveryControlFitsInTheDialog) {
  TWindowingForm form;
  form.Prepare(Target());
  form.show();
  QCoreApplication::processEvents();
  int checked = 0;
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (!w->isVisible() || !(qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QListWidget*>(w)))
      continue;
    const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
    EXPECT_TRUE(form.rect().contains(r)) << w->objectName().toStdString();
    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
    ++checked;
  }
  EXPECT_GE(checked, 12);
}

// The calibration dialog offers the units of the same "filters.ini" the presets come from:
// the user's copy when there is one.
TEST(CalibrationUnitsFile, UserCopyComesFirst) {
  App();
  test::TempDir program, user;
  std::ofstream(program / "filters.ini") << "[Units]\nNumber=1\n0=mm\n";
  fs::create_directories(user / "lumora");
  std::ofstream(user / "lumora" / "filters.ini") << "[Units]\nNumber=2\n0=cm\n1=yard\n";
  SetFiltersFolders(program.path(), user.path() / "lumora");
  TSetTavHitForm form;
  form.LoadUnits();
  SetFiltersFolders({}, {});
  ASSERT_EQ(form.TCEgyseg()->count(), 2);
  EXPECT_EQ(form.TCEgyseg()->itemText(1), " yard");
}

// Through the viewer: "Elvet" puts back all five values the image had; OK keeps the preset.
class WindowingViewerTest : public ViewerFixture {
 protected:
  FiltersFolders folders_;
};

TEST_F(WindowingViewerTest, CancelRestoresAllFiveOkKeepsThePreset) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ct.dcm", "CT", 64, 64)}, TImageForm::kSingleTab);
  TDibBase& image = *form.ActiveImage();
  image.pixelMap->SetGamma(1.3);
  const Display before = Of(image);
  for (bool ok : {false, true}) {
    AnswerNextDialog([ok](QWidget* dialog) {
      auto* w = dynamic_cast<TWindowingForm*>(dialog);
      ASSERT_NE(w, nullptr);
      emit w->WindowBox()->itemClicked(w->WindowBox()->item(1));
      QTest::mouseClick(ok ? w->OkGomb() : w->CancelGomb(), Qt::LeftButton);
    });
    OpenWindowingDialog(form);
    const Display want = ok ? Display{300, 40, 3, 2.0, true} : before;
    EXPECT_EQ(Of(image), want) << (ok ? "OK" : "Elvet");
  }
}

// "Szűrők": the list leaves out the two-character section; OK applies the chosen filter to
// the interior pixels, Cancel to none, and loading the image again brings its pixels back.
TEST_F(WindowingViewerTest, FilterListChoiceAndLifetime) {
  TKonvolForm konvol;
  konvol.LoadList();
  ASSERT_EQ(konvol.List()->count(), 2);
  EXPECT_EQ(konvol.List()->item(0)->text(), "Smoothing");
  EXPECT_EQ(konvol.List()->item(1)->text(), "Edges");
  konvol.List()->setCurrentRow(1);
  EXPECT_EQ(konvol.ChosenSection(), "Edges");

  TMainForm& form =
      Open({MakeImage(images_.path(), "ct.dcm", "CT", 32, 48)}, TImageForm::kSingleTab);
  TDibBase& image = *form.ActiveImage();
  auto pixels = [&] {
    std::vector<int> v;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) v.push_back(image.pixelMap->PixelAt(x, y));
    return v;
  };
  const std::vector<int> original = pixels();
  for (bool ok : {false, true}) {
    AnswerNextDialog([ok](QWidget* dialog) {
      auto* k = dynamic_cast<TKonvolForm*>(dialog);
      ASSERT_NE(k, nullptr);
      k->List()->setCurrentRow(1);
      QTest::mouseClick(ok ? k->OkButton() : k->CancelButton(), Qt::LeftButton);
    });
    RunFilterMenu(form);
    const std::vector<int> now = pixels();
    int interiorChanged = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) {
        const std::size_t i = std::size_t(y) * 48 + std::size_t(x);
        if (x == 0 || y == 0 || x == 47 || y == 31)
          ASSERT_EQ(now[i], original[i]) << "border " << x << "," << y;
        else if (now[i] != original[i])
          ++interiorChanged;
      }
    if (ok)
      EXPECT_GT(interiorChanged, 0);
    else
      EXPECT_EQ(interiorChanged, 0) << "Cancel applies nothing";
  }
  form.Navigate(kRefresh);
  EXPECT_NE(pixels(), original) << "the filtered pixels stay while the image is shown";
  image.Reload();
  EXPECT_EQ(pixels(), original) << "loading again brings the stored pixels back";
}

// A line of 300 samples on a 12-bit CT-like image (rescaled by 1 and -1024): inside the plot
// area, column c is drawn at the height of sample trunc(c * 300 / width) over the samples'
// own range, the lowest 10 pixels above the plot's bottom; the value axis is labelled in
// modality values and the distance axis in the line's unit.
TEST(DensityProfileWindow, PlotsEveryColumnOverTheSamplesRangeWithAxes) {
  App();
  TDibBase image;
  image.bitsStored = 12;
  image.rescaleIntercept = -1024;
  auto map = std::make_unique<TPixelMapUInt16>();
  PixelBuffer<std::uint16_t> px(400 * 100);
  // Values 1000 .. 1100 only: a flat line at the bottom if the bit range were the scale.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x)
      px[std::size_t(y) * 400 + std::size_t(x)] = std::uint16_t(1000 + (x * 37) % 101);
  map->AttachPixels(std::move(px), 400, 1, 1, 100);
  image.pixelMap = std::move(map);

  THistoGramForm form;
  form.SetProfile(image, 10, 50, 310, 50, 150.0, " mm");
  form.show();
  const DensityProfile& p = form.Profile();
  ASSERT_EQ(p.samples.size(), 300u);
  ASSERT_EQ(p.minimum, 1000);
  ASSERT_EQ(p.maximum, 1100);
  const QRect plot = form.PlotArea();
  ASSERT_GT(plot.width(), 400);
  const QImage shot = form.PaintBox()->grab().toImage();
  int highest = plot.bottom();
  for (int c = 0; c < plot.width(); ++c) {
    const int sample = p.samples[std::size_t(c) * 300 / std::size_t(plot.width())];
    const int y = int(plot.height() - (sample - 1000) * ((plot.height() - 20) / 100.0) - 10);
    ASSERT_EQ(shot.pixelColor(plot.left() + c, plot.top() + y), QColor(Qt::black))
        << "column " << c;
    highest = std::min(highest, plot.top() + y);
  }
  EXPECT_LE(highest, plot.top() + 11) << "the highest sample reaches the top of the plot";
  // Labels left of the plot and under it.
  int labelPixels = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < plot.left() - 6; ++x) labelPixels += shot.pixelColor(x, y) != Qt::white;
  EXPECT_GT(labelPixels, 50);
  const QString label = form.MinLabel()->text();
  EXPECT_TRUE(label.contains("-24") && label.contains("76") && label.contains("150.0 mm"))
      << label.toStdString();
  EXPECT_EQ(AxisTicks(-24, 76, 6), (std::vector<double>{-20, 0, 20, 40, 60}));
  EXPECT_EQ(AxisTicks(0, 150, 6), (std::vector<double>{0, 50, 100, 150}));
}

// The density tool opens the window for a line longer than 5 pixels.
TEST_F(WindowingViewerTest, DensityLineOpensTheProfile) {
  Open({MakeImage(images_.path(), "ct.dcm", "CT", 64, 64)}, TImageForm::kSingleTab);
  auto* tool = form_->findChild<QToolButton*>("DenzitasGomb");
  ASSERT_NE(tool, nullptr);
  QTest::mouseClick(tool, Qt::LeftButton);
  std::size_t samples = 0;
  AnswerNextDialog([&samples](QWidget* dialog) {
    auto* h = dynamic_cast<THistoGramForm*>(dialog);
    ASSERT_NE(h, nullptr);
    samples = h->Profile().samples.size();
    h->accept();
  });
  const QRect r = Cell()->rect();
  Drag(Cell(), r.center() - QPoint(100, 0), r.center() + QPoint(100, 0));
  EXPECT_GT(samples, 5u);
}

}  // namespace
}  // namespace lumora
