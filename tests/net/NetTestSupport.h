// Helpers of the network tests (header only: each test file is its own
// executable): an in-memory association service, byte
// captures, free ports, child processes that are always stopped, and raw
// sockets.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dicom/Buffer.h"
#include "net/ULPDUService.h"
#include "support/TestSupport.h"

namespace lumora::test {

// A Buffer that keeps whatever is flushed to it (big-endian output).
class Capture : public Buffer {
 public:
  Capture() { SetOutputOrder(kBigEndian); }
  std::vector<std::uint8_t> bytes;
  int flushes = 0;

 protected:
  long RawRead(std::uint8_t*, std::size_t) override { return -1; }
  int RawWrite(const std::uint8_t* p, std::size_t n) override {
    bytes.insert(bytes.end(), p, p + n);
    ++flushes;
    return 0;
  }
};

// An association service whose peer is memory: Feed() queues what the peer
// sends, Sent() is what the service wrote. Connect writes the request and
// reads the fed answer.
class MemoryService : public ULPDUService {
 public:
  void Feed(const std::vector<std::uint8_t>& bytes) { QueueInput(bytes); }
  std::vector<std::uint8_t>& Sent() { return sent_; }
  int Connect(const std::string&, const std::string&) override {
    if (int r = request_.Write(*this)) return r;
    return ReadAnswer();
  }
  int WaitForData(int) override { return Available() ? rc::kOk : rc::kIdleTimeout; }
  // The PDUs written, split by their headers.
  std::vector<std::vector<std::uint8_t>> SentPDUs() const;

 protected:
  long RawRead(std::uint8_t*, std::size_t) override { return -1; }
  int RawWrite(const std::uint8_t* p, std::size_t n) override {
    sent_.insert(sent_.end(), p, p + n);
    return 0;
  }

 private:
  std::vector<std::uint8_t> sent_;
};

// A free TCP port on 127.0.0.1 (bound to 0 and read back).
int FreePort();

// A child process that is stopped (SIGTERM, then SIGKILL) when the object
// goes; stdout and stderr go to files.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::filesystem::path& logPrefix);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  bool Running();
  // Stops the process and returns its exit status (-1 when signalled).
  int Stop();
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::filesystem::path err_;
};

// Waits until something accepts connections on the port (up to 10 s).
bool WaitForListener(int port);

// A connected client socket to 127.0.0.1:port, or -1.
int ConnectTo(int port);
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes);
// Reads until the peer closes or the time runs out.
std::vector<std::uint8_t> ReadUntilClosed(int fd, int milliseconds, bool* closed = nullptr);

// The elements of a file as dcmdump prints them, for comparing two files:
// meta group, group lengths and trailing padding left out, sequence and item
// length forms and the comment columns removed.
std::string NormalizedDump(const std::filesystem::path& file);

// The bytes of a PDU written through a Capture.
template <typename PDU>
std::vector<std::uint8_t> BytesOf(PDU& pdu) {
  Capture c;
  pdu.Write(c);
  return c.bytes;
}

// ---------------------------------------------------------------- definitions

inline std::vector<std::vector<std::uint8_t>> MemoryService::SentPDUs() const {
  std::vector<std::vector<std::uint8_t>> pdus;
  std::size_t i = 0;
  while (i + 6 <= sent_.size()) {
    std::size_t len = (std::size_t(sent_[i + 2]) << 24) | (std::size_t(sent_[i + 3]) << 16) |
                      (std::size_t(sent_[i + 4]) << 8) | sent_[i + 5];
    std::size_t end = std::min(sent_.size(), i + 6 + len);
    pdus.emplace_back(sent_.begin() + long(i), sent_.begin() + long(end));
    i = end;
  }
  return pdus;
}

inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline Process::Process(const std::vector<std::string>& argv,
                        const std::filesystem::path& logPrefix) {
  err_ = logPrefix.string() + ".stderr";
  std::string out = logPrefix.string() + ".stdout";
  pid_ = fork();
  if (pid_ == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o >= 0) dup2(o, 1);
    if (e >= 0) dup2(e, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
}

inline bool Process::Running() {
  if (pid_ <= 0) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
    return false;
  }
  return true;
}

inline int Process::Stop() {
  if (pid_ > 0) {
    // A server logs an association after its peer has gone, so the peer's
    // exit does not mean the line is written: wait until the log has been
    // quiet for 300 ms (at most 5 s) before stopping it.
    std::uintmax_t last = static_cast<std::uintmax_t>(-1);
    int quiet = 0;
    for (int i = 0; i < 100 && quiet < 6 && Running(); ++i) {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(err_, ec);
      quiet = (size == last) ? quiet + 1 : 0;
      last = size;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (!Running()) return status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
  }
  return status_;
}

inline Process::~Process() {
  Stop();
}

inline std::string Process::Stderr() const {
  std::ifstream in(err_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool WaitForListener(int port) {
  for (int i = 0; i < 200; ++i) {
    int fd = ConnectTo(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

inline bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += std::size_t(n);
  }
  return true;
}

inline std::vector<std::uint8_t> ReadUntilClosed(int fd, int milliseconds, bool* closed) {
  std::vector<std::uint8_t> got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  if (closed) *closed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return got;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    std::uint8_t buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return got;
    }
    got.insert(got.end(), buf, buf + n);
  }
}

inline std::string NormalizedDump(const std::filesystem::path& file) {
  CommandResult r = Run("dcmdump -q +L " + Quote(file.string()));
  if (r.status != 0) return "dcmdump failed: " + r.err;
  std::istringstream in(r.out);
  std::ostringstream out;
  std::string line;
  static const std::regex kTag(R"(^\s*\(([0-9a-f]{4}),([0-9a-f]{4})\))");
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::smatch m;
    if (std::regex_search(line, m, kTag)) {
      const std::string g = m[1], e = m[2];
      if (g == "0002" || e == "0000" || (g == "fffc" && e == "fffc")) continue;
      // Delimitation items exist only in the undefined-length form.
      if (g == "fffe" && (e == "e00d" || e == "e0dd")) continue;
    }
    for (const char* form : {"Sequence with explicit length ", "Sequence with undefined length ",
                             "Item with explicit length ", "Item with undefined length "}) {
      auto at = line.find(form);
      if (at != std::string::npos) {
        std::string kind = std::string(form).substr(0, std::string(form).find(' '));
        line.replace(at, std::strlen(form), kind + " ");
      }
    }
    // The comment column (length, VM, name) goes; the value stays.
    auto hash = line.rfind(" # ");
    if (hash != std::string::npos) line.erase(hash);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  return out.str();
}

}  // namespace lumora::test
