// High-Throughput JPEG 2000 frames. OpenJPEG 2.5 decodes them, except that signed
// components come out at the ends of their range; those go to OpenJPH, in the codec
// module. Its asserts stay in the library: a main header that would trip one is refused
// beforehand, and since damaged packet data can still trip one, OpenJPH decodes in a child
// process whose end, whatever it is, cannot take the program with it.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/CodecModule.h"
#include "dicom/FrameCodec.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

// OpenJPH asserts (ends the process) on some inconsistent main headers, so the coding and
// quantisation markers are checked first: every decomposition level needs its subbands'
// quantisation entries (unless they are derived from one), and no more than 32 levels.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

bool PlausibleMainHeader(const std::vector<std::uint8_t>& b, std::string& why) {
  // SIZ: the image and tile grids as the standard bounds them (a tile grid that misses the
  // image divides by zero inside OpenJPH), sampling factors of at least one.
  if (b.size() < 42 || b[2] != 0xFF || b[3] != 0x51) {
    why = "no image size marker after its start";
    return false;
  }
  const std::uint8_t* z = b.data() + 6;  // Rsiz
  const std::uint32_t xs = Be32(z + 2), ys = Be32(z + 6), xo = Be32(z + 10), yo = Be32(z + 14);
  const std::uint32_t xt = Be32(z + 18), yt = Be32(z + 22), xto = Be32(z + 26), yto = Be32(z + 30);
  const std::size_t count = (std::size_t(z[34]) << 8) | z[35];
  bool sane = xo < xs && yo < ys && xt > 0 && yt > 0 && xto <= xo && yto <= yo &&
              std::uint64_t(xt) + xto > xo && std::uint64_t(yt) + yto > yo && count >= 1 &&
              count <= 4 && b.size() >= 42 + 3 * count;
  for (std::size_t c = 0; sane && c < count; ++c) {
    const std::uint8_t* comp = z + 36 + 3 * c;
    sane = (comp[0] & 0x7F) < 16 && comp[1] >= 1 && comp[2] >= 1;
  }
  if (!sane) {
    why = "an image size marker out of its bounds";
    return false;
  }
  int levels = -1;
  std::size_t entries = SIZE_MAX;
  bool haveQuantisation = false;
  std::size_t i = 2;  // after SOC
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) break;
    const int m = b[i + 1];
    if (m == 0x90 || m == 0x93) break;  // tile part or data: the main header is over
    const std::size_t len = (std::size_t(b[i + 2]) << 8) | b[i + 3];
    if (len < 2 || i + 2 + len > b.size()) break;
    const std::uint8_t* v = b.data() + i + 4;  // after the length
    const std::size_t n = len - 2;
    if ((m == 0x52 && n >= 8) || (m == 0x53 && n >= 5)) {  // COD, COC (one-byte component)
      const std::uint8_t* sp = m == 0x52 ? v + 5 : v + 2;  // levels, block width, height
      levels = std::max(levels, int(sp[0]));
      if (sp[1] > 8 || sp[2] > 8 || sp[1] + sp[2] > 8) {
        why = "code blocks larger than the standard allows";
        return false;
      }
    } else if ((m == 0x5C && n >= 1) || (m == 0x5D && n >= 2)) {  // QCD, QCC
      const std::uint8_t style = (m == 0x5C ? v[0] : v[1]) & 0x1F;
      const std::size_t body = n - (m == 0x5C ? 1 : 2);
      haveQuantisation = true;
      if (style != 1) entries = std::min(entries, style == 0 ? body : body / 2);
    }
    i += 2 + len;
  }
  if (levels < 0 || !haveQuantisation) {
    why = "no coding or quantisation marker in its main header";
    return false;
  }
  if (levels > 32 || (entries != SIZE_MAX && entries < std::size_t(3 * levels + 1))) {
    why = std::to_string(levels) + " decomposition levels without their quantisation entries";
    return false;
  }
  return true;
}

// True when the SIZ marker (right after SOC) says any component is signed.
bool SignedComponents(const std::vector<std::uint8_t>& b) {
  constexpr std::size_t kComponents = 2 + 2 + 2 + 2 + 32;  // SOC, SIZ, Lsiz, Rsiz, sizes
  if (b.size() < kComponents + 2 || b[2] != 0xFF || b[3] != 0x51) return false;
  const std::size_t count = (std::size_t(b[kComponents]) << 8) | b[kComponents + 1];
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t at = kComponents + 2 + 3 * c;
    if (at >= b.size()) break;
    if (b[at] & 0x80) return true;
  }
  return false;
}

