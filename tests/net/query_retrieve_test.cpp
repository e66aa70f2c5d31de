// The query/retrieve requesters against real PACS on free loopback ports:
// Orthanc and dcmtk's dcmqrscp, each with a storage area of its own, loaded
// with a two-series study (and one other study) made at test time by our
// SendFiles. Faults a real PACS will not show on demand (a node that goes
// silent mid-retrieve, a node that keeps a move open while others call our
// storage service) come from a small fake node built on the toolkit's own
// acceptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/BuilderPDU.h"
#include "net/Dimse.h"
#include "net/NetTestSupport.h"
#include "net/QueryRetrieve.h"
#include "platform/DebugLog.h"
#include "support/FixtureScriptTest.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::Process;
using test::Quote;

// Study Instance UID of the two-series study; its series UIDs add ".1" and ".2", its instances add
// ".<series>.<instance>".
constexpr const char* kStudy = "1.2.826.0.1.3680043.8.498.77.1";
// Study Instance UID of the single-instance second study.
constexpr const char* kOther = "1.2.826.0.1.3680043.8.498.77.2";
// Secondary Capture Image Storage SOP class UID, the class the fake node uses for its C-STORE
// request.
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";

// Concatenates two C strings, for building series and instance UIDs from kStudy.
std::string S(const char* a, const char* b) {
  return std::string(a) + b;
}

// An element's value as text, or "" when absent or empty; trailing spaces and NULs, the padding of
// even-length values, are removed.
std::string TextOf(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  std::string v = el && el->HasValue() ? ValueAsString(*el) : "";
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
  return v;
}

// File names in a folder; the error_code form gives an empty set for a missing folder instead of
// throwing.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// A PACS of the suite: its node and its process.
struct Pacs {
  // How requesters reach the PACS: name, AE title, host and port.
  qr::Node node;
  // The running PACS; destroying it ends the process.
  std::unique_ptr<Process> process;
};

