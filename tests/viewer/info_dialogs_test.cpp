// The image information dialogs, offscreen: the element list of a file with nested sequences
// and its clipboard keys, the file information of a BMP, and both routes that open them on
// the active image (the "DICOM infó" menu item and the Shift+Ctrl press in a cell's corner).
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QTableView>
#include <QTimer>

#include "QtTestApp.h"
#include "dicom/ElementListing.h"
#include "image/DibBase.h"
#include "support/ImageFixtures.h"
#include "viewer/dialogs/DcmInfoForm.h"
#include "viewer/dialogs/FileInfoForm.h"
#include "viewer/window/CellBox.h"

namespace lumora {
namespace {

class InfoDialogsTest : public test::ViewerWindowTest {
 protected:
  // Setup runs the base fixture first and skips the test when the pydicom data is missing. It then
  // runs a Python script that writes nested.dcm into the image directory, and saves a 640x480 dark
  // green BMP beside it, so every test gets both files.
  void SetUp() override {
    ViewerWindowTest::SetUp();
    if (test::PydicomDataDir().empty()) GTEST_SKIP() << "pydicom missing";
    const auto r =
        test::Run("/usr/bin/python3 " +
                  test::Quote((test::SourceDir() / "tests/dicom/make_nested_listing.py").string()) +
                  " " + test::Quote(images_.path().string()));
    // A non-zero exit from the script stops the test at setup and prints the script's stderr.
    ASSERT_EQ(r.status, 0) << r.err;
    nested_ = (images_ / "nested.dcm").string();
    bmp_ = (images_ / "picture.bmp").string();
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString(bmp_), "BMP"));
  }
  // Scans column 0 for an exact text match and returns the first matching row, or -1 when none
  // matches; rows shown with the "-->>" prefix never match a bare tag.
  int RowOf(const TDcmInfoForm& form, const QString& tag) {
    for (int r = 0; r < form.RowCount(); ++r)
      if (form.CellText(r, 0) == tag) return r;
    return -1;
  }
  // Runs `open`, which shows a modal dialog; returns what `inspect` saw of it, then closes it.
  void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    // A zero-delay timer only fires once an event loop spins, which is the modal dialog's own loop
    // inside open(). Closing the dialog there lets open() return. If nothing modal appears, seen
    // is still false when checked, and an ASSERT inside inspect leaves only the lambda.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      seen = dialog != nullptr;
      if (dialog) {
        inspect(dialog);
        dialog->close();
      }
    });
    open();
    EXPECT_TRUE(seen) << "no dialog opened";
  }
  std::string nested_, bmp_;
};

TEST_F(InfoDialogsTest, ElementListShowsTheFileWithNestingAndValues) {
  TDcmInfoForm form;
  ASSERT_TRUE(form.Fill(nested_));
  QTableView* grid = form.Grid();
  // The listing is built independently from the same file, so its row count gives the expected
  // size of the grid.
  ElementListing listing;
  std::string why;
  ASSERT_TRUE(ListFileElements(nested_, listing, why));
  EXPECT_EQ(form.RowCount(), int(listing.rows.size()) + 1);  // ends with an empty row
  EXPECT_EQ(form.CellText(form.RowCount() - 1, 0), "");
  // The first column is expected to be exactly 112 pixels, that is 84 plus 14 on each side.
  EXPECT_EQ(grid->columnWidth(0), 84 + 14 * 2);
  const QStringList titles = {"Group, Elem", "Type", "Size", "Value", "Field Name"};
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
  const int smallest = RowOf(form, "(0028,0106)");
  ASSERT_GE(smallest, 0);
  // The row is checked for both its Value text "65535" and its Type "SS".
  EXPECT_EQ(form.CellText(smallest, 3), "65535");
  EXPECT_EQ(form.CellText(smallest, 1), "SS");
  // A nested element is found by its tag with the "-->>" prefix in front.
  EXPECT_GE(RowOf(form, "-->>(0040,A160)"), 0);
  // Fill reports failure for a path that does not exist.
  EXPECT_FALSE(form.Fill((images_ / "missing.dcm").string()));
}

