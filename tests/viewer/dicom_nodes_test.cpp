// The DICOM nodes in the settings file and their dialog: what is written reads back the
// same, lines that do not parse are skipped and logged, and the dialog refuses what the
// network could not use.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <fstream>
#include <string>

#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"
#include "viewer/QtTestApp.h"
#include "viewer/dialogs/DicomNodesForm.h"
#include "viewer/settings/DicomNodes.h"
#include "viewer/settings/Texts.h"

namespace lumora {
namespace {

// Routes every debug log line into log_ for the length of one test, so the tests can check which
// node lines were reported as ignored.
class DicomNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this, so the previous sink is kept and restored in TearDown; otherwise
    // later logging would write into a destroyed fixture.
    previous_ = SetDebugSink([this](std::string_view line) { log_ += std::string(line) + "\n"; });
  }
  void TearDown() override { SetDebugSink(previous_); }
  test::TempDir dir_;
  std::string log_;
  DebugSink previous_;
};

TEST_F(DicomNodesTest, WrittenNodesReadBackAndOtherKeysStay) {
  const auto path = dir_ / "lumora.ini";
  {
    std::ofstream f(path);
    // The file starts with five nodes and an unrelated Display key, so writing three nodes must
    // drop Node4 and Node5 while IconSize survives.
    f << "[Display]\nIconSize=64\n[DicomNodes]\nCount=5\nNode1=a|A|h|1\nNode2=b|B|h|2\n"
         "Node3=c|C|h|3\nNode4=d|D|h|4\nNode5=e|E|h|5\n";
  }
  IniFile ini(path);
  DicomNodeSettings s;
  s.localAe = "MY VIEWER";
  s.storePort = 4242;
  s.timeoutSeconds = 7;
  // The nodes cover a non-ASCII title, an AE title with a space, an IPv6 host, the top port 65535
  // and the get flag, which is written as a trailing "|get" field.
  s.nodes = {{"Radiológia PACS 2", "PACS_2", "pacs.example.org", 11112, false},
             {"Spaces in the title", "AE WITH SPACE", "::1", 65535, false},
             {"Archive get", "ARCH", "10.0.0.7", 104, true}};
  ASSERT_TRUE(WriteDicomNodes(ini, s));
  EXPECT_EQ(ReadDicomNodes(IniFile(path)), s);
  // Fewer nodes than before: the old lines beyond the count are gone, other keys stay.
  EXPECT_FALSE(IniFile(path).HasKey("DicomNodes", "Node4"));
  EXPECT_FALSE(IniFile(path).HasKey("DicomNodes", "Node5"));
  EXPECT_EQ(IniFile(path).ReadInteger("Display", "IconSize", 0), 64);
  EXPECT_EQ(IniFile(path).ReadString("DicomNodes", "Node3", ""),
            "Archive get|ARCH|10.0.0.7|104|get");
}

TEST_F(DicomNodesTest, MalformedLinesAreSkippedAndLogged) {
  const auto path = dir_ / "lumora.ini";
  {
    std::ofstream f(path);
    // Each line from Node2 to Node8 breaks one rule (too few fields, a non-numeric or zero port, a
    // 17-character AE title, a backslash, an unknown flag, an empty title). Only Node1, whose
    // fields are trimmed of spaces, and Node9 survive. The backslash LocalAE and port 70000 are
    // also unusable.
    f << "[Network]\nLocalAE=BACK\\SLASH\nStorePort=70000\n"
         "[DicomNodes]\nCount=9\n"
         "Node1=Good one | GOOD | host | 104\n"
         "Node2=three|fields|only\n"
         "Node3=bad port|AE|host|10x\n"
         "Node4=zero port|AE|host|0\n"
         "Node5=long ae|SEVENTEEN_CHARS_X|host|104\n"
         "Node6=back|A\\B|host|104\n"
         "Node7=odd flag|AE|host|104|sometimes\n"
         "Node8=|AE|host|104\n"
         "Node9=Last|LAST|127.0.0.1|11112|get\n";
  }
  const DicomNodeSettings s = ReadDicomNodes(IniFile(path));
  ASSERT_EQ(s.nodes.size(), 2u);
  EXPECT_EQ(s.nodes[0], (DicomNode{"Good one", "GOOD", "host", 104, false}));
  EXPECT_EQ(s.nodes[1], (DicomNode{"Last", "LAST", "127.0.0.1", 11112, true}));
  // Bad own values fall back to the defaults.
  EXPECT_EQ(s.localAe, "LUMORA");
  EXPECT_EQ(s.storePort, 11113);
  // Each rejected key must leave its own "DICOM node NodeN ignored" line in the captured log.
  for (const char* key : {"Node2", "Node3", "Node4", "Node5", "Node6", "Node7", "Node8"})
    EXPECT_NE(log_.find(std::string("DICOM node ") + key + " ignored"), std::string::npos)
        << key << "\n"
        << log_;
}