// The fixture's Python script writes the test studies once; both PACS are started lazily and
// shared by every test in the suite, while each test gets its own scratch folder.
class QueryRetrieve : public test::FixtureScriptTest<QueryRetrieve> {
 public:
  static inline const char* const kScript = R"(
import numpy as np
from pydicom.uid import ExplicitVRLittleEndian

from dicom_fixtures import base, run


def study(prefix, name, pid, date, uid, *series):
    """A study of the given series sizes; UIDs made of `uid`, files prefix_S_I.dcm."""
    for s, count in enumerate(series, 1):
        for i in range(1, count + 1):
            ds = base(ExplicitVRLittleEndian, 8, 8, 1, 1, 16, 12, False, 'MONOCHROME2', name)
            ds.PatientID = pid
            ds.StudyDate, ds.StudyTime = str(date), '101010'
            ds.AccessionNumber, ds.StudyID, ds.ReferringPhysicianName = 'A' + pid, '1', ''
            ds.PatientBirthDate, ds.PatientSex = '', 'O'
            ds.StudyInstanceUID = uid
            ds.SeriesInstanceUID = '%s.%d' % (uid, s)
            ds.SeriesNumber, ds.InstanceNumber = s, i
            ds.SOPInstanceUID = '%s.%d.%d' % (uid, s, i)
            ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
            ds.PixelData = (np.arange(64, dtype='<u2') * i + s).tobytes()
            ds.save_as('%s_%d_%d.dcm' % (prefix, s, i), write_like_original=False)


run({'study': study})
)";

 protected:
  // Both ports are chosen once before any PACS is configured, because the Orthanc and dcmqrscp
  // configurations embed them as move destinations.
  static void SetUpTestSuite() {
    test::FixtureScriptTest<QueryRetrieve>::SetUpTestSuite();
    storePort_ = test::FreePort();
    otherPort_ = test::FreePort();
  }
  static void TearDownTestSuite() {
    // The shared PACS processes are dropped before the base teardown runs.
    orthanc_.reset();
    dcmqrscp_.reset();
    test::FixtureScriptTest<QueryRetrieve>::TearDownTestSuite();
  }

  void SetUp() override {
    // Skips or fails when a needed program is missing; a fatal failure ends SetUp before any file
    // generation.
    RequirePeers({"Orthanc", "dcmqrscp", "storescu", "storescp", "dcmdump"});
    if (HasFatalFailure()) return;
    // The last file the script writes stands for all of them: the fixtures are built only once.
    // The first call gives series sizes 3 and 2 (doe_1_1..doe_1_3, doe_2_1, doe_2_2); the second
    // gives roe_1_1.dcm.
    if (!fs::exists(P("doe_2_2.dcm")))
      Fixtures({"study doe DOE^JOHN PID1 20200615 " + std::string(kStudy) + " 3 2",
                "study roe ROE^JANE PID2 20190101 " + std::string(kOther) + " 1"});
  }

  // The study's five files and the other study's one.
  static std::vector<std::string> StudyFiles() {
    // In series-then-instance order, the order SendFiles is expected to report them in.
    return {P("doe_1_1.dcm"), P("doe_1_2.dcm"), P("doe_1_3.dcm"), P("doe_2_1.dcm"),
            P("doe_2_2.dcm")};
  }
  static std::vector<std::string> AllFiles() {
    auto all = StudyFiles();
    all.push_back(P("roe_1_1.dcm"));
    return all;
  }

  // Our side: title LUMORA, storage service at storePort_, and a timeout in seconds, 10 unless a
  // test shortens it.
  static qr::LocalAE Self(int timeoutSeconds = 10) {
    qr::LocalAE self;
    self.aeTitle = "LUMORA";
    self.storePort = storePort_;
    self.timeoutSeconds = timeoutSeconds;
    return self;
  }

  // Loads both studies into a started PACS with SendFiles.
  static void Load(const qr::Node& node) {
    std::vector<std::string> progressed;
    // Every file must be reported, successfully, in the order given.
    qr::Sent sent = qr::SendFiles(node, Self(), AllFiles(), [&](const qr::Progress& p) {
      EXPECT_TRUE(p.fileOk) << p.file << ": " << p.fileMessage;
      progressed.push_back(p.file);
    });
    ASSERT_EQ(sent.outcome.result, 0) << sent.outcome.message;
    EXPECT_EQ(sent.stored, 6);
    EXPECT_EQ(sent.outcome.message, "6 of 6 stored");
    EXPECT_EQ(progressed, AllFiles());
  }

  // Orthanc with a configuration of its own; our AE title is a modality at
  // our store port, for C-MOVE.
  static const qr::Node& Orthanc() {
    // Only the first call starts Orthanc and loads the studies; later calls return the same node.
    if (!orthanc_) {
      auto p = std::make_unique<Pacs>();
      const int port = test::FreePort(), http = test::FreePort();
      const fs::path dir = P("orthanc");
      fs::create_directories(dir);
      // DicomModalities makes LUMORA (at storePort_) and STORESCP (at otherPort_) known as move
      // destinations; DicomCheckCalledAet false lets any called title reach it.
      std::ofstream(dir / "config.json")
          << "{\"Name\": \"lumora-test\", \"DicomAet\": \"ORTHANC\", \"DicomPort\": " << port
          << ", \"HttpPort\": " << http << ", \"StorageDirectory\": \""
          << (dir / "storage").string() << "\", \"IndexDirectory\": \"" << (dir / "index").string()
          << "\", \"DicomModalities\": {\"lumora\": [\"LUMORA\", \"127.0.0.1\", " << storePort_
          << "], \"other\": [\"STORESCP\", \"127.0.0.1\", " << otherPort_
          << "]}, \"DicomCheckCalledAet\": false, \"RemoteAccessAllowed\": false, "
             "\"AuthenticationEnabled\": false, \"DicomAssociationCloseDelay\": 0, "
             "\"Plugins\": []}";
      p->process = std::make_unique<Process>(
          std::vector<std::string>{"Orthanc", (dir / "config.json").string()}, dir / "log");
      // A failed wait is only recorded; the node is still set and loaded, so the later checks
      // report the failure as well.
      EXPECT_TRUE(test::WaitForListener(port)) << p->process->Stderr();
      p->node = {"Orthanc", "ORTHANC", "127.0.0.1", std::to_string(port)};
      orthanc_ = std::move(p);
      Load(orthanc_->node);
    }
    return orthanc_->node;
  }

  // dcmqrscp called QRSCP, with our AE title as its move destination.
  static const qr::Node& Dcmqrscp() {
    // Same lazy start as Orthanc(), with one shared instance per suite.
    if (!dcmqrscp_) {
      auto p = std::make_unique<Pacs>();
      const int port = test::FreePort();
      const fs::path dir = P("dcmqrscp");
      fs::create_directories(dir / "db");
      // The host table maps LUMORA to our storage port for C-MOVE; the AE table gives QRSCP a
      // read-write store in db, open to any peer.
      std::ofstream(dir / "dcmqrscp.cfg")
          << "NetworkTCPPort = " << port << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
          << "HostTable BEGIN\nlumora = (LUMORA, 127.0.0.1, " << storePort_ << ")\n"
          << "HostTable END\nVendorTable BEGIN\nVendorTable END\nAETable BEGIN\n"
          << "QRSCP " << (dir / "db").string() << " RW (200, 1024mb) ANY\nAETable END\n";
      p->process = std::make_unique<Process>(
          std::vector<std::string>{"dcmqrscp", "-c", (dir / "dcmqrscp.cfg").string()}, dir / "log");
      EXPECT_TRUE(test::WaitForListener(port)) << p->process->Stderr();
      // No name for this node; messages name it by title and address.
      p->node = {"", "QRSCP", "127.0.0.1", std::to_string(port)};
      dcmqrscp_ = std::move(p);
      Load(dcmqrscp_->node);
    }
    return dcmqrscp_->node;
  }

  // A received file equals its original, element for element.
  static void ExpectSame(const std::string& original, const fs::path& received) {
    SCOPED_TRACE(received.string());
    const std::string a = test::NormalizedDump(original), b = test::NormalizedDump(received);
    // The size check keeps two empty dumps from passing as equal.
    EXPECT_GT(a.size(), 300u);
    EXPECT_EQ(a, b);
  }

  // Only whole files: no temporary left behind, each one readable and equal
  // to its original.
  static void ExpectOnlyWholeFiles(const fs::path& dir, const std::vector<std::string>& files) {
    std::set<std::string> expected;
    for (const std::string& f : files) expected.insert(fs::path(f).filename().string());
    // The folder must hold exactly the reported files, so no temporary or partial file was left.
    EXPECT_EQ(Names(dir), expected);
    for (const std::string& f : files) {
      const std::string name = fs::path(f).filename().string();
      // Received files are named "<SOP Instance UID>.dcm"; the characters right after kStudy give
      // series and instance, e.g. "<kStudy>.2.1.dcm" maps back to doe_2_1.dcm. This only covers
      // one-digit numbers in the doe study.
      ExpectSame(P("doe_" + name.substr(std::string(kStudy).size() + 1, 1) + "_" +
                   name.substr(std::string(kStudy).size() + 3, 1) + ".dcm"),
                 f);
    }
  }

  // A fresh folder for received files.
  fs::path Out(const std::string& name) {
    // Under this test's own scratch folder, so retrieves never share an output folder.
    fs::path d = scratch_ / name;
    fs::create_directories(d);
    return d;
  }

  static inline int storePort_ = 0;
  // Free until ToolFindMoveGet starts storescp on it.
  static inline int otherPort_ = 0;  // a third node, known to Orthanc as STORESCP
  static inline std::unique_ptr<Pacs> orthanc_;
  static inline std::unique_ptr<Pacs> dcmqrscp_;
  test::TempDir scratch_;
};

