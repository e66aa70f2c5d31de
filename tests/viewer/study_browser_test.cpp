// The study browser on the offscreen platform over real DICOMDIRs (the demo disc, pydicom's
// dicomdirtests, small trees made by dcmmkdir): what the lists show, the filters, marking
// and loading into the catalogue, missing files, the start-up question, the source pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "dicom/Counters.h"
#include "image/DibBase.h"
#include "platform/DebugLog.h"
#include "support/TestSupport.h"
#include "viewer/browser/BrowserDrives.h"
#include "viewer/browser/BrowserGrid.h"
#include "viewer/browser/RollFilmForm.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/MainForm.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

QApplication& App() {
  return test::QtApp();
}

// What a DICOMDIR holds, read by pydicom: per study the patient name, study UID and
// series; per series the modality and images (file ID, SOP instance UID, icon or not).
QJsonArray Oracle(const fs::path& dicomdir) {
  const std::string script =
      "import sys, json, pydicom\n"
      "ds = pydicom.dcmread(sys.argv[1])\n"
      "out = []\n"
      "for p in ds.patient_records:\n"
      "  for st in [r for r in p.children if r.DirectoryRecordType == 'STUDY']:\n"
      "    series = []\n"
      "    for se in [r for r in st.children if r.DirectoryRecordType == 'SERIES']:\n"
      "      ids = [i.ReferencedFileID for i in se.children]\n"
      "      images = [dict(file=v if isinstance(v, str) else '\\\\'.join(v), "
      "uid=str(i.ReferencedSOPInstanceUIDInFile),\n"
      "                     icon='IconImageSequence' in i) for v, i in zip(ids, se.children)]\n"
      "      series.append(dict(modality=str(se.Modality), images=images))\n"
      "    out.append(dict(name=str(p.get('PatientName', '')), uid=str(st.StudyInstanceUID),\n"
      "                    series=series))\n"
      "print(json.dumps(out))\n";
  test::TempDir dir;
  test::WriteBytes(dir / "oracle.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const auto r = test::Run("/usr/bin/python3 " + test::Quote((dir / "oracle.py").string()) + " " +
                           test::Quote(dicomdir.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
}

// A dcmmkdir tree of `studies` studies of one patient, one series of `images` each.
void MakeTree(const fs::path& dir, int studies, int images) {
  const auto made =
      test::Run("/usr/bin/python3 " +
                test::Quote((test::SourceDir() / "tests/apps/make_dicomdir_tree.py").string()) +
                " " + test::Quote(dir.string()) + " --bench 1 " + std::to_string(studies) + " 1 " +
                std::to_string(images) + " --size 8");
  ASSERT_EQ(made.status, 0) << made.err;
  const auto dicomdir = test::Run("cd " + test::Quote(dir.string()) + " && dcmmkdir -q +r P*");
  ASSERT_EQ(dicomdir.status, 0) << dicomdir.err;
}

std::string Field(MemTable& t, MemTable::RowId id, const char* field) {
  return MemTable::ToText(t.RowValue(id, t.FieldIndex(field)));
}

// The SOP instance UIDs of the images in the catalogue.
std::multiset<std::string> CatalogueUids(TDM& dm) {
  std::multiset<std::string> uids;
  for (int i = 0; i < dm.ImageCount(1, false); ++i)
    uids.insert(dm.ImageInWindow(1, i, false)->sopInstanceUid);
  return uids;
}

class StudyBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = new test::TempDir;
    const auto made =
        test::Run(test::Quote((test::SourceDir() / "scripts" / "make-demo-disc").string()) + " " +
                  test::Quote((*demo_ / "disc").string()));
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete demo_;
    demo_ = nullptr;
  }
  static fs::path Demo() { return *demo_ / "disc"; }
  static fs::path PydicomDisc() { return test::PydicomDataDir() / "test_files" / "dicomdirtests"; }

  void SetUp() override {
    App();
    SetSettingsFolder(settings_.path());
    SetInterfaceLanguage(kLanguageHungarian);
    previousSink_ =
        SetDebugSink([this](std::string_view line) { log_ += std::string(line) + "\n"; });
  }
  void TearDown() override {
    form_.reset();
    dm_.reset();
    SetDebugSink(previousSink_);
    SetSettingsFolder({});
  }
  template <class Form = TMainForm>
  Form& Open() {
    form_.reset();  // a window never outlives its catalogue
    dm_ = std::make_unique<TDM>();
    auto form = std::make_unique<Form>(*dm_);
    Form& f = *form;
    form_ = std::move(form);
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    QApplication::processEvents();
    Browser().ask = [this](const QString&, const QString& text) {
      questions_.push_back(text.toStdString());
      return answer_;
    };
    return f;
  }
  TStudyBrowser& Browser() { return *form_->Browser(); }
  // The DICOMDIR page on `root`, then "Keresés".
  void Query(const fs::path& root) {
    TStudyBrowser& b = Browser();
    b.SourcePages()->setCurrentIndex(TStudyBrowser::kDicomdirPage);
    b.SelectDicomdirDrive(QString::fromStdString(root.string()));
    b.KeresGombClick();
  }
  // Makes a row of a grid current as a click would.
  static void Choose(TBrowserGrid* grid, int row) {
    grid->setCurrentIndex(grid->model()->index(row, 0));
    QApplication::processEvents();
  }

  static test::TempDir* demo_;
  test::TempDir settings_, work_;
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<TMainForm> form_;
  DebugSink previousSink_;
  std::string log_;
  std::vector<std::string> questions_;
  bool answer_ = false;
};
test::TempDir* StudyBrowserTest::demo_ = nullptr;

