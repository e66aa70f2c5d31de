// Our scp, storage service and requesters against a peer that misbehaves on
// purpose (tests/net/hostile_peer.py writes every PDU byte by byte): broken
// and repeated UIDs, messages in 1-byte pieces, a byte a second, answers
// without end. What is acknowledged must be on disc, each in a file of its
// own; memory, time and counts stay bounded; a node's text is printed safely.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/NetTestSupport.h"
#include "net/QueryRetrieve.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> PeerCommand(std::vector<std::string> args) {
  args.insert(args.begin(),
              {"/usr/bin/python3", (test::SourceDir() / "tests/net/hostile_peer.py").string()});
  return args;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> DcmFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".dcm") names.push_back(e.path().filename().string());
  return names;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

long PeakRssKb(pid_t pid) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class HostilePeer : public ::testing::Test {
 protected:
  // Starts our scp with extra options; waits until it listens.
  void StartScp(std::vector<std::string> extra = {}) {
    port_ = test::FreePort();
    std::vector<std::string> argv = {test::ToolPath(), "scp", "--port",    std::to_string(port_),
                                     "--out",          out_,  "--timeout", "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    scp_ = std::make_unique<test::Process>(argv, dir_ / "scp");
    ASSERT_TRUE(test::WaitForListener(port_));
  }

  // Runs the hostile peer to its end: its stdout.
  std::string Peer(std::vector<std::string> args) {
    std::string line;
    for (const std::string& a : PeerCommand(std::move(args))) line += test::Quote(a) + " ";
    test::CommandResult r = test::Run("timeout 120 " + line);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  std::string ScpLog() {
    scp_->Stop();
    return scp_->Stderr();
  }

  test::TempDir dir_;
  std::string out_ = (dir_ / "out").string();
  int port_ = 0;
  std::unique_ptr<test::Process> scp_;
  void SetUp() override { fs::create_directory(out_); }
};

// ---------------------------------------------------------------- no instance lost

// Broken, cut and repeated UIDs: each one acknowledged is a file of its own
// holding what was sent; the others are refused with a failure status.
TEST_F(HostilePeer, ScpAcknowledgesOnlyWhatItStoredInAFileOfItsOwn) {
  StartScp();
  const std::string long64 = "1.2.826.0.1.3680043.8.498." + std::string(38, '1');
  struct Case {
    std::string instanceArg;
    const char* status;
  };
  const Case cases[] = {
      {"1.2.3:genuine", "0000"},
      {"1.2.3\\0evil", "C000"},
      {"1.2.3a", "C000"},
      {"1.2.3b", "C000"},
      {long64 + "1", "C000"},
      {long64 + "2", "C000"},
      {"", "C000"},
      {"   ", "C000"},
      {"../../x", "C000"},
      {"1..2", "C000"},
      {"1.2.5\\x01", "C000"},
      {"1.2.3:other", "0000"},
      {"1.2.6:a", "0000"},
      {"1.2.6:a", "0000"},
      {long64 + ":x", "0000"},
  };
  std::vector<std::string> args = {"store", "127.0.0.1", std::to_string(port_)};
  for (const Case& c : cases) args.push_back(c.instanceArg);
  const std::vector<std::string> statuses = Lines(Peer(args));
  ASSERT_EQ(statuses.size(), std::size(cases));
  for (std::size_t i = 0; i < statuses.size(); ++i)
    EXPECT_EQ(statuses[i], cases[i].status) << cases[i].instanceArg;

  // 1.2.3 twice with different content: two files; 1.2.6 twice the same: one.
  std::vector<std::string> files = DcmFiles(out_);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"1.2.3-2.dcm", "1.2.3.dcm", "1.2.6.dcm", long64 + ".dcm"}));
  EXPECT_NE(ReadText(fs::path(out_) / "1.2.3.dcm").find("HOSTILE^genuine"), std::string::npos);
  EXPECT_NE(ReadText(fs::path(out_) / "1.2.3-2.dcm").find("HOSTILE^other"), std::string::npos);
  const std::string log = ScpLog();
  EXPECT_NE(log.find("5 stored, 10 failed"), std::string::npos) << log;
  EXPECT_NE(log.find("\"1.2.5\\x01\" is no valid UID"), std::string::npos) << log;
}

// The same instances through a C-GET and a C-MOVE: the count printed is the
// files on disc, and the instances refused are said.
// ---------------------------------------------------------------- memory

// A data set sent as 1-byte PDVs (7 bytes on the wire each) costs about its
// own size, not a queue entry per byte; one above --max-dataset is refused.
TEST_F(HostilePeer, OneBytePiecesCostTheirOwnSize) {
  StartScp({"--max-dataset", "3"});
  const long before = PeakRssKb(scp_->pid());
  EXPECT_EQ(Peer({"bigstore", "127.0.0.1", std::to_string(port_), "2000000"}), "0000\n");
  const long grown = PeakRssKb(scp_->pid()) - before;
  EXPECT_LT(grown, 40 * 1024) << "kB for a 2 MB data set";
  EXPECT_EQ(DcmFiles(out_).size(), 1u);

  const std::string ended = Peer({"bigstore", "127.0.0.1", std::to_string(port_), "4000000"});
  EXPECT_EQ(ended.rfind("ended", 0), 0u) << ended;
  EXPECT_EQ(DcmFiles(out_).size(), 1u);
  EXPECT_NE(ScpLog().find("code 2016"), std::string::npos);
}

