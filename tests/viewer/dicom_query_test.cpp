// The viewer against a real PACS (a private Orthanc): the "Dicom Query" page lists what the
// server holds and retrieves exactly what is marked; sending stores every file; a node that
// refuses or never answers is told about while the window keeps running, and the next query
// works; C-ECHO from the nodes dialog; a presentation state sent from its dialog.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/DibBase.h"
#include "platform/TextUtil.h"
#include "support/ImageFixtures.h"
#include "support/OrthancPeer.h"
#include "viewer/QtTestApp.h"
#include "viewer/browser/BrowserGrid.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/dialogs/DicomNodesForm.h"
#include "viewer/dialogs/PresentationForm.h"
#include "viewer/settings/DicomNodes.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Display title of the one node that SetUp writes. The query page's server choice must show it,
// and the tests select or send to the node by this title.
constexpr const char* kNode = "Orthanc teszt";

// One line of pydicom output: the three UIDs of a file. These are compared against what the
// browser lists and what the peer stores.
struct Instance {
  std::string study, series, sop;
};

// What the files hold, read by pydicom: study, series and SOP instance UID of each.
std::vector<Instance> InstancesOf(const fs::path& folder) {
  // Prints one line per file in sorted name order and skips DICOMDIR in any letter case.
  // stop_before_pixels limits each read to the header, and the folder goes in as argv[1], quoted
  // for the shell.
  const auto r = test::Run(test::Python() +
                           " -c 'import sys, os, pydicom\n"
                           "for n in sorted(os.listdir(sys.argv[1])):\n"
                           "  if n.upper() == \"DICOMDIR\": continue\n"
                           "  d = pydicom.dcmread(os.path.join(sys.argv[1], n), "
                           "stop_before_pixels=True)\n"
                           "  print(d.StudyInstanceUID, d.SeriesInstanceUID, d.SOPInstanceUID)' " +
                           test::Quote(folder.string()));
  // A non-zero status is recorded as a failure, but whatever output arrived is still parsed, so
  // callers may get a shorter list.
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Instance> out;
  std::istringstream lines(r.out);
  Instance i;
  while (lines >> i.study >> i.series >> i.sop) out.push_back(i);
  return out;
}

// Regular files of the folder sorted by path, DICOMDIR left out. The retrieve test pairs these
// with InstancesOf entries by index, relying on both lists being sorted by file name.
std::vector<fs::path> DiscFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() != "DICOMDIR") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Distinct text values of one field over the visible rows. A set makes the comparison ignore row
// order and collapses repeated values.
std::set<std::string> Column(MemTable& t, const char* field) {
  std::set<std::string> values;
  const int f = t.FieldIndex(field);
  for (MemTable::RowId id : t.VisibleRows()) values.insert(MemTable::ToText(t.RowValue(id, f)));
  return values;
}

// SOP instance UIDs of the images catalogued for window 1, as a set to compare with the expected
// series.
std::set<std::string> CatalogueUids(TDM& dm) {
  std::set<std::string> uids;
  for (int i = 0; i < dm.ImageCount(1, false); ++i)
    uids.insert(dm.ImageInWindow(1, i, false)->sopInstanceUid);
  return uids;
}

// Puts the grid's current row on the row whose `field` is `value`, as a click does.
bool ChooseRow(TBrowserGrid* grid, const char* field, const std::string& value) {
  // The row counter follows the position among visible rows, so the model index points at the row
  // the grid shows. Returns false when no visible row matches, leaving the current row as it was.
  MemTable& t = *grid->Table();
  const int f = t.FieldIndex(field);
  int row = 0;
  for (MemTable::RowId id : t.VisibleRows()) {
    if (MemTable::ToText(t.RowValue(id, f)) == value) {
      grid->setCurrentIndex(grid->model()->index(row, 0));
      return true;
    }
    ++row;
  }
  return false;
}

// Builds the demo disc once per suite, then for each test starts a fresh peer on its own loopback
// port and saves node settings that name it.
class DicomQueryTest : public test::ViewerWindowTest {
 protected:
  // make-demo-disc writes the disc into a temporary directory that lives until TearDownTestSuite
  // deletes it.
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

