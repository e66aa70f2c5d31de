// Association and message service: proposals, requests and answers, P-DATA-TF writing and
// reading, message transfer, and the hardening of the reading side.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "dicom/Counters.h"
#include "net/BuilderPDU.h"
#include "net/NetTestSupport.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

using test::BytesOf;
using test::MemoryService;
using Bytes = std::vector<std::uint8_t>;

// The UIDs the tests propose; kCT and kMR act as two different abstract syntaxes, so one
// association can carry several contexts.
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kMR = "1.2.840.10008.5.1.4.1.1.4";
constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kJpegLossless = "1.2.840.10008.1.2.4.70";

// Every test keeps the "nextid.txt" counter in a folder of its own.
class Net : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsFolder(dir_.path()); }
  // Resets to an empty folder so the setting does not point at dir_ once this fixture is gone.
  void TearDown() override { SetSettingsFolder({}); }
  test::TempDir dir_;
};

// An acceptor whose hooks a test can set.
class Acceptor : public MemoryService {
 public:
  // The transfer syntaxes AcceptTransferSyntax says yes to. The default is implicit VR only, so a
  // proposal that lists only other syntaxes finds nothing here.
  std::set<std::string> syntaxes{kImplicitLittleEndianUID};
  // Setting calling or called to false refuses that title. strictContext requires the name to
  // equal ul::kApplicationContextName; otherwise any application context name is accepted.
  bool calling = true, called = true, strictContext = false;
  // Abstract syntaxes for which SCURoleAnswer answers 0 instead of echoing the proposed value.
  std::set<std::string> refusedSCU;
  // Returned for every SCP role question, whatever was proposed.
  std::uint8_t scpAnswer = 0;

  // The base check still runs when the flag is true, so a true flag cannot get a title past the
  // base rules, such as the printable-text check tested below.
  bool AcceptCallingAETitle(const std::string& t) override {
    return calling && ULPDUService::AcceptCallingAETitle(t);
  }
  bool AcceptCalledAETitle(const std::string& t) override {
    return called && ULPDUService::AcceptCalledAETitle(t);
  }
  bool AcceptApplicationContext(std::string_view name) override {
    return !strictContext || name == ul::kApplicationContextName;
  }
  bool AcceptTransferSyntax(std::string_view uid) override {
    return syntaxes.count(std::string(uid)) > 0;
  }
  std::uint8_t SCURoleAnswer(std::string_view uid, std::uint8_t proposed) override {
    return refusedSCU.count(std::string(uid)) ? 0 : proposed;
  }
  std::uint8_t SCPRoleAnswer(std::string_view, std::uint8_t) override { return scpAnswer; }
};

// Serializes scu.Request() as it stands now, so edits a test makes to the request after
// BuildRequest show up in the bytes.
Bytes RequestBytes(ULPDUService& scu) {
  test::Capture c;
  scu.Request().Write(c);
  return c.bytes;
}

// Builds the request of `scu`, lets `scp` read and answer it, and gives the
// answer to `scu`. Returns the requester's result; *answerResult the
// acceptor's.
void Titles(ULPDUService& scu) {
  // Establish calls this before BuildRequest so that both titles are filled in when the acceptor
  // checks them.
  scu.SetCallingAETitle("SCU");
  scu.SetCalledAETitle("SCP");
}

// Stops at the first nonzero code from building or reading. The acceptor's AnswerRequest code is
// only reported through answerResult, because its answer is still fed to the requester, and
// Connect then reads that answer.
int Establish(MemoryService& scu, MemoryService& scp, int* answerResult = nullptr) {
  Titles(scu);
  if (int r = scu.BuildRequest()) return r;
  scp.Feed(RequestBytes(scu));
  int r = scp.ReadRequest();
  if (r) return r;
  r = scp.AnswerRequest();
  if (answerResult) *answerResult = r;
  scu.Feed(scp.Sent());
  // Both Sent buffers are emptied so that later checks, such as PDUsOfType, see only what was sent
  // after association.
  scp.Sent().clear();
  int c = scu.Connect("", "");
  scu.Sent().clear();
  return c;
}

// Filters on the first byte, the PDU type. Empty entries are skipped so that p[0] is never read on
// them.
std::vector<Bytes> PDUsOfType(const MemoryService& s, std::uint8_t type) {
  std::vector<Bytes> out;
  for (const Bytes& p : s.SentPDUs())
    if (!p.empty() && p[0] == type) out.push_back(p);
  return out;
}

// Reads four bytes as a big-endian value; at + 3 must be inside b. For example, bytes 00 00 10 06
// give 4102.
std::uint32_t BE32(const Bytes& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// A data set that encodes to exactly `total` bytes in implicit VR without
// group lengths (one 8-byte header).
DICOMObject OneElement(std::uint32_t total) {
  // The false argument leaves group lengths out, as the withGL test below shows. The one element
  // is then the whole encoding: its 8-byte header plus total − 8 value bytes, so total must be at
  // least 8.
  DICOMObject ds(false);
  Bytes value(total - 8);
  // The value is i*7 cut to a byte (0, 7, 14, …, 252, 3, …) rather than a constant, so bytes that
  // are lost or shifted in transfer change the content.
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = std::uint8_t(i * 7);
  // A single OB element at tag 0029,1010 carries all the bytes.
  ds.Push(std::make_unique<DatEl>(0x0029, 0x1010, std::move(value), "OB"));
  return ds;
}

// ---------------------------------------------------------------- proposals

TEST_F(Net, SameAbstractSyntaxTwiceAddsOneContext) {
  MemoryService s;
  std::vector<std::string> two = {kExplicitLittleEndianUID, kJpegLossless};
  // The first call makes one context holding the two listed syntaxes, with implicit VR appended
  // after them.
  ASSERT_EQ(s.AddPresentationContext(kCT, two), 0);
  ASSERT_EQ(s.Proposals().size(), 1u);
  auto names = [&] {
    std::vector<std::string> n;
    for (auto& t : s.Proposals()[0].TransferSyntaxes()) n.emplace_back(t.Name());
    return n;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{kExplicitLittleEndianUID, kJpegLossless,
                                               kImplicitLittleEndianUID}));
  // The ID is kept to show that the next call reuses this context rather than adding a new one.
  const std::uint8_t id = s.Proposals()[0].ID();
  // The second call only trims: syntaxes not listed go, implicit stays.
  ASSERT_EQ(s.AddPresentationContext(kCT, std::vector<std::string>{kJpegLossless}), 0);
  ASSERT_EQ(s.Proposals().size(), 1u);
  EXPECT_EQ(s.Proposals()[0].ID(), id);
  EXPECT_EQ(names(), (std::vector<std::string>{kJpegLossless, kImplicitLittleEndianUID}));
  // With no list at all, only the implicit syntax remains in the same context.
  ASSERT_EQ(s.AddPresentationContext(kCT), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{kImplicitLittleEndianUID}));
}

