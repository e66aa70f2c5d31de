// The viewer window's commands on real files made by pydicom, offscreen: the index dialog
// and the image picker, "Másol", the series link button, the control panel keeping its
// buttons in place, texts by number and Qt's own texts, layouts in narrow and small
// places, the test image and "Eredeti kép visszaállítása", and the browser's name filter
// copied from the loaded patient.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "image/Captions.h"
#include "image/DibBase.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/dialogs/ImagePanelGrid.h"
#include "viewer/dialogs/ImagePickerForm.h"
#include "viewer/dialogs/IndexForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/DisplayForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/MainForm.h"
#include "viewer/window/NumberedText.h"
#include "viewer/window/QtTranslations.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Secondary-capture files named as a DICOMDIR can refer to them: `series` series of
// `perSeries` images each (64 x 64, a white square on grey, instance numbers counting down so that
// load order and UID order differ), then, when `frames` > 1, one multi-frame file of that many
// frames in a series of its own.
std::vector<std::string> MakeImages(const fs::path& dir, int series, int perSeries, int frames = 0,
                                    const char* name = "Teszt^Elek") {
  const std::string root = "1.2.826.0.1.3680043.10.1146.15";
  auto image = [&](const std::string& file, int s, int i, int n) {
    test::ImageSpec one;
    one.file = file;
    one.frames = n;
    one.attributes = {
        {"SOPInstanceUID", root + "." + std::to_string(s + 1) + "." + std::to_string(i + 1)},
        {"SpecificCharacterSet", "ISO_IR 100"},
        {"StudyInstanceUID", root},
        {"SeriesInstanceUID", root + "." + std::to_string(s + 1)},
        {"PatientName", name},
        {"PatientID", "P15"},
        {"StudyDate", "20240101"},
        {"StudyTime", "120000"},
        {"StudyID", "1"},
        {"AccessionNumber", "7"},
        {"SeriesNumber", std::to_string(s + 1)},
        {"InstanceNumber", std::to_string(100 - i)}};
    return one;
  };
  std::vector<test::ImageSpec> images;
  for (int s = 0; s < series; ++s)
    for (int i = 0; i < perSeries; ++i) {
      char file[8];
      std::snprintf(file, sizeof file, "S%02d%02d", s, i);
      images.push_back(image(file, s, i, 1));
    }
  if (frames > 1) images.push_back(image("ZMULTI", series, 0, frames));
  EXPECT_TRUE(test::WriteImages(dir, images));
  return TMainForm::FolderFiles(dir.string());
}

class WindowCommandsTest : public test::ViewerWindowTest {
 protected:
  TMainForm& Open(const std::vector<std::string>& files, int tab = TImageForm::kMosaicTab) {
    return OpenWindow(files, QSize(1100, 800), tab);
  }
  // Runs `act` on the next modal dialog, once it is open.
  static void OnNextDialog(std::function<void(QDialog&)> act) {
    QTimer::singleShot(0, [act] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
    });
  }
};

// ---------------------------------------------------------------- index and picker

TEST_F(WindowCommandsTest, IndexListsTheCatalogueInItsCurrentOrderAndPicksTheActiveImage) {
  TMainForm& form = Open(MakeImages(images_.path(), 1, 6));
  for (const int order : {2, 0}) {  // load order (names), then UID order (instance numbers)
    SCOPED_TRACE(order);
    form.SetImageOrder(order);
    TIndexForm index(*dm_);
    index.show();
    QApplication::processEvents();
    TImagePanelGrid& grid = *index.Grid();
    ASSERT_EQ(grid.Count(), 6);
    for (int i = 0; i < 6; ++i) {
      const TDibBase* image = dm_->ImageByRow(i);
      const QStringList texts = grid.PanelTexts(i);
      ASSERT_EQ(texts.size(), 5);
      EXPECT_TRUE(texts[0].startsWith(QString::fromStdString(image->patientName)))
          << texts[0].toStdString();
      EXPECT_TRUE(texts[0].contains("P15"));
      EXPECT_TRUE(texts[3].endsWith(QString::fromStdString(image->sopInstanceUid)));
      EXPECT_TRUE(texts[4].endsWith(QString::fromStdString(fs::path(image->fileName).filename())))
          << texts[4].toStdString();
      EXPECT_TRUE(grid.Panel(i)->findChild<QLabel*>("PatientName")->font().bold());
    }
    // Four panels show at once, the fifth is reached by scrolling.
    const int panel = grid.Panel(1)->y() - grid.Panel(0)->y();
    EXPECT_GE(grid.viewport()->height(), 4 * panel - 8);
    EXPECT_LT(grid.viewport()->height(), 5 * panel - 8);
    EXPECT_GT(grid.verticalScrollBar()->maximum(), 0);
  }
  // UID order follows the instance numbers, which count down: the last file comes first.
  EXPECT_EQ(fs::path(dm_->ImageByRow(0)->fileName).filename().string(), "S0005");

  // "Index" of the File menu: the panel chosen becomes the active image.
  TDibBase* wanted = dm_->ImageByRow(4);
  OnNextDialog([](QDialog& d) {
    auto* grid = d.findChild<TImagePanelGrid*>();
    ASSERT_NE(grid, nullptr);
    grid->setFocus();
    for (int i = 0; i < 4; ++i) QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
  });
  form.ShowIndex();
  EXPECT_EQ(form.ActiveIndex(), 4);
  EXPECT_EQ(form.ActiveImage(), wanted);
}

