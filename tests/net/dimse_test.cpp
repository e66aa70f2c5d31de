// C-ECHO and C-STORE command sets, requester and performer, in one process
// over a socket pair; and the PS3.10 writer of the performer.
#include "net/Dimse.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "dicom/Counters.h"
#include "net/BuilderPDU.h"
#include "net/NetTestSupport.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";

// Points the settings folder at a fresh temporary folder for each test and clears it afterwards,
// so settings used during a test stay inside that folder and the setting does not outlive it.
class Dimse : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsFolder(dir_.path()); }
  void TearDown() override { SetSettingsFolder({}); }
  test::TempDir dir_;
};

// Accepts a proposed transfer syntax only when DataSetEncodingOf maps it to implicit or explicit
// little endian; every other encoding gets false.
class Performer : public BuilderPDU {
 public:
  bool AcceptTransferSyntax(std::string_view uid) override {
    DataSetEncoding e = DataSetEncodingOf(uid);
    return e == DataSetEncoding::kImplicitLE || e == DataSetEncoding::kExplicitLE;
  }
};

// Use adopts an already connected socket. Open sets both AE titles, builds the association
// request, writes it and reads the answer, returning the first nonzero code. The tests add their
// presentation contexts before calling Open.
class Requester : public BuilderPDU {
 public:
  void Use(int fd) { Adopt(fd); }
  int Open() {
    SetCallingAETitle("SCU");
    SetCalledAETitle("SCP");
    if (int r = BuildRequest()) return r;
    if (int r = Request().Write(*this)) return r;
    return ReadAnswer();
  }
};

// Returns an empty string when the element is absent. It copies the smaller of Length and
// ValueSize bytes, and because the result is built from c_str(), it ends at the first NUL, so a
// NUL pad byte is not part of it.
std::string UID(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  if (!el) return {};
  UIDString u;
  u.SetBytes(el->Data(), std::min<std::size_t>(el->Length(), el->ValueSize()));
  return u.c_str();
}

// Builds a minimal instance: SOP class, instance UID, patient name, (0028,0010) set to 64, and
// 64*64*2 = 8192 bytes of pixel data, each byte 7. Later checks compare against these values.
DICOMObject SmallCT(const std::string& instance) {
  DICOMObject ds(false);
  UIDString cls(kCT), inst(instance);
  ds.Push(std::make_unique<DatEl>(&cls, 0x0008, 0x0016));
  ds.Push(std::make_unique<DatEl>(&inst, 0x0008, 0x0018));
  ds.Push(std::make_unique<DatEl>(0x0010, 0x0010, "Test^Patient", "PN"));
  ds.Push(DatEl::FromU16(0x0028, 0x0010, 64, "US"));
  ds.Push(std::make_unique<DatEl>(0x7FE0, 0x0010, std::vector<std::uint8_t>(64 * 64 * 2, 7), "OW"));
  return ds;
}

TEST(DimseCommands, BuildAndParse) {
  auto rq = dimse::MakeStoreRequest(kCT, "1.2.3.4", 17);
  dimse::Command c;
  ASSERT_EQ(dimse::ParseCommand(*rq, c), 0);
  EXPECT_EQ(c.field, dimse::kCStoreRQ);
  EXPECT_EQ(c.messageID, 17);
  EXPECT_EQ(c.affectedSOPClass, kCT);
  EXPECT_EQ(c.affectedSOPInstance, "1.2.3.4");
  EXPECT_TRUE(c.HasDataSet());
  auto rsp = dimse::MakeEchoResponse(5, 0);
  ASSERT_EQ(dimse::ParseCommand(*rsp, c), 0);
  EXPECT_EQ(c.field, dimse::kCEchoRSP);
  EXPECT_EQ(c.respondingTo, 5);
  EXPECT_EQ(c.status, 0);
  EXPECT_FALSE(c.HasDataSet());
  // The command group length is there and right: encode and look.
  auto echo = dimse::MakeEchoRequest(1);
  test::Capture out;
  DicomCodec codec;
  ASSERT_EQ(codec.EncodeImplicit(*echo, out), 0);
  out.Flush();
  const auto& b = out.bytes;
  ASSERT_GE(b.size(), 12u);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[2], 0x00);  // (0000,0000)
  // b[11] is widened before the shift by 24, so a high byte of 0x80 or more does not land in the
  // sign bit of an int.
  std::uint32_t gl = b[8] | (b[9] << 8) | (b[10] << 16) | (std::uint32_t(b[11]) << 24);
  EXPECT_EQ(gl, b.size() - 12);
  // UIDs in commands are NUL-padded to even length.
  EXPECT_EQ(b.size() % 2, 0u);
}

