// lumora-tool echo, store and scp against dcmtk on 127.0.0.1: our requester
// to storescp, echoscu and storescu to our performer, rejections, and a
// failed write. Every peer runs on a free port and is stopped by its guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/NetTestSupport.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::Process;
using test::Quote;

// Fixture for the tests that run the tool against dcmtk programs on loopback; each test gets its
// own temporary folder in dir_, and the helpers start peers there and compare received files with
// pydicom's originals.
class Dcmtk : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing dcmtk program or missing pydicom data skips the test rather than failing it;
    // GTEST_SKIP in SetUp keeps the test body from running.
    for (const char* p : {"storescp", "storescu", "echoscu", "dcmdump"})
      if (!test::HaveProgram(p)) GTEST_SKIP() << p << " is not installed";
    if (test::PydicomDataDir().empty()) GTEST_SKIP() << "pydicom's test files are not installed";
  }

  // Path of a pydicom test file; a missing file is recorded as a non-fatal failure and the empty
  // path is still returned, so later steps fail on their own.
  static fs::path Pydicom(const std::string& name) {
    fs::path p = test::PydicomFile(name);
    EXPECT_FALSE(p.empty()) << name;
    return p;
  }

  // Quoted for the shell, because every command here goes through test::Run as one string.
  static std::string Tool() { return Quote(test::ToolPath()); }

  // storescp on a free port, writing into `out`, with extra options.
  std::unique_ptr<Process> StartStorescp(const fs::path& out, std::vector<std::string> extra,
                                         int& port) {
    // The port is picked first and handed back through `port`, so the caller can build its own
    // command line against the same peer.
    port = test::FreePort();
    std::vector<std::string> argv = {"storescp", "-od", out.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(std::to_string(port));
    // The peer's output goes to a folder named after its port, so two peers in one test keep
    // separate logs.
    auto p = std::make_unique<Process>(argv, dir_ / ("storescp-" + std::to_string(port)));
    // Waiting for the listener before returning keeps the first request from reaching the port
    // before storescp has bound it.
    EXPECT_TRUE(test::WaitForListener(port));
    return p;
  }

  // Our scp on a free port.
  std::unique_ptr<Process> StartScp(const fs::path& out, std::vector<std::string> extra,
                                    int& port) {
    // Our performer is started with a 5 second timeout; tests that read its log call Stop() first
    // so the log is complete.
    port = test::FreePort();
    std::vector<std::string> argv = {test::ToolPath(),     "scp",   "--port",
                                     std::to_string(port), "--out", out.string(),
                                     "--timeout",          "5"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto p = std::make_unique<Process>(argv, dir_ / ("scp-" + std::to_string(port)));
    EXPECT_TRUE(test::WaitForListener(port));
    return p;
  }

  static std::string InstanceUID(const fs::path& file) {
    // dcmdump prints only (0008,0018), the SOP Instance UID, with its value in square brackets;
    // e.g. a line holding "[1.2.3]" gives "1.2.3".
    CommandResult r = test::Run("dcmdump -q -s +P 0008,0018 " + Quote(file.string()));
    auto a = r.out.find('['), b = r.out.find(']');
    // An empty string means dcmdump printed no bracketed value; callers treat that as a failure.
    return a == std::string::npos || b == std::string::npos ? "" : r.out.substr(a + 1, b - a - 1);
  }

  // The file in `folder` whose name ends with the instance UID (+ ".dcm").
  static fs::path Received(const fs::path& folder, const std::string& uid) {
    // Returns the first entry that matches; directory order is unspecified, so this relies on at
    // most one received file per UID.
    for (const auto& e : fs::directory_iterator(folder)) {
      std::string n = e.path().filename().string();
      // Accepts both "<uid>.dcm" and any name that simply ends with the UID, so it finds files
      // whether or not the receiver adds the ".dcm" extension.
      if (n == uid + ".dcm" ||
          (n.size() > uid.size() && n.compare(n.size() - uid.size(), uid.size(), uid) == 0))
        return e.path();
    }
    // An empty path means nothing was received for this UID.
    return {};
  }

  void ExpectSameElements(const fs::path& original, const fs::path& folder) {
    // The trace names the original in every failure message from the checks below.
    SCOPED_TRACE(original.filename().string());
    std::string uid = InstanceUID(original);
    // The ASSERTs here end only this helper, so the calling test goes on with its other files.
    ASSERT_FALSE(uid.empty());
    fs::path got = Received(folder, uid);
    ASSERT_FALSE(got.empty()) << "nothing received for " << uid;
    std::string a = test::NormalizedDump(original), b = test::NormalizedDump(got);
    // The size check keeps two empty or truncated dumps from passing as equal.
    EXPECT_GT(a.size(), 200u);
    EXPECT_EQ(a, b);
  }

  // One temporary folder per test; received files, peer logs and copies of the tool all go under
  // it.
  test::TempDir dir_;
};

// Uncompressed (explicit and implicit VR, grey and RGB) and compressed files.
const std::vector<std::string> kNative = {"CT_small.dcm", "MR_small.dcm", "SC_rgb_small_odd.dcm",
                                          "SC_rgb_jpeg_dcmd.dcm"};
// Together with the four files in kNative these make the seven files the store tests count
// ("stored 7 of 7").
const std::vector<std::string> kCompressed = {"JPEG-lossy.dcm", "JPEG2000.dcm", "SC_rgb_rle.dcm"};

// The tool's C-ECHO against storescp must exit 0 and print its success line.
TEST_F(Dcmtk, OurEchoToStorescp) {
  int port;
  auto peer = StartStorescp(dir_.path(), {}, port);
  CommandResult r = test::Run(Tool() + " echo 127.0.0.1 " + std::to_string(port));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("C-ECHO succeeded"), std::string::npos);
}