TEST_F(WindowCommandsTest, PickerSharesThePanelGridThreeColumnsOfThumbnails) {
  Open(MakeImages(images_.path(), 1, 17));
  TImagePickerForm picker(*dm_);
  picker.show();
  QApplication::processEvents();
  TImagePanelGrid& grid = *picker.Grid();
  ASSERT_EQ(grid.Count(), 17);
  EXPECT_TRUE(grid.PanelTexts(0).isEmpty());
  EXPECT_EQ(grid.Panel(1)->y(), grid.Panel(0)->y());
  EXPECT_EQ(grid.Panel(2)->y(), grid.Panel(0)->y());
  EXPECT_GT(grid.Panel(3)->y(), grid.Panel(0)->y());
  EXPECT_EQ(grid.Panel(3)->x(), grid.Panel(0)->x());
  // Five rows show at once; 17 thumbnails need six.
  const int row = grid.Panel(3)->y() - grid.Panel(0)->y();
  EXPECT_GE(grid.viewport()->height(), 5 * row - 8);
  EXPECT_LT(grid.viewport()->height(), 6 * row - 8);
  // The thumbnail is the catalogue's icon: grey with the white square in its middle.
  const QImage icon = grid.Panel(0)->findChild<QLabel*>("IconImage")->pixmap().toImage();
  ASSERT_EQ(icon.size(), QSize(128, 128));
  EXPECT_GT(qGray(icon.pixel(64, 64)), 200);
  EXPECT_LT(qGray(icon.pixel(64, 10)), 150);
  // A click makes a panel current; OK gives its file.
  QTest::mouseClick(grid.Panel(7)->findChild<QLabel*>("IconImage"), Qt::LeftButton);
  EXPECT_EQ(grid.CurrentRow(), 7);
  EXPECT_EQ(picker.ChosenFile(), dm_->ImageByRow(7)->fileName);
}

// ---------------------------------------------------------------- copy

TEST_F(WindowCommandsTest, CopyPutsTheActiveCellAsShownOnTheClipboard) {
  TMainForm& form = Open(MakeImages(images_.path(), 1, 3));
  form.SetActiveIndex(1);
  form.RotateActive(true);
  QApplication::clipboard()->clear();
  form.CopyActiveToClipboard();
  const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  TCellBox* box = form.ActiveBox();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(copied.size(), box->size() - QSize(4, 4));
  const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(copied == shown.copy(2, 2, copied.width(), copied.height()));
  // The white square of the image is in the middle of the copy, the captions in yellow at
  // its top-left.
  const QPoint centre(copied.width() / 2, copied.height() / 2);
  EXPECT_GT(qGray(copied.pixel(centre)), 200);
  bool yellow = false;
  for (int y = 0; y < 14 && !yellow; ++y)
    for (int x = 0; x < 60 && !yellow; ++x) yellow = copied.pixel(x, y) == qRgb(255, 255, 0);
  EXPECT_TRUE(yellow);
  // An inverted image is copied inverted.
  form.InvertActive();
  form.CopyActiveToClipboard();
  EXPECT_LT(qGray(QApplication::clipboard()->image().pixel(centre)), 60);
}