TEST_F(StudyBrowserTest, ListsFollowTheCurrentStudyAndSeries) {
  ASSERT_FALSE(test::PydicomDataDir().empty());
  Open();
  TStudyBrowser& b = Browser();
  for (const fs::path& disc : {Demo(), PydicomDisc()}) {
    SCOPED_TRACE(disc.string());
    const QJsonArray studies = Oracle(disc / "DICOMDIR");
    ASSERT_GT(studies.size(), 1);
    Query(disc);
    ASSERT_EQ(b.GridStudy()->model()->rowCount(), studies.size());
    EXPECT_EQ(b.GridStudy()->model()->headerData(1, Qt::Horizontal).toString(), "Beteg neve:");
    const auto studyRows = b.StudyDataSet.VisibleRows();
    for (int s = 0; s < studies.size(); ++s) {
      const QJsonObject study = studies[s].toObject();
      // Texts as the record holds them, pad space included.
      EXPECT_EQ(
          QString::fromStdString(Field(b.StudyDataSet, studyRows[std::size_t(s)], "Beteg neve"))
              .trimmed(),
          study["name"].toString());
      EXPECT_EQ(Field(b.StudyDataSet, studyRows[std::size_t(s)], "StudyUID"),
                study["uid"].toString().toStdString());
      Choose(b.GridStudy(), s);
      const QJsonArray series = study["series"].toArray();
      ASSERT_EQ(b.GridSeries()->model()->rowCount(), series.size()) << s;
      EXPECT_EQ(b.GridSeries()->currentIndex().row(), 0);  // the first series is current
      for (int k = series.size() - 1; k >= 0; --k) {       // backwards, so each choice is a change
        Choose(b.GridSeries(), k);
        const QJsonArray images = series[k].toObject()["images"].toArray();
        ASSERT_EQ(b.GridImage()->model()->rowCount(), images.size()) << s << "/" << k;
        EXPECT_EQ(b.IconGrid()->model(), b.GridImage()->model());
        const auto imageRows = b.ImageDataSet.VisibleRows();
        for (int i = 0; i < images.size(); ++i) {
          const QJsonObject image = images[i].toObject();
          EXPECT_EQ(Field(b.ImageDataSet, imageRows[std::size_t(i)], "filename"),
                    image["file"].toString().toStdString());
          // Icons for the records that carry one, nothing for the others.
          const FieldValue& icon = b.ImageDataSet.RowValue(imageRows[std::size_t(i)],
                                                           b.ImageDataSet.FieldIndex("IconImage"));
          EXPECT_EQ(std::holds_alternative<Bytes>(icon), image["icon"].toBool()) << i;
        }
      }
    }
  }
}

TEST_F(StudyBrowserTest, IconViewShowsTheCurrentSeriesIcons) {
  Open();
  TStudyBrowser& b = Browser();
  Query(Demo());  // the first study is the CT head with icons
  form_->ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
  QApplication::processEvents();
  ASSERT_EQ(b.IconGrid()->model()->rowCount(), 64);
  const QImage shot =
      b.IconGrid()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The first panel holds a picture (many grey levels) inside a red frame (current).
  std::set<QRgb> colours;
  for (int y = 10; y < 120; ++y)
    for (int x = 10; x < 120; ++x) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);
  EXPECT_EQ(shot.pixelColor(1, 60), QColor(Qt::red));
  // Without "Ikonképek letöltése" no icon is read.
  b.LoadIcons()->setChecked(false);
  b.KeresGombClick();
  for (MemTable::RowId id : b.ImageDataSet.VisibleRows())
    EXPECT_FALSE(std::holds_alternative<Bytes>(
        b.ImageDataSet.RowValue(id, b.ImageDataSet.FieldIndex("IconImage"))));
}

