// lumora-tool echo, store, scp: C-ECHO and C-STORE over the toolkit's
// association layer, for talking to real DICOM peers.
#include <arpa/inet.h>
#include <netdb.h>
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
#include <thread>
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

// Called title used when --aec is not given.
constexpr const char* kDefaultCalled = "ANY-SCP";
constexpr int kDefaultTimeoutSeconds = 50;

// One option set for all three commands. Each command passes ParseOptions the names it allows, and
// the other fields keep their defaults.
struct NetOptions {
  std::vector<std::string> positional;
  std::string aet, aec, out, port, bind;
  std::vector<std::string> calling;  // accepted calling titles (scp); empty: any
  long timeoutSeconds = kDefaultTimeoutSeconds;
  // The scp's bounds.
  long maxAssociations = 8;
  long associationSeconds = 3600;
  long minRate = BuilderPDU::kDefaultMinRate;
  long maxDataSetMB = 256;
};

// Options with a whole number and its range.
struct NumberOption {
  const char* name;
  long NetOptions::*field;
  long low, high;
  const char* unit;
};
constexpr NumberOption kNumbers[] = {
    {"--timeout", &NetOptions::timeoutSeconds, 1, 86400, "seconds"},
    {"--max-associations", &NetOptions::maxAssociations, 1, 1000, "associations"},
    {"--association-limit", &NetOptions::associationSeconds, 1, 7 * 86400, "seconds"},
    {"--min-rate", &NetOptions::minRate, 0, 1L << 30, "bytes a second"},
    {"--max-dataset", &NetOptions::maxDataSetMB, 1, 1L << 20, "MiB"},
};

// Parses the options a command allows; false (after a message) on wrong usage.
bool ParseOptions(const char* command, const Args& args, const std::vector<std::string>& allowed,
                  NetOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only arguments longer than "--" that start with it are options, and each takes the next
    // argument as its value. "--", "-x" and anything else go to positional.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      bool known = false;
      // An option known to the program but not in this command's list, such as --out for echo, is
      // refused here.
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
      else if (a == "--bind")
        o.bind = v;
      else if (a == "--calling")
        o.calling.push_back(v);
      for (const NumberOption& n : kNumbers) {
        if (a != n.name) continue;
        char* end = nullptr;
        errno = 0;
        long s = std::strtol(v.c_str(), &end, 10);
        // Whole numbers only, within the row's range: "--timeout 0" fails because the low bound is
        // 1, while "--min-rate 0" passes.
        if (v.empty() || *end || errno || s < n.low || s > n.high) {
          std::fprintf(stderr, "lumora-tool %s: %s needs %s from %ld to %ld\n", command, n.name,
                       n.unit, n.low, n.high);
          return false;
        }
        // A repeated numeric option keeps its last value, whereas --calling collects every value.
        o.*n.field = s;
      }
    } else {
      o.positional.push_back(a);
    }
  }
  // Titles are checked after all arguments. Empty ones are skipped because empty means the default
  // applies.
  std::vector<const std::string*> titles = {&o.aet, &o.aec};
  for (const std::string& c : o.calling) titles.push_back(&c);
  for (const std::string* t : titles) {
    if (!t->empty() && !ul::IsValidAETitle(*t)) {
      std::fprintf(stderr,
                   "lumora-tool %s: AE title \"%s\" is not printable text of 1 to 16 characters\n",
                   command, t->c_str());
      return false;
    }
  }
  return true;
}

// Result text and numeric code. For a peer rejection it adds the result, source and reason fields
// of the A-ASSOCIATE-RJ kept by the service.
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

// Four upper-case hex digits, e.g. 42 becomes "0x002A".
std::string Hex4(std::uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// Returns kExitInput so callers can return the call directly. Store ignores the value and keeps
// counting failures instead.
int PeerError(const char* command, const std::string& peer, const std::string& what) {
  std::fprintf(stderr, "lumora-tool %s: %s: %s\n", command, peer.c_str(), what.c_str());
  return kExitInput;
}

// Calling title (--aet, else LOCALAE of the settings), called title (--aec,
// else ANY-SCP) and the read wait.
void SetupRequester(BuilderPDU& service, const NetOptions& o) {
  // Always read first, because LocalTitleFromSettings also sets the process's local title, even
  // when --aet overrides the calling title.
  std::string calling = LocalTitleFromSettings();
  if (!o.aet.empty()) calling = o.aet;
  service.SetCallingAETitle(calling);
  service.SetCalledAETitle(o.aec.empty() ? kDefaultCalled : o.aec);
  // Seconds to milliseconds. The largest allowed timeout, 86400 s, gives 86400000, which fits in
  // an int.
  service.SetReadWait(int(o.timeoutSeconds) * 1000);
}

}  // namespace

