// Our scp facing a hostile or broken peer on a raw socket: garbage, truncated
// PDUs, a 0xFFFFFFFF length, 500 presentation contexts, nothing at all. Each
// is answered (A-ASSOCIATE-RJ or A-ABORT) or closed, logged, and the next
// association is served.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/NetTestSupport.h"
#include "net/PDU.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Starts the scp tool as a child process on a free port, writing into a temporary directory with a
// short time-out, and drives it from raw client sockets. Each test sends crafted bytes through
// Exchange, compares the reply byte for byte, probes with ExpectStillServing, and finally reads
// the scp's stderr through Log. Log stops the process, so it must be the last step of a test.
// kAbort is compared whole against replies, so any extra or missing byte fails.
const Bytes kAbort = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
// Passed to the scp as --timeout; the timing bounds derive from it, e.g. 2 s gives a 2000 ms
// ceiling in HugeLengthIsRefusedAtOnce and a 7000 ms wait in NothingAtAll.
constexpr int kTimeoutSeconds = 2;

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = test::FreePort();
    scp_ = std::make_unique<test::Process>(
        std::vector<std::string>{test::ToolPath(), "scp", "--port", std::to_string(port_), "--out",
                                 dir_.path().string(), "--timeout",
                                 std::to_string(kTimeoutSeconds)},
        dir_ / "scp");
    // A fatal failure here skips the test body, so no test connects before the scp listens.
    ASSERT_TRUE(test::WaitForListener(port_));
  }

  // Sends the bytes (then stops sending when `halfClose`), and returns what
  // the scp sent back until it closed; fails when it does not close in time.
  Bytes Exchange(const Bytes& bytes, bool halfClose, int waitMs = 5000) {
    int fd = test::ConnectTo(port_);
    // EXPECT rather than ASSERT because the method returns a value; on failure it returns empty
    // bytes, which then fail the callers' comparisons.
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    if (!bytes.empty()) test::SendAll(fd, bytes);
    // Half-closing shows the scp an end of stream, so a truncated PDU is judged at once instead of
    // by the time-out.
    if (halfClose) shutdown(fd, SHUT_WR);
    bool closed = false;
    Bytes got = test::ReadUntilClosed(fd, waitMs, &closed);
    EXPECT_TRUE(closed) << "the scp kept the connection open";
    close(fd);
    return got;
  }

  void ExpectStillServing() {
    // Without echoscu the probe is silently skipped.
    if (!test::HaveProgram("echoscu")) return;
    test::CommandResult r = test::Run("echoscu 127.0.0.1 " + std::to_string(port_));
    EXPECT_EQ(r.status, 0) << r.err;
  }

  std::string Log() {
    scp_->Stop();
    return scp_->Stderr();
  }

  test::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<test::Process> scp_;
};

// IDs run 1, 3, 5 and wrap past 255 through the uint8_t cast: i = 128 gives 257, stored as 1, so
// 500 contexts repeat IDs.
Bytes RequestWithContexts(int count) {
  ul::AAssociateRQ rq;
  rq.SetCalledAETitle("ANY-SCP");
  rq.SetCallingAETitle("HOSTILE");
  rq.AppContext().SetName(ul::kApplicationContextName);
  for (int i = 0; i < count; ++i) {
    ul::PresentationContext c;
    c.SetID(std::uint8_t(2 * i + 1));
    c.Abstract().SetName("1.2.840.10008.5.1.4.1.1.2");
    c.AddTransferSyntax("1.2.840.10008.1.2");
    rq.Contexts().push_back(c);
  }
  rq.UserInfo().MaxLength().SetMaxLength(16384);
  rq.UserInfo().ImplementationClass().SetName("1.2.3.4");
  return test::BytesOf(rq);
}

TEST_F(Hostile, Garbage) {
  std::string text = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // No half-close: the scp must refuse from the bytes alone.
  Bytes got = Exchange(Bytes(text.begin(), text.end()), false);
  EXPECT_EQ(got, kAbort);
  ExpectStillServing();
  EXPECT_NE(Log().find("the first PDU is not an A-ASSOCIATE-RQ (code 2015)"), std::string::npos);
}

TEST_F(Hostile, TruncatedRequest) {
  Bytes rq = RequestWithContexts(3);
  rq.resize(rq.size() / 2);
  Bytes got = Exchange(rq, true);
  // Either a silent close or the abort is accepted for a body cut short.
  EXPECT_TRUE(got.empty() || got == kAbort);
  // A header cut in the middle.
  got = Exchange({0x01, 0x00, 0x00}, true);
  EXPECT_TRUE(got.empty() || got == kAbort);
  ExpectStillServing();
  EXPECT_NE(Log().find("the connection ended before the data was complete (code 2)"),
            std::string::npos);
}