TEST_F(StudyBrowserTest, FiltersNarrowTheStudyList) {
  Open();
  TStudyBrowser& b = Browser();
  const QDate today = QDate::currentDate();
  struct Case {
    const char* what;
    bool demo;  // else pydicom's dicomdirtests
    const char* name;
    bool wildcard;
    QDate from, to;  // null: box unchecked
    bool all;
    std::vector<int> modalities;  // ticked boxes (CR 0, CT 4, MR 5, US 6)
    const char* birth;
    std::size_t studies;
  };
  const QDate none;
  const Case cases[] = {
      {"no filter", false, "", true, none, none, true, {}, "", 6},
      {"fragment", false, "Doe^P", true, none, none, true, {}, "", 4},
      {"fragment without wildcard", false, "Doe^P", false, none, none, true, {}, "", 0},
      {"whole name as fragment", false, "Doe^Peter", true, none, none, true, {}, "", 4},
      {"lower case", false, "doe", true, none, none, true, {}, "", 0},
      {"from 2001", false, "", true, QDate(2001, 1, 1), none, true, {}, "", 5},
      {"to 2000", false, "", true, none, QDate(2000, 12, 31), true, {}, "", 1},
      {"one day", false, "", true, QDate(2003, 5, 5), QDate(2003, 5, 5), true, {}, "", 3},
      {"CT", false, "", true, none, none, false, {4}, "", 2},
      {"CR or MR", false, "", true, none, none, false, {0, 5}, "", 4},
      {"no box ticked", false, "", true, none, none, false, {}, "", 6},
      {"ticks ignored under Minden", false, "", true, none, none, true, {4}, "", 6},
      {"demo disc name", true, "Nagy", true, none, none, true, {}, "", 1},
      {"birth date", true, "", true, none, none, true, {}, "19710925", 2},
      {"invalid birth date", true, "", true, none, none, true, {}, "19711325", 4},
      {"today", true, "", true, today, today, true, {}, "", 4},
      {"tomorrow on", true, "", true, today.addDays(1), none, true, {}, "", 0},
      {"US", true, "", true, none, none, false, {6}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.SourcePages()->setCurrentIndex(TStudyBrowser::kDicomdirPage);
    b.SelectDicomdirDrive(QString::fromStdString((c.demo ? Demo() : PydicomDisc()).string()));
    b.PatientName()->setText(c.name);
    b.Wildcard()->setChecked(c.wildcard);
    b.FromBox()->setChecked(c.from.isValid());
    if (c.from.isValid()) b.FromDate()->setDate(c.from);
    b.ToBox()->setChecked(c.to.isValid());
    if (c.to.isValid()) b.ToDate()->setDate(c.to);
    b.AllModalities()->setChecked(c.all);
    for (int i = 0; i < TStudyBrowser::kModalityCount; ++i)
      b.Modality(i)->setChecked(std::find(c.modalities.begin(), c.modalities.end(), i) !=
                                c.modalities.end());
    b.BirthDate()->clear();
    QTest::keyClicks(b.BirthDate(), c.birth);
    b.KeresGombClick();
    EXPECT_EQ(b.StudyDataSet.RecordCount(), c.studies);
    EXPECT_EQ(b.GridStudy()->model()->rowCount(), int(c.studies));
  }
}

TEST_F(StudyBrowserTest, ChoosingAnotherDicomdirListsItWhole) {
  Open();
  TStudyBrowser& b = Browser();
  b.SourcePages()->setCurrentIndex(TStudyBrowser::kDicomdirPage);
  b.SelectDicomdirDrive(QString::fromStdString(Demo().string()));
  // A name copied from the image on screen, as the query tab does on entry.
  b.PatientName()->setText("Nagy");
  b.KeresGombClick();
  ASSERT_EQ(b.StudyDataSet.RecordCount(), 1u);
  // The user picks another disc: it lists every study it holds.
  b.SelectDicomdirDrive(QString::fromStdString(PydicomDisc().string()));
  QComboBox* drives = b.DicomdirDrives();
  emit drives->activated(drives->currentIndex());
  EXPECT_TRUE(b.PatientName()->text().isEmpty());
  b.KeresGombClick();
  EXPECT_EQ(b.StudyDataSet.RecordCount(), 6u);
}

TEST_F(StudyBrowserTest, FilterFieldsReadAsTheQueryUsesThem) {
  Open();
  TStudyBrowser& b = Browser();
  // Modality text in the fixed order, whatever order the boxes were ticked in.
  b.AllModalities()->setChecked(false);
  EXPECT_TRUE(b.Modality(5)->isEnabled());
  b.Modality(5)->setChecked(true);
  b.Modality(4)->setChecked(true);
  EXPECT_EQ(b.ModalityFilter(), "CT\\MR");
  b.AllModalities()->setChecked(true);
  EXPECT_FALSE(b.Modality(5)->isEnabled());
  EXPECT_EQ(b.ModalityFilter(), "");
  EXPECT_EQ(b.NameFilter(), "*");

  // Birth dates as typed in Hungarian order: a one-digit month and day are padded.
  const struct {
    const char* keys;  // typed; "|" moves to the next part of the date
    std::string filter;
    QString shown;
    bool red;
  } dates[] = {{"1990|1|5", "19900105", "1990.01.05", false},
               {"19711325", "", "1971.13.25", true},
               {"00000000", "", "0000.00.00", false},
               {"", "", "..", false}};
  for (const auto& d : dates) {
    SCOPED_TRACE(d.keys);
    b.BirthDate()->setStyleSheet({});
    b.BirthDate()->clear();
    const QStringList parts = QString(d.keys).split('|');
    const int starts[] = {0, 5, 8};
    for (int p = 0; p < parts.size(); ++p) {
      b.BirthDate()->setCursorPosition(starts[p]);
      QTest::keyClicks(b.BirthDate(), parts[p]);
    }
    EXPECT_EQ(b.BirthDateFilter(), d.filter);
    EXPECT_EQ(b.BirthDate()->text(), d.shown);
    EXPECT_EQ(b.BirthDate()->styleSheet().contains("red"), d.red);
  }

  // Date buttons check both boxes and set the range.
  const QDate today = QDate::currentDate();
  b.SetDateBoxes(false);
  b.DaysBack()->setValue(5);
  for (auto* button : b.findChildren<QPushButton*>()) {
    if (button->objectName() != "VisszaGomb") continue;
    button->click();
  }
  EXPECT_TRUE(b.FromBox()->isChecked() && b.ToBox()->isChecked());
  EXPECT_TRUE(b.FromDate()->isEnabled());
  EXPECT_EQ(b.FromDate()->date(), today.addDays(-5));
  EXPECT_EQ(b.ToDate()->date(), today);
}

TEST_F(StudyBrowserTest, MarkedSeriesLoadsExactlyItsImages) {
  Open();
  TStudyBrowser& b = Browser();
  const QJsonArray studies = Oracle(PydicomDisc() / "DICOMDIR");
  Query(PydicomDisc());
  // The last study has three series; mark the last one (7 images) only.
  const int study = studies.size() - 1;
  Choose(b.GridStudy(), study);
  const QJsonArray series = studies[study].toObject()["series"].toArray();
  ASSERT_EQ(b.GridSeries()->model()->rowCount(), 3);
  Choose(b.GridSeries(), 2);
  b.SeriesJelolGombClick();
  EXPECT_TRUE(b.GridSeries()->RowMarked(2));
  EXPECT_FALSE(b.GridSeries()->RowMarked(0));
  Choose(b.GridSeries(), 0);  // the current series is not what loads when one is marked
  EXPECT_TRUE(b.SeriesBetoltGombClick());
  std::multiset<std::string> expected;
  for (const QJsonValue& image : series[2].toObject()["images"].toArray())
    expected.insert(image.toObject()["uid"].toString().toStdString());
  EXPECT_EQ(CatalogueUids(*dm_), expected);
  EXPECT_TRUE(questions_.empty());  // nothing was shown before
  EXPECT_EQ(form_->ImagePages()->currentIndex(), TImageForm::kMosaicTab);
  EXPECT_FALSE(form_->SeriesMode());
  EXPECT_TRUE(b.SeriesProgress()->isHidden());

  // No to "delete the previous images?" keeps them and adds the current image.
  form_->ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
  Choose(b.GridImage(), 0);
  answer_ = false;
  EXPECT_TRUE(b.ImagesBetoltGombClick());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Bezárja az előző képeket?");
  EXPECT_EQ(dm_->ImageCount(1, false), 8);
  // Yes closes them first: two marked studies load, the series bar ends at 2.
  answer_ = true;
  Choose(b.GridStudy(), 0);
  b.StudyJelolGombClick();
  Choose(b.GridStudy(), 1);
  b.StudyJelolGombClick();
  EXPECT_TRUE(b.StudyBetoltGombClick());
  std::multiset<std::string> two;
  for (int s = 0; s < 2; ++s)
    for (const QJsonValue& se : studies[s].toObject()["series"].toArray())
      for (const QJsonValue& image : se.toObject()["images"].toArray())
        two.insert(image.toObject()["uid"].toString().toStdString());
  EXPECT_EQ(CatalogueUids(*dm_), two);
  EXPECT_EQ(b.SeriesProgress()->value(), 2);
  EXPECT_EQ(b.SeriesProgress()->maximum(), 2);
}

TEST_F(StudyBrowserTest, MissingFileIsSkippedAndLogged) {
  const fs::path disc = work_ / "disc";
  fs::copy(Demo(), disc);
  ASSERT_TRUE(fs::remove(disc / "CT000005"));
  Open();
  TStudyBrowser& b = Browser();
  Query(disc);
  ASSERT_EQ(b.GridImage()->model()->rowCount(), 64);  // the CT study, listed whole
  EXPECT_TRUE(b.StudyBetoltGombClick());              // none marked: the current study
  EXPECT_EQ(dm_->ImageCount(1, false), 65);           // 63 slices and the 2 localizers
  EXPECT_NE(log_.find("CT000005"), std::string::npos) << log_;
  // The bar ends full on the last series: the missing row still counts.
  EXPECT_EQ(b.ImageProgress()->value(), b.ImageProgress()->maximum());
  // The user learns of it too: the one file of the whole disc load, and why.
  ASSERT_EQ(form_->RefusedFiles().size(), 1u);
  EXPECT_EQ(fs::path(form_->RefusedFiles()[0].path).filename(), "CT000005");
  EXPECT_EQ(RefusalText(form_->RefusedFiles()[0].why), "a DICOMDIR-ben szerepel, de nem található");
  EXPECT_EQ(form_->RefusalStatusText(), "1 fájl nem jelent meg");
}

// A file ID that a link leads out of the disc is refused, and each thing said about it is
// said once, though the series is read for the lists and again for the load.
TEST_F(StudyBrowserTest, LinkOutOfTheDiscIsRefusedAndToldOnce) {
  const fs::path disc = work_ / "disc";
  fs::copy(Demo(), disc);
  test::TempDir outside;
  fs::rename(disc / "CT000005", outside / "CT000005");
  fs::create_symlink(outside / "CT000005", disc / "CT000005");
  Open();
  Query(disc);
  EXPECT_TRUE(Browser().StudyBetoltGombClick());
  EXPECT_EQ(dm_->ImageCount(1, false), 65);
  ASSERT_EQ(form_->RefusedFiles().size(), 1u);
  EXPECT_EQ(fs::path(form_->RefusedFiles()[0].path).filename(), "CT000005");
  std::multiset<std::string> lines;
  std::istringstream in(log_);
  for (std::string line; std::getline(in, line);)
    if (line.find("CT000005") != std::string::npos) lines.insert(line);
  EXPECT_EQ(lines.size(), 2u) << log_;  // the reader's reason, and the refusal
  for (const std::string& line : lines) EXPECT_EQ(lines.count(line), 1u) << line;
  EXPECT_NE(log_.find("leads outside"), std::string::npos) << log_;
}

TEST_F(StudyBrowserTest, StartUpAsksOnlyWhenTheDiscHoldsSeveralStudies) {
  struct AnsweringForm : TMainForm {
    using TMainForm::TMainForm;
    bool AskLoadAllStudies() override {
      ++asked;
      return yes;
    }
    int asked = 0;
    bool yes = false;
  };
  const struct {
    int studies;
    bool yes;
    int asked, images;
  } cases[] = {{1, false, 0, 3}, {2, true, 1, 6}, {2, false, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.studies) + (c.yes ? " yes" : " no"));
    test::TempDir disc;
    MakeTree(disc.path(), c.studies, 3);
    AnsweringForm& form = Open<AnsweringForm>();
    form.yes = c.yes;
    form.SetMediumRoot(disc.path().string());
    form.DiscoverDicomdir(nullptr);
    EXPECT_EQ(form.asked, c.asked);
    EXPECT_EQ(dm_->ImageCount(1, false), c.images);
    TStudyBrowser& b = Browser();
    EXPECT_EQ(b.SourcePages()->currentIndex(), TStudyBrowser::kDicomdirPage);
    EXPECT_EQ(b.StudyDataSet.RecordCount(), std::size_t(c.studies));
    // No loads the current (first) study alone.
    const std::string first = b.StudyDataSet.AsString("StudyUID");
    if (!c.yes) {
      for (int i = 0; i < dm_->ImageCount(1, false); ++i)
        EXPECT_EQ(dm_->ImageInWindow(1, i, false)->studyUid, first);
    }
  }
  // Without a DICOMDIR the query page is chosen with both date boxes checked.
  test::TempDir empty;
  TMainForm& form = Open();
  form.SetMediumRoot(empty.path().string());
  form.DiscoverDicomdir(nullptr);
  EXPECT_EQ(Browser().SourcePages()->currentIndex(), TStudyBrowser::kQueryPage);
  EXPECT_TRUE(Browser().FromBox()->isChecked() && Browser().ToBox()->isChecked());
  EXPECT_EQ(dm_->ImageCount(1, false), 0);
}