TEST_F(Dcmtk, OurStoreToStorescpKeepsEveryElement) {
  fs::path out = dir_ / "received";
  fs::create_directory(out);
  int port;
  // "+xa" makes storescp accept every transfer syntax it supports, so the compressed files are
  // stored as sent and not refused.
  auto peer = StartStorescp(out, {"+xa"}, port);
  std::string files;
  std::vector<fs::path> originals;
  for (const auto& list : {kNative, kCompressed})
    for (const std::string& n : list) {
      originals.push_back(Pydicom(n));
      files += " " + Quote(originals.back().string());
    }
  // All seven files go in one store command; the calling and called titles are set explicitly.
  CommandResult r = test::Run(Tool() + " store 127.0.0.1 " + std::to_string(port) + files +
                              " --aet LUMORA-TEST --aec STORESCP");
  EXPECT_EQ(r.status, 0) << r.err;
  // The summary line counts every file; any one refused would show as fewer than 7.
  EXPECT_NE(r.out.find("stored 7 of 7"), std::string::npos) << r.out;
  for (const fs::path& o : originals) ExpectSameElements(o, out);
  // Compressed files keep their transfer syntax.
  fs::path j2k = Received(out, InstanceUID(Pydicom("JPEG2000.dcm")));
  // -M and -Un stop dcmdump from loading long values or unknown attributes; only the meta header's
  // (0002,0010) Transfer Syntax UID is printed.
  CommandResult m = test::Run("dcmdump -q -M -Un +P 0002,0010 " + Quote(j2k.string()));
  // The received JPEG2000.dcm must still carry the JPEG 2000 syntax, so the tool sent it as it
  // was, without decompressing.
  EXPECT_NE(m.out.find("1.2.840.10008.1.2.4.91"), std::string::npos) << m.out;
}

TEST_F(Dcmtk, PeerRejectionGives2002) {
  int port;
  // With --refuse storescp rejects every association, so both echo and store must fail with exit
  // status 2.
  auto peer = StartStorescp(dir_.path(), {"--refuse"}, port);
  CommandResult r = test::Run(Tool() + " echo 127.0.0.1 " + std::to_string(port));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("2002"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << r.err;
  CommandResult s = test::Run(Tool() + " store 127.0.0.1 " + std::to_string(port) + " " +
                              Quote(Pydicom("CT_small.dcm").string()));
  EXPECT_EQ(s.status, 2);
  EXPECT_NE(s.err.find("2002"), std::string::npos) << s.err;
}

TEST_F(Dcmtk, NobodyListening) {
  // The port is free and no one is started on it, so the connection itself fails; that case
  // reports 2000, not the 2002 of a rejection.
  int port = test::FreePort();
  CommandResult r = test::Run(Tool() + " echo 127.0.0.1 " + std::to_string(port));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("2000"), std::string::npos) << r.err;
}

TEST_F(Dcmtk, WrongUsage) {
  // Exit status 1 marks a usage error: a missing port, a port above 65535, a calling title over 16
  // characters, a store with no files, and scp with no --port.
  EXPECT_EQ(test::Run(Tool() + " echo 127.0.0.1").status, 1);
  EXPECT_EQ(test::Run(Tool() + " echo 127.0.0.1 99999").status, 1);
  EXPECT_EQ(test::Run(Tool() + " echo 127.0.0.1 104 --aet THIS-IS-MUCH-TOO-LONG").status, 1);
  EXPECT_EQ(test::Run(Tool() + " store 127.0.0.1 104").status, 1);
  EXPECT_EQ(test::Run(Tool() + " scp --out /tmp").status, 1);
  // Valid arguments with an output folder that does not exist count as a runtime failure, status
  // 2, not a usage error.
  EXPECT_EQ(test::Run(Tool() + " scp --port 104 --out /no/such/folder").status, 2);
}