  void SetUp() override {
    ViewerWindowTest::SetUp();
    // The same port goes to the peer's Start and to settings_.storePort, with the local AE title
    // LUMORA matching the title given to Start.
    storePort_ = test::FreeLoopbackPort();
    // If the peer cannot start, the test is skipped, unless PeersRequired holds, in which case it
    // fails with the peer's error.
    if (!orthanc_.Start("LUMORA", storePort_)) {
      if (test::PeersRequired()) FAIL() << orthanc_.Error();
      GTEST_SKIP() << orthanc_.Error();
    }
    settings_.localAe = "LUMORA";
    settings_.storePort = storePort_;
    // Three seconds keeps the silent-node case short while leaving well over the 0.4 s (20 ticks
    // of 20 ms) that its check needs.
    settings_.timeoutSeconds = 3;
    // The only node points at the peer's DICOM port on loopback. Tests that add nodes push them
    // behind it, so index 0 stays this one.
    settings_.nodes = {{kNode, orthanc_.AeTitle(), "127.0.0.1", orthanc_.DicomPort(), false}};
    // Saved before any window opens, so the window QueryPage opens reads these nodes. Tests that
    // change settings_ save again before calling QueryPage.
    ASSERT_TRUE(SaveDicomNodes(settings_));
  }

  // The main window on its study browser's query page, network messages recorded.
  TStudyBrowser& QueryPage() {
    OpenWindow({});
    form_->ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
    TStudyBrowser& b = *form_->Browser();
    b.SourcePages()->setCurrentIndex(TStudyBrowser::kQueryPage);
    b.SetDateBoxes(false);
    // ask always says yes, so any confirmation proceeds without a dialog. tell records each
    // message instead of showing it, and an empty told_ is how the tests see that no error was
    // reported.
    b.ask = [](const QString&, const QString&) { return true; };
    b.tell = [this](const QString&, const QString& text) { told_.push_back(text.toStdString()); };
    return b;
  }

  static test::TempDir* demo_;
  test::OrthancPeer orthanc_;
  int storePort_ = 0;
  DicomNodeSettings settings_;
  // Messages passed to tell, in order.
  std::vector<std::string> told_;
};
test::TempDir* DicomQueryTest::demo_ = nullptr;

TEST_F(DicomQueryTest, QueryPageListsTheServerAndLoadsExactlyTheMarkedSeries) {
  // More than 60 instances, so the study with the most series has series of different sizes to
  // choose from.
  const std::vector<Instance> held = InstancesOf(Demo());
  ASSERT_GT(held.size(), 60u);
  ASSERT_TRUE(orthanc_.Upload(DiscFiles(Demo())));
  std::set<std::string> studies;
  // seriesOf maps a study UID to its series, and imagesOf maps a series UID to its SOP UIDs: the
  // expected contents of the three grid levels.
  std::map<std::string, std::set<std::string>> seriesOf, imagesOf;
  for (const Instance& i : held) {
    studies.insert(i.study);
    seriesOf[i.study].insert(i.series);
    imagesOf[i.series].insert(i.sop);
  }

  TStudyBrowser& b = QueryPage();
  ASSERT_TRUE(b.ServerChoice()->isEnabled());
  EXPECT_EQ(b.ServerChoice()->currentText().toStdString(), kNode);
  b.KeresGombClick();
  EXPECT_TRUE(told_.empty()) << told_.front();
  EXPECT_EQ(Column(b.StudyDataSet, "StudyUID"), studies);

  // The study with the most series, then its smallest series, marked and loaded.
  std::string study, series;
  // Only a strictly larger list replaces the choice, so ties keep the first in map order; for
  // series sizes 3, 5, 5 the first study of size 5 wins. The series loop keeps the first of
  // equally small series the same way.
  for (const auto& [s, list] : seriesOf)
    if (study.empty() || list.size() > seriesOf[study].size()) study = s;
  for (const std::string& s : seriesOf[study])
    if (series.empty() || imagesOf[s].size() < imagesOf[series].size()) series = s;
  // With at least two series, loading just the marked one differs from loading the whole study.
  ASSERT_GE(seriesOf[study].size(), 2u);
  ASSERT_TRUE(ChooseRow(b.GridStudy(), "StudyUID", study));
  EXPECT_EQ(Column(b.SeriesDataSet, "SeriesUID"), seriesOf[study]);
  ASSERT_TRUE(ChooseRow(b.GridSeries(), "SeriesUID", series));
  EXPECT_EQ(Column(b.ImageDataSet, "ImageUID"), imagesOf[series]);
  b.SeriesJelolGombClick();
  ASSERT_TRUE(b.SeriesBetoltGombClick());
  EXPECT_TRUE(told_.empty()) << told_.front();
  // Exact set equality: any image from another series of the study fails the test.
  EXPECT_EQ(CatalogueUids(*dm_), imagesOf[series]);
  EXPECT_TRUE(form_->RefusedFiles().empty());
  // What arrived sits in the viewer's private folder.
  for (int i = 0; i < dm_->ImageCount(1, false); ++i)
    EXPECT_EQ(dm_->ImageInWindow(1, i, false)->fileName.rfind(form_->TempFolder(), 0), 0u);
}