// What the child sends back before the failure text and the samples.
struct ChildReport {
  std::int32_t result = rc::kNoImage;
  std::int32_t columns = 0, rows = 0, components = 0, precision = 0, bytesPerSample = 0;
  std::int32_t componentTransform = 0;
  std::uint32_t failureLength = 0;
  std::uint64_t size = 0;
};

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// Reads n bytes unless the deadline passes first: a child that hangs on damaged data (or
// swaps on a huge allocation) must not hold the caller.
bool ReadAll(int fd, void* data, std::size_t n, std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, int(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= std::size_t(r);
  }
  return true;
}

// OpenJPH in a child process: an assert on damaged data ends the child, and the frame
// fails with a sentence instead of the program ending. The child only decodes and writes to
// the pipe, then leaves without running any of the parent's exit handlers.
int DecodeInChild(const ImageIndex& ix, const OrveFile& frame, FrameBytes& out) {
  if (std::string why; !PlausibleMainHeader(frame.bytes, why)) {
    out.failure = "the HTJ2K code stream has " + why;
    return rc::kNoImage;
  }
  // Loaded here, before the child starts: the child only decodes.
  std::string why;
  const CodecModuleApi* module = CodecModule(why);
  if (!module) {
    out.failure = "HTJ2K with signed components cannot be decoded here: " + why;
    return rc::kNoImage;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    out.failure = "cannot start the HTJ2K decoder (" + std::string(std::strerror(errno)) + ")";
    return rc::kNoImage;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    out.failure = "cannot start the HTJ2K decoder (" + std::string(std::strerror(errno)) + ")";
    return rc::kNoImage;
  }
  if (pid == 0) {
    close(fds[0]);
    // The child ends as the fault ends it: no handler of the parent (a crash reporter, a
    // sanitizer's or fuzzer's report) runs for it, and it leaves no core file.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    FrameBytes decoded;
    ChildReport report;
    report.result = module->decodeHtj2k(ix, frame, decoded);
    report.columns = decoded.columns;
    report.rows = decoded.rows;
    report.components = decoded.components;
    report.precision = decoded.precision;
    report.bytesPerSample = decoded.bytesPerSample;
    report.componentTransform = decoded.componentTransform;
    report.failureLength = std::uint32_t(decoded.failure.size());
    report.size = decoded.bytes.size();
    const bool sent = WriteAll(fds[1], &report, sizeof report) &&
                      WriteAll(fds[1], decoded.failure.data(), decoded.failure.size()) &&
                      WriteAll(fds[1], decoded.bytes.data(), decoded.bytes.size());
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ChildReport report;
  bool received = ReadAll(fds[0], &report, sizeof report, deadline);
  // The header of the file bounds what is accepted back.
  const std::uint64_t most =
      std::uint64_t(std::max(ix.columns, 0)) * std::uint64_t(std::max(ix.rows, 0)) * 3 * 2;
  received = received && report.failureLength <= 4096 && report.size <= most;
  std::string failure(received ? report.failureLength : 0, '\0');
  received = received && ReadAll(fds[0], failure.data(), failure.size(), deadline);
  if (received) {
    out.bytes.resize(std::size_t(report.size));
    received = ReadAll(fds[0], out.bytes.data(), out.bytes.size(), deadline);
  }
  close(fds[0]);
  if (!received) kill(pid, SIGKILL);  // gone already, or stuck: either way it ends here
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.bytes.clear();
    out.failure = WIFSIGNALED(status)
                      ? "the HTJ2K code stream is damaged (the decoder stopped on it)"
                      : "the HTJ2K decoder gave no answer";
    return rc::kNoImage;
  }
  out.columns = report.columns;
  out.rows = report.rows;
  out.components = report.components;
  out.precision = report.precision;
  out.bytesPerSample = report.bytesPerSample;
  out.componentTransform = report.componentTransform != 0;
  out.failure = std::move(failure);
  if (report.result != rc::kOk) out.bytes.clear();
  return report.result;
}
}  // namespace

int DecodeHtj2kFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                     FrameBytes& out) {
  // OpenJPEG, hardened by years of fuzzing, takes every stream it decodes right; OpenJPH
  // only the signed ones, where OpenJPEG's results are wrong.
  if (!SignedComponents(frame.bytes)) return DecodeJpeg2000Frame(ix, frame, options, out);
  return DecodeInChild(ix, frame, out);
}

}  // namespace lumora
