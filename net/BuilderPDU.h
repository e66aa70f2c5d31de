// The association service over a TCP socket (POSIX sockets with
// poll() time-outs). A requester connects with Connect/Associate; an acceptor
// adopts a socket its listener accepted and reads the request.
#pragma once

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

  bool AcceptApplicationContext(std::string_view name) override;
  std::string ImplementationVersionName() const override { return versionName_; }

 protected:
  long RawRead(std::uint8_t* destination, std::size_t max) override;
  int RawWrite(const std::uint8_t* source, std::size_t n) override;
  // The socket stream: P-DATA-TF PDUs of one message are gathered up to
  // 64 KB per send; the end of the message (and any other write) sends.
  int WriteRaw(const std::uint8_t* bytes, std::size_t n, bool more) override;
  bool TimedOut() const override { return timedOut_; }

 private:
  void RememberPeer();

  int SendAll(const std::uint8_t* source, std::size_t n);
  int SendGathered();

  int fd_ = -1;
  std::vector<std::uint8_t> outBuf_;
  int readWaitMs_ = kDefaultReadWaitMs;
  int sendWaitMs_ = kDefaultSendWaitMs;
  bool timedOut_ = false;
  std::vector<std::uint8_t> inBuf_;
  std::size_t inPos_ = 0;
  std::size_t inLen_ = 0;
  std::string versionName_;
  std::string peerAddress_;
  std::string peerPort_;
};

}  // namespace lumora