// A large data set goes into its file as it arrives: memory stays flat, and
// the file holds the instance as sent.
TEST_F(HostilePeer, LargeDataSetGoesStraightToItsFile) {
  StartScp();
  const long before = PeakRssKb(scp_->pid());
  EXPECT_EQ(Peer({"bigstore", "127.0.0.1", std::to_string(port_), "64000000", "16000"}), "0000\n");
  // AddressSanitizer holds freed buffers in quarantine, so there the resident size says
  // nothing about what the program keeps; the plain build checks it.
  if (!test::kAddressSanitizer)
    EXPECT_LT(PeakRssKb(scp_->pid()) - before, 16 * 1024) << "kB for a 64 MB data set";
  const fs::path file = fs::path(out_) / "1.2.826.0.1.3680043.8.498.5.dcm";
  test::CommandResult dump =
      test::Run("dcmdump -q +P 7fe0,0010 +P 0008,0018 " + test::Quote(file.string()) + " 2>&1");
  EXPECT_NE(dump.out.find("[1.2.826.0.1.3680043.8.498.5]"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("# 64000000,"), std::string::npos) << dump.out;
  EXPECT_EQ(DcmFiles(out_).size(), 1u);
}

// ---------------------------------------------------------------- time

// A peer trickling a byte a second is cut off within the read wait and does
// not hold up anyone else; beyond --max-associations an association is
// refused as busy at once.
TEST_F(HostilePeer, SlowPeerHoldsOneSlotForABoundedTime) {
  StartScp({"--timeout", "6", "--max-associations", "2"});
  const auto start = Clock::now();
  test::Process slow(PeerCommand({"slow", "127.0.0.1", std::to_string(port_)}), dir_ / "slow");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string echo =
      test::Quote(test::ToolPath()) + " echo 127.0.0.1 " + std::to_string(port_) + " --timeout 20";
  auto echoStart = Clock::now();
  test::CommandResult r = test::Run(echo);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(SecondsSince(echoStart), 4.0);

  test::Process slow2(PeerCommand({"slow", "127.0.0.1", std::to_string(port_)}), dir_ / "slow2");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  r = test::Run(echo);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("result 2, source 3, reason 2"), std::string::npos) << r.err;

  while (slow.Running() && SecondsSince(start) < 30)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(SecondsSince(start), 15.0) << "the slow peer was not cut off";
  EXPECT_NE(ScpLog().find("too slowly"), std::string::npos);
}

// ---------------------------------------------------------------- requester limits

struct NodeRun {
  test::CommandResult result;
  double seconds = 0;
};