// ---------------------------------------------------------------- queries

struct QueryCase {
  const char* what;
  qr::Level level;
  std::vector<qr::Key> keys;
  // Sent with an empty value as a return key; the values it comes back with are collected into
  // `got`.
  qr::Key returned;  // the return key whose values the matches give
  // The set of values that must come back, no more and no less.
  std::set<std::string> expected;
};

TEST_F(QueryRetrieve, FindMatchesExactlyByWildcardAndByDateRangeAtEveryLevel) {
  const qr::Key studyUID{0x0020, 0x000D, ""}, seriesUID{0x0020, 0x000E, ""},
      sopUID{0x0008, 0x0018, ""};
  // Exact, wildcard and date range matching at study level, then series and image level within the
  // study; "?OE*" matches both DOE^JOHN and ROE^JANE.
  const std::vector<QueryCase> cases = {
      {"exact patient ID", qr::Level::kStudy, {{0x0010, 0x0020, "PID1"}}, studyUID, {kStudy}},
      {"wildcard name", qr::Level::kStudy, {{0x0010, 0x0010, "DOE*"}}, studyUID, {kStudy}},
      {"wildcard for both",
       qr::Level::kStudy,
       {{0x0010, 0x0010, "?OE*"}},
       studyUID,
       {kStudy, kOther}},
      {"date range 2020",
       qr::Level::kStudy,
       {{0x0008, 0x0020, "20200101-20201231"}},
       studyUID,
       {kStudy}},
      {"date range 2019",
       qr::Level::kStudy,
       {{0x0008, 0x0020, "20190101-20191231"}},
       studyUID,
       {kOther}},
      {"series of the study",
       qr::Level::kSeries,
       {{0x0020, 0x000D, kStudy}},
       seriesUID,
       {S(kStudy, ".1"), S(kStudy, ".2")}},
      {"images of a series",
       qr::Level::kImage,
       {{0x0020, 0x000D, kStudy}, {0x0020, 0x000E, S(kStudy, ".1")}},
       sopUID,
       {S(kStudy, ".1.1"), S(kStudy, ".1.2"), S(kStudy, ".1.3")}},
  };
  // Every case is run against both PACS; the first use of each starts and loads it.
  for (const qr::Node* node : {&Orthanc(), &Dcmqrscp()}) {
    for (const QueryCase& c : cases) {
      SCOPED_TRACE(node->aeTitle + ": " + c.what);
      std::vector<qr::Key> keys = c.keys;
      // The return key is appended to the matching keys so the answers carry the values being
      // compared.
      keys.push_back(c.returned);
      std::set<std::string> got;
      std::string level;
      qr::Outcome out = qr::Find(*node, Self(), qr::Model::kStudyRoot, c.level, keys,
                                 [&](std::unique_ptr<DICOMObject> match) {
                                   got.insert(TextOf(*match, c.returned.group, c.returned.element));
                                   // Each match must also carry the Query/Retrieve Level
                                   // (0008,0052) the request was made at.
                                   level = TextOf(*match, 0x0008, 0x0052);
                                   // Returning true asks for further matches.
                                   return true;
                                 });
      EXPECT_EQ(out.result, 0) << out.message;
      EXPECT_EQ(out.status, dimse::kSuccess);
      // A successful query leaves the message empty.
      EXPECT_TRUE(out.message.empty()) << out.message;
      EXPECT_EQ(got, c.expected);
      EXPECT_EQ(level, qr::LevelName(c.level));
    }
  }
}

TEST_F(QueryRetrieve, FindStopsWhenTheCallerHasEnough) {
  int seen = 0;
  qr::Outcome out = qr::Find(Orthanc(), Self(), qr::Model::kStudyRoot, qr::Level::kImage,
                             {{0x0020, 0x000D, kStudy}, {0x0008, 0x0018, ""}},
                             [&](std::unique_ptr<DICOMObject>) { return ++seen < 2; });
  EXPECT_EQ(out.result, qr::kCancelled) << out.message;
  EXPECT_EQ(seen, 2);
  EXPECT_NE(out.message.find("cancelled"), std::string::npos) << out.message;
  EXPECT_NE(out.message.find("Orthanc (ORTHANC@127.0.0.1:"), std::string::npos) << out.message;
}

// ---------------------------------------------------------------- retrieves