// The same retrieval, but with useGet set on the node and saved before the window opens.
TEST_F(DicomQueryTest, SameSeriesWithCGetWhenTheNodeIsMarkedSo) {
  const std::vector<Instance> held = InstancesOf(Demo());
  std::vector<fs::path> files = DiscFiles(Demo());
  ASSERT_TRUE(orthanc_.Upload(files));
  settings_.nodes[0].useGet = true;
  ASSERT_TRUE(SaveDicomNodes(settings_));
  TStudyBrowser& b = QueryPage();
  b.KeresGombClick();
  // Every image of the first study listed (its first series is current).
  ASSERT_FALSE(b.SeriesDataSet.IsEmpty());
  const std::string series = b.SeriesDataSet.AsString("SeriesUID");
  std::set<std::string> expected;
  for (const Instance& i : held)
    if (i.series == series) expected.insert(i.sop);
  // Nothing is marked here, so the load is expected to bring exactly the current series.
  ASSERT_TRUE(b.SeriesBetoltGombClick());
  EXPECT_TRUE(told_.empty()) << told_.front();
  EXPECT_EQ(CatalogueUids(*dm_), expected);
}

TEST_F(DicomQueryTest, RetrievedImagesAreShownAfterTheRetrieve) {
  const std::vector<Instance> held = InstancesOf(Demo());
  const std::vector<fs::path> files = DiscFiles(Demo());
  // Equal counts let held[i] and files[i] be paired, both being sorted by file name.
  ASSERT_EQ(held.size(), files.size());
  ASSERT_TRUE(orthanc_.Upload(files));
  TStudyBrowser& b = QueryPage();
  // Images of the last series shown before, kept when the browser asks.
  std::vector<std::string> before;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (held[i].series == held.back().series) before.push_back(files[i].string());
  // Loaded first, so the catalogue already holds images when the retrieve runs.
  form_->LoadFiles(before, nullptr);
  // From here ask answers no, so any question the browser raises before the retrieve is declined.
  b.ask = [](const QString&, const QString&) { return false; };
  const Instance wanted = held.front();
  // The wanted series must differ from the preloaded one, or the active-image check could pass
  // without the retrieve.
  ASSERT_NE(wanted.series, held.back().series);
  b.KeresGombClick();
  ASSERT_TRUE(ChooseRow(b.GridStudy(), "StudyUID", wanted.study));
  ASSERT_TRUE(ChooseRow(b.GridSeries(), "SeriesUID", wanted.series));
  ASSERT_TRUE(b.SeriesBetoltGombClick());
  ASSERT_TRUE(form_->ActiveImage());
  EXPECT_EQ(form_->ActiveImage()->seriesUid, wanted.series);
}