class HostileNode : public HostilePeer {
 protected:
  // Starts the node ("node PORT" and `node`) and waits until it listens.
  std::unique_ptr<test::Process> StartNode(int port, const std::vector<std::string>& node) {
    std::vector<std::string> args = {"node", std::to_string(port)};
    args.insert(args.end(), node.begin(), node.end());
    const fs::path log = dir_ / ("node" + std::to_string(++nodes_));
    auto peer = std::make_unique<test::Process>(PeerCommand(args), log);
    for (int i = 0; i < 200 && ReadText(log.string() + ".stdout").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return peer;
  }

  // Runs `lumora-tool COMMAND 127.0.0.1 PORT --aec NODE ARGS` against the
  // node, stdout into `outFile` when given.
  NodeRun Against(const std::vector<std::string>& node, const std::string& command,
                  const std::string& args, const std::string& outFile = "") {
    const int port = test::FreePort();
    auto peer = StartNode(port, node);
    NodeRun run;
    const auto start = Clock::now();
    std::string line = "timeout 60 " + test::Quote(test::ToolPath()) + " " + command +
                       " 127.0.0.1 " + std::to_string(port) + " --aec NODE " + args;
    if (!outFile.empty()) line += " > " + test::Quote(outFile);
    run.result = test::Run(line);
    run.seconds = SecondsSince(start);
    return run;
  }

  int nodes_ = 0;
};

TEST_F(HostileNode, RetrievesCountTheFilesOnDisc) {
  const std::vector<std::string> instanceArgs = {"1.2.7:a", "1.2.7:b", "1.2.7\\0x",
                                                 "",        "1.2.8:s", "1.2.8:s"};
  for (const std::string mode : {"get-stores", "move-stores"}) {
    SCOPED_TRACE(mode);
    const int storePort = test::FreePort();
    const fs::path out = dir_ / mode;
    std::vector<std::string> node = {mode};
    std::string args = "--out " + test::Quote(out.string()) + " --timeout 10";
    if (mode == "move-stores") {
      node.push_back(std::to_string(storePort));
      args += " --port " + std::to_string(storePort) + " --dest LUMORA";
    }
    node.insert(node.end(), instanceArgs.begin(), instanceArgs.end());
    NodeRun run =
        Against(node, mode == "get-stores" ? "get" : "move", args + " QueryRetrieveLevel=STUDY");
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    // 1.2.7 twice with different content, 1.2.8 twice the same.
    const std::size_t files = DcmFiles(out).size();
    EXPECT_EQ(files, 3u);
    EXPECT_NE(run.result.out.find("3 files received"), std::string::npos) << run.result.out;
    EXPECT_NE(run.result.err.find("2 instances not stored"), std::string::npos) << run.result.err;
  }
}

TEST_F(HostileNode, EndlessAnswersStopAtTheLimits) {
  struct Case {
    const char* node;
    const char* command;
    std::string tool;
    const char* limit;
  };
  const std::string out = (dir_ / "got").string();
  const Case cases[] = {
      {"find-endless", "find", "--level STUDY --max-answers 300 PatientName", "300 answers"},
      {"find-other-id", "find", "--level STUDY --max-seconds 3 PatientName", "3 s"},
      {"find-endless", "find", "--level STUDY --max-mb 2 --json PatientName", "2 MiB received"},
      {"get-endless", "get",
       "--out " + test::Quote(out) + " --max-files 40 QueryRetrieveLevel=STUDY", "40 instances"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const fs::path stdoutFile = dir_ / "stdout";
    NodeRun run = Against({c.node}, c.command, c.tool, stdoutFile.string());
    EXPECT_EQ(run.result.status, 2) << run.result.err;
    EXPECT_LT(run.seconds, 30);
    EXPECT_NE(run.result.err.find(std::string("the limit of ") + c.limit + " was reached"),
              std::string::npos)
        << run.result.err;
    const std::string printed = ReadText(stdoutFile);
    if (std::string(c.node) == "find-endless" && c.tool.find("--json") == std::string::npos) {
      EXPECT_EQ(Lines(printed).size(), 300u);
    }
    if (c.tool.find("--json") != std::string::npos) {
      // Streamed, and closed after the stop: a whole JSON array.
      test::CommandResult check = test::Run(
          "/usr/bin/python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' " +
          test::Quote(stdoutFile.string()));
      EXPECT_EQ(check.status, 0) << check.err;
      EXPECT_GT(std::atoi(check.out.c_str()), 1000);
    }
  }
  EXPECT_EQ(DcmFiles(out).size(), 40u);
}

// A node answering a byte a second is cut off once the answer falls below the
// minimum rate, however short each wait.
TEST_F(HostileNode, SlowAnswerEndsTheQuery) {
  NodeRun run = Against({"find-slow"}, "find", "--level STUDY --timeout 2 PatientName");
  EXPECT_EQ(run.result.status, 2);
  EXPECT_LT(run.seconds, 10);
  EXPECT_NE(run.result.err.find("too slowly"), std::string::npos) << run.result.err;
}

// A node's Error Comment with escape codes, a carriage return and 10 KB comes
// out escaped and cut.
TEST_F(HostileNode, ErrorCommentIsPrintedEscapedAndCut) {
  NodeRun run = Against({"find-comment"}, "find", "--level STUDY PatientName");
  EXPECT_EQ(run.result.status, 2);
  const std::string& err = run.result.err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
  EXPECT_EQ(err.find('\r'), std::string::npos);
  EXPECT_NE(err.find("0xC000"), std::string::npos) << err;
  EXPECT_NE(err.find("\\x1B[2J\\x1B]0;owned\\x07\\x0DFAKE OK AAA"), std::string::npos) << err;
  EXPECT_LT(err.size(), 1000u);
}

// ---------------------------------------------------------------- the scp's doors

TEST_F(HostilePeer, StalePartialFilesOfEndedReceiversAreRemoved) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const fs::path dead = fs::path(out_) / ("1.2.3.dcm.partial-" + std::to_string(child));
  const fs::path deadN = fs::path(out_) / ("1.2.4.dcm.partial-" + std::to_string(child) + "-7");
  const fs::path alive = fs::path(out_) / ("1.2.5.dcm.partial-" + std::to_string(getpid()) + "-1");
  const fs::path other = fs::path(out_) / "notes.partial-x";
  for (const fs::path& p : {dead, deadN, alive, other}) std::ofstream(p) << "x";
  StartScp();
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(deadN));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(HostilePeer, BindAddressAndCallingTitles) {
  StartScp({"--bind", "127.0.0.1", "--calling", "GOOD", "--calling", "ALSO-GOOD"});
  auto echo = [&](const std::string& host, const std::string& aet) {
    return test::Run(test::Quote(test::ToolPath()) + " echo " + host + " " + std::to_string(port_) +
                     " --timeout 5 --aet " + aet);
  };
  EXPECT_EQ(echo("127.0.0.1", "GOOD").status, 0);
  EXPECT_EQ(echo("127.0.0.1", "ALSO-GOOD").status, 0);
  test::CommandResult r = echo("127.0.0.1", "STRANGER");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("result 1, source 1, reason 3"), std::string::npos) << r.err;
  // Another loopback address of this machine: nobody listens there.
  r = echo("127.0.0.2", "GOOD");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("code 2000"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lumora