// A disc read from its DICOMDIR and the same files loaded as a folder tree make the same
// catalogue, image for image in the same order: both go through one LoadFiles call.
TEST_F(StudyBrowserTest, DiscAndFolderGiveTheSameCatalogueInTheSameOrder) {
  struct AllStudiesForm : TMainForm {
    using TMainForm::TMainForm;
    bool AskLoadAllStudies() override { return true; }
  };
  test::TempDir disc;
  MakeTree(disc.path(), 2, 5);
  const auto order = [this] {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < dm_->ImageCount(1, false); ++i) {
      const TDibBase* image = dm_->ImageInWindow(1, i, false);
      rows.emplace_back(image->sopInstanceUid, image->fileName);
    }
    return rows;
  };
  AllStudiesForm& fromDisc = Open<AllStudiesForm>();
  fromDisc.SetMediumRoot(disc.path().string());
  fromDisc.DiscoverDicomdir(nullptr);
  const auto discRows = order();
  ASSERT_EQ(discRows.size(), 10u);
  // The browser's own button takes the same way.
  TStudyBrowser& b = Browser();
  fromDisc.CloseAllImages();
  b.MarkAllStudies();
  ASSERT_TRUE(b.StudyBetoltGombClick());
  EXPECT_EQ(order(), discRows);

  TMainForm& fromFolder = Open();
  fromFolder.LoadFiles(TMainForm::TreeFiles(disc.path().string()), nullptr);
  EXPECT_EQ(order(), discRows);
}

