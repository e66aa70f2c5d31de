// The association service over a TCP socket (POSIX sockets with
// poll() time-outs). A requester connects with Connect/Associate; an acceptor
// adopts a socket its listener accepted and reads the request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/ULPDUService.h"

namespace lumora {

class BuilderPDU : public ULPDUService {
 public:
  static constexpr int kDefaultReadWaitMs = 50000;
  static constexpr int kDefaultSendWaitMs = 10000;

  BuilderPDU();
  ~BuilderPDU() override;

  // Resolves the host (numeric address or name) and the decimal port, opens
  // the socket, sends the request and evaluates the answer. 500: the host or
  // port cannot be resolved; 2000: not connected; 2001: the linger option
  // failed; the answer's result otherwise (2002 rejected, 2003 unexpected).
  int Connect(const std::string& host, const std::string& port) override;
  // Takes an accepted socket (owned from now on).
  void Adopt(int fd);
  bool IsOpen() const { return fd_ >= 0; }
  // Sends what is pending, stops sending, drains what the peer still sends
  // (briefly) and closes, so that a last A-ABORT or A-RELEASE-RP is not lost
  // to a reset.
  void Close() override;

  int Release() override;
  // Drops PDUs gathered for sending (a message cut short) before the A-ABORT.
  int Abort() override;
  int ReceiveMessage(DICOMObject& dataSet) override;
  int WaitForData(int milliseconds) override;
  std::string RemoteAddress() const override;
  std::string RemotePort() const override;

  // Read wait per raw read (the idle time-out) and send wait per partial send.
  void SetReadWait(int milliseconds) { readWaitMs_ = milliseconds; }
  void SetSendWait(int milliseconds) { sendWaitMs_ = milliseconds; }
  int ReadWait() const { return readWaitMs_; }
  // Once a PDU or message has begun to arrive it must go on at this average
  // rate: it may take the read wait plus one second per `bytesPerSecond`
  // bytes received, so a peer that trickles a byte at a time is cut off
  // (rc::kTooSlow) however short each wait. 0: no minimum.
  static constexpr std::uint32_t kDefaultMinRate = 16 * 1024;
  void SetMinimumRate(std::uint32_t bytesPerSecond) { minRate_ = bytesPerSecond; }
  // The whole association (from now) may last this long; every read, send
  // and wait ends at that moment (rc::kAssociationTooLong). 0: no limit.
  void SetAssociationLimit(int seconds);
  // Bytes received on this connection.
  std::uint64_t BytesReceived() const { return bytesReceived_; }

  bool AcceptApplicationContext(std::string_view name) override;
  std::string ImplementationVersionName() const override { return versionName_; }

 protected:
  long RawRead(std::uint8_t* destination, std::size_t max) override;
  int RawWrite(const std::uint8_t* source, std::size_t n) override;
  // The socket stream: P-DATA-TF PDUs of one message are gathered up to
  // 64 KB per send; the end of the message (and any other write) sends.
  int WriteRaw(const std::uint8_t* bytes, std::size_t n, bool more) override;
  int TimeoutCode() const override { return timeoutCode_; }
  void BeginUnit() override;

 private:
  using Clock = std::chrono::steady_clock;
  void RememberPeer();
  // The wait allowed now for the next read (or send, or wait between
  // messages, when `sending`): the wait cut by the unit's rate (reads only)
  // and the association's limit; negative when one has passed. `code` says
  // which bound the wait ends at.
  int AllowedWait(int wait, bool sending, int& code) const;

  int SendAll(const std::uint8_t* source, std::size_t n);
  int SendGathered();

  int fd_ = -1;
  std::vector<std::uint8_t> outBuf_;
  int readWaitMs_ = kDefaultReadWaitMs;
  int sendWaitMs_ = kDefaultSendWaitMs;
  int timeoutCode_ = 0;
  std::uint32_t minRate_ = kDefaultMinRate;
  bool unitStarted_ = false;
  Clock::time_point unitStart_{};
  std::uint64_t unitBytes_ = 0;
  std::uint64_t bytesReceived_ = 0;
  Clock::time_point associationEnd_ = Clock::time_point::max();
  std::vector<std::uint8_t> inBuf_;
  std::size_t inPos_ = 0;
  std::size_t inLen_ = 0;
  std::string versionName_;
  std::string peerAddress_;
  std::string peerPort_;
};

}  // namespace lumora