// A study whose texts are Latin-1 (ISO_IR 100), as many archives hold and answer them: the
// browser's grids at every level, the retrieved image and lumora-tool find show them right.
TEST_F(DicomQueryTest, Latin1TextsReadRightInTheGridsTheRetrievedFilesAndFind) {
  // A fixed root from which the study, its single series and both instances are built, so each can
  // be found by value in the grids.
  const std::string root = "1.2.826.0.1.3680043.10.1146.36";
  std::vector<test::ImageSpec> fixtures;
  for (int i = 1; i <= 2; ++i) {
    test::ImageSpec& s = fixtures.emplace_back();
    s.file = "latin1-" + std::to_string(i) + ".dcm";
    // 8 by 8 pixels keeps the files small; only the text attributes matter here.
    s.rows = s.columns = 8;
    s.attributes = {{"SpecificCharacterSet", "ISO_IR 100"},
                    {"PatientName", "Szabó^Péter"},
                    {"PatientID", "HU-0001"},
                    {"StudyDescription", "Koponya és nyak"},
                    {"SeriesDescription", "Átnézeti kép"},
                    {"StudyInstanceUID", root},
                    {"SeriesInstanceUID", root + ".1"},
                    {"SOPInstanceUID", root + ".1." + std::to_string(i)},
                    {"StudyDate", "20240115"},
                    {"Modality", "OT"}};
  }
  const fs::path folder = images_ / "latin1";
  ASSERT_TRUE(test::WriteImages(folder, fixtures));
  // The name is stored in Latin-1 bytes, not in UTF-8.
  const auto bytes = test::Run(test::Python() +
                               " -c 'import sys; sys.exit(b\"Szab\\xf3^P\\xe9ter\" not in "
                               "open(sys.argv[1], \"rb\").read())' " +
                               test::Quote((folder / fixtures[0].file).string()));
  // Guards the premise: if the name were written as UTF-8, the later checks would pass without any
  // Latin-1 decoding. The one-liner exits with 1 (from True) when the bytes are absent.
  ASSERT_EQ(bytes.status, 0) << "the fixture is not Latin-1";
  ASSERT_TRUE(orthanc_.Upload({folder / fixtures[0].file, folder / fixtures[1].file}));

  TStudyBrowser& b = QueryPage();
  b.KeresGombClick();
  EXPECT_TRUE(told_.empty()) << told_.front();
  ASSERT_TRUE(ChooseRow(b.GridStudy(), "StudyUID", root));
  // Searches every field of the table, trimmed because padded DICOM strings may end in a space.
  // Returns empty on a hit; otherwise it returns a message listing every value seen, which
  // EXPECT_EQ prints.
  const auto anyField = [](MemTable& t, const std::string& value) {
    std::string seen;
    for (const FieldDef& f : t.Fields())
      for (const std::string& v : Column(t, f.name.c_str())) {
        if (Trim(v) == value) return std::string();
        seen += v + " | ";
      }
    return value + " not among: " + seen;
  };
  EXPECT_EQ(anyField(b.StudyDataSet, "Szabó^Péter"), "");
  EXPECT_EQ(anyField(b.StudyDataSet, "Koponya és nyak"), "");
  EXPECT_EQ(anyField(b.SeriesDataSet, "Átnézeti kép"), "");

  // Retrieved, the image carries the name as its file holds it.
  b.SeriesJelolGombClick();
  ASSERT_TRUE(b.SeriesBetoltGombClick());
  // Both instances arrive, since they share the one marked series.
  ASSERT_EQ(dm_->ImageCount(1, false), 2);
  const std::string name = dm_->ImageInWindow(1, 0, false)->patientName;
  EXPECT_NE(name.find("Szabó"), std::string::npos) << name;
  EXPECT_NE(name.find("Péter"), std::string::npos) << name;

  // The tool's find runs at study level against the same peer, with the root as a match key. It
  // must print the decoded texts as name=value.
  const auto find =
      test::Run(test::Quote(test::ToolPath()) + " find 127.0.0.1 " +
                std::to_string(orthanc_.DicomPort()) + " --aet LUMORA --aec " + orthanc_.AeTitle() +
                " --level STUDY PatientName StudyDescription StudyInstanceUID=" + root);
  EXPECT_EQ(find.status, 0) << find.err;
  EXPECT_NE(find.out.find("PatientName=Szabó^Péter"), std::string::npos) << find.out;
  EXPECT_NE(find.out.find("StudyDescription=Koponya és nyak"), std::string::npos) << find.out;
}

TEST_F(DicomQueryTest, SendingTheDemoDiscStoresEveryFile) {
  std::set<std::string> expected;
  for (const Instance& i : InstancesOf(Demo())) expected.insert(i.sop);
  std::vector<std::string> paths;
  for (const fs::path& p : DiscFiles(Demo())) paths.push_back(p.string());
  TMainForm& form = OpenWindow(paths);
  // The peer is fresh for each test, so what it holds afterwards is exactly what this send
  // delivered.
  ASSERT_EQ(orthanc_.InstanceUids().size(), 0u);
  form.SendToServer(TImageForm::SendScope::kAll, kNode);
  const std::vector<std::string> stored = orthanc_.InstanceUids();
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
  // Checked separately because the set comparison above would hide a UID stored twice.
  EXPECT_EQ(stored.size(), expected.size());
  // The file count must appear somewhere in the summary text.
  EXPECT_NE(form.LastSendSummary().toStdString().find(std::to_string(expected.size())),
            std::string::npos)
      << form.LastSendSummary().toStdString();

  // The active image's series alone goes as its own files.
  const TDibBase* active = form.ActiveImage();
  ASSERT_TRUE(active);
  // Starts at -1 so the check proves FilesToSend wrote it. 0 means every file of the series comes
  // from a file on disk.
  int notFromFile = -1;
  const auto series = form.FilesToSend(TImageForm::SendScope::kSeries, &notFromFile);
  EXPECT_EQ(notFromFile, 0);
  std::size_t inSeries = 0;
  // The bool adds one for each instance in the active image's series.
  for (const Instance& i : InstancesOf(Demo())) inSeries += i.series == active->seriesUid;
  EXPECT_EQ(series.size(), inSeries);
}