// ---------------------------------------------------------------- linked series

TEST_F(WindowCommandsTest, LinkButtonStepsEverySeriesOfTheWindow) {
  TMainForm& form = Open(MakeImages(images_.path(), 3, 4), TImageForm::kSeriesTab);
  ASSERT_TRUE(form.SeriesMode());
  ASSERT_EQ(dm_->ImageCount(1, true), 3);
  const auto positions = [&] {
    std::vector<int> p;
    for (const auto& e : dm_->SeriesLists(1)) p.push_back(e->position);
    return p;
  };
  ASSERT_EQ(positions(), (std::vector<int>{3, 3, 3}));
  form.SetActiveIndex(1);
  QToolButton* link = form.LinkButton();
  ASSERT_TRUE(link->isVisible());
  ASSERT_TRUE(link->isEnabled());
  const auto picture = [link] { return link->icon().pixmap(20, 20).toImage(); };
  const QImage up = picture();
  QToolButton* back = form.findChild<QToolButton*>("SorozatHatraGomb");
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(positions(), (std::vector<int>{3, 2, 3}));

  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_TRUE(form.SeriesLinked());
  EXPECT_FALSE(picture() == up);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(positions(), (std::vector<int>{2, 1, 2}));
  // Keys and wheel step them all too; each series keeps to its own range.
  QTest::keyClick(&form, Qt::Key_Minus, Qt::KeypadModifier);
  QTest::keyClick(&form, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(positions(), (std::vector<int>{0, 0, 0}));
  TCellBox* cell = form.CellBoxes(1)[0];
  // Scrolling down steps forward.
  QWheelEvent wheel(QPointF(10, 10), cell->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(cell, &wheel);
  EXPECT_EQ(positions(), (std::vector<int>{1, 1, 1}));
  // Every cell shows its series' image at its position.
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(form.ImageOfBox(*form.CellBoxes(1)[std::size_t(s)]), dm_->ImageInWindow(1, s, true));

  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_TRUE(picture() == up);
  QTest::keyClick(&form, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(positions(), (std::vector<int>{1, 2, 1}));
}

// ---------------------------------------------------------------- control panel

TEST_F(WindowCommandsTest, PanelButtonsStayInPlaceWhenTheFrameGroupShows) {
  TMainForm& form = Open(MakeImages(images_.path(), 1, 2, 4));
  QDockWidget* panel = form.findChild<QDockWidget*>("Vezerlopanel");
  ASSERT_NE(panel, nullptr);
  const auto places = [&] {
    std::map<QString, QPoint> at;
    for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
      if (b->isVisible() && !b->objectName().isEmpty())
        at[b->objectName()] = b->mapTo(&form, QPoint(0, 0));
    return at;
  };
  form.SetActiveIndex(0);
  ASSERT_FALSE(form.FrameGroupShown());
  const auto before = places();
  ASSERT_GT(before.size(), 20u);
  const int width = panel->width();
  form.SetActiveIndex(2);
  ASSERT_TRUE(form.FrameGroupShown());
  QApplication::processEvents();
  const auto after = places();
  for (const auto& [name, at] : before) {
    ASSERT_TRUE(after.count(name)) << name.toStdString();
    EXPECT_TRUE(after.at(name) == at) << name.toStdString();
  }
  EXPECT_GT(after.size(), before.size());  // the frame buttons came
  EXPECT_EQ(panel->width(), width);
  // Laid flat along the top and docked at the side again, it is the narrow column it was.
  form.addDockWidget(Qt::TopDockWidgetArea, panel);
  QApplication::processEvents();
  EXPECT_GT(panel->width(), 3 * width);
  form.addDockWidget(Qt::RightDockWidgetArea, panel);
  QApplication::processEvents();
  EXPECT_EQ(panel->width(), width);
}

// ---------------------------------------------------------------- texts

TEST_F(WindowCommandsTest, EveryHintIsTheTextOfItsNumberInEitherLanguage) {
  TMainForm& form = Open({});
  for (const int language : {kLanguageEnglish, kLanguageHungarian, kLanguageEnglish}) {
    SCOPED_TRACE(language);
    form.SetLanguage(language);
    int hints = 0;
    for (QAbstractButton* b : form.findChildren<QAbstractButton*>()) {
      if (b->toolTip().isEmpty()) continue;
      const QVariant number = b->property(kHintNumberProperty);
      ASSERT_TRUE(number.isValid())
          << b->objectName().toStdString() << " " << b->toolTip().toStdString();
      EXPECT_EQ(b->toolTip().toStdString(), LocalText(number.toInt(), "?"))
          << b->objectName().toStdString();
      ++hints;
    }
    EXPECT_GT(hints, 40);
  }
  // The two mirror buttons share their Hungarian texts with the menu items but not their
  // English ones.
  const std::map<const char*, const char*> english = {{"VizszintesGomb", "Flip horizontal"},
                                                      {"FuggolegesGomb", "Flip vertical"},
                                                      {"ElsoGomb", "First Image"},
                                                      {"StudyRollGomb", "Roll film"}};
  for (const auto& [name, text] : english)
    EXPECT_EQ(form.findChild<QAbstractButton*>(name)->toolTip().toStdString(), text) << name;
  // Labels and lists of the study browser follow the language too.
  TStudyBrowser& b = *form.Browser();
  bool keyImage = false;
  for (QLabel* l : b.findChildren<QLabel*>()) keyImage = keyImage || l->text() == "KeyImage:";
  EXPECT_TRUE(keyImage);
  form.ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
  bool chooser = false;
  for (QComboBox* c : b.findChildren<QComboBox*>())
    chooser = chooser || c->findText("Choose folder...") >= 0;
  EXPECT_TRUE(chooser);
}

TEST_F(WindowCommandsTest, QtDialogButtonsSpeakTheInterfaceLanguage) {
  TMainForm& form = Open({});
  const auto yesText = [] {
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Yes)->text().remove('&');
  };
  form.SetLanguage(kLanguageEnglish);
  EXPECT_EQ(yesText().toStdString(), "Yes");
  ASSERT_TRUE(fs::exists(QtTranslationsFolder().toStdString() + "/qtbase_hu.qm"))
      << "Debian's qt6-translations-l10n is not installed";
  form.SetLanguage(kLanguageHungarian);
  EXPECT_EQ(yesText().toStdString(), "Igen");
  form.SetLanguage(kLanguageEnglish);
  EXPECT_EQ(yesText().toStdString(), "Yes");
}

// ---------------------------------------------------------------- layouts

TEST_F(WindowCommandsTest, TextsFitTheirPlaces) {
  TMainForm& form = Open({});
  // The cine panel's speed label shows the fastest speed whole.
  TCineControlForm& cine = *form.Cine();
  auto* speed = cine.findChild<QSlider*>("SpeedBar");
  auto* label = cine.findChild<QLabel*>("SpeedLabel");
  ASSERT_NE(speed, nullptr);
  ASSERT_NE(label, nullptr);
  for (const int fps : {speed->minimum(), 25, speed->maximum()}) {
    speed->setValue(fps);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
        << label->text().toStdString();
    EXPECT_LE(label->geometry().right(), cine.width());
  }
  // The display dialog's check boxes never run under its buttons, in either language.
  for (const int language : {kLanguageHungarian, kLanguageEnglish}) {
    SetInterfaceLanguage(language);
    TDisplayForm d;
    d.show();
    for (QCheckBox* c : d.findChildren<QCheckBox*>()) {
      const QRect text(c->pos(), c->sizeHint());
      EXPECT_LE(text.right(), d.width()) << c->text().toStdString();
      for (QPushButton* p : d.findChildren<QPushButton*>())
        EXPECT_FALSE(text.intersects(p->geometry()))
            << c->text().toStdString() << " / " << p->text().toStdString();
    }
  }
  // A window narrower than the study browser scrolls it rather than cutting it off.
  form.resize(760, 500);
  form.ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
  QApplication::processEvents();
  auto* scroll = form.findChild<QScrollArea*>("KeresesGorgeto");
  ASSERT_NE(scroll, nullptr);
  EXPECT_GE(form.Browser()->width(), 941);
  EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST_F(WindowCommandsTest, CaptionsInASmallCellNeverOverlap) {
  TMainForm& form = Open({test::PydicomFile("CT_small.dcm").string()});
  TDibBase& image = *form.ActiveImage();
  image.patientName = "Kovács János";
  image.institutionName = "Regional Hospital of Somewhere Far";
  image.protocolName = "Abdomen routine with contrast";
  const QFontMetrics fm(form.SingleBox()->font());
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{600, 500}, Size{180, 150}, Size{120, 90}, Size{90, 60}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const auto all = CaptionLayout(image, s.w, s.h, fm);
    std::vector<QRect> boxes;
    for (const CaptionText& c : all) {
      boxes.emplace_back(c.x, c.y, fm.horizontalAdvance(c.text), fm.height());
      EXPECT_LE(boxes.back().right(), s.w) << c.text.toStdString();
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(boxes[i].intersects(boxes[j]))
            << all[i].text.toStdString() << " / " << all[j].text.toStdString();
    if (s.w == 600) {
      // Room enough: every caption whole.
      for (const CaptionText& c : all) EXPECT_FALSE(c.text.endsWith(QChar(0x2026)));
      EXPECT_GT(all.size(), 12u);
    }
  }
  // In a small cell the institution, wider than the cell, gives way to the name and keeps
  // to the right edge, shortened rather than run under the name.
  const auto small = CaptionLayout(image, 180, 150, fm);
  const CaptionText* institution = nullptr;
  for (const CaptionText& c : small)
    if (c.text.startsWith("Regional")) institution = &c;
  ASSERT_NE(institution, nullptr);
  EXPECT_TRUE(institution->text.endsWith(QChar(0x2026)));
  EXPECT_EQ(institution->x + fm.horizontalAdvance(institution->text), 180 - 2);
}

// ---------------------------------------------------------------- test image and undo

TEST_F(WindowCommandsTest, TestImageBecomesActiveAndUndoKeepsThePlace) {
  TMainForm& form = Open(MakeImages(images_.path(), 1, 5));
  form.SetActiveIndex(0);
  form.MakeTestImage(1, 8);
  ASSERT_EQ(dm_->ImageCount(1, false), 6);
  EXPECT_EQ(form.ActiveIndex(), 5);
  ASSERT_NE(form.ActiveImage(), nullptr);
  EXPECT_EQ(form.ActiveImage()->patientName.rfind("DICOM Test Pattern", 0), 0u);

  // The reloaded image takes its old place, in load order and in the order the user made.
  for (const int order : {2, 0}) {
    form.SetImageOrder(order);
    form.SetActiveIndex(1);
    TDibBase* old = form.ActiveImage();
    const std::string file = old->fileName;
    form.ReloadActive();
    EXPECT_EQ(dm_->ImageCount(1, false), 6);
    EXPECT_EQ(form.ActiveIndex(), 1);
    ASSERT_NE(form.ActiveImage(), nullptr);
    EXPECT_EQ(form.ActiveImage()->fileName, file);
    EXPECT_EQ(dm_->ImageInWindow(1, 1, false), form.ActiveImage());
    EXPECT_EQ(dm_->RowOfImage(form.ActiveImage()), 1);
  }
  // In series mode the series cell keeps showing the reloaded image.
  form.ImagePages()->setCurrentIndex(TImageForm::kSeriesTab);
  dm_->SeriesStepBack(1, 0);
  dm_->SeriesStepBack(1, 0);
  const std::string shownFile = dm_->ImageInWindow(1, 0, true)->fileName;
  const int position = dm_->SeriesLists(1)[0]->position;
  form.SetActiveIndex(0);
  ASSERT_EQ(form.ActiveImage()->fileName, shownFile);
  form.ReloadActive();
  EXPECT_EQ(dm_->SeriesLists(1)[0]->position, position);
  EXPECT_EQ(dm_->ImageCount(1, false), 6);
  EXPECT_EQ(dm_->ImageInWindow(1, 0, true), form.ActiveImage());
  EXPECT_EQ(form.ActiveImage()->fileName, shownFile);
}

// ---------------------------------------------------------------- browser name filter

TEST_F(WindowCommandsTest, FirstQueryWithTheCopiedNameFindsTheLoadedPatient) {
  const fs::path disc = images_.path() / "disc";
  fs::create_directories(disc / "P1");
  const auto files = MakeImages(disc / "P1", 1, 2, 0, "Kovács^János");
  const auto made = test::Run("cd " + test::Quote(disc.string()) + " && dcmmkdir +r P1 2>&1");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  for (const int language : {kLanguageEnglish, kLanguageHungarian}) {
    SCOPED_TRACE(language);
    // Names are written in the order of the language they were loaded in.
    TMainForm& form = Open({});
    form.SetLanguage(language);
    form.LoadFiles(files, nullptr);
    form.Navigate(kRefresh);
    form.ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
    TStudyBrowser& b = *form.Browser();
    EXPECT_EQ(b.PatientName()->text().toStdString(),
              language == kLanguageEnglish ? "János Kovács" : "Kovács, János");
    b.SourcePages()->setCurrentIndex(TStudyBrowser::kDicomdirPage);
    b.SelectDicomdirDrive(QString::fromStdString(disc.string()));
    b.KeresGombClick();
    EXPECT_EQ(b.StudyDataSet.RecordCount(), 1u);
  }
}

// ---------------------------------------------------------------- menus, title, language

TEST_F(WindowCommandsTest, ViewMenuPagesAsItsKeysDoAndTheTitleFollowsTheActivePatient) {
  const fs::path first = images_.path() / "first", second = images_.path() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  std::vector<std::string> files = MakeImages(first, 1, 5, 0, "Elso^Beteg");
  TMainForm& form = Open(files);
  form.SetActiveIndex(0);
  const auto trigger = [&](NavigateKind kind) {
    QAction* a = form.findChild<QAction*>(QString("Nezet_%1").arg(int(kind)));
    ASSERT_NE(a, nullptr) << int(kind);
    EXPECT_TRUE(a->isEnabled());
    a->trigger();
  };
  const struct {
    NavigateKind kind;
    int active;
  } steps[] = {{kNext, 1}, {kLast, 4}, {kPrevious, 3}, {kFirst, 0}};
  for (const auto& s : steps) {
    trigger(s.kind);
    EXPECT_EQ(form.ActiveIndex(), s.active) << int(s.kind);
  }
  EXPECT_TRUE(form.findChild<QPushButton*>("AblakGomb")->isEnabled());

  EXPECT_TRUE(form.windowTitle().contains("Elso")) << form.windowTitle().toStdString();
  form.CloseAllImages();
  EXPECT_FALSE(form.windowTitle().contains("Elso")) << form.windowTitle().toStdString();
  form.LoadFiles(MakeImages(second, 1, 2, 0, "Masodik^Beteg"), nullptr);
  form.Navigate(kFirst);
  EXPECT_TRUE(form.windowTitle().contains("Masodik")) << form.windowTitle().toStdString();
}

TEST_F(WindowCommandsTest, HelpOpensInAWindowOfItsOwn) {
  TMainForm& form = Open({});
  form.ShowHelp();
  QWidget* help = form.HelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  auto* page = help->findChild<QTextBrowser*>("SugoLap");
  ASSERT_NE(page, nullptr);
  EXPECT_GT(page->document()->characterCount(), 200);
  form.ShowHelp();  // asked again: the same window
  EXPECT_EQ(form.HelpWindow(), help);
}

TEST_F(WindowCommandsTest, TheLanguageChosenIsTheOneOfTheNextStart) {
  TMainForm& form = Open({});
  QAction* english = nullptr;
  for (QAction* a : form.findChildren<QAction*>())
    if (a->text() == "English") english = a;
  ASSERT_NE(english, nullptr);
  english->trigger();
  EXPECT_EQ(InterfaceLanguage(), kLanguageEnglish);
  SetInterfaceLanguage(kLanguageHungarian);  // as a new process would start
  Open({});
  EXPECT_EQ(InterfaceLanguage(), kLanguageEnglish);
}

TEST_F(WindowCommandsTest, PicturesAreSkippedWhenSendingNotCountedAsFailures) {
  std::vector<std::string> files = MakeImages(images_.path(), 1, 3);
  QImage picture(8, 8, QImage::Format_RGB888);
  picture.fill(Qt::gray);
  const std::string bmp = (images_.path() / "picture.bmp").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp)));
  files.push_back(bmp);
  TMainForm& form = Open(files);
  ASSERT_EQ(dm_->ImageCount(1, false), 4);
  int skipped = -1;
  const std::vector<std::string> sent = form.FilesToSend(TImageForm::SendScope::kAll, &skipped);
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(skipped, 1);
}

}  // namespace
}  // namespace lumora