TEST_F(QueryRetrieve, MoveAndGetBringBackTheOriginals) {
  for (const qr::Node* node : {&Orthanc(), &Dcmqrscp()}) {
    SCOPED_TRACE(node->aeTitle);
    {
      const fs::path out = Out(node->aeTitle + "-move");
      std::vector<std::string> progressed;
      // -2 is a value the node never reports, so the check below shows that a progress count
      // actually arrived.
      int lastRemaining = -2;
      qr::Retrieved got =
          qr::Move(*node, Self(), qr::Model::kStudyRoot, qr::Level::kStudy,
                   {{0x0020, 0x000D, kStudy}}, out.string(), [&](const qr::Progress& p) {
                     // Progress reports with an empty file carry counts only and are not counted
                     // as files.
                     if (!p.file.empty()) progressed.push_back(p.file);
                     EXPECT_TRUE(p.fileOk) << p.fileMessage;
                     lastRemaining = p.remaining;
                   });
      EXPECT_EQ(got.outcome.result, 0) << got.outcome.message;
      EXPECT_EQ(got.outcome.status, dimse::kSuccess);
      EXPECT_EQ(got.files.size(), 5u);
      EXPECT_EQ(progressed.size(), 5u);
      EXPECT_GE(lastRemaining, 0);  // the node's counts reached the callback
      // Move of the whole study brings back all five instances, whole.
      ExpectOnlyWholeFiles(out, got.files);
    }
    {
      const fs::path out = Out(node->aeTitle + "-get");
      int files = 0;
      // Get at series level for series 2 gives its two instances.
      qr::Retrieved got =
          qr::Get(*node, Self(), qr::Model::kStudyRoot, qr::Level::kSeries,
                  {{0x0020, 0x000D, kStudy}, {0x0020, 0x000E, S(kStudy, ".2")}}, out.string(),
                  [&](const qr::Progress& p) { files += p.file.empty() ? 0 : 1; });
      EXPECT_EQ(got.outcome.result, 0) << got.outcome.message;
      EXPECT_EQ(got.files.size(), 2u);
      EXPECT_EQ(files, 2);
      ExpectOnlyWholeFiles(out, got.files);
    }
    {
      // The patient root model, at the patient level.
      const fs::path out = Out(node->aeTitle + "-patient");
      // Patient root at patient level, keyed only by patient ID, gives the same five instances as
      // the study.
      qr::Retrieved got = qr::Get(*node, Self(), qr::Model::kPatientRoot, qr::Level::kPatient,
                                  {{0x0010, 0x0020, "PID1"}}, out.string());
      EXPECT_EQ(got.outcome.result, 0) << got.outcome.message;
      EXPECT_EQ(got.files.size(), 5u);
      ExpectOnlyWholeFiles(out, got.files);
    }
  }
}

TEST_F(QueryRetrieve, CancelFromProgressKeepsWholeFilesAndTheNodeStaysUsable) {
  using RetrieveFn =
      std::function<qr::Retrieved(const fs::path&, const qr::ProgressFn&, const qr::CancelFlag*)>;
  const qr::Node& node = Orthanc();
  const std::vector<std::pair<const char*, RetrieveFn>> retrieves = {
      {"move",
       [&](const fs::path& out, const qr::ProgressFn& p, const qr::CancelFlag* c) {
         return qr::Move(node, Self(), qr::Model::kStudyRoot, qr::Level::kStudy,
                         {{0x0020, 0x000D, kStudy}}, out.string(), p, c);
       }},
      {"get",
       [&](const fs::path& out, const qr::ProgressFn& p, const qr::CancelFlag* c) {
         return qr::Get(node, Self(), qr::Model::kStudyRoot, qr::Level::kStudy,
                        {{0x0020, 0x000D, kStudy}}, out.string(), p, c);
       }},
  };
  for (const auto& [what, retrieve] : retrieves) {
    SCOPED_TRACE(what);
    const fs::path out = Out(std::string("cancel-") + what);
    qr::CancelFlag cancel{false};
    qr::Retrieved got = retrieve(
        out,
        [&](const qr::Progress& p) {
          // Cancel is raised as soon as the first file arrives, and the retrieve reads the flag it
          // was given.
          if (!p.file.empty()) cancel = true;
        },
        &cancel);
    EXPECT_EQ(got.outcome.result, qr::kCancelled) << got.outcome.message;
    EXPECT_NE(got.outcome.message.find("retrieve cancelled; "), std::string::npos)
        << got.outcome.message;
    // The message counts the files kept, e.g. "retrieve cancelled; 2 files ...".
    EXPECT_NE(got.outcome.message.find(std::to_string(got.files.size()) + " file"),
              std::string::npos)
        << got.outcome.message;
    // At least the file that raised the flag is kept, and the folder holds only whole files.
    EXPECT_GE(got.files.size(), 1u);
    ExpectOnlyWholeFiles(out, got.files);

    int matches = 0;
    // A query right after the cancelled retrieve must succeed with the one DOE* study, so the node
    // was left in a usable state.
    qr::Outcome again = qr::Find(node, Self(), qr::Model::kStudyRoot, qr::Level::kStudy,
                                 {{0x0010, 0x0010, "DOE*"}}, [&](std::unique_ptr<DICOMObject>) {
                                   ++matches;
                                   return true;
                                 });
    EXPECT_EQ(again.result, 0) << again.message;
    EXPECT_EQ(matches, 1);
  }
}

// ---------------------------------------------------------------- a fake node