// Digits only, so "+80" and " 80" fail. "0" and "99999" fail the range.
bool ValidPort(const std::string& p) {
  if (p.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  long v = std::strtol(p.c_str(), nullptr, 10);
  return v >= 1 && v <= 65535;
}

// Reads LOCALAE from section Dicom of lumora.ini in the settings folder, falling back to LUMORA.
// An invalid value is replaced by LUMORA with a warning before it becomes the local title.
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
  // Only Verification in explicit little endian is proposed.
  service.AddPresentationContext(dimse::kVerificationSOPClass,
                                 std::vector<std::string>{kExplicitLittleEndianUID});
  if (int r = service.Associate(host, port))
    return PeerError("echo", peer, "association failed: " + Describe(r, service));
  std::uint16_t status = 0;
  // A failed exchange aborts and closes the association instead of releasing it.
  if (int r = dimse::Echo(service, 1, status)) {
    service.Abort();
    service.Close();
    return PeerError("echo", peer, "C-ECHO failed: " + Describe(r, service));
  }
  // The association is released before the status is judged, so a failure status still ends it
  // normally.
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

// Files are inspected first. Those that fail are counted and never sent, and the rest go out over
// as many associations as the context limit needs.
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
    // Maps each (SOP class, transfer syntax) pair to its presentation context ID. Files sharing a
    // pair share one context.
    std::map<std::pair<std::string, std::string>, std::uint8_t> contexts;
    std::size_t end = next;
    for (; end < files.size(); ++end) {
      auto key = std::make_pair(files[end].sopClass, files[end].transferSyntax);
      if (contexts.count(key)) continue;
      std::uint8_t id = 0;
      // A non-zero result closes this batch at end, and the next association starts with that
      // file.
      if (service.AddSeparateContext(key.first, SyntaxesFor(key.second), &id)) break;
      contexts[key] = id;
    }
    if (int r = service.Associate(host, port)) {
      // When the association fails, every file of the batch counts as failed, and the loop goes on
      // to the next batch.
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
      // A non-zero result means the peer did not accept this file's context, so the file is not
      // read at all.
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
      // Group 0002 is the file meta information and is removed before sending.
      ds->RemoveGroup(0x0002);
      return ds;
    };
    std::unique_ptr<DICOMObject> ready;
    // Equal to end means nothing has been read ahead yet.
    std::size_t readyFor = end;  // the file `ready` belongs to
    for (std::size_t i = next; i < end; ++i) {
      const StoreFile& f = files[i];
      if (broken) {
        // After a transport failure, a read-ahead file that already failed in prepare has been
        // reported. A read-ahead success is still reported as not sent.
        if (readyFor == i && !ready) continue;  // already reported
        std::fprintf(stderr, "lumora-tool store: %s: not sent (association ended)\n",
                     f.path.c_str());
        ++failures;
        continue;
      }
      // Uses the read-ahead object when it belongs to this file; otherwise the file is read now.
      if (readyFor != i) ready = prepare(i), readyFor = i;
      std::unique_ptr<DICOMObject> ds = std::move(ready);
      if (!ds) continue;
      std::uint16_t status = 0;
      int r = dimse::SendStore(service, contexts[{f.sopClass, f.transferSyntax}], *ds, f.sopClass,
                               f.sopInstance, messageID++);
      // The next file is read while the peer stores this one.
      if (!r && i + 1 < end) ready = prepare(i + 1), readyFor = i + 1;
      if (!r) r = dimse::ReceiveStoreResponse(service, status);
      // A transport failure marks the association broken. The rest of the batch is reported as not
      // sent, and the association is aborted.
      if (r) {
        std::fprintf(stderr, "lumora-tool store: %s: sending to %s failed: %s\n", f.path.c_str(),
                     peer.c_str(), Describe(r, service).c_str());
        ++failures;
        broken = true;
        continue;
      }
      // Warning statuses count as stored but are reported.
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
  // The total counts every file named, including ones that failed inspection: 5 named, 1
  // unreadable, 3 accepted prints "stored 3 of 5 files".
  std::printf("%s: stored %zu of %zu files\n", peer.c_str(), stored, o.positional.size() - 2);
  return failures ? kExitInput : kExitOk;
}

// ---------------------------------------------------------------- scp

namespace {

// Threads writing a file just now: a stop signal lets them finish, so that a
// file appears whole or not at all; the last one ends the program.
std::atomic<int> gWriters{0};
// Set only by OnSignal; read by the accept loop and by each writer as it finishes.
volatile sig_atomic_t gStop = 0;

// With no writer busy the process ends at once. Otherwise the flag is set, and the writer that
// brings gWriters to zero calls _exit(0).
void OnSignal(int) {
  if (gWriters.load() == 0) _exit(0);
  gStop = 1;
}

// Acceptance rules the association layer asks while answering a request.
class ScpService : public BuilderPDU {
 public:
  ScpService(std::string ownTitle, const std::vector<std::string>& calling)
      : ownTitle_(std::move(ownTitle)), calling_(calling) {}

  // An empty --calling list accepts any valid calling title.
  bool AcceptCallingAETitle(const std::string& title) override {
    if (!ul::IsValidAETitle(title)) return false;
    if (calling_.empty()) return true;
    for (const std::string& c : calling_)
      if (c == title) return true;
    return false;
  }
  bool AcceptCalledAETitle(const std::string& title) override {
    if (!ul::IsValidAETitle(title)) return false;
    // Without --aet, any valid called title is accepted.
    return ownTitle_.empty() || title == ownTitle_;
  }
  bool AcceptAbstractSyntax(std::string_view uid) override {
    return uid == dimse::kVerificationSOPClass || dimse::IsStorageClass(uid);
  }
  bool AcceptTransferSyntax(std::string_view uid) override {
    DataSetEncoding e = DataSetEncodingOf(uid);
    // Only uncompressed little endian, implicit or explicit, is accepted.
    return e == DataSetEncoding::kImplicitLE || e == DataSetEncoding::kExplicitLE;
  }
  // The meta group of a stored file names the sender.
  std::string SourceAETitle() const override { return Request().CallingAETitle(); }

 private:
  std::string ownTitle_;
  // A reference into the shared options, which the shared_ptr held by each connection thread keeps
  // alive.
  const std::vector<std::string>& calling_;
};

// The listening socket: on the address given (numeric or a name, IPv4 or
// IPv6), else on every IPv4 interface. -1 with the reason in `why`.
int Listen(const std::string& address, const std::string& port, std::string& why) {
  addrinfo hints{};
  // With no address, AF_INET plus a null node and AI_PASSIVE gives the IPv4 wildcard address.
  hints.ai_family = address.empty() ? AF_INET : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int e =
          getaddrinfo(address.empty() ? nullptr : address.c_str(), port.c_str(), &hints, &found)) {
    why = "address " + address + ": " + gai_strerror(e);
    return -1;
  }
  int listener = -1;
  why = "no address to listen on";
  // Tries each result until one socket binds and listens. On failure, why holds the last error.
  for (addrinfo* a = found; a && listener < 0; a = a->ai_next) {
    listener = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (listener < 0) continue;
    int one = 1;
    // Lets the port be bound again at once after a restart, while old connections linger.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener, a->ai_addr, a->ai_addrlen) != 0 || listen(listener, 16) != 0) {
      why = std::strerror(errno);
      close(listener);
      listener = -1;
    }
  }
  freeaddrinfo(found);
  return listener;
}

