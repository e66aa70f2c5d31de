// lumora-tool echo, store, scp: C-ECHO and C-STORE over the toolkit's
// association layer, for talking to real DICOM peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/lumora-tool/Commands.h"
#include "apps/lumora-tool/NetCommon.h"
#include "dicom/Counters.h"
#include "dicom/DicomCodec.h"
#include "net/BuilderPDU.h"
#include "net/Dimse.h"
#include "net/StorageClasses.h"
#include "net/StoreFile.h"
#include "platform/IniFile.h"

namespace lumora::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultCalled = "ANY-SCP";
constexpr int kDefaultTimeoutSeconds = 50;

struct NetOptions {
  std::vector<std::string> positional;
  std::string aet, aec, out, port;
  int timeoutSeconds = kDefaultTimeoutSeconds;
};

// Parses the options a command allows; false (after a message) on wrong usage.
bool ParseOptions(const char* command, const Args& args, const std::vector<std::string>& allowed,
                  NetOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      bool known = false;
      for (const std::string& k : allowed) known |= k == a;
      if (!known || i + 1 >= args.size()) {
        std::fprintf(stderr, "lumora-tool %s: %s %s\n", command, a.c_str(),
                     known ? "needs a value" : "is not an option of this command");
        return false;
      }
      const std::string& v = args[++i];
      if (a == "--aet")
        o.aet = v;
      else if (a == "--aec")
        o.aec = v;
      else if (a == "--out")
        o.out = v;
      else if (a == "--port")
        o.port = v;
      else if (a == "--timeout") {
        char* end = nullptr;
        long s = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || s < 1 || s > 86400) {
          std::fprintf(stderr, "lumora-tool %s: --timeout needs seconds from 1 to 86400\n",
                       command);
          return false;
        }
        o.timeoutSeconds = int(s);
      }
    } else {
      o.positional.push_back(a);
    }
  }
  for (const std::string* t : {&o.aet, &o.aec}) {
    if (!t->empty() && !ul::IsValidAETitle(*t)) {
      std::fprintf(stderr,
                   "lumora-tool %s: AE title \"%s\" is not printable text of 1 to 16 characters\n",
                   command, t->c_str());
      return false;
    }
  }
  return true;
}

std::string Describe(int code, ULPDUService& service) {
  std::string s = rc::NetResultText(code);
  s += " (code " + std::to_string(code) + ")";
  if (code == rc::kPeerRejected) {
    const ul::AAssociateRJ& rj = service.Reject();
    s += ": result " + std::to_string(rj.Result()) + ", source " + std::to_string(rj.Source()) +
         ", reason " + std::to_string(rj.Reason());
  }
  return s;
}

std::string Hex4(std::uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

int PeerError(const char* command, const std::string& peer, const std::string& what) {
  std::fprintf(stderr, "lumora-tool %s: %s: %s\n", command, peer.c_str(), what.c_str());
  return kExitInput;
}

// Calling title (--aet, else LOCALAE of the settings), called title (--aec,
// else ANY-SCP) and the read wait.
void SetupRequester(BuilderPDU& service, const NetOptions& o) {
  std::string calling = LocalTitleFromSettings();
  if (!o.aet.empty()) calling = o.aet;
  service.SetCallingAETitle(calling);
  service.SetCalledAETitle(o.aec.empty() ? kDefaultCalled : o.aec);
  service.SetReadWait(o.timeoutSeconds * 1000);
}

}  // namespace