// A node that answers a C-MOVE or C-GET by a script: it accepts one
// association, reads the request and then does what the script says.
class FakeNode {
 public:
  // The behaviours are chosen when the node is built; every one of them stops answering until the
  // destructor.
  enum class Script {
    kSilentAfterPending,  // one pending response, then nothing
    kSilentMidStore,      // a C-STORE-RQ and half its data set, then nothing
    kFinishOnSignal,      // one pending response; the final one after Finish()
  };

  // Listens on loopback at a free port and serves from its own thread; SO_REUSEADDR allows binding
  // while an earlier use of the port is in TIME_WAIT.
  explicit FakeNode(Script script) : script_(script) {
    port_ = test::FreePort();
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    thread_ = std::thread([this] { Run(); });
  }
  // done_ frees Run from every wait it can be in, so the join cannot hang; the listener closes
  // only after the thread has stopped.
  ~FakeNode() {
    done_ = true;
    thread_.join();
    close(listener_);
  }

  // Node with no name and the title FAKE, the title the storage test calls from.
  qr::Node Node() const { return {"", "FAKE", "127.0.0.1", std::to_string(port_)}; }
  // Polls every 50 ms for up to 200 rounds, about 10 seconds; true once Run has answered the
  // request.
  bool WaitForRequest() {
    for (int i = 0; i < 200 && !requestSeen_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return requestSeen_;
  }
  // Lets the kFinishOnSignal script send its final response.
  void Finish() { finish_ = true; }

 private:
  class Service : public BuilderPDU {
   public:
    // Only uncompressed little endian syntaxes are accepted, explicit or implicit VR.
    bool AcceptTransferSyntax(std::string_view uid) override {
      return uid == kExplicitLittleEndianUID || uid == kImplicitLittleEndianUID;
    }
    // Whatever SCP role the requester proposes is granted, which a C-GET needs for the storage
    // sub-operations sent back to it.
    std::uint8_t SCPRoleAnswer(std::string_view, std::uint8_t proposed) override {
      return proposed;
    }
    // Writes prebuilt PDU bytes directly, for faults a well-formed service would not produce.
    int Raw(const std::vector<std::uint8_t>& bytes) {
      return WriteRaw(bytes.data(), bytes.size(), false);
    }
  };

  // Returns once the flag is set or the node is being destroyed.
  void WaitUntil(const std::atomic<bool>& flag) {
    while (!flag && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void Run() {
    pollfd p{listener_, POLLIN, 0};
    // poll with a 50 ms timeout, so done_ is seen even if no one connects.
    while (!done_ && poll(&p, 1, 50) <= 0) {
    }
    if (done_) return;
    Service service;
    // Only one association is ever accepted.
    service.Adopt(accept(listener_, nullptr, nullptr));
    // A non-zero code from reading or answering the association request ends the script.
    if (service.ReadRequest() || service.AnswerRequest()) return;
    DICOMObject command(false), identifier(false);
    dimse::Command request;
    // The request's command, then its identifier; any failure ends the script without an answer.
    if (service.ReceiveMessage(command) || dimse::ParseCommand(command, request) ||
        service.ReceiveMessage(identifier))
      return;
    // The context the request came on, used for answers to it.
    const std::uint8_t context = service.LastContextID();
    if (script_ == Script::kSilentMidStore) {
      const std::uint8_t storage = service.ContextFor(kSecondaryCapture);
      // A C-STORE request for the study's first image, message ID 7, on the Secondary Capture
      // context the requester proposed for the C-GET.
      auto store = dimse::MakeStoreRequest(kSecondaryCapture, S(kStudy, ".1.1"), 7);
      service.SendMessageOn(*store, storage, true);
      // A P-DATA-TF with one data set fragment that is not the last.
      std::vector<std::uint8_t> pdu = {0x04, 0, 0, 0, 0, 32, 0, 0, 0, 28, storage, 0x00};
      // Padded to 6 header bytes + 32 = 38, filling the PDV's 26 data bytes with 0x08; the rest of
      // the data set never comes.
      pdu.resize(38, 0x08);
      service.Raw(pdu);
    } else {
      // A single pending response; without a final one the requester must keep waiting.
      auto pending = dimse::MakeFailureResponse(request, dimse::kPending);
      service.SendMessageOn(*pending, context, true);
    }
    // Set only after the first answer is out, so WaitForRequest returns once the requester is
    // waiting on the node.
    requestSeen_ = true;
    if (script_ == Script::kFinishOnSignal) {
      WaitUntil(finish_);
      auto final = dimse::MakeFailureResponse(request, dimse::kSuccess);
      service.SendMessageOn(*final, context, true);
      DICOMObject release(false);
      // Reads the requester's next message, its release, before idling.
      service.ReceiveMessage(release);
    }
    // Holds the connection open without answering until the node is destroyed.
    WaitUntil(done_);
  }

  Script script_;
  int port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  // Shared between the test thread and Run, hence atomic.
  std::atomic<bool> done_{false}, finish_{false}, requestSeen_{false};
};

TEST_F(QueryRetrieve, FaultsEndWithAClearMessageAndNoHalfFile) {
  struct Fault {
    const char* what;
    std::function<qr::Retrieved(const fs::path& out)> run;
    int result;
    std::uint16_t status;
    const char* message;
  };
  const qr::Node& qrscp = Dcmqrscp();
  // Each fault runs alone; one expected result, DIMSE status (0 when none) and message fragment
  // per fault.
  const std::vector<Fault> faults = {
      {"called AE title the node does not know",
       [&](const fs::path&) {
         qr::Node wrong = qrscp;
         wrong.aeTitle = "NOT-QRSCP";
         qr::Retrieved r;
         // dcmqrscp rejects the association because it does not know the called title.
         r.outcome = qr::Find(wrong, Self(), qr::Model::kStudyRoot, qr::Level::kStudy,
                              {{0x0010, 0x0010, "*"}}, {});
         return r;
       },
       rc::kPeerRejected, 0,
       "association failed: association rejected by the peer (code 2002): "
       "called AE title not recognised"},
      {"move destination unknown to the node",
       [&](const fs::path&) {
         qr::Retrieved r;
         // The move names a destination dcmqrscp's host table does not hold, so the node answers
         // with a failure status.
         r.outcome = qr::MoveTo(qrscp, Self(), qr::Model::kStudyRoot, qr::Level::kStudy,
                                {{0x0020, 0x000D, kStudy}}, "NOBODY");
         return r;
       },
       rc::kFailureStatus, dimse::kMoveDestinationUnknown,
       "failed with status 0xA801 (move destination unknown)"},
      {"node silent after a pending C-MOVE response",
       [&](const fs::path& out) {
         FakeNode fake(FakeNode::Script::kSilentAfterPending);
         // Self(2) gives a 2-second timeout, so the silence after the pending response ends the
         // move well within the time limit.
         return qr::Move(fake.Node(), Self(2), qr::Model::kStudyRoot, qr::Level::kStudy,
                         {{0x0020, 0x000D, kStudy}}, out.string());
       },
       rc::kIdleTimeout, 0, "no answer within 2 s; the retrieve was stopped; 0 files received"},
      {"our store port taken by another program",
       [&](const fs::path& out) {
         // Occupies our storage port before the move, so our storage service cannot listen.
         int taken = socket(AF_INET, SOCK_STREAM, 0);
         int one = 1;  // earlier moves may have left the port in TIME_WAIT
         setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_ANY);
         a.sin_port = htons(static_cast<std::uint16_t>(storePort_));
         // Bound to every address, so our service cannot take the port on loopback either.
         EXPECT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         EXPECT_EQ(listen(taken, 1), 0);
         qr::Retrieved r = qr::Move(qrscp, Self(), qr::Model::kStudyRoot, qr::Level::kStudy,
                                    {{0x0020, 0x000D, kStudy}}, out.string());
         // Released after the move so later tests can use the port again.
         close(taken);
         return r;
       },
       rc::kCannotListen, 0, "our storage service cannot start: port "},
      {"node silent in the middle of a C-GET sub-operation",
       [&](const fs::path& out) {
         FakeNode fake(FakeNode::Script::kSilentMidStore);
         // The fake node stops in the middle of a C-STORE sub-operation; the half-received
         // instance must not be left as a file.
         return qr::Get(fake.Node(), Self(2), qr::Model::kStudyRoot, qr::Level::kStudy,
                        {{0x0020, 0x000D, kStudy}}, out.string());
       },
       rc::kIdleTimeout, 0, "0 files received"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // Index of the fault within the list, so each gets its own output folder.
    const fs::path out = Out(std::string("fault-") + std::to_string(&f - faults.data()));
    const auto start = std::chrono::steady_clock::now();
    qr::Retrieved got = f.run(out);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(got.outcome.result, f.result) << got.outcome.message;
    EXPECT_EQ(got.outcome.status, f.status);
    EXPECT_NE(got.outcome.message.find(f.message), std::string::npos) << got.outcome.message;
    // Every message names the node's address.
    EXPECT_NE(got.outcome.message.find("@127.0.0.1:"), std::string::npos) << got.outcome.message;
    // Every fault has to end within 8 seconds, timeouts included.
    EXPECT_LT(seconds, 8);
    EXPECT_TRUE(got.files.empty());
    // The message operand is evaluated only when the check fails, which means the set is not
    // empty.
    EXPECT_TRUE(Names(out).empty()) << *Names(out).begin();
  }
}

// Our storage service takes only what the move asked for, from the node the
// move went to.
TEST_F(QueryRetrieve, StorageServiceRefusesStrangersAndInstancesOutsideTheMove) {
  std::mutex logMutex;
  std::string log;
  // Log lines may come from the storage service's threads, so they are collected under a mutex;
  // the previous sink is put back after the move.
  DebugSink previous = SetDebugSink([&](std::string_view line) {
    std::lock_guard<std::mutex> lock(logMutex);
    log += std::string(line) + "\n";
  });
  FakeNode fake(FakeNode::Script::kFinishOnSignal);
  const fs::path out = Out("guarded");
  // The move runs on its own thread; the fake node holds it open with one pending response until
  // Finish().
  auto move = std::async(std::launch::async, [&] {
    return qr::Move(fake.Node(), Self(), qr::Model::kStudyRoot, qr::Level::kSeries,
                    {{0x0020, 0x000D, kStudy}, {0x0020, 0x000E, S(kStudy, ".1")}}, out.string());
  });
  // Our storage service is listening once the fake node has the request.
  ASSERT_TRUE(fake.WaitForRequest());
  auto storescu = [&](const char* calling, const std::string& file) {
    return test::Run("storescu -v -aet " + std::string(calling) + " -aec LUMORA 127.0.0.1 " +
                     std::to_string(storePort_) + " " + Quote(file));
  };
  // A caller other than the node the move went to is rejected at the association.
  CommandResult stranger = storescu("STRANGER", P("doe_1_1.dcm"));
  EXPECT_NE(stranger.status, 0);
  EXPECT_NE(stranger.err.find("Rejected"), std::string::npos) << stranger.err;
  // The right caller with an instance from series 2, outside the series 1 move, gets a refusal
  // status beginning 0x124.
  CommandResult outside = storescu("FAKE", P("doe_2_1.dcm"));  // the study's other series
  EXPECT_NE(outside.err.find("Status: 0x124"), std::string::npos) << outside.err;
  // An instance from the moved series is accepted.
  CommandResult inside = storescu("FAKE", P("doe_1_2.dcm"));
  EXPECT_EQ(inside.status, 0) << inside.err;
  // The final response ends the move, which then reports the one accepted file.
  fake.Finish();
  qr::Retrieved got = move.get();
  SetDebugSink(previous);
  EXPECT_EQ(got.outcome.result, 0) << got.outcome.message;
  ASSERT_EQ(got.files.size(), 1u);
  ExpectOnlyWholeFiles(out, got.files);
  // The log names both refusals: the stranger by its calling title, the other instance by its UID
  // and the Series Instance UID it failed on.
  EXPECT_NE(log.find("STRANGER calling LUMORA) refused"), std::string::npos) << log;
  EXPECT_NE(log.find("the calling AE title is not the node's"), std::string::npos) << log;
  EXPECT_NE(log.find(S(kStudy, ".2.1 refused: Series Instance UID")), std::string::npos) << log;
}

TEST_F(QueryRetrieve, SendFilesReportsEveryFile) {
  const fs::path junk = P("not-dicom.dcm");
  // Plain text, so SendFiles cannot read it as DICOM; it sits between two good files.
  std::ofstream(junk) << "not a DICOM file";
  std::vector<std::string> files = {P("doe_1_1.dcm"), junk.string(), P("roe_1_1.dcm")};
  std::vector<std::pair<bool, int>> seen;
  qr::Sent sent = qr::SendFiles(Orthanc(), Self(), files, [&](const qr::Progress& p) {
    // Each file must be reported, with the count of files still to go; the last report gives 0.
    seen.emplace_back(p.fileOk, p.remaining);
    if (!p.fileOk) {
      EXPECT_EQ(p.file, junk.string());
    }
  });
  EXPECT_EQ(sent.stored, 2);
  EXPECT_EQ(sent.failed, 1);
  // One failed file makes the whole send a failure, with "2 of 3 stored".
  EXPECT_EQ(sent.outcome.result, rc::kFailureStatus);
  EXPECT_NE(sent.outcome.message.find("2 of 3 stored"), std::string::npos) << sent.outcome.message;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back().second, 0);

  // A node that refuses the association: every file reported, none lost.
  qr::Node wrong = Dcmqrscp();
  wrong.aeTitle = "NOT-QRSCP";
  int refused = 0;
  // The association is refused, so every one of the five files is reported as failed with the
  // peer's reason.
  qr::Sent none = qr::SendFiles(wrong, Self(), StudyFiles(), [&](const qr::Progress& p) {
    refused += p.fileOk ? 0 : 1;
    EXPECT_NE(p.fileMessage.find("called AE title not recognised"), std::string::npos)
        << p.fileMessage;
  });
  EXPECT_EQ(none.outcome.result, rc::kPeerRejected);
  EXPECT_EQ(none.stored, 0);
  EXPECT_EQ(none.failed, 5);
  EXPECT_EQ(refused, 5);
  EXPECT_NE(none.outcome.message.find("0 of 5 stored"), std::string::npos) << none.outcome.message;
}

// ---------------------------------------------------------------- lumora-tool

TEST_F(QueryRetrieve, ToolFindMoveGet) {
  const qr::Node& node = Orthanc();
  // "%s" is replaced by the subcommand in each run; address, port and both titles stay fixed.
  const std::string peer =
      Quote(test::ToolPath()) + " %s 127.0.0.1 " + node.port + " --aet LUMORA --aec ORTHANC ";
  auto tool = [&](const std::string& command, const std::string& rest) {
    std::string line = peer;
    line.replace(line.find("%s"), 2, command);
    return test::Run(line + rest);
  };
  CommandResult plain =
      tool("find", "--level STUDY PatientName=DOE* StudyInstanceUID StudyDate=20200101-20201231");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(std::string("StudyInstanceUID=") + kStudy), std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("PatientName=DOE^JOHN\t"), std::string::npos) << plain.out;
  // One output line per match and exactly one match; each line holds keyword=value fields
  // separated by tabs.
  EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 1) << plain.out;