// What every association of one scp shares.
struct ScpShared {
  NetOptions options;
  fs::path outDir;
  std::atomic<int> active{0};
  std::atomic<int> refusing{0};
};

// An association beyond the limit: A-ASSOCIATE-RJ, transient, local limit
// exceeded, without reading the request.
void RefuseBusy(ScpShared& shared, int fd) {
  BuilderPDU service;
  // Takes over the accepted socket and writes the rejection without reading the peer's request.
  service.Adopt(fd);
  const std::string peer = service.RemoteAddress() + ":" + service.RemotePort();
  service.Reject().Set(2, 3, 2);
  service.Reject().Write(service);
  std::fprintf(stderr, "lumora-tool scp: %s: association refused: all %ld associations are busy\n",
               peer.c_str(), shared.options.maxAssociations);
  service.Close();
}

// Configures the limits, reads the request, answers it, then serves DIMSE messages until the
// association ends. The socket is closed on every path.
void ServeConnection(ScpShared& shared, int fd) {
  const NetOptions& o = shared.options;
  ScpService service(o.aet, o.calling);
  service.Adopt(fd);
  service.SetReadWait(int(o.timeoutSeconds) * 1000);
  service.SetMinimumRate(std::uint32_t(o.minRate));
  service.SetAssociationLimit(int(o.associationSeconds));
  // MiB to bytes: the default 256 becomes 268435456.
  service.SetMaxMessageLength(std::uint64_t(o.maxDataSetMB) << 20);
  const std::string peer = service.RemoteAddress() + ":" + service.RemotePort();

  int r = service.ReadRequest();
  if (r) {
    std::fprintf(stderr, "lumora-tool scp: %s: no association: %s\n", peer.c_str(),
                 Describe(r, service).c_str());
    service.Close();
    return;
  }
  const std::string titles =
      service.Request().CallingAETitle() + " -> " + service.Request().CalledAETitle();
  r = service.AnswerRequest();
  // Having no context accepted is only logged. The association is still served, though it can
  // carry nothing.
  if (r && r != rc::kNoneAcceptedAnswering) {
    std::fprintf(stderr, "lumora-tool scp: %s %s: association refused: %s\n", peer.c_str(),
                 titles.c_str(), Describe(r, service).c_str());
    service.Close();
    return;
  }
  if (r == rc::kNoneAcceptedAnswering)
    std::fprintf(stderr, "lumora-tool scp: %s %s: no presentation context accepted\n", peer.c_str(),
                 titles.c_str());

  const std::string outDir = shared.outDir.string();
  dimse::StoreHandler store = [&](DICOMObject& ds, const dimse::Command& command,
                                  const std::string& ts) -> std::uint16_t {
    std::string why;
    // An empty UID refuses the instance. Its data set is reset and the peer gets
    // cannot-understand.
    const std::string uid = dimse::ReceivedInstanceUID(ds, command, why);
    if (uid.empty()) {
      ds.Reset();
      std::fprintf(stderr, "lumora-tool scp: %s: instance refused: %s\n", peer.c_str(),
                   why.c_str());
      return dimse::kErrorCannotUnderstand;
    }
    // Counting the write as busy makes a stop signal wait, so the file is written whole. If a stop
    // came meanwhile, the last writer ends the process.
    ++gWriters;
    dimse::StoredFile stored;
    int w = dimse::StoreInstance(service, outDir, uid, ds, ts, stored);
    if (--gWriters == 0 && gStop) _exit(0);
    if (w) {
      std::fprintf(stderr, "lumora-tool scp: %s: cannot write instance %s into %s: %s (code %d)\n",
                   peer.c_str(), uid.c_str(), outDir.c_str(), rc::NetResultText(w), w);
      return dimse::kRefusedOutOfResources;
    }
    return dimse::kSuccess;
  };
  // Instances go straight into their files as they arrive; the handler
  // above serves those whose command names no valid UID.
  dimse::StreamHandler stream;
  stream.begin = [&](const dimse::Command& command, const std::string& ts) {
    auto instance = std::make_unique<dimse::StreamedInstance>();
    // A non-zero Begin drops the instance and returns null.
    if (instance->Begin(service, outDir, command, ts)) instance.reset();
    return instance;
  };
  stream.finish = [&](dimse::StreamedInstance& instance, const dimse::Command&) -> std::uint16_t {
    DICOMObject header(false);
    std::string why;
    if (int f = instance.Finish(service, header, why)) {
      std::fprintf(stderr, "lumora-tool scp: %s: instance %s refused: %s\n", peer.c_str(),
                   instance.UID().c_str(), why.c_str());
      // A short write is answered as out of resources; any other failure as cannot-understand.
      return f == rc::kWriteShort ? dimse::kRefusedOutOfResources : dimse::kErrorCannotUnderstand;
    }
    ++gWriters;
    dimse::StoredFile stored;
    int w = instance.Place(stored);
    if (--gWriters == 0 && gStop) _exit(0);
    if (w) {
      std::fprintf(stderr, "lumora-tool scp: %s: cannot write instance %s into %s: %s (code %d)\n",
                   peer.c_str(), instance.UID().c_str(), outDir.c_str(), rc::NetResultText(w), w);
      return dimse::kRefusedOutOfResources;
    }
    return dimse::kSuccess;
  };
  dimse::ServeStats stats;
  r = dimse::ServeAssociation(service, store, stats, {}, &stream);
  // Only a release requested by the peer counts as released; any other end is logged with its
  // reason.
  const bool released = r == rc::kPeerReleaseRequest;
  std::fprintf(stderr, "lumora-tool scp: %s %s: %d stored, %d failed, %d echoes; %s\n",
               peer.c_str(), titles.c_str(), stats.stored, stats.failed, stats.echoes,
               released ? "released" : ("ended: " + Describe(r, service)).c_str());
  service.Close();
}

}  // namespace