TEST_F(Dcmtk, UnreadableFileIsNamedAndTheRestIsStored) {
  fs::path out = dir_ / "received";
  fs::create_directory(out);
  int port;
  auto peer = StartStorescp(out, {}, port);
  fs::path junk = dir_ / "junk.dcm";
  // 300 bytes of 'x' are not a DICOM file; the tool has to name it in its error and still send the
  // next file.
  test::WriteBytes(junk, std::vector<std::uint8_t>(300, 'x'));
  CommandResult r = test::Run(Tool() + " store 127.0.0.1 " + std::to_string(port) + " " +
                              Quote(junk.string()) + " " + Quote(Pydicom("CT_small.dcm").string()));
  // Status 2 because one file failed, even though CT_small.dcm still arrives whole.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("junk.dcm"), std::string::npos) << r.err;
  ExpectSameElements(Pydicom("CT_small.dcm"), out);
}

TEST_F(Dcmtk, EchoscuToOurScp) {
  int port;
  auto scp = StartScp(dir_.path(), {}, port);
  // dcmtk's echoscu and then our own echo both run against our performer, in one association each.
  CommandResult r = test::Run("echoscu 127.0.0.1 " + std::to_string(port));
  EXPECT_EQ(r.status, 0) << r.err;
  CommandResult ours = test::Run(Tool() + " echo 127.0.0.1 " + std::to_string(port));
  EXPECT_EQ(ours.status, 0) << ours.err;
  // Stop before reading Stderr so the closing summary of each association has been written.
  scp->Stop();
  // The summary names calling and called titles (echoscu's defaults) and counts stores, failures
  // and echoes.
  EXPECT_NE(scp->Stderr().find("ECHOSCU -> ANY-SCP: 0 stored, 0 failed, 1 echoes; released"),
            std::string::npos)
      << scp->Stderr();
}

TEST_F(Dcmtk, StorescuToOurScpStoresWhatWasSent) {
  fs::path out = dir_ / "received";
  fs::create_directory(out);
  int port;
  auto scp = StartScp(out, {}, port);
  const std::string p = std::to_string(port);
  std::string natives;
  for (const std::string& n : kNative) natives += " " + Quote(Pydicom(n).string());
  // One storescu run sends all native files; storescu proposes its default uncompressed syntaxes
  // for them.
  CommandResult r = test::Run("storescu 127.0.0.1 " + p + natives);
  EXPECT_EQ(r.status, 0) << r.err;
  // storescu proposes a compressed syntax only when told which.
  struct {
    const char* file;
    const char* option;
  } compressed[] = {{"JPEG-lossy.dcm", "-xx"}, {"JPEG2000.dcm", "-xw"}, {"SC_rgb_rle.dcm", "-xr"}};
  // Each compressed file goes in its own storescu run, with the option that proposes its syntax.
  for (const auto& c : compressed) {
    CommandResult s = test::Run(std::string("storescu ") + c.option + " 127.0.0.1 " + p + " " +
                                Quote(Pydicom(c.file).string()));
    EXPECT_EQ(s.status, 0) << c.file << ": " << s.err;
  }
  for (const auto& list : {kNative, kCompressed})
    for (const std::string& n : list) ExpectSameElements(Pydicom(n), out);
  // Only whole files, named by their instance UIDs.
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_EQ(e.path().extension(), ".dcm") << e.path();
  CommandResult m =
      test::Run("dcmdump -q -M -Un +P 0002,0010 " +
                Quote(Received(out, InstanceUID(Pydicom("SC_rgb_rle.dcm"))).string()));
  // The RLE file must keep its RLE Lossless transfer syntax on arrival.
  EXPECT_NE(m.out.find("1.2.840.10008.1.2.5"), std::string::npos) << m.out;
}

TEST_F(Dcmtk, OurStoreToOurScp) {
  fs::path out = dir_ / "received";
  fs::create_directory(out);
  int port;
  // Our performer runs with the called title LUMORA-SCP, so the store must name it with --aec to
  // be accepted.
  auto scp = StartScp(out, {"--aet", "LUMORA-SCP"}, port);
  std::string files;
  for (const auto& list : {kNative, kCompressed})
    for (const std::string& n : list) files += " " + Quote(Pydicom(n).string());
  CommandResult r =
      test::Run(Tool() + " store 127.0.0.1 " + std::to_string(port) + files + " --aec LUMORA-SCP");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& list : {kNative, kCompressed})
    for (const std::string& n : list) ExpectSameElements(Pydicom(n), out);
}