  CommandResult json = tool("find", "--level SERIES StudyInstanceUID=" + std::string(kStudy) +
                                        " SeriesInstanceUID --json");
  EXPECT_EQ(json.status, 0) << json.err;
  // The JSON output starts with '[' and holds the series UID in DICOM JSON form.
  EXPECT_EQ(json.out.rfind("[", 0), 0u) << json.out;
  EXPECT_NE(
      json.out.find(std::string("\"0020000E\":{\"vr\":\"UI\",\"Value\":[\"") + kStudy + ".2\"]}"),
      std::string::npos)
      << json.out;
  // Python parses the output and exits 0 only for a list of exactly two matches, the study's two
  // series.
  EXPECT_EQ(test::Run("printf '%s' " + Quote(json.out) +
                      " | /usr/bin/python3 -c 'import json,sys; "
                      "sys.exit(0 if len(json.load(sys.stdin)) == 2 else 1)'")
                .status,
            0)
      << json.out;

  const fs::path moved = Out("tool-move"), got = Out("tool-get");
  // Moving to LUMORA with --port starts the tool's own storage service there and writes the
  // study's five files to --out.
  CommandResult move = tool("move", "--dest LUMORA --port " + std::to_string(storePort_) +
                                        " --out " + Quote(moved.string()) +
                                        " QueryRetrieveLevel=STUDY StudyInstanceUID=" + kStudy);
  EXPECT_EQ(move.status, 0) << move.err;
  EXPECT_NE(move.out.find("5 files received"), std::string::npos) << move.out;
  EXPECT_EQ(Names(moved).size(), 5u);
  CommandResult get =
      tool("get", "--out " + Quote(got.string()) +
                      " QueryRetrieveLevel=IMAGE StudyInstanceUID=" + kStudy +
                      " SeriesInstanceUID=" + kStudy + ".2 SOPInstanceUID=" + kStudy + ".2.2");
  EXPECT_EQ(get.status, 0) << get.err;
  // An image-level get of one instance gives exactly "<SOP Instance UID>.dcm".
  EXPECT_EQ(Names(got), std::set<std::string>{S(kStudy, ".2.2.dcm")});