TEST_F(Hostile, TruncatedDataAfterAValidAssociation) {
  Bytes rq = RequestWithContexts(1);
  int fd = test::ConnectTo(port_);
  ASSERT_GE(fd, 0);
  test::SendAll(fd, rq);
  // The answer first (an A-ASSOCIATE-AC), then a P-DATA-TF cut short.
  Bytes pdata = {0x04, 0, 0, 0, 0x10, 0x00, 0, 0, 0x0F, 0xFA, 1, 0, 1, 2, 3};
  test::SendAll(fd, pdata);
  shutdown(fd, SHUT_WR);
  bool closed = false;
  // The accept comes first, so the reply is not empty even though the data PDU is incomplete.
  Bytes got = test::ReadUntilClosed(fd, 5000, &closed);
  close(fd);
  EXPECT_TRUE(closed);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], 0x02);
  ExpectStillServing();
}

TEST_F(Hostile, HugeLengthIsRefusedAtOnce) {
  auto start = std::chrono::steady_clock::now();
  // The header announces a huge length but only two body bytes follow and the socket stays open,
  // so only a refusal from the header meets the timing bound.
  Bytes got = Exchange({0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, false);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  EXPECT_EQ(got, kAbort);
  EXPECT_LT(ms, kTimeoutSeconds * 1000) << "the scp waited for the body instead of refusing";
  // The same inside an association: a P-DATA-TF beyond the maximum.
  Bytes rq = RequestWithContexts(1);
  Bytes big = {0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // Both PDUs go out in one send, so the scp sees the oversized header right after the request.
  rq.insert(rq.end(), big.begin(), big.end());
  got = Exchange(rq, false);
  ASSERT_GE(got.size(), kAbort.size());
  EXPECT_EQ(got[0], 0x02);
  // The last ten bytes, the size of kAbort, must be the abort that follows the accept.
  EXPECT_EQ(Bytes(got.end() - 10, got.end()), kAbort);
  ExpectStillServing();
  EXPECT_NE(Log().find("code 2010"), std::string::npos);
}

TEST_F(Hostile, FiveHundredPresentationContexts) {
  Bytes got = Exchange(RequestWithContexts(500), false);
  EXPECT_EQ(got, (Bytes{0x03, 0, 0, 0, 0, 4, 0, 2, 3, 2}));
  ExpectStillServing();
  EXPECT_NE(Log().find("invalid presentation context list (code 2014)"), std::string::npos);
}

TEST_F(Hostile, NothingAtAll) {
  auto start = std::chrono::steady_clock::now();
  // The wait covers the scp's time-out plus a five-second margin.
  Bytes got = Exchange({}, false, (kTimeoutSeconds + 5) * 1000);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  EXPECT_TRUE(got.empty());
  // 200 ms of slack: with a 2 s time-out the close must take at least 1800 ms.
  EXPECT_GE(ms, kTimeoutSeconds * 1000 - 200);
  ExpectStillServing();
  EXPECT_NE(Log().find("nothing received within the time-out (code 2012)"), std::string::npos);
}

TEST_F(Hostile, SilentAfterAssociating) {
  // Only the request is sent, then silence: the scp accepts and then times out.
  Bytes got = Exchange(RequestWithContexts(1), false, (kTimeoutSeconds + 5) * 1000);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], 0x02);
  ExpectStillServing();
  EXPECT_NE(Log().find("code 2012"), std::string::npos);
}

TEST_F(Hostile, AllInARow) {
  std::string text = "\x16\x03\x01 not dicom at all";
  Exchange(Bytes(text.begin(), text.end()), false);
  // A huge length with no body, refused without waiting.
  Exchange({0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, false);
  Exchange(RequestWithContexts(500), false);
  Bytes cut = RequestWithContexts(2);
  // Cut to 40 bytes and half-closed, so the scp sees the end mid-PDU.
  cut.resize(40);
  Exchange(cut, true);
  ExpectStillServing();
  // Probed twice to show repeated associations are served after the failures.
  ExpectStillServing();
  std::string log = Log();
  std::size_t lines = 0;
  // Counts newline characters, one per log line.
  for (char c : log) lines += c == '\n';
  EXPECT_GE(lines, 7u) << log;  // start, one per connection (and the probe)
}

}  // namespace
}  // namespace lumora