// What a desktop hands over ("Open with", a double click): image files load as they are;
// a DICOMDIR, whatever the case of its name, opens its disc.
TEST_F(StudyBrowserTest, StartUpOpensFilesHandedOverByTheDesktop) {
  test::TempDir disc;
  MakeTree(disc.path(), 1, 3);
  std::vector<std::string> images;
  for (const std::string& f : TMainForm::TreeFiles(disc.path().string()))
    if (fs::path(f).filename() != "DICOMDIR") images.push_back(f);
  ASSERT_EQ(images.size(), 3u);
  const fs::path lower = work_ / "lower";
  fs::copy(disc.path(), lower, fs::copy_options::recursive);
  fs::rename(lower / "DICOMDIR", lower / "dicomdir");
  // The same images in subfolders, without a DICOMDIR; and a folder holding nothing.
  const fs::path nested = work_ / "nested", empty = work_ / "empty";
  fs::copy(disc.path(), nested, fs::copy_options::recursive);
  fs::remove(nested / "DICOMDIR");
  fs::create_directories(empty);

  const struct {
    const char* what;
    std::vector<std::string> args;
    int images;
    bool dicomdirPage;
  } cases[] = {
      {"two image files", {images[0], images[2]}, 2, false},
      {"one image file", {images[1]}, 1, false},
      {"the DICOMDIR", {(disc.path() / "DICOMDIR").string()}, 3, true},
      {"a dicomdir in lower case", {(lower / "dicomdir").string()}, 3, true},
      {"the disc's folder opens its DICOMDIR", {disc.path().string()}, 3, true},
      {"images only in subfolders", {nested.string()}, 3, false},
      {"a folder holding nothing", {empty.string()}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& form = Open();
    form.StartUp(c.args, nullptr);
    EXPECT_EQ(dm_->ImageCount(1, false), c.images);
    EXPECT_EQ(Browser().SourcePages()->currentIndex() == TStudyBrowser::kDicomdirPage,
              c.dicomdirPage);
    // Nothing shown is never silent.
    if (c.images == 0) {
      EXPECT_TRUE(form.statusBar()->currentMessage().contains(QString::fromStdString(c.args[0])))
          << form.statusBar()->currentMessage().toStdString();
    }
  }
}

TEST_F(StudyBrowserTest, SourcePagesImportAndRollFilm) {
  Open();
  TStudyBrowser& b = Browser();
  // No node set up: the nodes dialog is there, the server list is empty and off.
  EXPECT_TRUE(b.ServerButton()->isEnabled());
  EXPECT_FALSE(b.ServerChoice()->isEnabled());
  // The drive list offers the chosen folder and a way to choose another.
  b.SelectDicomdirDrive(QString::fromStdString(Demo().string()));
  EXPECT_GE(b.DicomdirDrives()->findData(QString::fromStdString(Demo().string())), 0);
  EXPECT_GE(b.DicomdirDrives()->findText("Mappa választása..."), 0);

  Query(Demo());
  ASSERT_EQ(b.StudyDataSet.RecordCount(), 4u);
  // "Keresés" on another page changes nothing; leaving the DICOMDIR page empties the lists.
  b.SetSourcePageQuietly(TStudyBrowser::kImportPage);
  b.PatientName()->setText("Nobody");
  b.KeresGombClick();
  EXPECT_EQ(b.StudyDataSet.RecordCount(), 4u);
  b.PatientName()->clear();
  b.SourcePages()->setCurrentIndex(TStudyBrowser::kDicomdirPage);
  b.SourcePages()->setCurrentIndex(TStudyBrowser::kQueryPage);
  EXPECT_EQ(b.StudyDataSet.RecordCount(), 0u);
  EXPECT_TRUE(b.FromBox()->isChecked());
  b.SourcePages()->setCurrentIndex(TStudyBrowser::kDicomdirPage);
  EXPECT_EQ(b.GridStudy()->model()->rowCount(), 0);
  EXPECT_FALSE(b.FromBox()->isChecked() || b.ToBox()->isChecked());

  // File import: the selected files load; with the DICOMDIR in focus nothing does.
  b.SourcePages()->setCurrentIndex(TStudyBrowser::kImportPage);
  b.SetImportFolder(QString::fromStdString(Demo().string()));
  QListWidget* files = b.ImportFiles();
  ASSERT_EQ(files->count(),
            int(std::distance(fs::directory_iterator(Demo()), fs::directory_iterator())));
  files->item(0)->setSelected(true);
  files->item(1)->setSelected(true);
  files->setCurrentItem(files->item(1), QItemSelectionModel::Select);
  b.ImportGombClick();
  EXPECT_EQ(dm_->ImageCount(1, false), 2);
  // The bar follows the selected files as they load.
  EXPECT_EQ(b.ImportProgress()->maximum(), 2);
  EXPECT_EQ(b.ImportProgress()->value(), 2);
  EXPECT_TRUE(b.ImportProgress()->isHidden());
  const auto dicomdir = files->findItems("DICOMDIR", Qt::MatchExactly);
  ASSERT_EQ(dicomdir.size(), 1);
  files->setCurrentItem(dicomdir[0], QItemSelectionModel::Select);
  b.ImportGombClick();
  EXPECT_EQ(dm_->ImageCount(1, false), 2);
  EXPECT_EQ(form_->ActiveIndex(), 1);  // moved to the last image

  // Roll film: the marked studies' UIDs are handed over; the panel finds no key images.
  Query(Demo());
  Choose(b.GridStudy(), 1);
  b.StudyJelolGombClick();
  Choose(b.GridStudy(), 3);
  b.StudyJelolGombClick();
  b.StudyRollGombClick();
  const auto uids = b.RollFilm()->StudyUids();
  ASSERT_EQ(uids.size(), 2u);
  const auto rows = b.StudyDataSet.VisibleRows();
  EXPECT_EQ(uids[0], Field(b.StudyDataSet, rows[1], "StudyUID"));
  EXPECT_EQ(uids[1], Field(b.StudyDataSet, rows[3], "StudyUID"));
  EXPECT_EQ(b.RollFilm()->CounterText(), "1/0");
  EXPECT_EQ(dm_->ImageCount(1, false), 0);
  EXPECT_EQ(form_->ImagePages()->currentIndex(), TImageForm::kSingleTab);
  b.RollFilm()->close();
}

TEST_F(StudyBrowserTest, LanguageAndAvailabilityColumn) {
  // A study list of the patient name and the instance availability (not the built-in nine
  // columns, so the titles stay those of the definition file).
  const std::string ini =
      "[Query]\nItems=2\n[Item0]\nGroup=16\nElement=16\nWidth=120\nIndex=0\nDescription=Nev\n"
      "[Item1]\nGroup=8\nElement=86\nWidth=40\nIndex=1\nDescription=Elerheto\n";
  test::WriteBytes(settings_ / "studyq.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()));
  Open();
  TStudyBrowser& b = Browser();
  form_->ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
  Query(Demo());
  ASSERT_EQ(b.GridStudy()->model()->columnCount(), 2);
  EXPECT_EQ(b.GridStudy()->model()->headerData(1, Qt::Horizontal).toString(), "Elerheto:");
  QApplication::processEvents();
  // The demo disc gives no availability: the "unknown" picture, grey, on the DICOMDIR page.
  const QRect cell = b.GridStudy()->visualRect(b.GridStudy()->model()->index(1, 1));
  const auto centre = [&] {
    return b.GridStudy()->viewport()->grab().toImage().pixelColor(cell.topLeft() + QPoint(5, 9));
  };
  EXPECT_EQ(centre(), QColor(190, 190, 190));
  b.SetSourcePageQuietly(TStudyBrowser::kImportPage);  // other pages show the text
  QApplication::processEvents();
  EXPECT_NE(centre(), QColor(190, 190, 190));
  EXPECT_EQ(TBrowserGrid::AvailabilityPicture(" ONLINE ").toImage().pixelColor(9, 5),
            TBrowserGrid::AvailabilityPicture("ONLINE").toImage().pixelColor(9, 5));
  EXPECT_NE(TBrowserGrid::AvailabilityPicture("ONLINE").toImage().pixelColor(9, 5),
            QColor(190, 190, 190));

  // English: captions, the built-in grid titles and the birth date in day.month.year order.
  SetSettingsFolder(work_.path());  // back to the built-in columns for a new window
  Open();
  TStudyBrowser& english = Browser();
  // Switched from the window's language menu while the tab is showing.
  form_->ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
  form_->SetLanguage(kLanguageEnglish);
  Query(Demo());
  EXPECT_EQ(english.GridStudy()->model()->headerData(1, Qt::Horizontal).toString(), "Pat. Name:");
  EXPECT_EQ(english.QueryButton()->text(), "Query");
  EXPECT_EQ(english.AllModalities()->text(), "All");
  QTest::keyClicks(english.BirthDate(), "25091971");
  EXPECT_EQ(english.BirthDateFilter(), "19710925");
  english.KeresGombClick();
  EXPECT_EQ(english.StudyDataSet.RecordCount(), 2u);
  form_->SetLanguage(kLanguageHungarian);
}

TEST(BrowserDrives, RemovableAndOpticalMountsOnly) {
  const std::string mounts =
      "/dev/vda / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sr0 /mnt/cdrom iso9660 ro 0 0\n"
      "/dev/sr1 /srv/dvd udf ro 0 0\n"
      "/dev/sdb1 /mnt/stick vfat rw 0 0\n"
      "/dev/sdc1 /media/anna/PATIENT\\040DISC vfat rw 0 0\n"
      "tmpfs /media/tmp tmpfs rw 0 0\n"
      "/dev/sr0 /mnt/cdrom iso9660 ro 0 0\n"
      "garbage\n";
  const auto parsed = ParseMounts(mounts);
  ASSERT_EQ(parsed.size(), 8u);
  EXPECT_EQ(parsed[5].mountPoint, "/media/anna/PATIENT DISC");
  const auto removable =
      RemovableMounts(parsed, [](const std::string& d) { return d == "/dev/sdb1"; });
  std::vector<std::string> points;
  for (const MountEntry& m : removable) points.push_back(m.mountPoint);
  EXPECT_EQ(points, (std::vector<std::string>{"/mnt/cdrom", "/srv/dvd", "/mnt/stick",
                                              "/media/anna/PATIENT DISC"}));
}

}  // namespace
}  // namespace lumora