TEST_F(Net, ProposalWithoutListIsImplicitOnly) {
  MemoryService s;
  ASSERT_EQ(s.AddPresentationContext(kVerification), 0);
  ASSERT_EQ(s.Proposals()[0].TransferSyntaxes().size(), 1u);
  EXPECT_EQ(s.Proposals()[0].TransferSyntaxes()[0].Name(), kImplicitLittleEndianUID);
}

// Only odd IDs are used. The odd values 1..255 are exactly 128, so after 128 proposals the next
// one gets kNoFreeContextID.
TEST_F(Net, ContextIDsAreOddAndDistinct) {
  MemoryService s;
  std::set<int> ids;
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(s.AddPresentationContext("1.2.3." + std::to_string(i)), 0);
    int id = s.Proposals().back().ID();
    EXPECT_EQ(id % 2, 1);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 128u);
  EXPECT_EQ(s.AddPresentationContext("1.2.3.999"), rc::kNoFreeContextID);
}

TEST_F(Net, AliasMapsToTheProposedContext) {
  MemoryService scu;
  Acceptor scp;
  // An alias needs its target abstract syntax to be proposed first.
  EXPECT_EQ(scu.AddAlias(kCT, "1.2.3.99"), rc::kAliasTargetMissing);
  ASSERT_EQ(scu.AddPresentationContext(kCT), 0);
  EXPECT_EQ(scu.AddAlias(kCT, "1.2.3.99"), 0);
  EXPECT_EQ(scu.AddAlias(kCT, "1.2.3.99"), 0);  // already has one: nothing added
  // Two entries: kCT and the single alias entry.
  EXPECT_EQ(scu.Proposals().size(), 2u);
  ASSERT_EQ(scu.BuildRequest(), 0);
  // The alias entry is neither written nor counted.
  ul::AAssociateRQ back;
  // The written request is read back through a big-endian buffer, matching the byte order of PDU
  // fields, to count the contexts that actually go on the wire.
  MemoryBuffer in(RequestBytes(scu), kBigEndian);
  ASSERT_EQ(back.Read(in), 0);
  EXPECT_EQ(back.Contexts().size(), 1u);
  ASSERT_EQ(Establish(scu, scp), 0);
  EXPECT_NE(scu.ContextFor(kCT), 0);
  // The alias resolves to the ID the acceptor accepted for kCT.
  EXPECT_EQ(scu.ContextFor("1.2.3.99"), scu.ContextFor(kCT));
}

TEST_F(Net, BuildRequestNeedsAProposal) {
  MemoryService s;
  EXPECT_EQ(s.BuildRequest(), rc::kNoProposal);
  s.AddPresentationContext(kCT);
  s.SetCallingAETitle("LUMORA");
  s.SetCalledAETitle("ANY-SCP");
  ASSERT_EQ(s.BuildRequest(), 0);
  const ul::UserInformation& u = s.Request().UserInfo();
  // The requester announces 32700 by default; the acceptor's own answer announces 16384, as the
  // next section shows.
  EXPECT_EQ(u.MaxLength().MaxLength(), 32700u);
  EXPECT_EQ(u.ImplementationClass().Name(), ToolkitImplementationClassUID());
  ASSERT_NE(u.Version(), nullptr);
  EXPECT_EQ(s.Request().CallingAETitle(), "LUMORA");
  EXPECT_EQ(s.Request().CalledAETitle(), "ANY-SCP");
  // Eighteen characters is more than the sixteen an AE title field holds.
  EXPECT_EQ(s.SetCallingAETitle("TOO-LONG-A-TITLE-X"), rc::kBadAETitle);
  EXPECT_EQ(s.SetCalledAETitle("BACK\\SLASH"), rc::kBadAETitle);
}

TEST_F(Net, RequestTitlesAreZeroUnlessSet) {
  MemoryService s;
  s.AddPresentationContext(kCT);
  ASSERT_EQ(s.BuildRequest(), 0);
  // CalledField gives the raw 16-byte field of the request object; with no called title set, all
  // sixteen bytes are zero.
  EXPECT_EQ(std::string(s.Request().CalledField(), 16), std::string(16, '\0'));
}

TEST(NetVersion, ImplementationVersionNameRule) {
  BuilderPDU b;
  std::string name = b.ImplementationVersionName();
  // Layout: "V", one stamp digit, two hex digits, six stamp digits, two hex digits, three stamp
  // digits, which is 1+1+2+6+2+3 = 15 characters.
  ASSERT_EQ(name.size(), 15u);
  EXPECT_TRUE(std::regex_match(name, std::regex("V[0-9][0-9a-f]{2}[0-9]{6}[0-9a-f]{2}[0-9]{3}")))
      << name;
  // The checksums over the ten stamp characters "mmyynnhhdd".
  std::string stamp = name.substr(1, 1) + name.substr(4, 6) + name.substr(12, 3);
  // The XOR of the stamp characters sits at positions 2–3 and the low byte of their sum at 10–11,
  // both in hex. With ten '0' characters (0x30), the XOR is 0 and the sum is 480 = 0x1E0, giving
  // "00" and "e0".
  unsigned x = 0, sum = 0;
  for (char c : stamp) x ^= unsigned(c), sum += unsigned(c);
  EXPECT_EQ(std::stoul(name.substr(2, 2), nullptr, 16), x & 0xFF);
  EXPECT_EQ(std::stoul(name.substr(10, 2), nullptr, 16), sum & 0xFF);
}