int Scp(const Args& args) {
  static constexpr const char* kUsage =
      "usage: lumora-tool scp --port P --out DIR [--aet A] [--timeout S] [--bind ADDRESS] "
      "[--calling AE]... [--max-associations N] [--association-limit S] [--min-rate B] "
      "[--max-dataset MB]\n";
  auto shared = std::make_shared<ScpShared>();
  NetOptions& o = shared->options;
  if (!ParseOptions("scp", args,
                    {"--port", "--out", "--aet", "--timeout", "--bind", "--calling",
                     "--max-associations", "--association-limit", "--min-rate", "--max-dataset"},
                    o))
    return kExitUsage;
  if (!o.positional.empty() || !ValidPort(o.port) || o.out.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  std::error_code ec;
  // The error_code form means a missing folder or a file system error gives this message rather
  // than an exception.
  if (!fs::is_directory(o.out, ec)) {
    std::fprintf(stderr, "lumora-tool scp: %s: not a folder\n", o.out.c_str());
    return kExitInput;
  }
  // Called to set the local title from the settings, which --aet then overrides.
  LocalTitleFromSettings();
  if (!o.aet.empty()) SetLocalAETitle(o.aet);

  // Before listening, so that no peer is served while they go.
  shared->outDir = fs::absolute(o.out, ec);
  // Removed while nothing is listening yet. The count is reported only when some files were
  // removed.
  if (int n = dimse::RemoveStalePartials(shared->outDir.string()))
    std::fprintf(stderr, "lumora-tool scp: %d unfinished files of ended receivers removed\n", n);

  std::string why;
  int listener = Listen(o.bind, o.port, why);
  if (listener < 0) {
    std::fprintf(stderr, "lumora-tool scp: port %s: cannot listen (%s)\n", o.port.c_str(),
                 why.c_str());
    return kExitInput;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Installed without SA_RESTART, so a signal makes accept4 fail with EINTR and the loop tests
  // gStop again.
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Writing to a socket the peer has closed then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::string callers;
  for (const std::string& c : o.calling) callers += (callers.empty() ? "" : ", ") + c;
  std::fprintf(stderr,
               "lumora-tool scp: listening on %s port %s as %s for %s, storing into %s "
               "(at most %ld associations at once)\n",
               o.bind.empty() ? "every interface" : o.bind.c_str(), o.port.c_str(),
               o.aet.empty() ? "any called title" : o.aet.c_str(),
               callers.empty() ? "any calling title" : callers.c_str(), o.out.c_str(),
               o.maxAssociations);

  // At most four threads answer refusals at once. Connections beyond that are closed without any
  // reply.
  constexpr int kMaxRefusing = 4;
  while (!gStop) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        // Out of file descriptors: the loop waits 100 ms before accepting again.
        if (errno == EMFILE || errno == ENFILE) usleep(100000);
        continue;
      }
      std::fprintf(stderr, "lumora-tool scp: accept failed (%s)\n", std::strerror(errno));
      break;
    }
    // Each association on a thread of its own, so that a slow peer holds
    // one of the slots and nothing else.
    if (shared->active.load() >= o.maxAssociations) {
      // The connection is over the association limit: it is either refused on a thread of its own
      // or closed outright.
      if (shared->refusing.load() >= kMaxRefusing) {
        close(fd);
        continue;
      }
      ++shared->refusing;
      std::thread([shared, fd] {
        RefuseBusy(*shared, fd);
        --shared->refusing;
      }).detach();
      continue;
    }
    // Counted before the thread starts, so the next accept already sees the slot taken.
    ++shared->active;
    std::thread([shared, fd] {
      ServeConnection(*shared, fd);
      --shared->active;
    }).detach();
  }
  // After a stop, no new connection is accepted. Scp returns once every serving and refusing
  // thread has ended, checking every 100 ms.
  close(listener);
  while (shared->active.load() > 0 || shared->refusing.load() > 0) usleep(100000);
  return kExitOk;
}

}  // namespace lumora::tool
