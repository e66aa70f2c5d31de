#include "net/BuilderPDU.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

namespace lumora {

namespace {

constexpr std::size_t kSocketChunk = 65536;

int PollFor(int fd, short events, int milliseconds) {
  // Waits for the event; EINTR restarts the wait with the time left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd p{fd, events, 0};
    int left = milliseconds < 0 ? -1
                                : static_cast<int>(std::max<long long>(
                                      0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now())
                                             .count()));
    int n = poll(&p, 1, left);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  long v = std::strtol(port.c_str(), nullptr, 10);
  return v > 0 && v <= 65535;
}

}  // namespace

BuilderPDU::BuilderPDU() : versionName_(BuildImplementationVersionName()) {}

BuilderPDU::~BuilderPDU() {
  Close();
}

void BuilderPDU::RememberPeer() {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  peerAddress_.clear();
  peerPort_.clear();
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
  char host[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    peerPort_ = std::to_string(ntohs(a->sin_port));
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    peerPort_ = std::to_string(ntohs(a->sin6_port));
  }
  peerAddress_ = host;
}

void BuilderPDU::Adopt(int fd) {
  Close();
  fd_ = fd;
  timeoutCode_ = 0;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  RememberPeer();
}

int BuilderPDU::Connect(const std::string& host, const std::string& port) {
  Close();
  timeoutCode_ = 0;
  if (!ValidPort(port) || host.empty()) return rc::kOpenException;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // A host is a numeric address or a name; fully qualified names (with dots)
  // are resolved too.
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    return rc::kOpenException;
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Non-blocking connect bounded by the send wait.
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS && PollFor(fd, POLLOUT, sendWaitMs_) > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      r = err == 0 ? 0 : -1;
    }
    if (r != 0) {
      ::close(fd);
      continue;
    }
    fcntl(fd, F_SETFL, flags);
    fd_ = fd;
  }
  freeaddrinfo(found);
  if (fd_ < 0) return rc::kNotConnected;
  linger lg{1, 10};
  if (setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
    ::close(fd_);
    fd_ = -1;
    return rc::kLingerFailed;
  }
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  RememberPeer();

  if (int r = request_.Write(*this)) {
    Close();
    return r;
  }
  int r = ReadAnswer();
  if (r) {
    if (r != rc::kPeerRejected && r != rc::kUnexpectedAnswer && r != rc::kNoneAccepted) Abort();
    Close();
  }
  return r;
}

void BuilderPDU::SetAssociationLimit(int seconds) {
  associationEnd_ =
      seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
}

void BuilderPDU::BeginUnit() {
  unitStarted_ = false;
  unitBytes_ = 0;
}

int BuilderPDU::AllowedWait(int wait, bool sending, int& code) const {
  // Sending, and waiting between messages, are not timed by the rate.
  const auto now = Clock::now();
  auto msLeft = [&](Clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
  };
  long long allowed = wait < 0 ? std::numeric_limits<int>::max() : wait;
  code = sending ? rc::kSendTimeout : rc::kIdleTimeout;
  if (associationEnd_ != Clock::time_point::max()) {
    const long long left = msLeft(associationEnd_);
    if (left <= allowed) allowed = left, code = rc::kAssociationTooLong;
  }
  if (!sending && unitStarted_ && minRate_ > 0 && readWaitMs_ > 0) {
    const auto end = unitStart_ + std::chrono::milliseconds(readWaitMs_) +
                     std::chrono::milliseconds(unitBytes_ * 1000 / minRate_);
    const long long left = msLeft(end);
    if (left < allowed) allowed = left, code = rc::kTooSlow;
  }
  return allowed <= 0 ? -1 : static_cast<int>(allowed);
}

long BuilderPDU::RawRead(std::uint8_t* destination, std::size_t max) {
  if (inPos_ < inLen_) {
    std::size_t n = std::min(max, inLen_ - inPos_);
    std::memcpy(destination, inBuf_.data() + inPos_, n);
    inPos_ += n;
    return static_cast<long>(n);
  }
  if (fd_ < 0) return -1;
  // Read ahead into our own chunk, so that small header reads cost no call.
  if (inBuf_.size() < kSocketChunk) inBuf_.resize(kSocketChunk);
  for (;;) {
    // Acknowledge at once what arrives: a peer that keeps Nagle's algorithm
    // on (dcmtk as Debian builds it) holds the second half of a split PDU
    // until our acknowledgement, which a delayed ACK would put off by up to
    // 40 ms per message. Linux clears the flag after use, so it is set again
    // before every wait.
#ifdef TCP_QUICKACK
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
    int code = 0;
    const int wait = AllowedWait(readWaitMs_, false, code);
    int ready = wait < 0 ? 0 : PollFor(fd_, POLLIN, wait);
    if (ready == 0) {
      timeoutCode_ = code;
      return -1;
    }
    if (ready < 0) return -1;
    ssize_t got = recv(fd_, inBuf_.data(), inBuf_.size(), MSG_DONTWAIT);
    if (got > 0) {
      if (!unitStarted_) unitStarted_ = true, unitStart_ = Clock::now();
      unitBytes_ += static_cast<std::uint64_t>(got);
      bytesReceived_ += static_cast<std::uint64_t>(got);
      inPos_ = 0;
      inLen_ = static_cast<std::size_t>(got);
      std::size_t n = std::min(max, inLen_);
      std::memcpy(destination, inBuf_.data(), n);
      inPos_ = n;
      return static_cast<long>(n);
    }
    if (got == 0) return -1;  // the peer closed
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return -1;
  }
}