bool ValidPort(const std::string& p) {
  if (p.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  long v = std::strtol(p.c_str(), nullptr, 10);
  return v >= 1 && v <= 65535;
}

std::string LocalTitleFromSettings() {
  IniFile ini(SettingsFolder() / "lumora.ini");
  std::string t = ini.ReadString("Dicom", "LOCALAE", "LUMORA");
  if (!ul::IsValidAETitle(t)) {
    std::fprintf(stderr, "lumora-tool: LOCALAE \"%s\" of %s is no valid AE title; using LUMORA\n",
                 t.c_str(), ini.Path().c_str());
    t = "LUMORA";
  }
  SetLocalAETitle(t);
  return t;
}

// ---------------------------------------------------------------- echo

int Echo(const Args& args) {
  NetOptions o;
  if (!ParseOptions("echo", args, {"--aet", "--aec", "--timeout"}, o)) return kExitUsage;
  if (o.positional.size() != 2 || !ValidPort(o.positional[1])) {
    std::fprintf(stderr, "usage: lumora-tool echo HOST PORT [--aet A] [--aec C] [--timeout S]\n");
    return kExitUsage;
  }
  const std::string& host = o.positional[0];
  const std::string& port = o.positional[1];
  const std::string peer = host + ":" + port;
  BuilderPDU service;
  SetupRequester(service, o);
  service.AddPresentationContext(dimse::kVerificationSOPClass,
                                 std::vector<std::string>{kExplicitLittleEndianUID});
  if (int r = service.Associate(host, port))
    return PeerError("echo", peer, "association failed: " + Describe(r, service));
  std::uint16_t status = 0;
  if (int r = dimse::Echo(service, 1, status)) {
    service.Abort();
    service.Close();
    return PeerError("echo", peer, "C-ECHO failed: " + Describe(r, service));
  }
  service.Release();
  if (!dimse::IsSuccess(status))
    return PeerError("echo", peer, "C-ECHO answered with status " + Hex4(status));
  std::printf("%s: C-ECHO succeeded\n", peer.c_str());
  return kExitOk;
}

// ---------------------------------------------------------------- store

namespace {

using dimse::InspectFile;
using dimse::StoreFile;
using dimse::SyntaxesFor;

}  // namespace

int Store(const Args& args) {
  NetOptions o;
  if (!ParseOptions("store", args, {"--aet", "--aec", "--timeout"}, o)) return kExitUsage;
  if (o.positional.size() < 3 || !ValidPort(o.positional[1])) {
    std::fprintf(stderr,
                 "usage: lumora-tool store HOST PORT FILE... [--aet A] [--aec C] [--timeout S]\n");
    return kExitUsage;
  }
  const std::string& host = o.positional[0];
  const std::string& port = o.positional[1];
  const std::string peer = host + ":" + port;
  int failures = 0;

  std::vector<StoreFile> files;
  for (std::size_t i = 2; i < o.positional.size(); ++i) {
    StoreFile f;
    std::string why;
    if (InspectFile(o.positional[i], f, why)) {
      files.push_back(std::move(f));
    } else {
      std::fprintf(stderr, "lumora-tool store: %s: %s\n", o.positional[i].c_str(), why.c_str());
      ++failures;
    }
  }

  std::size_t stored = 0;
  std::size_t next = 0;
  while (next < files.size()) {
    // One association for as many files as fit into 128 contexts.
    BuilderPDU service;
    SetupRequester(service, o);
    std::map<std::pair<std::string, std::string>, std::uint8_t> contexts;
    std::size_t end = next;
    for (; end < files.size(); ++end) {
      auto key = std::make_pair(files[end].sopClass, files[end].transferSyntax);
      if (contexts.count(key)) continue;
      std::uint8_t id = 0;
      if (service.AddSeparateContext(key.first, SyntaxesFor(key.second), &id)) break;
      contexts[key] = id;
    }
    if (int r = service.Associate(host, port)) {
      for (std::size_t i = next; i < end; ++i) ++failures;
      PeerError("store", peer, "association failed: " + Describe(r, service));
      next = end;
      continue;
    }
    std::uint16_t messageID = 1;
    bool broken = false;
    // A file read for sending; nullptr (after a message) when it cannot be
    // read or the peer refused its context.
    auto prepare = [&](std::size_t i) -> std::unique_ptr<DICOMObject> {
      const StoreFile& f = files[i];
      std::string accepted;
      if (service.TransferSyntaxFor(contexts[{f.sopClass, f.transferSyntax}], accepted)) {
        std::fprintf(stderr, "lumora-tool store: %s: %s refused SOP class %s in %s\n",
                     f.path.c_str(), peer.c_str(), f.sopClass.c_str(), f.transferSyntax.c_str());
        ++failures;
        return nullptr;
      }
      DicomCodec reader;
      auto ds = reader.ReadFile(f.path, false);
      if (!ds) {
        std::fprintf(stderr, "lumora-tool store: %s: cannot read: %s (code %d)\n", f.path.c_str(),
                     rc::NetResultText(reader.LastError()), reader.LastError());
        ++failures;
        return nullptr;
      }
      ds->RemoveGroup(0x0002);
      return ds;
    };
    std::unique_ptr<DICOMObject> ready;
    std::size_t readyFor = end;  // the file `ready` belongs to
    for (std::size_t i = next; i < end; ++i) {
      const StoreFile& f = files[i];
      if (broken) {
        if (readyFor == i && !ready) continue;  // already reported
        std::fprintf(stderr, "lumora-tool store: %s: not sent (association ended)\n",
                     f.path.c_str());
        ++failures;
        continue;
      }
      if (readyFor != i) ready = prepare(i), readyFor = i;
      std::unique_ptr<DICOMObject> ds = std::move(ready);
      if (!ds) continue;
      std::uint16_t status = 0;
      int r = dimse::SendStore(service, contexts[{f.sopClass, f.transferSyntax}], *ds, f.sopClass,
                               f.sopInstance, messageID++);
      // The next file is read while the peer stores this one.
      if (!r && i + 1 < end) ready = prepare(i + 1), readyFor = i + 1;
      if (!r) r = dimse::ReceiveStoreResponse(service, status);
      if (r) {
        std::fprintf(stderr, "lumora-tool store: %s: sending to %s failed: %s\n", f.path.c_str(),
                     peer.c_str(), Describe(r, service).c_str());
        ++failures;
        broken = true;
        continue;
      }
      if (dimse::IsSuccess(status) || dimse::IsWarning(status)) {
        ++stored;
        if (!dimse::IsSuccess(status))
          std::fprintf(stderr, "lumora-tool store: %s: stored with warning status %s\n",
                       f.path.c_str(), Hex4(status).c_str());
      } else {
        std::fprintf(stderr, "lumora-tool store: %s: %s answered with status %s\n", f.path.c_str(),
                     peer.c_str(), Hex4(status).c_str());
        ++failures;
      }
    }
    if (broken) {
      service.Abort();
      service.Close();
    } else {
      service.Release();
    }
    next = end;
  }
  std::printf("%s: stored %zu of %zu files\n", peer.c_str(), stored, o.positional.size() - 2);
  return failures ? kExitInput : kExitOk;
}

// ---------------------------------------------------------------- scp

namespace {

std::atomic<bool> gWriting{false};
volatile sig_atomic_t gStop = 0;

void OnSignal(int) {
  // A file being written is finished first (it appears whole or not at all).
  if (!gWriting.load()) _exit(0);
  gStop = 1;
}

class ScpService : public BuilderPDU {
 public:
  explicit ScpService(std::string ownTitle) : ownTitle_(std::move(ownTitle)) {}

  bool AcceptCalledAETitle(const std::string& title) override {
    if (!ul::IsValidAETitle(title)) return false;
    return ownTitle_.empty() || title == ownTitle_;
  }
  bool AcceptAbstractSyntax(std::string_view uid) override {
    return uid == dimse::kVerificationSOPClass || dimse::IsStorageClass(uid);
  }
  bool AcceptTransferSyntax(std::string_view uid) override {
    DataSetEncoding e = DataSetEncodingOf(uid);
    return e == DataSetEncoding::kImplicitLE || e == DataSetEncoding::kExplicitLE;
  }
  // The meta group of a stored file names the sender.
  std::string SourceAETitle() const override { return Request().CallingAETitle(); }

 private:
  std::string ownTitle_;
};

}  // namespace

int Scp(const Args& args) {
  NetOptions o;
  if (!ParseOptions("scp", args, {"--port", "--out", "--aet", "--timeout"}, o)) return kExitUsage;
  if (!o.positional.empty() || !ValidPort(o.port) || o.out.empty()) {
    std::fprintf(stderr, "usage: lumora-tool scp --port P --out DIR [--aet A] [--timeout S]\n");
    return kExitUsage;
  }
  std::error_code ec;
  if (!fs::is_directory(o.out, ec)) {
    std::fprintf(stderr, "lumora-tool scp: %s: not a folder\n", o.out.c_str());
    return kExitInput;
  }
  LocalTitleFromSettings();
  if (!o.aet.empty()) SetLocalAETitle(o.aet);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(o.port)));
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 16) != 0) {
    std::fprintf(stderr, "lumora-tool scp: port %s: cannot listen (%s)\n", o.port.c_str(),
                 std::strerror(errno));
    if (listener >= 0) close(listener);
    return kExitInput;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::fprintf(stderr, "lumora-tool scp: listening on port %s as %s, storing into %s\n",
               o.port.c_str(), o.aet.empty() ? "any called title" : o.aet.c_str(), o.out.c_str());
  const fs::path outDir = fs::absolute(o.out, ec);

  while (!gStop) {
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) usleep(100000);
        continue;
      }
      std::fprintf(stderr, "lumora-tool scp: accept failed (%s)\n", std::strerror(errno));
      break;
    }
    ScpService service(o.aet);
    service.Adopt(fd);
    service.SetReadWait(o.timeoutSeconds * 1000);
    const std::string peer = service.RemoteAddress() + ":" + service.RemotePort();

    int r = service.ReadRequest();
    if (r) {
      std::fprintf(stderr, "lumora-tool scp: %s: no association: %s\n", peer.c_str(),
                   Describe(r, service).c_str());
      service.Close();
      continue;
    }
    const std::string titles =
        service.Request().CallingAETitle() + " -> " + service.Request().CalledAETitle();
    r = service.AnswerRequest();
    if (r && r != rc::kNoneAcceptedAnswering) {
      std::fprintf(stderr, "lumora-tool scp: %s %s: association refused: %s\n", peer.c_str(),
                   titles.c_str(), Describe(r, service).c_str());
      service.Close();
      continue;
    }
    if (r == rc::kNoneAcceptedAnswering)
      std::fprintf(stderr, "lumora-tool scp: %s %s: no presentation context accepted\n",
                   peer.c_str(), titles.c_str());

    dimse::StoreHandler store = [&](DICOMObject& ds, const dimse::Command& command,
                                    const std::string& ts) -> std::uint16_t {
      std::string uid = dimse::UIDValue(ds, 0x0008, 0x0018);
      if (uid.empty()) uid = command.affectedSOPInstance;
      const fs::path path = outDir / (dimse::SanitizedFileName(uid) + ".dcm");
      gWriting = true;
      int w = dimse::WritePart10(service, path.string(), ds, ts);
      gWriting = false;
      if (gStop) _exit(0);
      if (w) {
        std::fprintf(stderr, "lumora-tool scp: %s: cannot write %s: %s (code %d)\n", peer.c_str(),
                     path.c_str(), rc::NetResultText(w), w);
        return dimse::kRefusedOutOfResources;
      }
      return dimse::kSuccess;
    };
    dimse::ServeStats stats;
    r = dimse::ServeAssociation(service, store, stats);
    const bool released = r == rc::kPeerReleaseRequest;
    std::fprintf(stderr, "lumora-tool scp: %s %s: %d stored, %d failed, %d echoes; %s\n",
                 peer.c_str(), titles.c_str(), stats.stored, stats.failed, stats.echoes,
                 released ? "released" : ("ended: " + Describe(r, service)).c_str());
    service.Close();
  }
  close(listener);
  return kExitOk;
}

}  // namespace lumora::tool
