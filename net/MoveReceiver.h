// Our storage service while a C-MOVE runs (toolkit-internal): it listens on
// our store port on a thread of its own, accepts only associations from the
// node that the move was sent to (its AE title calling ours, from one of its
// host's addresses) and hands each instance to the retrieve's filer. Several
// associations are served at once (a node may open one per series), up to the
// limit of LocalAE; beyond it one is refused as busy. It stops with the move.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/QueryRetrieve.h"
#include "net/RetrieveFiler.h"

namespace lumora::qr {

class MoveReceiver {
 public:
  MoveReceiver(const Node& node, const LocalAE& self, RetrieveFiler& filer);
  ~MoveReceiver();
  MoveReceiver(const MoveReceiver&) = delete;
  MoveReceiver& operator=(const MoveReceiver&) = delete;

  // Opens the port and starts the thread: 0, or rc::kCannotListen with the
  // reason in `why`.
  int Start(std::string& why);
  // Ends the service. `abandon` aborts an association in progress (its
  // instance is not filed); otherwise the node gets a moment to release.
  void Stop(bool abandon);
  // True while an association is being served.
  bool Busy() const { return active_.load() > 0; }
  int RefusedAssociations() const { return refusedAssociations_.load(); }

 private:
  void Run();
  void Serve(int fd);
  void RefuseBusy(int fd);
  bool AddressAllowed(const std::string& address) const;

  std::string nodeTitle_;
  std::string nodeHost_;
  std::string ownTitle_;
  std::string peer_;
  int port_;
  int timeoutMs_;
  Limits limits_;
  RetrieveFiler& filer_;
  std::vector<std::string> addresses_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> abandon_{false};
  std::atomic<int> active_{0};
  std::atomic<int> refusedAssociations_{0};
};

}  // namespace lumora::qr
