/*
 * Receives the instances that a C-MOVE sends back to this AE, each on its own sub-association
 * opened by the node. Start resolves the node's host into a list of allowed addresses, listens on
 * the store port and starts Run, which accepts connections and gives each one a worker thread
 * running Serve, up to the configured number at once. Serve accepts only the node's calling title
 * from one of those addresses and hands the data sets to the RetrieveFiler. Stop sets the flags
 * that the workers' wait callbacks read, then joins everything.
 */
#include "net/MoveReceiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "net/BuilderPDU.h"
#include "net/Dimse.h"
#include "net/QueryRetrieveSession.h"
#include "net/StorageClasses.h"
#include "platform/DebugLog.h"

namespace lumora::qr {

namespace {

// How long a node may keep an idle sub-association open after Stop before it is aborted.
constexpr int kReleaseGraceMs = 1000;

// The acceptor of one sub-association: our called title, the node's calling
// title from an allowed address, storage and verification only.
class ReceiverService : public BuilderPDU {
 public:
  // addressOk is decided before the association is read, so a peer from another address is refused
  // through its calling title.
  ReceiverService(std::string ownTitle, std::string nodeTitle, bool addressOk)
      : ownTitle_(std::move(ownTitle)), nodeTitle_(std::move(nodeTitle)), addressOk_(addressOk) {}

  bool AcceptCallingAETitle(const std::string& title) override {
    return addressOk_ && title == nodeTitle_;
  }
  bool AcceptCalledAETitle(const std::string& title) override { return title == ownTitle_; }
  bool AcceptAbstractSyntax(std::string_view uid) override {
    return uid == dimse::kVerificationSOPClass || dimse::IsStorageClass(uid);
  }
  // Only the two uncompressed little endian data set encodings are accepted, the ones WritePart10
  // can write.
  bool AcceptTransferSyntax(std::string_view uid) override {
    DataSetEncoding e = DataSetEncodingOf(uid);
    return e == DataSetEncoding::kImplicitLE || e == DataSetEncoding::kExplicitLE;
  }
  std::string SourceAETitle() const override { return Request().CallingAETitle(); }

 private:
  std::string ownTitle_, nodeTitle_;
  bool addressOk_;
};

// "::ffff:10.0.0.1" is 10.0.0.1.
std::string Unmapped(std::string address) {
  static constexpr std::string_view kMapped = "::ffff:";
  if (address.compare(0, kMapped.size(), kMapped) == 0 && address.find('.') != std::string::npos)
    address.erase(0, kMapped.size());
  return address;
}

// Empty when getpeername fails or the family is neither IPv4 nor IPv6; an empty address never
// matches, since Start keeps no empty entries.
std::string RemoteAddressOf(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char host[INET6_ADDRSTRLEN] = {};
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  if (addr.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, host, sizeof host);
  else if (addr.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, host, sizeof host);
  return host;
}

}  // namespace

// The timeout is at least one second: 0 or -5 seconds gives 1000 ms, 30 gives 30000.
MoveReceiver::MoveReceiver(const Node& node, const LocalAE& self, RetrieveFiler& filer)
    : nodeTitle_(node.aeTitle),
      nodeHost_(node.host),
      ownTitle_(self.aeTitle),
      peer_(PeerName(node)),
      port_(self.storePort),
      timeoutMs_(std::max(1, self.timeoutSeconds) * 1000),
      limits_(self.limits),
      filer_(filer) {}

// Abandoning makes each open sub-association stop waiting at its next slice instead of getting the
// release grace.
MoveReceiver::~MoveReceiver() {
  Stop(true);
}

int MoveReceiver::Start(std::string& why) {
  // The node's addresses, for checking who connects.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(nodeHost_.c_str(), nullptr, &hints, &found) == 0) {
    for (addrinfo* a = found; a; a = a->ai_next) {
      char host[INET6_ADDRSTRLEN] = {};
      if (a->ai_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, host,
                  sizeof host);
      else if (a->ai_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, host,
                  sizeof host);
      // Kept in unmapped form, so that AddressAllowed compares like with like.
      if (host[0]) addresses_.push_back(Unmapped(host));
    }
    freeaddrinfo(found);
  }
  // With no address every connection would be refused, so Start fails before it listens.
  if (addresses_.empty()) {
    why = "the host \"" + nodeHost_ + "\" cannot be resolved";
    return rc::kOpenException;
  }
  if (port_ < 1 || port_ > 65535) {
    why = "port " + std::to_string(port_) + " is no TCP port";
    return rc::kCannotListen;
  }
  // An IPv4 socket on every interface; SO_REUSEADDR lets the port be bound again while old
  // connections linger.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (listener_ >= 0) setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 8) != 0) {
    // errno is that of whichever of socket, bind or listen failed; listener_ is reset so that Stop
    // does not close it again.
    why = "port " + std::to_string(port_) + ": " + std::strerror(errno);
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return rc::kCannotListen;
  }
  // Both flags are cleared before the thread that reads them starts.
  stop_ = false;
  abandon_ = false;
  thread_ = std::thread([this] { Run(); });
  return rc::kOk;
}

