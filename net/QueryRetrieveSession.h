// The requester side every query/retrieve call shares (toolkit-internal):
// one association to a node with our titles and waits, the request and its
// identifier, and the loop over the responses that watches the cancel flag,
// sends C-CANCEL and ends a silent node after the time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/BuilderPDU.h"
#include "net/Dimse.h"
#include "net/QueryRetrieve.h"

namespace lumora::qr {

// "title (AE@host:port)", or "AE@host:port" for a node without a title.
std::string PeerName(const Node& node);
// The text of a toolkit code for a user, with the code and, for a
// rejection, the peer's reason.
std::string DescribeCode(int code, ULPDUService& service);
// "0xA801 (move destination unknown)".
std::string DescribeStatus(std::uint16_t status);

// SOP classes of a model.
const char* FindClass(Model model);
const char* MoveClass(Model model);
const char* GetClass(Model model);
// False when the model has no such level (the study root has no PATIENT).
bool LevelFits(Model model, Level level);

// The identifier of a request: the keys, with QueryRetrieveLevel set.
std::unique_ptr<DICOMObject> BuildIdentifier(const std::vector<Key>& keys, Level level);

// Our end of a query/retrieve association. Instances a C-GET brings are
// filed with the node as their source.
class RequesterService : public BuilderPDU {
 public:
  std::string SourceAETitle() const override { return Request().CalledAETitle(); }
};

class Session {
 public:
  Session(const Node& node, const LocalAE& self, const CancelFlag* cancel);

  BuilderPDU& Service() { return service_; }
  const std::string& Peer() const { return peer_; }
  int TimeoutMs() const { return timeoutMs_; }

  // Sends the request for the proposals made on Service(); on failure the
  // outcome holds the code and the sentence for the user.
  bool Open(Outcome& outcome);
  // Sends the command and the identifier on the context of the SOP class.
  int SendRequest(DICOMObject& command, DICOMObject& identifier, std::string_view sopClass);

  struct Handlers {
    // A pending response and its identifier (may be null); false cancels.
    std::function<bool(const dimse::Command&, std::unique_ptr<DICOMObject>)> onPending;
    // A C-STORE-RQ on the association (C-GET): 0 or the code that ended it.
    std::function<int(const dimse::Command&, std::uint8_t contextID)> onStore;
    // Runs every tenth of a second and after each message; true when the
    // retrieve made progress elsewhere (which keeps the node's silence from
    // counting as a time-out).
    std::function<bool()> onTick;
    // Instances received and bytes received outside this association (our
    // storage service during a C-MOVE), for the limits.
    std::function<int()> files;
    std::function<std::uint64_t()> bytesElsewhere;
  };
  // Reads responses to the request until the final one (0, in `final`),
  // the time-out (rc::kIdleTimeout), a limit of the call (rc::kRetrieveLimit,
  // the association aborted, LimitMessage() says which) or the end of the
  // association (its code). `cancelled` tells whether a C-CANCEL went out.
  int AwaitFinal(std::uint16_t messageID, std::uint16_t responseField, std::string_view sopClass,
                 const Handlers& handlers, dimse::Command& final, bool& cancelled);

  // Releases after a final response, aborts otherwise.
  void End(bool orderly);

  // Which limit ended the call ("the limit of 100000 answers was reached").
  const std::string& LimitMessage() const { return limitMessage_; }

 private:
  // The limit the call has reached, or empty.
  std::string Exceeded(const Handlers& handlers, int answers) const;

  const CancelFlag* cancel_;
  std::string peer_;
  std::string host_, port_;
  int timeoutMs_;
  std::string titleError_;
  RequesterService service_;
  Limits limits_;
  std::chrono::steady_clock::time_point start_;
  std::string limitMessage_;
};

}  // namespace lumora::qr