TEST_F(DicomNodesTest, OlderLocalAeKeyCountsWhenTheNetworkOneIsAbsent) {
  const auto path = dir_ / "lumora.ini";
  { std::ofstream(path) << "[Dicom]\nLOCALAE=OLDKEY\n"; }
  EXPECT_EQ(ReadDicomNodes(IniFile(path)).localAe, "OLDKEY");
  EXPECT_EQ(ReadDicomNodes(IniFile(dir_ / "missing.ini")), DicomNodeSettings{});
}

TEST_F(DicomNodesTest, DialogRefusesWhatTheNetworkCannotUseAndSavesTheRest) {
  test::QtApp();
  // The settings folder points at the temporary directory so LoadDicomNodes and accept use
  // dir_/lumora.ini. English makes the rejection message start with "Invalid entry".
  SetSettingsFolder(dir_.path());
  SetInterfaceLanguage(kLanguageEnglish);
  TDicomNodesForm form;
  EXPECT_EQ(form.List()->count(), 0);
  const struct {
    const char* title;
    const char* ae;
    const char* host;
    bool ok;
  } cases[] = {{"PACS", "PACS\\1", "h", false},
               {"PACS", "   ", "h", false},
               {"", "PACS", "h", false},
               {"PACS", "PACS", "", false},
               {"A|B", "PACS", "h", false},
               {"PACS", "PACS", "my host", false},
               {"Main PACS", "MAIN", "10.1.1.1", true}};
  // All cases use port 4006 and build on one list. Each refused entry leaves the count unchanged,
  // so only the last case adds a node.
  for (const auto& c : cases) {
    form.TitleEdit()->setText(c.title);
    form.AeEdit()->setText(c.ae);
    form.HostEdit()->setText(c.host);
    form.PortEdit()->setValue(4006);
    const int before = form.List()->count();
    form.AddNode();
    EXPECT_EQ(form.List()->count(), before + (c.ok ? 1 : 0)) << c.title << "/" << c.ae;
    EXPECT_EQ(form.Message().startsWith("Invalid entry"), !c.ok) << form.Message().toStdString();
  }
  // Change the node into a C-GET one, give ourselves a name, and OK.
  form.GetBox()->setChecked(true);
  // The checked Get box is applied to the listed node, which the saved settings later show as a
  // get node.
  form.ChangeNode();
  form.LocalAeEdit()->setText("A\\B");
  form.accept();
  // Accept with a backslash in our own AE title keeps the dialog open and writes no DicomNodes
  // section.
  EXPECT_FALSE(form.result() == QDialog::Accepted);  // our AE title is not acceptable
  EXPECT_FALSE(IniFile(dir_ / "lumora.ini").HasSection("DicomNodes"));
  form.LocalAeEdit()->setText("WORKSTATION");
  form.StorePortEdit()->setValue(5104);
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const DicomNodeSettings saved = LoadDicomNodes();
  EXPECT_EQ(saved.localAe, "WORKSTATION");
  EXPECT_EQ(saved.storePort, 5104);
  ASSERT_EQ(saved.nodes.size(), 1u);
  EXPECT_EQ(saved.nodes[0], (DicomNode{"Main PACS", "MAIN", "10.1.1.1", 4006, true}));
  // The settings folder and language are process-wide, so they are put back for the tests that
  // follow.
  SetSettingsFolder({});
  SetInterfaceLanguage(kLanguageHungarian);
}

}  // namespace
}  // namespace lumora