// ---------------------------------------------------------------- answers

TEST_F(Net, ExplicitOnlyProposalGetsResult4AndTheAnswerIsStillSent) {
  MemoryService scu;
  Acceptor scp;  // accepts implicit VR only
  // The separate context carries only the explicit syntax, with no implicit added, so the
  // implicit-only acceptor can accept nothing in it.
  ASSERT_EQ(scu.AddSeparateContext(kCT, {kExplicitLittleEndianUID}), 0);
  int answer = 0;
  // The requester fails with kNoneAccepted, yet it could read the answer, because AnswerRequest
  // sent the A-ASSOCIATE-AC even while returning kNoneAcceptedAnswering.
  EXPECT_EQ(Establish(scu, scp, &answer), rc::kNoneAccepted);
  EXPECT_EQ(answer, rc::kNoneAcceptedAnswering);
  ASSERT_EQ(scp.Answer().Contexts().size(), 1u);
  EXPECT_EQ(scp.Answer().Contexts()[0].Result(), ul::kTransferSyntaxesNotSupported);
  EXPECT_EQ(scu.Answer().Contexts()[0].Result(), ul::kTransferSyntaxesNotSupported);
  // The acceptor announces 16384, not the requester's 32700.
  EXPECT_EQ(scu.Answer().UserInfo().MaxLength().MaxLength(), 16384u);
}

TEST_F(Net, AnswerTakesTheFirstAcceptableSyntax) {
  MemoryService scu;
  Acceptor scp;
  // The proposal is JPEG lossless, explicit, then the appended implicit. Of the two syntaxes this
  // acceptor supports, explicit comes first in that order, so it wins over implicit.
  scp.syntaxes = {kImplicitLittleEndianUID, kExplicitLittleEndianUID};
  ASSERT_EQ(scu.AddPresentationContext(
                kCT, std::vector<std::string>{kJpegLossless, kExplicitLittleEndianUID}),
            0);
  ASSERT_EQ(Establish(scu, scp), 0);
  std::string ts;
  std::uint8_t id = scu.ContextFor(kCT, &ts);
  EXPECT_NE(id, 0);
  EXPECT_EQ(ts, kExplicitLittleEndianUID);
  EXPECT_EQ(scu.ContextForSyntax(kCT, kExplicitLittleEndianUID), id);
  // The context was accepted with explicit only, so a lookup for implicit on the same abstract
  // syntax finds nothing.
  EXPECT_EQ(scu.ContextForSyntax(kCT, kImplicitLittleEndianUID), 0);
  // id + 2 is another odd ID that was never proposed.
  EXPECT_EQ(scu.TransferSyntaxFor(id + 2, ts), rc::kContextNotAccepted);
  EXPECT_EQ(scu.ContextFor(kMR), 0);
  // The acceptor answered with its own identity.
  EXPECT_EQ(scu.Answer().UserInfo().ImplementationClass().Name(), ToolkitImplementationClassUID());
}

// One rejection case: which acceptor hook to turn off, the code AnswerRequest should return, and
// the reason byte expected in the A-ASSOCIATE-RJ.
struct Rejection {
  const char* name;
  int code;
  std::uint8_t reason;
};

TEST_F(Net, RejectionsAndTheirResults) {
  for (const Rejection& r :
       {Rejection{"calling", rc::kCallingRejected, 3}, Rejection{"called", rc::kCalledRejected, 7},
        Rejection{"context", rc::kAppContextRejected, 2}}) {
    SCOPED_TRACE(r.name);
    MemoryService scu;
    Acceptor scp;
    scu.SetCallingAETitle("LUMORA");
    scu.SetCalledAETitle("ANY-SCP");
    scu.AddPresentationContext(kCT);
    scu.BuildRequest();
    std::string name = r.name;
    if (name == "calling") scp.calling = false;
    if (name == "called") scp.called = false;
    if (name == "context") {
      scp.strictContext = true;
      // The context name is changed in the built request itself, after BuildRequest, so only a
      // strict acceptor notices it.
      scu.Request().AppContext().SetName("1.2.3.4");
    }
    scp.Feed(RequestBytes(scu));
    ASSERT_EQ(scp.ReadRequest(), 0);
    EXPECT_EQ(scp.AnswerRequest(), r.code);
    // The A-ASSOCIATE-RJ is type 3 with a 4-byte body: a reserved byte, then result, source and
    // reason, as the requester-side checks below confirm.
    EXPECT_EQ(scp.Sent(), (Bytes{0x03, 0, 0, 0, 0, 4, 0, 1, 1, r.reason}));
    // The requester sees 2002 and the reason.
    scu.Feed(scp.Sent());
    EXPECT_EQ(scu.Connect("", ""), rc::kPeerRejected);
    EXPECT_EQ(scu.Reject().Result(), 1);
    EXPECT_EQ(scu.Reject().Source(), 1);
    EXPECT_EQ(scu.Reject().Reason(), r.reason);
  }
}

TEST_F(Net, AnswerAndRejectionGoToTheDebugLines) {
  std::vector<std::string> lines;
  // The sink appends to the local vector by reference.
  SetNetDebugSink([&](const std::string& l) { lines.push_back(l); });
  MemoryService scu;
  scu.AddPresentationContext(kCT);
  scu.BuildRequest();
  scu.Feed({0x03, 0, 0, 0, 0, 4, 0, 1, 2, 2});
  EXPECT_EQ(scu.Connect("", ""), rc::kPeerRejected);
  // Cleared before the checks so the sink never writes into lines after this test returns.
  SetNetDebugSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Response: 3\n", "Association reject: Result: 1 Source:2 Reason: 2\n"}));
  MemoryService other;
  other.AddPresentationContext(kCT);
  other.BuildRequest();
  // An A-RELEASE-RQ (type 5) where an association answer is expected gives kUnexpectedAnswer, not
  // a rejection.
  other.Feed({0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0});
  EXPECT_EQ(other.Connect("", ""), rc::kUnexpectedAnswer);
}