// The expected values pin the rules. Digits and dots are kept, and every other character becomes
// '_', letters included. A leading dot also becomes '_', so ".." gives "_.". An empty name gives
// "unnamed", and a 100-character name is cut to 64.
TEST(DimseFiles, SanitizedFileNames) {
  EXPECT_EQ(dimse::SanitizedFileName("1.2.840.10008"), "1.2.840.10008");
  EXPECT_EQ(dimse::SanitizedFileName("../../etc/passwd"), "_._..___________");
  EXPECT_EQ(dimse::SanitizedFileName(".."), "_.");
  EXPECT_EQ(dimse::SanitizedFileName(""), "unnamed");
  EXPECT_EQ(dimse::SanitizedFileName("1.2/3\\4 5"), "1.2_3_4_5");
  EXPECT_EQ(dimse::SanitizedFileName(std::string(100, '1')).size(), 64u);
}

// For each of the two syntaxes, this writes a file, reads it back, and checks several things. The
// file must keep that syntax, (0002,0003) and (0002,0002) must carry the data set's instance and
// class UIDs, and the pixel data must still hold 8192 bytes. A dcmdump check is added only where
// that program is installed.
TEST_F(Dimse, WritePart10KeepsTheTransferSyntax) {
  for (const char* ts : {kImplicitLittleEndianUID, kExplicitLittleEndianUID}) {
    SCOPED_TRACE(ts);
    DICOMObject ds = SmallCT("1.2.3.4.5");
    // The syntax UID is part of the name, so the two passes write separate files.
    const fs::path path = dir_ / (std::string("out") + ts + ".dcm");
    DicomCodec codec;
    ASSERT_EQ(dimse::WritePart10(codec, path.string(), ds, ts), 0);
    DicomCodec reader;
    auto back = reader.ReadFile(path.string(), false);
    ASSERT_NE(back, nullptr) << reader.LastError();
    EXPECT_EQ(reader.TransferSyntaxUID(), ts);
    EXPECT_EQ(UID(*back, 0x0002, 0x0003), "1.2.3.4.5");
    EXPECT_EQ(UID(*back, 0x0002, 0x0002), kCT);
    EXPECT_EQ(back->GetElement(0x7FE0, 0x0010)->Length(), 64u * 64 * 2);
    if (test::HaveProgram("dcmdump")) {
      test::CommandResult r = test::Run("dcmdump -q " + test::Quote(path.string()));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("Test^Patient"), std::string::npos);
    }
  }
}

TEST_F(Dimse, FailedWriteLeavesNoFile) {
  DICOMObject ds = SmallCT("1.2.3.4.6");
  // The target name is taken by a folder: the rename fails at the end.
  const fs::path path = dir_ / "taken.dcm";
  fs::create_directory(path);
  fs::create_directory(path / "inside");
  DicomCodec codec;
  EXPECT_NE(dimse::WritePart10(codec, path.string(), ds, kExplicitLittleEndianUID), 0);
  std::vector<std::string> names;
  // Only the folder may remain, so any file the writer created before the failed rename must have
  // been removed.
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"taken.dcm"});
  // A folder that does not exist: nothing can be created.
  DICOMObject ds2 = SmallCT("1.2.3.4.7");
  // The failure here must be the specific kCannotCreate code, not just any nonzero result.
  EXPECT_EQ(dimse::WritePart10(codec, (dir_ / "missing" / "x.dcm").string(), ds2,
                               kExplicitLittleEndianUID),
            rc::kCannotCreate);
}