  // A move to a third node: storescp, known to Orthanc as STORESCP.
  const fs::path third = Out("tool-third");
  // A third node that Orthanc knows as STORESCP; files moved there go to its folder, not ours.
  Process storescp({"storescp", "-od", third.string(), std::to_string(otherPort_)},
                   scratch_ / "storescp");
  ASSERT_TRUE(test::WaitForListener(otherPort_));
  CommandResult moveTo = tool(
      "move", "--dest STORESCP QueryRetrieveLevel=SERIES StudyInstanceUID=" + std::string(kStudy) +
                  " SeriesInstanceUID=" + kStudy + ".1");
  // The move goes to STORESCP, so the tool reports "moved to STORESCP" and storescp receives
  // series 1's three files.
  EXPECT_EQ(moveTo.status, 0) << moveTo.err;
  EXPECT_NE(moveTo.out.find("moved to STORESCP"), std::string::npos) << moveTo.out;
  EXPECT_EQ(Names(third).size(), 3u);

  // An unknown keyword is a usage error, status 1, and the error names it.
  CommandResult usage = tool("find", "--level STUDY NoSuchKeyword=1");
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.err.find("NoSuchKeyword"), std::string::npos) << usage.err;
  // Get without QueryRetrieveLevel is a usage error too.
  CommandResult noLevel = tool("get", "--out " + Quote(got.string()) + " PatientID=PID1");
  EXPECT_EQ(noLevel.status, 1);
  // No one listens on a fresh free port, so the association fails with status 2.
  CommandResult refused = test::Run(Quote(test::ToolPath()) + " find 127.0.0.1 " +
                                    std::to_string(test::FreePort()) + " --level STUDY PatientID");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("association failed"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// Proposing many contexts at once gives the IDs that proposing them one by
// one gives (successive odd counter values), and leaves the ID counter where
// that would.
TEST(ProposeMany, SameIDsAsOneByOne) {
  const std::vector<std::string> syntaxes = {kExplicitLittleEndianUID};
  // The IDs of a service's proposals, in proposal order.
  auto ids = [](const ULPDUService& s) {
    std::vector<int> out;
    for (const ul::PresentationContext& c : s.Proposals()) out.push_back(c.ID());
    return out;
  };
  // Each ID's distance from the first, modulo 128; e.g. IDs 1, 3 and 5 give {2, 4}.
  auto steps = [](const std::vector<int>& v) {
    std::vector<int> out;
    // Distances instead of raw values, because the services draw from one ID counter: those
    // proposed later start further on.
    for (std::size_t i = 1; i < v.size(); ++i) out.push_back((v[i] - v[0] + 128) % 128);
    return out;
  };
  test::MemoryService oneByOne, many, later;
  oneByOne.AddPresentationContext(dimse::kVerificationSOPClass, syntaxes);
  for (const char* c : {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.4"})
    oneByOne.AddPresentationContext(c, syntaxes);

  many.AddPresentationContext(dimse::kVerificationSOPClass, syntaxes);
  // The Verification class is proposed already: trimmed, no new ID.
  ASSERT_EQ(many.AddPresentationContexts({"1.2.840.10008.5.1.4.1.1.2", dimse::kVerificationSOPClass,
                                          "1.2.840.10008.5.1.4.1.1.4"},
                                         syntaxes),
            0);
  later.AddPresentationContext(dimse::kVerificationSOPClass, syntaxes);

  // Three proposals from each service.
  const std::vector<int> a = ids(oneByOne), b = ids(many);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(steps(a), (std::vector<int>{2, 4}));
  EXPECT_EQ(steps(b), steps(a));
  // A service proposing after `many` gets the ID two on from many's last, so proposing all at once
  // moved the shared counter as far as proposing one by one.
  EXPECT_EQ((ids(later)[0] - b.back() + 128) % 128, 2);
  // Every proposed ID is odd.
  for (int id : b) EXPECT_EQ(id % 2, 1);
  // The trimmed list keeps its order: the CT class comes second, after the Verification context.
  EXPECT_EQ(many.Proposals()[1].Abstract().Name(), "1.2.840.10008.5.1.4.1.1.2");
  // Implicit VR little endian is added to the one syntax given.
  EXPECT_EQ(many.Proposals()[2].TransferSyntaxes().size(), 2u);  // plus implicit VR
}

}  // namespace
}  // namespace lumora