TEST_F(Net, TitlesThatAreNotPrintableTextAreRefused) {
  MemoryService scu;
  Acceptor scp;
  scu.AddPresentationContext(kCT);
  scu.BuildRequest();
  // The control character is written straight into the built request after BuildRequest, so it
  // reaches the wire and only the acceptor's check can refuse it.
  scu.Request().SetCallingAETitle("BAD\x01TITLE");
  scp.Feed(RequestBytes(scu));
  ASSERT_EQ(scp.ReadRequest(), 0);
  EXPECT_EQ(scp.AnswerRequest(), rc::kCallingRejected);
  // All spaces is no title either.
  MemoryService scu2;
  Acceptor scp2;
  scu2.AddPresentationContext(kCT);
  scu2.SetCallingAETitle("LUMORA");
  scu2.BuildRequest();  // called title left empty: sixteen spaces on the wire
  scp2.Feed(RequestBytes(scu2));
  ASSERT_EQ(scp2.ReadRequest(), 0);
  EXPECT_EQ(scp2.AnswerRequest(), rc::kCalledRejected);
}

TEST_F(Net, RoleSelection) {
  MemoryService scu;
  Acceptor scp;
  scp.scpAnswer = 1;
  scp.refusedSCU = {kMR};
  scu.AddPresentationContext(kCT);
  scu.AddPresentationContext(kMR);
  scu.AddPresentationContext(kVerification);
  // A role selection is proposed only for kCT, with SCU role 0 and SCP role 1.
  scu.AddRoleSelection(kCT, 0, 1);
  ASSERT_EQ(Establish(scu, scp), 0);
  const auto& roles = scu.Answer().UserInfo().Roles();
  // kMR's SCU refusal yields no role item, because kMR had no role selection proposed; only kCT's
  // item comes back.
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0].UID(), kCT);
  EXPECT_EQ(roles[0].SCURole(), 0);  // the proposed value, from the SCU hook
  EXPECT_EQ(roles[0].SCPRole(), 1);  // from the SCP hook
  // With a role selection the context goes on whatever the answers are.
  EXPECT_NE(scu.ContextFor(kCT), 0);
  // Without one, an SCU hook saying no gives result 2.
  EXPECT_EQ(scu.ContextFor(kMR), 0);
  // The answer context for kMR is found by the ID of the second proposal.
  for (const auto& ac : scu.Answer().Contexts())
    if (ac.ID() == scu.Proposals()[1].ID()) {
      EXPECT_EQ(ac.Result(), ul::kNoReason);
    }
  EXPECT_NE(scu.ContextFor(kVerification), 0);
}

TEST_F(Net, AbstractSyntaxRefusedGivesResult3) {
  struct NoCT : Acceptor {
    bool AcceptAbstractSyntax(std::string_view uid) override { return uid != kCT; }
  } scp;
  MemoryService scu;
  scu.AddPresentationContext(kCT);
  scu.AddPresentationContext(kMR);
  ASSERT_EQ(Establish(scu, scp), 0);
  // Answer contexts follow the proposal order: index 0 is kCT, index 1 is kMR. Establish still
  // succeeds because kMR is accepted.
  EXPECT_EQ(scp.Answer().Contexts()[0].Result(), ul::kAbstractSyntaxNotSupported);
  EXPECT_EQ(scp.Answer().Contexts()[1].Result(), ul::kAcceptance);
}

TEST_F(Net, UnacceptedAnswerContextsAreIgnored) {
  // An answer that accepts an ID never proposed, or with a syntax never
  // proposed, does not make an accepted context.
  MemoryService scu;
  scu.AddPresentationContext(kCT);
  scu.BuildRequest();
  ul::AAssociateAC ac;
  ac.SetCalledAETitle("ANY-SCP");
  ac.AppContext().SetName(ul::kApplicationContextName);
  ul::PresentationContextAC bogus, wrongSyntax;
  // The proposed ID + 2 is odd but was never proposed. wrongSyntax uses the real ID with explicit
  // VR, which the implicit-only proposal never offered.
  bogus.SetID(static_cast<std::uint8_t>(scu.Proposals()[0].ID() + 2));
  bogus.Syntax().SetName(kImplicitLittleEndianUID);
  wrongSyntax.SetID(scu.Proposals()[0].ID());
  wrongSyntax.Syntax().SetName(kExplicitLittleEndianUID);
  ac.Contexts() = {bogus, wrongSyntax};
  // BytesOf serializes the hand-made answer; with neither context valid, Connect reports that none
  // was accepted.
  scu.Feed(BytesOf(ac));
  EXPECT_EQ(scu.Connect("", ""), rc::kNoneAccepted);
}

TEST_F(Net, TooManyOrRepeatedContextIDsAreRejected) {
  MemoryService scu;
  Acceptor scp;
  scu.AddPresentationContext(kCT);
  Titles(scu);
  scu.BuildRequest();
  auto& contexts = scu.Request().Contexts();
  ul::PresentationContext c = contexts[0];
  contexts.clear();
  // IDs are cut to a byte, so past i = 127 they wrap: i = 128 gives 257, which becomes 1 again.
  // The list is therefore both over the context limit and full of repeated IDs.
  for (int i = 0; i < 500; ++i) {
    c.SetID(std::uint8_t(2 * i + 1));
    contexts.push_back(c);
  }
  scp.Feed(RequestBytes(scu));
  ASSERT_EQ(scp.ReadRequest(), 0);
  EXPECT_EQ(scp.AnswerRequest(), rc::kBadContextList);
  // The too-many case gives result 2, source 3 and reason 2.
  EXPECT_EQ(scp.Sent(), (Bytes{0x03, 0, 0, 0, 0, 4, 0, 2, 3, 2}));

  Acceptor scp2;
  // Keeps the first two contexts and gives both ID 5; this duplicate case is rejected with result
  // 1, source 2 and reason 1.
  contexts.resize(2);
  contexts[0].SetID(5);
  contexts[1].SetID(5);
  scp2.Feed(RequestBytes(scu));
  ASSERT_EQ(scp2.ReadRequest(), 0);
  EXPECT_EQ(scp2.AnswerRequest(), rc::kBadContextList);
  EXPECT_EQ(scp2.Sent(), (Bytes{0x03, 0, 0, 0, 0, 4, 0, 1, 2, 1}));
}

