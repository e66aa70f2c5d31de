// The report window over a real folder: the button shows while reports are loaded, the window
// shows the report's text, a link makes the cited image active, paging and closing count, and
// printing to a PDF file prints the report.
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <string>

#include "QtTestApp.h"
#include "viewer/dialogs/SRViewForm.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

std::string Python(const std::string& script, const std::string& arg) {
  const test::CommandResult r =
      test::Run("/usr/bin/python3 -c " + test::Quote(script) + " " + test::Quote(arg));
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A report written with xml2dsr whose IMAGE item cites `uid` (a CT image).
void WriteReport(const fs::path& out, const std::string& uid, const std::string& text,
                 const std::string& instance, const std::string& study = "1.2.3.100") {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><report type=\"Basic Text SR\">"
      "<sopclass uid=\"1.2.840.10008.5.1.4.1.1.88.11\"/><modality>SR</modality>"
      "<patient><name><first>Anna</first><last>Kovacs</last></name><id>123456789</id></patient>"
      "<study uid=\"" +
      study +
      "\"/><series uid=\"1.2.3.101\"><number>9</number></series>"
      "<instance uid=\"" +
      instance +
      "\"><number>1</number></instance><document>"
      "<completion flag=\"COMPLETE\"/><verification flag=\"UNVERIFIED\"/>"
      "<content><date>2024-01-02</date><time>10:11:12</time><container flag=\"SEPARATE\">"
      "<concept><value>R0</value><scheme><designator>99LUM</designator></scheme>"
      "<meaning>Findings</meaning></concept>"
      "<text><relationship>CONTAINS</relationship><concept><value>T1</value><scheme>"
      "<designator>99LUM</designator></scheme><meaning>Impression</meaning></concept><value>" +
      text +
      "</value></text><image><relationship>CONTAINS</relationship><value><sopclass uid=\""
      "1.2.840.10008.5.1.4.1.1.2\"/><instance uid=\"" +
      uid +
      "\"/></value></image>"
      "</container></content></document></report>\n";
  const fs::path in = fs::path(out).replace_extension(".xml");
  test::WriteBytes(in, std::vector<std::uint8_t>(xml.begin(), xml.end()));
  const test::CommandResult r =
      test::Run("xml2dsr " + test::Quote(in.string()) + " " + test::Quote(out.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  fs::remove(in);
}

// The first link target of the window's text.
QString FirstAnchor(const QTextBrowser& text) {
  for (QTextBlock b = text.document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor()) return it.fragment().charFormat().anchorHref();
  return {};
}

class SRView : public test::ViewerWindowTest {};

TEST_F(SRView, ButtonTextLinkPagingClosingAndPrinting) {
  for (const char* tool : {"xml2dsr", "pdftotext"})
    if (!test::HaveProgram(tool)) {
      if (test::PeersRequired()) FAIL() << tool << " not installed";
      GTEST_SKIP() << tool << " not installed";
    }
  const fs::path ct = test::PydicomFile("CT_small.dcm"), mr = test::PydicomFile("MR_small.dcm");
  ASSERT_FALSE(ct.empty());
  ASSERT_FALSE(mr.empty());
  const std::string ctUid =
      Python("import sys,pydicom; print(pydicom.dcmread(sys.argv[1]).SOPInstanceUID)", ct.string());
  fs::copy_file(ct, images_ / "ct.dcm");
  fs::copy_file(mr, images_ / "mr.dcm");
  WriteReport(images_ / "sr1.dcm", ctUid, "Nothing abnormal", "1.2.3.102.1");
  WriteReport(images_ / "sr2.dcm", ctUid, "Second opinion", "1.2.3.102.2");

  // Without reports the button stays hidden.
  TMainForm& plain = OpenWindow({(images_ / "ct.dcm").string()});
  auto* button = plain.findChild<QPushButton*>("SrViewGomb");
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->isVisible());

  form_.reset();  // the window goes before the catalogue it shows
  dm_.reset();
  TMainForm& form = OpenWindow({(images_ / "ct.dcm").string(), (images_ / "mr.dcm").string(),
                                (images_ / "sr1.dcm").string(), (images_ / "sr2.dcm").string()});
  button = form.findChild<QPushButton*>("SrViewGomb");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(dm_->SRCont.RecordCount(), 2u);
  form.SetActiveIndex(1);
  ASSERT_TRUE(form.ActiveImage());
  EXPECT_NE(form.ActiveImage()->sopInstanceUid, ctUid);

  bool checked = false;
  const fs::path pdf = images_ / "report.pdf";
  QTimer::singleShot(0, [&] {
    auto* view = form.findChild<TSRViewForm*>();
    ASSERT_TRUE(view);
    checked = true;
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), "DICOM 3.0 lelet");
    EXPECT_EQ(view->Counter()->text(), "1/2");
    const QString text = view->Text()->toPlainText();
    for (const char* part : {"Kovacs", "Nothing abnormal", "CT Image Storage", "Findings"})
      EXPECT_TRUE(text.contains(part)) << part << "\n" << text.toStdString();
    auto* name = view->findChild<QLabel*>("NevDBText");
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text().contains("Kovacs"));

    // The link carries the image's UID; following it makes the CT active in its window.
    const QString href = FirstAnchor(*view->Text());
    EXPECT_TRUE(href.endsWith(QString::fromStdString(ctUid))) << href.toStdString();
    emit view->Text()->anchorClicked(QUrl(href));
    ASSERT_TRUE(form.ActiveImage());
    EXPECT_EQ(form.ActiveImage()->sopInstanceUid, ctUid);

    view->NextClick();
    EXPECT_EQ(view->Counter()->text(), "2/2");
    EXPECT_TRUE(view->Text()->toPlainText().contains("Second opinion"));
    view->FirstClick();
    view->CloseCurrentClick();
    EXPECT_EQ(view->Counter()->text(), "1/1");
    EXPECT_TRUE(view->Text()->toPlainText().contains("Second opinion"));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    EXPECT_TRUE(view->PrintTo(printer));

    view->CloseAllClick();
    EXPECT_EQ(view->Counter()->text(), "0/0");
    EXPECT_TRUE(view->Text()->toPlainText().isEmpty());
    view->accept();
  });
  button->click();
  EXPECT_TRUE(checked);
  EXPECT_EQ(dm_->SRCont.RecordCount(), 0u);
  EXPECT_EQ(dm_->SRSecCont.RecordCount(), 0u);
  EXPECT_FALSE(button->isVisible());

  const test::CommandResult r = test::Run("pdftotext " + test::Quote(pdf.string()) + " -");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* part : {"Kovacs", "Second opinion", "CT Image Storage"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

// Closing images closes the reports of their study and the states of the images with them,
// so that the next patient's images never come with an earlier patient's report: closing
// all (then loading another patient) and closing one series of two studies.
TEST_F(SRView, ClosingImagesClosesTheirReportsAndStates) {
  for (const char* tool : {"xml2dsr", "dcmpsmk"})
    if (!test::HaveProgram(tool)) {
      if (test::PeersRequired()) FAIL() << tool << " not installed";
      GTEST_SKIP() << tool << " not installed";
    }
  const fs::path ct = test::PydicomFile("CT_small.dcm"), mr = test::PydicomFile("MR_small.dcm");
  ASSERT_FALSE(ct.empty());
  ASSERT_FALSE(mr.empty());
  const auto uids = [](const fs::path& f) {
    return Python(
        "import sys,pydicom; d = pydicom.dcmread(sys.argv[1]); "
        "print(d.SOPInstanceUID, d.StudyInstanceUID)",
        f.string());
  };
  const std::string ctIds = uids(ct), mrIds = uids(mr);
  const std::string ctUid = ctIds.substr(0, ctIds.find(' ')),
                    ctStudy = ctIds.substr(ctIds.find(' ') + 1);
  const std::string mrUid = mrIds.substr(0, mrIds.find(' ')),
                    mrStudy = mrIds.substr(mrIds.find(' ') + 1);
  ASSERT_NE(ctStudy, mrStudy);
  const std::string ctFile = (images_ / "ct.dcm").string(), mrFile = (images_ / "mr.dcm").string();
  fs::copy_file(ct, ctFile);
  fs::copy_file(mr, mrFile);
  const std::string ctReport = (images_ / "sr-ct.dcm").string();
  const std::string mrReport = (images_ / "sr-mr.dcm").string();
  const std::string ctState = (images_ / "pr-ct.dcm").string();
  WriteReport(ctReport, ctUid, "Report of the CT", "1.2.3.102.1", ctStudy);
  WriteReport(mrReport, mrUid, "Report of the MR", "1.2.3.102.2", mrStudy);
  const auto made = test::Run("dcmpsmk " + test::Quote(ctFile) + " " + test::Quote(ctState));
  ASSERT_EQ(made.status, 0) << made.err;

  // What the report window shows of the catalogue as it stands.
  const auto shown = [this] {
    TSRViewForm view(*dm_);
    view.RenderReport();
    return view.Counter()->text().toStdString() + " " + view.Text()->toPlainText().toStdString();
  };

  // "Minden kép bezárása", then another patient's image.
  TMainForm& form = OpenWindow({ctFile, ctReport, ctState});
  EXPECT_EQ(dm_->SRCont.RecordCount(), 1u);
  EXPECT_EQ(dm_->PRCont.RecordCount(), 1u);
  QAction* closeAll = nullptr;
  for (QAction* a : form.findChildren<QAction*>())
    if (a->text() == "Minden kép bezárása") closeAll = a;
  ASSERT_TRUE(closeAll);
  closeAll->trigger();
  form.LoadFiles({mrFile}, nullptr);
  form.Navigate(kRefresh);
  EXPECT_EQ(dm_->SRCont.RecordCount(), 0u);
  EXPECT_EQ(dm_->SRSecCont.RecordCount(), 0u);
  EXPECT_EQ(dm_->PRCont.RecordCount(), 0u);
  EXPECT_FALSE(form.findChild<QPushButton*>("SrViewGomb")->isVisible());
  EXPECT_EQ(shown(), "0/0 ");

  // Two studies: closing the CT's series closes its report and state; the MR's stay.
  OpenWindow({ctFile, mrFile, ctReport, mrReport, ctState});
  EXPECT_EQ(dm_->SRCont.RecordCount(), 2u);
  ASSERT_TRUE(form_->ActiveImage());
  if (form_->ActiveImage()->sopInstanceUid != ctUid) form_->SetActiveIndex(1);
  ASSERT_EQ(form_->ActiveImage()->sopInstanceUid, ctUid);
  form_->CloseActiveSeries();
  EXPECT_EQ(dm_->ImageCount(1, false), 1);
  EXPECT_EQ(dm_->SRCont.RecordCount(), 1u);
  EXPECT_EQ(dm_->PRCont.RecordCount(), 0u);
  const std::string left = shown();
  EXPECT_NE(left.find("Report of the MR"), std::string::npos) << left;
  EXPECT_EQ(left.find("Report of the CT"), std::string::npos) << left;
}

}  // namespace
}  // namespace lumora