TEST_F(Dcmtk, CallingTitleComesFromTheSettings) {
  // A copy of the tool in a folder of its own reads lumora.ini there.
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  // The copy sits alone in bin, so it reads bin/lumora.ini and not any settings next to the tool
  // in the build.
  fs::copy_file(test::ToolPath(), bin / "lumora-tool");
  // The permission bits are added so the copy can be run.
  fs::permissions(bin / "lumora-tool", fs::perms::owner_all, fs::perm_options::add);
  {
    std::ofstream ini(bin / "lumora.ini");
    // localae in the [DICOM] section is the calling title used when no --aet is given.
    ini << "[Path]\nLastDir=/\n\n[DICOM]\nlocalae = FROM-SETTINGS\nJPEG=1\n";
  }
  int port;
  auto scp = StartScp(dir_.path(), {}, port);
  const std::string p = std::to_string(port);
  const std::string copy = Quote((bin / "lumora-tool").string());
  // The first echo gives no titles: the calling title must come from the settings and the called
  // title is the default ANY-SCP.
  EXPECT_EQ(test::Run(copy + " echo 127.0.0.1 " + p).status, 0);
  // Titles given on the command line override both the settings and the default.
  EXPECT_EQ(test::Run(copy + " echo 127.0.0.1 " + p + " --aet GIVEN --aec OTHER-SCP").status, 0);
  scp->Stop();
  const std::string log = scp->Stderr();
  EXPECT_NE(log.find("FROM-SETTINGS -> ANY-SCP"), std::string::npos) << log;
  EXPECT_NE(log.find("GIVEN -> OTHER-SCP"), std::string::npos) << log;
}

TEST_F(Dcmtk, WrongCalledTitleIsRejectedByOurScp) {
  int port;
  // Our performer answers only to LUMORA-SCP, so calls naming any other called title are refused.
  auto scp = StartScp(dir_.path(), {"--aet", "LUMORA-SCP"}, port);
  const std::string p = std::to_string(port);
  // dcmtk's echoscu only needs to fail; our tool must report the rejection as 2002 with reason 7.
  CommandResult dcmtk = test::Run("echoscu -aec WRONG 127.0.0.1 " + p);
  EXPECT_NE(dcmtk.status, 0);
  CommandResult ours = test::Run(Tool() + " echo 127.0.0.1 " + p + " --aec WRONG");
  EXPECT_EQ(ours.status, 2);
  EXPECT_NE(ours.err.find("2002"), std::string::npos) << ours.err;
  EXPECT_NE(ours.err.find("reason 7"), std::string::npos) << ours.err;
  // A correct call afterwards shows that the rejection did not stop the performer.
  CommandResult right = test::Run("echoscu -aec LUMORA-SCP 127.0.0.1 " + p);
  EXPECT_EQ(right.status, 0) << right.err;
  scp->Stop();
  // The performer logs the refusal together with its reason and code.
  EXPECT_NE(scp->Stderr().find("association refused: request rejected: called AE title (code 23)"),
            std::string::npos)
      << scp->Stderr();
}

TEST_F(Dcmtk, FailedWriteAnswersAFailureAndLeavesNoFile) {
  fs::path out = dir_ / "received";
  fs::create_directory(out);
  const fs::path ct = Pydicom("CT_small.dcm");
  // Every file name the performer may use (the plain one and its 99 numbered
  // ones) is taken by a folder.
  std::vector<std::string> taken;
  // n = 1 gives "<uid>.dcm" and n = 2..100 give "<uid>-2.dcm" to "<uid>-100.dcm", 100 names in
  // all; each becomes a folder holding a subfolder, so the performer can write to none of them.
  for (int n = 1; n <= 100; ++n) {
    taken.push_back(InstanceUID(ct) + (n == 1 ? "" : "-" + std::to_string(n)) + ".dcm");
    fs::create_directories(out / taken.back() / "occupied");
  }
  // Sorted, so it can be compared with the sorted listing taken after the store.
  std::sort(taken.begin(), taken.end());
  int port;
  auto scp = StartScp(out, {}, port);
  const std::string p = std::to_string(port);
  CommandResult r = test::Run(Tool() + " store 127.0.0.1 " + p + " " + Quote(ct.string()));
  EXPECT_EQ(r.status, 2);
  // The performer has to answer the failed write with status 0xA700, which the tool prints.
  EXPECT_NE(r.err.find("status 0xA700"), std::string::npos) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The folder holds exactly the 100 prepared names, so the failed write left no file of its own.
  EXPECT_EQ(names, taken);
  // The next association is served as before.
  const fs::path mr = Pydicom("MR_small.dcm");
  // A fresh association after the failure must still be served and store its file.
  CommandResult s = test::Run("storescu 127.0.0.1 " + p + " " + Quote(mr.string()));
  EXPECT_EQ(s.status, 0) << s.err;
  ExpectSameElements(mr, out);
  scp->Stop();
  // The write failure must also show in the performer's log.
  EXPECT_NE(scp->Stderr().find("cannot write"), std::string::npos) << scp->Stderr();
}

}  // namespace
}  // namespace lumora
