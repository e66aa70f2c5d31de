// libFuzzer target: the bytes a peer sends on an association, read by the
// upper layer as an acceptor or as a requester.
//
// The first byte picks the role the way a real stream would: 0x01 (an
// A-ASSOCIATE-RQ) is read and answered as an acceptor; 0x02 or 0x03 (an
// A-ASSOCIATE-AC or -RJ) is read as the answer to our request; anything else
// arrives after a fixed request has been accepted (P-DATA-TF, release, abort).
// After the association is up, messages are received and served (C-ECHO and
// C-STORE) until the stream ends or fails.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/Dimse.h"
#include "net/ULPDUService.h"

namespace {

using namespace lumora;

class FuzzService : public ULPDUService {
 public:
  FuzzService() { SetMaxMessageLength(4u << 20); }
  int Connect(const std::string&, const std::string&) override { return rc::kNotConnected; }
  int WaitForData(int) override { return Available() ? rc::kOk : rc::kIdleTimeout; }
  bool AcceptTransferSyntax(std::string_view uid) override {
    DataSetEncoding e = DataSetEncodingOf(uid);
    return e == DataSetEncoding::kImplicitLE || e == DataSetEncoding::kExplicitLE;
  }
  int Answer() { return ReadAnswer(); }
  // Proposals without the counter file.
  void Propose() {
    const char* abstract[] = {"1.2.840.10008.1.1", "1.2.840.10008.5.1.4.1.1.2",
                              "1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.5.1.4.1.1.4"};
    const char* syntax[] = {kImplicitLittleEndianUID, kExplicitLittleEndianUID,
                            "1.2.840.10008.1.2.4.50", kExplicitBigEndianUID};
    for (int i = 0; i < 4; ++i) {
      ul::PresentationContext c;
      c.SetID(std::uint8_t(2 * i + 1));
      c.Abstract().SetName(abstract[i]);
      c.AddTransferSyntax(syntax[i]);
      if (i) c.AddTransferSyntax(kImplicitLittleEndianUID);
      proposals_.push_back(c);
    }
  }
  std::size_t written = 0;

 protected:
  long RawRead(std::uint8_t*, std::size_t) override { return -1; }
  int RawWrite(const std::uint8_t*, std::size_t n) override {
    written += n;
    return rc::kOk;
  }
};

// The bytes of an A-ASSOCIATE-RQ proposing the four contexts above.
const std::vector<std::uint8_t>& FixedRequest() {
  static const std::vector<std::uint8_t> bytes = [] {
    FuzzService s;
    s.Propose();
    ul::AAssociateRQ& rq = s.Request();
    rq.SetCalledAETitle("ANY-SCP");
    rq.SetCallingAETitle("FUZZER");
    rq.AppContext().SetName(ul::kApplicationContextName);
    for (const ul::PresentationContext& c : s.Proposals()) rq.Contexts().push_back(c);
    rq.UserInfo().MaxLength().SetMaxLength(16384);
    rq.UserInfo().ImplementationClass().SetName("1.2.3.4");
    struct Capture : lumora::Buffer {
      std::vector<std::uint8_t> out;
      long RawRead(std::uint8_t*, std::size_t) override { return -1; }
      int RawWrite(const std::uint8_t* p, std::size_t n) override {
        out.insert(out.end(), p, p + n);
        return 0;
      }
    } capture;
    capture.SetOutputOrder(kBigEndian);
    rq.Write(capture);
    return capture.out;
  }();
  return bytes;
}

void Serve(FuzzService& s) {
  dimse::ServeStats stats;
  dimse::StoreHandler store = [](DICOMObject& ds, const dimse::Command&,
                                 const std::string&) -> std::uint16_t {
    // Walk what arrived, as a writer would.
    ds.Rewind();
    std::size_t n = 0;
    while (ds.Next()) ++n;
    return n ? dimse::kSuccess : dimse::kErrorCannotUnderstand;
  };
  dimse::ServeAssociation(s, store, stats);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FuzzService s;
  switch (data[0]) {
    case ul::kAssociateRQ:
      s.QueueInputView(data, size);
      if (s.ReadRequest() == rc::kOk) {
        int r = s.AnswerRequest();
        if (r == rc::kOk || r == rc::kNoneAcceptedAnswering) Serve(s);
      }
      break;
    case ul::kAssociateAC:
    case ul::kAssociateRJ: {
      s.Propose();
      s.QueueInputView(data, size);
      if (s.Answer() == rc::kOk) {
        // As a requester: responses and whatever else the peer sends.
        for (int i = 0; i < 64; ++i) {
          DICOMObject message(false);
          if (s.ReceiveMessage(message)) break;
          dimse::Command c;
          dimse::ParseCommand(message, c);
        }
      }
      break;
    }
    default:
      s.QueueInput(FixedRequest());
      s.QueueInputView(data, size);
      if (s.ReadRequest() == rc::kOk && s.AnswerRequest() == rc::kOk) Serve(s);
      break;
  }
  return 0;
}