TEST_F(Dimse, EchoAndStoreBetweenRequesterAndPerformer) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const fs::path out = dir_ / "received";
  fs::create_directory(out);
  dimse::ServeStats stats;
  std::thread performer([&] {
    Performer scp;
    scp.Adopt(fds[1]);
    scp.SetReadWait(10000);
    ASSERT_EQ(scp.ReadRequest(), 0);
    ASSERT_EQ(scp.AnswerRequest(), 0);
    dimse::StoreHandler store = [&](DICOMObject& ds, const dimse::Command& c,
                                    const std::string& ts) -> std::uint16_t {
      if (c.affectedSOPInstance == "1.2.3.666") return dimse::kRefusedOutOfResources;
      const fs::path path = out / (dimse::SanitizedFileName(c.affectedSOPInstance) + ".dcm");
      return dimse::WritePart10(scp, path.string(), ds, ts) ? dimse::kRefusedOutOfResources
                                                            : dimse::kSuccess;
    };
    dimse::ServeAssociation(scp, store, stats);
  });

  Requester scu;
  scu.Use(fds[0]);
  scu.SetReadWait(10000);
  scu.AddPresentationContext(dimse::kVerificationSOPClass);
  // Each context offers kCT with a single syntax, so the context id passed to Store decides the
  // encoding. The ids are returned through the pointers.
  std::uint8_t ctImplicit = 0, ctExplicit = 0;
  scu.AddSeparateContext(kCT, {kImplicitLittleEndianUID}, &ctImplicit);
  scu.AddSeparateContext(kCT, {kExplicitLittleEndianUID}, &ctExplicit);
  ASSERT_EQ(scu.Open(), 0);
  // 0xFFFF is not kSuccess, so the following check passes only if Echo writes a status.
  std::uint16_t status = 0xFFFF;
  ASSERT_EQ(dimse::Echo(scu, 1, status), 0);
  EXPECT_EQ(status, dimse::kSuccess);

  DICOMObject a = SmallCT("1.2.3.100");
  ASSERT_EQ(dimse::Store(scu, ctImplicit, a, kCT, "1.2.3.100", 2, status), 0);
  EXPECT_EQ(status, dimse::kSuccess);
  DICOMObject b = SmallCT("1.2.3.101");
  ASSERT_EQ(dimse::Store(scu, ctExplicit, b, kCT, "1.2.3.101", 3, status), 0);
  EXPECT_EQ(status, dimse::kSuccess);
  DICOMObject c = SmallCT("1.2.3.666");
  ASSERT_EQ(dimse::Store(scu, ctExplicit, c, kCT, "1.2.3.666", 4, status), 0);
  EXPECT_EQ(status, dimse::kRefusedOutOfResources);
  // A C-STORE whose SOP class is not the context's abstract syntax.
  std::uint8_t echoContext = scu.ContextFor(dimse::kVerificationSOPClass);
  DICOMObject d = SmallCT("1.2.3.102");
  ASSERT_EQ(dimse::Store(scu, echoContext, d, kCT, "1.2.3.102", 5, status), 0);
  EXPECT_EQ(status, dimse::kErrorDataSetMismatch);
  EXPECT_EQ(scu.Release(), 0);
  performer.join();

  EXPECT_EQ(stats.echoes, 1);
  EXPECT_EQ(stats.stored, 2);
  EXPECT_EQ(stats.failed, 2);
  EXPECT_EQ(stats.result, rc::kPeerReleaseRequest);
  DicomCodec reader;
  auto first = reader.ReadFile((out / "1.2.3.100.dcm").string(), false);
  ASSERT_NE(first, nullptr);
  // The file keeps the syntax of the context it came through: implicit for the first file,
  // explicit for the second.
  EXPECT_EQ(reader.TransferSyntaxUID(), kImplicitLittleEndianUID);
  auto second = reader.ReadFile((out / "1.2.3.101.dcm").string(), false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(reader.TransferSyntaxUID(), kExplicitLittleEndianUID);
  EXPECT_EQ(ValueAsString(*second->GetElement(0x0010, 0x0010)), "Test^Patient");
  EXPECT_FALSE(fs::exists(out / "1.2.3.666.dcm"));
}

TEST_F(Dimse, UnknownCommandGetsUnrecognizedOperation) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread performer([&] {
    Performer scp;
    scp.Adopt(fds[1]);
    scp.SetReadWait(10000);
    ASSERT_EQ(scp.ReadRequest(), 0);
    ASSERT_EQ(scp.AnswerRequest(), 0);
    dimse::ServeStats stats;
    dimse::ServeAssociation(
        scp,
        [](DICOMObject&, const dimse::Command&, const std::string&) { return dimse::kSuccess; },
        stats);
  });
  Requester scu;
  scu.Use(fds[0]);
  scu.SetReadWait(10000);
  scu.AddPresentationContext(dimse::kVerificationSOPClass);
  ASSERT_EQ(scu.Open(), 0);
  // A C-FIND-RQ (0x0020) with a data set.
  auto command = std::make_unique<DICOMObject>(true);
  UIDString cls(dimse::kVerificationSOPClass);
  command->Push(std::make_unique<DatEl>(&cls, 0x0000, 0x0002));
  command->Push(DatEl::FromU16(0x0000, 0x0100, 0x0020, ""));
  command->Push(DatEl::FromU16(0x0000, 0x0110, 9, ""));
  command->Push(DatEl::FromU16(0x0000, 0x0800, 0, ""));
  ASSERT_EQ(scu.SendMessage(*command, dimse::kVerificationSOPClass, true), 0);
  DICOMObject data(false);
  data.Push(std::make_unique<DatEl>(0x0010, 0x0010, "*", "PN"));
  // The data set is sent as the command announced, so the performer receives a complete message
  // before answering.
  ASSERT_EQ(scu.SendMessage(data, dimse::kVerificationSOPClass, false), 0);
  dimse::Command response;
  ASSERT_EQ(dimse::ReceiveCommand(scu, response), 0);
  // 0x8020 is the request field 0x0020 with the response bit 0x8000 set, and respondingTo echoes
  // message ID 9.
  EXPECT_EQ(response.field, 0x8020);
  EXPECT_EQ(response.respondingTo, 9);
  EXPECT_EQ(response.status, dimse::kUnrecognizedOperation);
  EXPECT_EQ(scu.Release(), 0);
  performer.join();
}

}  // namespace
}  // namespace lumora