TEST_F(DicomQueryTest, PresentationStateGoesToTheServer) {
  TMainForm& form = OpenWindow({DiscFiles(Demo()).front().string()});
  ASSERT_TRUE(form.ActiveImage());
  TPresentationForm dialog(&form);
  // Prepare takes the active image; the node choice must default to the only configured node.
  dialog.Prepare(form, *form.ActiveImage());
  ASSERT_EQ(dialog.NodeChoice()->currentText().toStdString(), kNode);
  ASSERT_TRUE(dialog.SaveToServer()) << dialog.LastSendSummary().toStdString();
  // Exactly one instance on the fresh peer: the presentation state alone, without the image.
  ASSERT_EQ(orthanc_.InstanceUids().size(), 1u);
  // The one instance stored is a grayscale softcopy presentation state.
  const std::string listing = orthanc_.Rest("GET", "/instances").out;
  // The first quoted string of the /instances JSON listing is the ID of the single instance. If
  // end is npos, no ID was found.
  const std::size_t begin = listing.find('"'), end = listing.find('"', begin + 1);
  ASSERT_NE(end, std::string::npos) << listing;
  const auto tags = orthanc_.Rest(
      "GET", "/instances/" + listing.substr(begin + 1, end - begin - 1) + "/simplified-tags");
  // Matched with its quotes, so a longer UID starting with the same digits does not count.
  EXPECT_NE(tags.out.find("\"1.2.840.10008.5.1.4.1.1.11.1\""), std::string::npos) << tags.out;
}

TEST_F(DicomQueryTest, RefusingAndSilentNodesAreToldWhileTheWindowRuns) {
  ASSERT_TRUE(orthanc_.Upload(DiscFiles(Demo())));
  std::set<std::string> studies;
  for (const Instance& i : InstancesOf(Demo())) studies.insert(i.study);
  // A listener that accepts nothing and says nothing, and a port nobody listens on.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(silent, 1), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
  settings_.nodes.push_back({"Silent", "SILENT", "127.0.0.1", ntohs(a.sin_port), false});
  // A free port with no listener, so the connection is refused at once.
  settings_.nodes.push_back(
      {"Wrong port", "ORTHANC", "127.0.0.1", test::FreeLoopbackPort(), false});
  ASSERT_TRUE(SaveDicomNodes(settings_));

  TStudyBrowser& b = QueryPage();
  // told_ is cleared on each pass, so each failed query must tell exactly one message.
  for (const char* node : {"Wrong port", "Silent"}) {
    told_.clear();
    b.ServerChoice()->setCurrentText(node);
    // A 20 ms timer counts ticks while KeresGombClick runs; ticks only advance if the event loop
    // is served during the call.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    b.KeresGombClick();
    timer.stop();
    ASSERT_EQ(told_.size(), 1u) << node;
    EXPECT_FALSE(told_[0].empty());
    // The message told must also be the one kept as LastNetworkMessage.
    EXPECT_EQ(b.LastNetworkMessage().toStdString(), told_[0]);
    EXPECT_TRUE(b.StudyDataSet.IsEmpty());
    // The silent one holds the call for the time-out; the window's loop ran meanwhile.
    if (std::string(node) == "Silent") {
      // 20 ticks of 20 ms is 0.4 s, well under the three-second timeout set in SetUp.
      EXPECT_GT(ticks, 20) << told_[0];
    }
  }
  // The listener is closed before the last query. The first node must then list the disc's studies
  // again, showing that the failed queries left the browser usable.
  close(silent);
  told_.clear();
  b.ServerChoice()->setCurrentText(kNode);
  b.KeresGombClick();
  EXPECT_TRUE(told_.empty()) << told_.front();
  EXPECT_EQ(Column(b.StudyDataSet, "StudyUID"), studies);
}

TEST_F(DicomQueryTest, EchoFromTheNodesDialog) {
  // English, so the result can be compared with the English success text.
  SetInterfaceLanguage(kLanguageEnglish);
  TDicomNodesForm dialog;
  const struct {
    int port;
    bool answers;
  } cases[] = {{orthanc_.DicomPort(), true}, {test::FreeLoopbackPort(), false}};
  for (const auto& c : cases) {
    dialog.TitleEdit()->setText("Echo");
    dialog.AeEdit()->setText("ORTHANC");
    dialog.HostEdit()->setText("127.0.0.1");
    dialog.PortEdit()->setValue(c.port);
    dialog.EchoNode();
    EXPECT_EQ(dialog.Message() == "Echo answered.", c.answers) << dialog.Message().toStdString();
    EXPECT_FALSE(dialog.Message().isEmpty());
  }
}

}  // namespace
}  // namespace lumora