TEST_F(Net, FirstPDUMustBeARequest) {
  Acceptor scp;
  // A release request as the first PDU gets an A-ABORT (type 7) and kNotAssociateRQ.
  scp.Feed({0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0});
  EXPECT_EQ(scp.ReadRequest(), rc::kNotAssociateRQ);
  EXPECT_EQ(scp.Sent(), (Bytes{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
  Acceptor scp2;
  // The length field 0xFFFFFFFF is refused from the header alone, before any body is read.
  scp2.Feed({0x01, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(scp2.ReadRequest(), rc::kPDUTooLong);
  EXPECT_EQ(scp2.Sent(), (Bytes{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
  Acceptor scp3;
  // With an empty stream, nothing is sent back, not even an abort.
  EXPECT_EQ(scp3.ReadRequest(), rc::kStreamEnded);  // nothing at all
  EXPECT_TRUE(scp3.Sent().empty());
}

TEST_F(Net, PeerRejectGives2002AndAClosedSocket) {
  int port = test::FreePort();
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(std::uint16_t(port));
  int one = 1;
  // SO_REUSEADDR lets bind succeed even if the port from FreePort still has a recently closed
  // connection on it.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::thread peer([&] {
    int fd = accept(listener, nullptr, nullptr);
    test::ReadUntilClosed(fd, 300);
    // Answers the request with a rejection whose reason, 7, the requester must report through
    // Reject().Reason().
    test::SendAll(fd, {0x03, 0, 0, 0, 0, 4, 0, 1, 1, 7});
    bool closed = false;
    test::ReadUntilClosed(fd, 5000, &closed);
    EXPECT_TRUE(closed);  // the requester closed its end
    close(fd);
  });
  BuilderPDU scu;
  scu.SetCalledAETitle("WRONG");
  scu.SetCallingAETitle("LUMORA");
  scu.AddPresentationContext(kVerification);
  EXPECT_EQ(scu.Associate("127.0.0.1", std::to_string(port)), rc::kPeerRejected);
  EXPECT_FALSE(scu.IsOpen());
  EXPECT_EQ(scu.Reject().Reason(), 7);
  // The thread uses listener, so it is joined before listener is closed.
  peer.join();
  close(listener);
}

TEST_F(Net, ConnectFailures) {
  BuilderPDU scu;
  scu.AddPresentationContext(kVerification);
  // A port that is not a number and an empty host both fail with kOpenException, before any
  // connection attempt. A free port with no listener instead fails later, with kNotConnected.
  EXPECT_EQ(scu.Associate("127.0.0.1", "not-a-port"), rc::kOpenException);
  EXPECT_EQ(scu.Associate("", "104"), rc::kOpenException);
  int port = test::FreePort();  // nobody listens there
  EXPECT_EQ(scu.Associate("127.0.0.1", std::to_string(port)), rc::kNotConnected);
}

// ---------------------------------------------------------------- P-DATA-TF

TEST_F(Net, TenThousandByteMessageIsThreePDUs) {
  for (bool command : {false, true}) {
    SCOPED_TRACE(command ? "command" : "data set");
    MemoryService scu;
    Acceptor scp;
    scu.AddPresentationContext(kCT);
    ASSERT_EQ(Establish(scu, scp), 0);
    DICOMObject ds = OneElement(10000);
    if (command) {
      // A command set always goes out implicit; it is made of group 0000.
      ds.Reset();
      // 9992 value bytes plus the 8-byte header give the same 10000 bytes as the data set case.
      ds.Push(std::make_unique<DatEl>(0x0000, 0x0002, Bytes(9992, '1'), ""));
    }
    ASSERT_EQ(scu.SendMessage(ds, kCT, command), 0);
    // A successful send empties the object; a refused send leaves it intact, as a later test
    // shows.
    EXPECT_TRUE(ds.Empty());
    auto pdus = PDUsOfType(scu, ul::kPData);
    ASSERT_EQ(pdus.size(), 3u);
    // 4096 + 4096 + 1808 = 10000. Each PDU adds 12 bytes: a 6-byte PDU header, a 4-byte PDV
    // length, the context ID and the control byte.
    const std::size_t pieces[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
      const Bytes& p = pdus[std::size_t(i)];
      EXPECT_EQ(p.size(), pieces[i] + 12);
      EXPECT_EQ(BE32(p, 2), pieces[i] + 6);  // PDU length
      EXPECT_EQ(BE32(p, 6), pieces[i] + 2);  // PDV length
      EXPECT_EQ(p[10], scu.ContextFor(kCT));
      // Bit 0 of the control byte marks a command and bit 1 marks the last fragment, so the third
      // command PDU carries 3.
      std::uint8_t mch = std::uint8_t((command ? 1 : 0) | (i == 2 ? 2 : 0));
      EXPECT_EQ(p[11], mch);
    }
  }
}

TEST_F(Net, PDataWriterCutsTheCollectedBytes) {
  MemoryService s;
  Bytes message(10000, 0x5A);
  s.PData().Outgoing().WriteBytes(message.data(), message.size());
  s.PData().SetContextID(7);
  s.PData().SetCommand(false);
  // The collected bytes are cut into the same 4096-byte pieces. Since SetCommand(false), the
  // control bytes are 0, then 2 on the last piece.
  ASSERT_EQ(s.PData().Write(s), 0);
  auto pdus = s.SentPDUs();
  ASSERT_EQ(pdus.size(), 3u);
  EXPECT_EQ(pdus[0].size() - 12, 4096u);
  EXPECT_EQ(pdus[2].size() - 12, 1808u);
  EXPECT_EQ(pdus[0][11], 0);
  EXPECT_EQ(pdus[2][11], 2);
  // An empty message sends nothing.
  s.Sent().clear();
  // The first Write used up the collected bytes, so this second one has nothing left to send.
  ASSERT_EQ(s.PData().Write(s), 0);
  EXPECT_TRUE(s.Sent().empty());
}

TEST_F(Net, SmallerPeerMaximumCutsSmallerPieces) {
  MemoryService scu;
  Acceptor scp;
  scu.AddPresentationContext(kCT);
  Titles(scu);
  ASSERT_EQ(scu.BuildRequest(), 0);
  // The limit is changed in the built request, so the acceptor reads 1006 as the requester's
  // maximum.
  scu.Request().UserInfo().MaxLength().SetMaxLength(1006);
  scp.Feed(RequestBytes(scu));
  ASSERT_EQ(scp.ReadRequest(), 0);
  ASSERT_EQ(scp.AnswerRequest(), 0);
  DICOMObject ds = OneElement(2500);
  // The A-ASSOCIATE-AC is cleared so that SentPDUs holds only data.
  scp.Sent().clear();
  ASSERT_EQ(scp.SendMessage(ds, kCT, false), 0);
  auto pdus = scp.SentPDUs();
  ASSERT_EQ(pdus.size(), 3u);
  // PDU length is piece + 6, so pieces are at most 1000 bytes; 2500 bytes then become 1000 + 1000
  // + 500, three PDUs.
  for (const Bytes& p : pdus) EXPECT_LE(BE32(p, 2), 1006u);
}

TEST_F(Net, SendingOnARefusedContextGives44AndSendsNothing) {
  MemoryService scu;
  Acceptor scp;
  scu.AddPresentationContext(kCT);
  scu.AddSeparateContext(kMR, {kExplicitLittleEndianUID});  // refused: implicit only
  ASSERT_EQ(Establish(scu, scp), 0);
  DICOMObject ds = OneElement(100);
  // Both a refused context and an abstract syntax never proposed give kNoContextForSyntax.
  EXPECT_EQ(scu.SendMessage(ds, kMR, false), rc::kNoContextForSyntax);
  EXPECT_EQ(scu.SendMessage(ds, "1.2.3.4.5", false), rc::kNoContextForSyntax);
  EXPECT_TRUE(scu.Sent().empty());
  EXPECT_FALSE(ds.Empty());
}

TEST_F(Net, ExplicitContextSendsExplicitVRWithGroupLengthsAsFlagged) {
  MemoryService scu;
  Acceptor scp;
  scp.syntaxes = {kExplicitLittleEndianUID};
  scu.AddSeparateContext(kCT, {kExplicitLittleEndianUID});
  ASSERT_EQ(Establish(scu, scp), 0);
  for (bool withGL : {true, false}) {
    scu.Sent().clear();
    DICOMObject ds(withGL);
    ds.Push(DatEl::FromU16(0x0028, 0x0010, 512, "US"));
    ASSERT_EQ(scu.SendMessage(ds, kCT, false), 0);
    auto pdus = PDUsOfType(scu, ul::kPData);
    ASSERT_EQ(pdus.size(), 1u);
    Bytes payload(pdus[0].begin() + 12, pdus[0].end());
    // Little-endian tag 0028,0010, VR "US", 2-byte length 2, then 512 = 0x0200 as 00 02.
    Bytes element = {0x28, 0x00, 0x10, 0x00, 'U', 'S', 2, 0, 0x00, 0x02};
    // The group length element 0028,0000 has VR UL and length 4, and its value 10 is the size of
    // the element that follows.
    Bytes groupLength = {0x28, 0x00, 0x00, 0x00, 'U', 'L', 4, 0, 10, 0, 0, 0};
    Bytes expected = withGL ? groupLength : Bytes{};
    expected.insert(expected.end(), element.begin(), element.end());
    EXPECT_EQ(payload, expected);
  }
}

TEST_F(Net, EncodeForContextCodes) {
  MemoryService s;
  auto code = [&](const char* ts) {
    DICOMObject ds(false);
    ds.Push(DatEl::FromU16(0x0028, 0x0010, 1, "US"));
    test::Capture out;
    return s.EncodeForContext(ds, out, ts);
  };
  EXPECT_EQ(code(kImplicitLittleEndianUID), kTsImplicitLE);
  EXPECT_EQ(code(kExplicitLittleEndianUID), kTsExplicitLE);
  EXPECT_EQ(code(kJpegLossless), kTsJpegLossless);
  EXPECT_EQ(code("1.2.840.10008.1.2.4.50"), kTsJpegBaseline);
  EXPECT_EQ(code("1.2.840.10008.1.2.4.51"), kTsJpegExtended);
  // Explicit big endian gets no code of its own; it counts as unknown, like an unlisted UID.
  EXPECT_EQ(code(kExplicitBigEndianUID), kTsUnknown);
  EXPECT_EQ(code("1.2.3"), kTsUnknown);
}

TEST_F(Net, BigEndianContextCannotBeEncodedOrDecoded) {
  MemoryService scu;
  Acceptor scp;
  scp.syntaxes = {kExplicitBigEndianUID};
  scu.AddSeparateContext(kCT, {kExplicitBigEndianUID});
  ASSERT_EQ(Establish(scu, scp), 0);
  DICOMObject ds = OneElement(100);
  // The acceptor accepted the big-endian context, but the message cannot be encoded for it, so the
  // send fails.
  EXPECT_EQ(scu.SendMessage(ds, kCT, false), rc::kCannotEncodeSyntax);
  // Received in big endian: 41 and an A-ABORT.
  Bytes pdata = {0x04, 0, 0, 0, 0, 8, 0, 0, 0, 4, scu.ContextFor(kCT), 0x02, 0xAB, 0xCD};
  scp.Feed(pdata);
  DICOMObject got;
  EXPECT_EQ(scp.ReceiveMessage(got), rc::kBigEndianMessage);
  EXPECT_EQ(scp.Sent(), (Bytes{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------- receiving

// Moves what `from` sent (its P-DATA-TF PDUs) to `to`.
void Deliver(MemoryService& from, MemoryService& to) {
  // Sent is cleared so the same bytes are not delivered twice.
  to.Feed(from.Sent());
  from.Sent().clear();
}

TEST_F(Net, MessagesRoundTrip) {
  MemoryService scu;
  Acceptor scp;
  scp.syntaxes = {kExplicitLittleEndianUID, kImplicitLittleEndianUID};
  // The proposal becomes explicit followed by the appended implicit; the acceptor takes explicit,
  // the first syntax it supports.
  scu.AddPresentationContext(kCT, std::vector<std::string>{kExplicitLittleEndianUID});
  ASSERT_EQ(Establish(scu, scp), 0);
  DICOMObject command(true);
  command.Push(DatEl::FromU16(0x0000, 0x0100, 0x0001, ""));
  DICOMObject data(false);
  data.Push(std::make_unique<DatEl>(0x0010, 0x0010, "Doe^John", "PN"));
  // 20000 bytes of pixel data span several 4096-byte PDVs, which the receiver must put back
  // together.
  data.Push(std::make_unique<DatEl>(0x7FE0, 0x0010, Bytes(20000, 0x11), "OW"));
  ASSERT_EQ(scu.SendMessage(command, kCT, true), 0);
  ASSERT_EQ(scu.SendMessage(data, kCT, false), 0);
  Deliver(scu, scp);
  DICOMObject c, d;
  // Messages come back in the order they were sent; LastWasCommand reports the command bit of the
  // message just read.
  ASSERT_EQ(scp.ReceiveMessage(c), 0);
  EXPECT_TRUE(scp.LastWasCommand());
  EXPECT_EQ(c.GetUS(0x0000, 0x0100), 1u);
  ASSERT_EQ(scp.ReceiveMessage(d), 0);
  EXPECT_FALSE(scp.LastWasCommand());
  EXPECT_EQ(scp.TransferSyntax(), kTsExplicitLE);
  EXPECT_EQ(scp.TransferSyntaxUID(), kExplicitLittleEndianUID);
  ASSERT_NE(d.GetElement(0x0010, 0x0010), nullptr);
  EXPECT_EQ(ValueAsString(*d.GetElement(0x0010, 0x0010)), "Doe^John");
  EXPECT_EQ(d.GetElement(0x7FE0, 0x0010)->Length(), 20000u);
  EXPECT_STREQ(d.GetElement(0x0010, 0x0010)->VR(), "PN");
}

TEST_F(Net, RemainingPDVsOfAPDUAreReadFirst) {
  MemoryService scu;
  Acceptor scp;
  scu.AddPresentationContext(kCT);
  ASSERT_EQ(Establish(scu, scp), 0);
  const std::uint8_t id = scu.ContextFor(kCT);
  // One PDU with two PDVs: the last fragment of a command (an empty group
  // 0000 element) and the only fragment of a data set.
  Bytes cmd = {0x00, 0x00, 0x00, 0x01, 2, 0, 0, 0, 0x30, 0x00};
  Bytes ds = {0x10, 0x00, 0x20, 0x00, 2, 0, 0, 0, 'I', 'D'};
  Bytes pdu = {0x04, 0, 0, 0, 0, 0};
  auto pdv = [&](const Bytes& b, std::uint8_t mch) {
    // The PDV length also counts the context ID and control bytes.
    std::uint32_t n = std::uint32_t(b.size() + 2);
    Bytes h = {std::uint8_t(n >> 24),
               std::uint8_t(n >> 16),
               std::uint8_t(n >> 8),
               std::uint8_t(n),
               id,
               mch};
    pdu.insert(pdu.end(), h.begin(), h.end());
    pdu.insert(pdu.end(), b.begin(), b.end());
  };
  // Control 3 is the last fragment of a command; control 2 is the last fragment of a data set.
  pdv(cmd, 3);
  pdv(ds, 2);
  // Only the low byte of the PDU length is set, which is enough here: 6 + 2 × (4 + 2 + 10) = 38
  // bytes, so the length is 32.
  pdu[5] = std::uint8_t(pdu.size() - 6);
  scp.Feed(pdu);
  DICOMObject c, d;
  ASSERT_EQ(scp.ReceiveMessage(c), 0);
  EXPECT_TRUE(scp.LastWasCommand());
  EXPECT_EQ(c.GetUS(0x0000, 0x0100), 0x30u);
  // The data set PDV is still buffered after the command. The next ReceiveMessage must take it
  // from there before reading another PDU.
  EXPECT_GT(scp.PData().BytesLeft(), 0u);
  ASSERT_EQ(scp.ReceiveMessage(d), 0);
  EXPECT_FALSE(scp.LastWasCommand());
  ASSERT_NE(d.GetElement(0x0010, 0x0020), nullptr);
}

struct PduCase {
  const char* name;
  Bytes bytes;
  int code;
  bool abortSent;
  Bytes reply;
};

TEST_F(Net, OtherPDUsDuringDataTransfer) {
  const Bytes abort = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
  const Bytes releaseRP = {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
  // A release request is answered with an A-RELEASE-RP. A release answer or an abort only returns
  // its code. Association PDUs and unknown types during data transfer are answered with an
  // A-ABORT.
  std::vector<PduCase> cases = {
      {"release request",
       {0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0},
       rc::kPeerReleaseRequest,
       false,
       releaseRP},
      {"release answer", {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0}, rc::kPeerReleaseAnswer, false, {}},
      {"abort", {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 6}, rc::kPeerAborted, false, {}},
      {"associate request", {0x01, 0, 0, 0, 0, 2, 0, 1}, rc::kAssociateRQDuringData, true, abort},
      {"associate answer", {0x02, 0, 0, 0, 0, 2, 0, 1}, rc::kAssociateACDuringData, true, abort},
      {"associate reject",
       {0x03, 0, 0, 0, 0, 4, 0, 1, 1, 1},
       rc::kAssociateRJDuringData,
       true,
       abort},
      {"unknown type", {0x09, 0, 0, 0, 0, 0}, rc::kUnknownPDU, true, abort},
  };
  for (const PduCase& c : cases) {
    SCOPED_TRACE(c.name);
    Acceptor scp;
    scp.Feed(c.bytes);
    DICOMObject ds;
    EXPECT_EQ(scp.ReceiveMessage(ds), c.code);
    EXPECT_EQ(scp.Sent(), c.reply);
  }
}

TEST_F(Net, MalformedDataTransferIsAborted) {
  const Bytes abort = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
  auto run = [&](const Bytes& bytes, std::uint64_t maxMessage = 0) {
    MemoryService scu;
    Acceptor scp;
    scu.AddPresentationContext(kCT);
    EXPECT_EQ(Establish(scu, scp), 0);
    if (maxMessage) scp.SetMaxMessageLength(maxMessage);
    scp.Sent().clear();
    Bytes b = bytes;
    // Every 0xEE byte before the last five is rewritten to the ID accepted for kCT, since that ID
    // is known only after Establish.
    for (std::size_t i = 0; i + 5 < b.size(); ++i)
      if (b[i] == 0xEE) b[i] = scu.ContextFor(kCT);  // the accepted ID
    scp.Feed(b);
    DICOMObject ds;
    int r = scp.ReceiveMessage(ds);
    EXPECT_EQ(scp.Sent(), abort);
    return r;
  };
  // PDU longer than the 16384 bytes the acceptor announced.
  EXPECT_EQ(run({0x04, 0, 0, 0, 0x40, 0x01}), rc::kPDUTooLong);
  EXPECT_EQ(run({0x04, 0, 0xFF, 0xFF, 0xFF, 0xFF}), rc::kPDUTooLong);
  // PDV shorter than its header, PDV beyond its PDU.
  EXPECT_EQ(run({0x04, 0, 0, 0, 0, 6, 0, 0, 0, 1, 0xEE, 2}), rc::kBadPDV);
  EXPECT_EQ(run({0x04, 0, 0, 0, 0, 8, 0, 0, 0, 9, 0xEE, 2, 1, 2}), rc::kBadPDV);
  // Fragments of one message on two contexts or of two kinds.
  EXPECT_EQ(run({0x04, 0, 0, 0, 0, 14, 0, 0, 0, 3, 0xEE, 0, 1, 0, 0, 0, 3, 0x7E, 2, 1}),
            rc::kBadPDV);
  EXPECT_EQ(run({0x04, 0, 0, 0, 0, 14, 0, 0, 0, 3, 0xEE, 0, 1, 0, 0, 0, 3, 0xEE, 3, 1}),
            rc::kBadPDV);
  // A message beyond the maximum message size.
  EXPECT_EQ(run({0x04, 0, 0, 0, 0, 16, 0, 0, 0, 12, 0xEE, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 8),
            rc::kMessageTooLong);
  // A context that was never accepted.
  EXPECT_EQ(run({0x04, 0, 0, 0, 0, 6, 0, 0, 0, 2, 0x7E, 2}), rc::kContextNotAccepted);
  // A command set beyond 64 KiB, whatever the data set maximum: five full
  // PDUs of command fragments, none the last.
  Bytes command;
  for (int i = 0; i < 5; ++i) {
    // PDU length 0x4000 = 16384, the announced maximum. PDV length 0x3FFC = 16380, that is 16378
    // value bytes + 2. Control 1 is a command fragment that is not the last. Four PDUs make 65512
    // bytes, still under 65536; the fifth makes 81890.
    const Bytes header = {0x04, 0, 0, 0, 0x40, 0x00, 0, 0, 0x3F, 0xFC, 0xEE, 1};
    command.insert(command.end(), header.begin(), header.end());
    command.resize(command.size() + 16378, 0);
  }
  EXPECT_EQ(run(command), rc::kMessageTooLong);
}

TEST_F(Net, IdleAssociationTimesOut) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  BuilderPDU scp;
  scp.Adopt(fds[0]);
  // No data ever arrives on fds[1], so ReadRequest waits its 200 ms and returns kIdleTimeout.
  scp.SetReadWait(200);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(scp.ReadRequest(), rc::kIdleTimeout);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  // The lower bound is 150 rather than 200 to leave room for timer slack.
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(scp.WaitForData(50), rc::kIdleTimeout);
  scp.Close();
  EXPECT_FALSE(scp.IsOpen());
  close(fds[1]);
}

TEST_F(Net, SocketAssociationEndToEnd) {
  // Requester and acceptor over a socket pair, the acceptor on a thread.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The acceptor runs on its own thread so both ends can read and write at the same time.
  std::thread acceptor([&] {
    BuilderPDU scp;
    scp.Adopt(fds[1]);
    scp.SetReadWait(5000);
    ASSERT_EQ(scp.ReadRequest(), 0);
    ASSERT_EQ(scp.AnswerRequest(), 0);
    DICOMObject m;
    ASSERT_EQ(scp.ReceiveMessage(m), 0);
    // The message is sent back on the context it arrived on.
    ASSERT_EQ(scp.SendMessageOn(m, scp.LastContextID(), false), 0);
    DICOMObject end;
    // The requester's Release arrives here as kPeerReleaseRequest, and the acceptor is closed
    // afterwards.
    EXPECT_EQ(scp.ReceiveMessage(end), rc::kPeerReleaseRequest);
    EXPECT_FALSE(scp.IsOpen());
  });
  // The local subclass gives the test access to Adopt and ReadAnswer on an existing socket.
  struct Requester : BuilderPDU {
    void Use(int fd) { Adopt(fd); }
    int Answer() { return ReadAnswer(); }
  } scu;
  scu.Use(fds[0]);
  scu.SetReadWait(5000);
  scu.AddPresentationContext(kCT);
  Titles(scu);
  ASSERT_EQ(scu.BuildRequest(), 0);
  // The request is written on the adopted socket itself, since Associate would open a connection
  // of its own.
  ASSERT_EQ(scu.Request().Write(scu), 0);
  // Reading the answer is what Connect does after opening.
  ASSERT_EQ(scu.Answer(), 0);
  DICOMObject big = OneElement(100000);
  ASSERT_EQ(scu.SendMessage(big, kCT, false), 0);
  DICOMObject back;
  ASSERT_EQ(scu.ReceiveMessage(back), 0);
  ASSERT_NE(back.GetElement(0x0029, 0x1010), nullptr);
  // The element's value is the 100000 encoded bytes minus its 8-byte header.
  EXPECT_EQ(back.GetElement(0x0029, 0x1010)->Length(), 100000u - 8);
  EXPECT_EQ(scu.Release(), 0);
  EXPECT_FALSE(scu.IsOpen());
  acceptor.join();
}

}  // namespace
}  // namespace lumora