// After the join no association is still served, because Run joins all its workers before it
// returns.
void MoveReceiver::Stop(bool abandon) {
  if (abandon) abandon_ = true;
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

bool MoveReceiver::AddressAllowed(const std::string& address) const {
  const std::string a = Unmapped(address);
  for (const std::string& allowed : addresses_)
    if (allowed == a) return true;
  return false;
}

void MoveReceiver::Run() {
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;
  // Workers are joined only once their done flag is set, so reap(false) never blocks on a live
  // association.
  auto reap = [&](bool all) {
    for (auto w = workers.begin(); w != workers.end();) {
      if (all || w->done->load()) {
        w->thread.join();
        w = workers.erase(w);
      } else {
        ++w;
      }
    }
  };
  while (!stop_) {
    reap(false);
    pollfd p{listener_, POLLIN, 0};
    // The 100 ms poll bounds how long Run takes to notice stop_.
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The limit is at least one: with storeAssociations 0, one association is served at a time.
    if (active_.load() >= std::max(1, limits_.storeAssociations)) {
      RefuseBusy(fd);
      continue;
    }
    // Counted on this thread before the worker starts, so the next accept already sees it.
    ++active_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers.push_back({std::thread([this, fd, done] {
                         Serve(fd);
                         --active_;
                         *done = true;
                       }),
                       done});
  }
  reap(true);
}

void MoveReceiver::RefuseBusy(int fd) {
  ++refusedAssociations_;
  BuilderPDU service;
  service.Adopt(fd);
  service.Reject().Set(2, 3, 2);  // transient: local limit exceeded
  service.Reject().Write(service);
  DebugLogf(
      "storage service: association from %s refused while retrieving from %s: all %d "
      "associations are busy",
      service.RemoteAddress().c_str(), peer_.c_str(), limits_.storeAssociations);
  service.Close();
}

void MoveReceiver::Serve(int fd) {
  const std::string address = RemoteAddressOf(fd);
  const bool addressOk = AddressAllowed(address);
  ReceiverService service(ownTitle_, nodeTitle_, addressOk);
  service.Adopt(fd);
  service.SetReadWait(timeoutMs_);
  service.SetSendWait(timeoutMs_);
  service.SetMinimumRate(limits_.minRate);
  service.SetMaxMessageLength(limits_.maxDataSet);
  service.SetAssociationLimit(limits_.maxSeconds);
  // A failed or absent A-ASSOCIATE-RQ is closed without an answer.
  int r = service.ReadRequest();
  if (r) {
    DebugLogf("storage service: no association from %s: %s", address.c_str(), rc::NetResultText(r));
    service.Close();
    return;
  }
  // The titles are copied first, for the log line if AnswerRequest refuses.
  const std::string calling = service.Request().CallingAETitle();
  const std::string called = service.Request().CalledAETitle();
  r = service.AnswerRequest();
  if (r) {
    ++refusedAssociations_;
    // The address is tested first because a wrong address also shows up as a rejected calling
    // title.
    const char* why = !addressOk                  ? "the address is not one of the node's"
                      : r == rc::kCallingRejected ? "the calling AE title is not the node's"
                      : r == rc::kCalledRejected  ? "the called AE title is not ours"
                                                  : rc::NetResultText(r);
    DebugLogf(
        "storage service: association from %s (%s calling %s) refused while "
        "retrieving from %s: %s",
        address.c_str(), calling.c_str(), called.c_str(), peer_.c_str(), why);
    service.Close();
    return;
  }
  // The handler captures service by reference, so it is only valid while ServeAssociation runs.
  dimse::StoreHandler store = [&](DICOMObject& ds, const dimse::Command& request,
                                  const std::string& ts) {
    return filer_.File(service, ds, request, ts);
  };
  dimse::ServeStats stats;
  const int timeoutMs = timeoutMs_;
  const dimse::StreamHandler stream = filer_.Streaming(service);
  r = dimse::ServeAssociation(
      service, store, stats,
      [this, timeoutMs](int waitedMs) {
        // Abandoning aborts at the next wait slice.
        if (abandon_) return false;
        // Once the move has ended every sub-operation is answered: a node that
        // keeps the association open for reuse gets a second to release it.
        if (stop_) return waitedMs < std::min(timeoutMs, kReleaseGraceMs);
        // With a 30 s timeout a silent node is aborted after 30000 ms. After Stop the grace is
        // always 1000 ms, since the timeout is never below one second.
        return waitedMs < timeoutMs;
      },
      &stream);
  // A stop the node caused by its silence is logged, and so is any end other than a release or a
  // stop.
  if (r == rc::kServiceStopped && !abandon_)
    DebugLogf("storage service: %s sent nothing for %d s; association aborted", peer_.c_str(),
              timeoutMs / 1000);
  else if (r != rc::kPeerReleaseRequest && r != rc::kServiceStopped)
    DebugLogf("storage service: association from %s ended: %s (code %d)", peer_.c_str(),
              rc::NetResultText(r), r);
  // The socket is closed on every path out of Serve.
  service.Close();
}

}  // namespace lumora::qr