int BuilderPDU::SendAll(const std::uint8_t* source, std::size_t n) {
  if (fd_ < 0) return rc::kNotOpen;
  while (n) {
    ssize_t sent = send(fd_, source, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      source += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // After a partial send, wait until the socket is writable.
      int code = 0;
      const int wait = AllowedWait(sendWaitMs_, true, code);
      if (wait < 0 || PollFor(fd_, POLLOUT, wait) <= 0) return code;
      continue;
    }
    return rc::kSendTimeout;
  }
  return rc::kOk;
}

int BuilderPDU::SendGathered() {
  if (outBuf_.empty()) return rc::kOk;
  int r = SendAll(outBuf_.data(), outBuf_.size());
  outBuf_.clear();
  return r;
}

int BuilderPDU::RawWrite(const std::uint8_t* source, std::size_t n) {
  if (int r = SendGathered()) return r;
  return SendAll(source, n);
}

int BuilderPDU::WriteRaw(const std::uint8_t* bytes, std::size_t n, bool more) {
  constexpr std::size_t kGather = 64 * 1024;
  if (fd_ < 0) return rc::kNotOpen;
  if (outBuf_.size() + n > kGather)
    if (int r = SendGathered()) return r;
  if (n >= kGather) {
    if (int r = SendAll(bytes, n)) return r;
  } else if (n) {
    outBuf_.insert(outBuf_.end(), bytes, bytes + n);
  }
  return more ? rc::kOk : SendGathered();
}

int BuilderPDU::WaitForData(int milliseconds) {
  if (Available() > 0 || inPos_ < inLen_) return rc::kOk;
  if (fd_ < 0) return rc::kNotOpen;
  int code = 0;
  // Between messages only the association's limit counts.
  const int wait = AllowedWait(milliseconds, true, code);
  if (wait < 0 && code == rc::kAssociationTooLong) return code;
  int n = PollFor(fd_, POLLIN, std::max(0, wait));
  if (n > 0) return rc::kOk;
  if (n < 0) return rc::kNotOpen;
  return code == rc::kAssociationTooLong ? code : rc::kIdleTimeout;
}

void BuilderPDU::Close() {
  if (fd_ < 0) return;
  Flush();
  SendGathered();
  // A lingering close: stop sending, then read and drop what the peer still
  // sends until it closes (at most a second and a megabyte), so that closing
  // with unread input does not reset the connection under our last PDU.
  shutdown(fd_, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::size_t drained = 0;
  char sink[16384];
  while (drained < (1u << 20)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || PollFor(fd_, POLLIN, static_cast<int>(left)) <= 0) break;
    ssize_t got = recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) break;
    if (got > 0) drained += static_cast<std::size_t>(got);
  }
  // The linger option set by Connect must not hold the close once the data
  // is out; the drain above has given the peer its chance.
  linger off{0, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  ::close(fd_);
  fd_ = -1;
  inPos_ = inLen_ = 0;
  outBuf_.clear();
  DiscardOutput();
}

int BuilderPDU::Release() {
  int r = ULPDUService::Release();
  if (r != rc::kOk || fd_ < 0) {
    Close();
    return r;
  }
  // The A-RELEASE-RP has arrived: the requester closes the connection at
  // once (PS3.8 9.2, action AR-3) and the acceptor waits for that close, so
  // there is nothing to drain; waiting for the peer to close first would
  // hold both sides until the drain gives up.
  linger off{0, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  ::close(fd_);
  fd_ = -1;
  inPos_ = inLen_ = 0;
  outBuf_.clear();
  DiscardOutput();
  return r;
}

int BuilderPDU::Abort() {
  outBuf_.clear();
  return ULPDUService::Abort();
}

int BuilderPDU::ReceiveMessage(DICOMObject& dataSet) {
  int r = ULPDUService::ReceiveMessage(dataSet);
  if (r) Close();
  return r;
}

std::string BuilderPDU::RemoteAddress() const {
  return peerAddress_;
}
std::string BuilderPDU::RemotePort() const {
  return peerPort_;
}

bool BuilderPDU::AcceptApplicationContext(std::string_view name) {
  return name == ul::kApplicationContextName;
}

}  // namespace lumora