TEST_F(InfoDialogsTest, CtrlCCopiesTheChosenCellAndCtrlPTheWholeList) {
  TDcmInfoForm form;
  ASSERT_TRUE(form.Fill(nested_));
  form.show();
  QTableView* grid = form.Grid();
  const int name = RowOf(form, "(0010,0010)");
  ASSERT_GE(name, 0);
  // Selecting the Value column of the patient's name row makes Ctrl+C copy only that cell,
  // trailing space included.
  grid->setCurrentIndex(grid->model()->index(name, 3));
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "Kovacs^Anna ");

  // Ctrl+P puts the whole grid on the clipboard as HTML and as text. In the text, every cell ends
  // with " \t", and the header line is followed by an empty line.
  QTest::keyClick(grid, Qt::Key_P, Qt::ControlModifier);
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasHtml());
  const QStringList lines = mime->text().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "Group, Elem \tType \tSize \tValue \tField Name \t");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(lines.contains("(0028,0106) \tSS \t2 \t65535 \tSmallest Image Pixel Value \t"));
  // Long values are cut to 64 characters.
  const QString comments = "(0020,4000) \tLT \t300 \t" + QString(64, 'x') + " \tImage Comments \t";
  EXPECT_TRUE(lines.contains(comments));
  EXPECT_TRUE(mime->html().contains("Smallest Image Pixel Value"));
}

TEST_F(InfoDialogsTest, FileInformationOfABmp) {
  // Fill takes the window's active image, here the BMP just opened.
  OpenWindow({bmp_});
  ASSERT_TRUE(form_->ActiveImage());
  TFileInfoForm info;
  info.Fill(*form_->ActiveImage());
  EXPECT_EQ(info.TypeText(), "BMP");
  EXPECT_EQ(info.WidthText(), "640 pixel");
  EXPECT_EQ(info.HeightText(), "480 pixel");
  EXPECT_EQ(info.NameText().toStdString(), bmp_);
  EXPECT_EQ(info.windowTitle(), QString::fromUtf8("File információ"));
}

TEST_F(InfoDialogsTest, ShiftCtrlInTheCornerAndTheMenuOpenTheDialogs) {
  OpenWindow({bmp_, nested_});
  // With the BMP active, a Shift+Ctrl click at (10,10) near the cell's corner must open the file
  // information dialog rather than the DICOM one.
  form_->SetActiveIndex(0);
  TCellBox* cell = form_->ActiveBox();
  ASSERT_TRUE(cell);
  WhileModal(
      [&] {
        QTest::mouseClick(cell, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {10, 10});
      },
      [](QWidget* d) {
        auto* info = qobject_cast<TFileInfoForm*>(d);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->WidthText(), "640 pixel");
      });

  form_->SetActiveIndex(1);
  QAction* item = nullptr;
  // Every top-level menu is searched, and the last item titled "DICOM infó" is kept.
  for (QAction* menu : form_->menuBar()->actions())
    if (menu->menu())
      for (QAction* a : menu->menu()->actions())
        if (a->text() == QString::fromUtf8("DICOM infó")) item = a;
  ASSERT_TRUE(item) << "the menu item is shown";
  EXPECT_TRUE(item->isVisible());
  EXPECT_FALSE(item->shortcut().isEmpty());
  WhileModal([&] { item->trigger(); },
             [](QWidget* d) {
               auto* info = qobject_cast<TDcmInfoForm*>(d);
               ASSERT_TRUE(info);
               EXPECT_EQ(info->windowTitle(), "DICOM Info");
               // The nested file must list more than 20 rows in the dialog opened from the menu.
               EXPECT_GT(info->RowCount(), 20);
             });
}

// A DICOM video is shown as a movie, yet "DICOM infó" lists its file's elements.
TEST_F(InfoDialogsTest, DicomVideoListsItsElements) {
  // The test is skipped without ffmpeg. Otherwise it makes 30 frames of 64x48 MPEG-2 with a group
  // of 12 frames and 2 B-frames, then wraps them into video.dcm.
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const auto stream = images_ / "v.m2v";
  const auto made = test::Run(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 30 -c:v mpeg2video -g "
      "12 "
      "-bf 2 -f mpeg2video " +
      test::Quote(stream.string()));
  ASSERT_EQ(made.status, 0) << made.err;
  const auto video =
      test::MakeDicomVideo(images_.path(), "video.dcm", stream, "1.2.840.10008.1.2.4.100");
  OpenWindow({video.string()});
  ASSERT_TRUE(form_->ActiveImage());
  // The menu handler is called directly, and the dialog must still open for a file shown as a
  // movie.
  WhileModal([&] { form_->DICOMinfomenuClick(); },
             [](QWidget* d) {
               auto* info = qobject_cast<TDcmInfoForm*>(d);
               ASSERT_TRUE(info) << "the file box opened";
               bool name = false;
               // Every row's Value column is searched for the patient's name.
               for (int r = 0; r < info->RowCount(); ++r)
                 name = name || info->CellText(r, 3) == "Video^Vera";
               EXPECT_TRUE(name) << "the patient's name is listed";
             });
}

}  // namespace
}  // namespace lumora
