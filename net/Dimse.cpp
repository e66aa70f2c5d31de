/*
 * Builds and reads the DIMSE command sets of echo, store, find, move, get and cancel, runs the
 * requester's echo and store exchanges over a ULPDUService, and serves an association that answers
 * C-ECHO and C-STORE and refuses other requests. Each received instance becomes a Part 10 file
 * written under a temporary name in the target folder, then placed under its UID's name without
 * replacing anything: an identical file there makes it a duplicate, a different one moves it on to
 * "-2", "-3" and so on. StreamedInstance writes data set bytes to disk as they arrive, called in
 * the order Begin, Write, Finish, Place; its destructor removes a temporary file never placed.
 * RemoveStalePartials clears temporary files of processes that no longer run.
 */
#include "net/Dimse.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dicom/Buffer.h"
#include "dicom/DicomCodec.h"

namespace lumora::dimse {

namespace {

// Command elements all go into group 0x0000; the UID is wrapped in a UIDString first.
void PushUID(DICOMObject& ds, std::uint16_t element, std::string_view uid) {
  UIDString u(uid);
  ds.Push(std::make_unique<DatEl>(&u, 0x0000, element));
}

void PushUS(DICOMObject& ds, std::uint16_t element, std::uint16_t v) {
  ds.Push(DatEl::FromU16(0x0000, element, v, ""));
}

// The UID an element holds without its padding (trailing NULs and spaces,
// leading spaces), and nothing else cut: a NUL inside or a 65th character
// stays for IsValidUID to see.
std::string UIDOf(const DICOMObject& ds, std::uint16_t group, std::uint16_t element) {
  // Reads at most the smaller of the element's length and its stored size; e.g. " 1.2.3" followed
  // by a NUL gives "1.2.3", and an element without a value gives an empty string.
  const DatEl* el = ds.GetElement(group, element);
  if (!el || !el->HasValue()) return {};
  std::string v(reinterpret_cast<const char*>(el->Data()),
                std::min<std::size_t>(el->Length(), el->ValueSize()));
  while (!v.empty() && (v.back() == '\0' || v.back() == ' ')) v.pop_back();
  const std::size_t first = v.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : v.substr(first);
}

// A value above 0xFFFF gives the fallback instead of being truncated.
std::uint16_t US(const DICOMObject& ds, std::uint16_t element, std::uint16_t fallback) {
  unsigned v = ds.GetUS(0x0000, element);
  return v > 0xFFFF ? fallback : static_cast<std::uint16_t>(v);
}

// -1 marks a count that is absent or above 0xFFFF, so a caller can tell a count not sent from a
// count of zero.
int Count(const DICOMObject& ds, std::uint16_t element) {
  unsigned v = ds.GetUS(0x0000, element);
  return ds.GetElement(0x0000, element) && v <= 0xFFFF ? int(v) : -1;
}

std::unique_ptr<DICOMObject> NewCommand() {
  return std::make_unique<DICOMObject>(true);
}

}  // namespace

bool IsSuccess(std::uint16_t status) {
  return status == kSuccess;
}
bool IsPending(std::uint16_t status) {
  return status == kPending || status == kPendingWarning;
}
// Besides the three named codes, any status whose top four bits are 0xB counts as a warning, e.g.
// 0xB007.
bool IsWarning(std::uint16_t status) {
  return status == kWarningCoercion || status == kWarningElementsDiscarded ||
         status == kWarningDataSetMismatch || (status & 0xF000) == 0xB000;
}

// Fails (1) only when the command field is above 0xFFFF; every other missing element takes a
// default, e.g. status 0xFFFF and data set type kNoDataSet, and out is reset first so nothing of
// an earlier command stays.
int ParseCommand(const DICOMObject& command, Command& out) {
  out = Command{};
  unsigned field = command.GetUS(0x0000, 0x0100);
  if (field > 0xFFFF) return 1;
  out.field = static_cast<std::uint16_t>(field);
  out.messageID = US(command, 0x0110, 0);
  out.respondingTo = US(command, 0x0120, 0);
  out.dataSetType = US(command, 0x0800, kNoDataSet);
  out.status = US(command, 0x0900, 0xFFFF);
  out.priority = US(command, 0x0700, 0);
  out.affectedSOPClass = UIDOf(command, 0x0000, 0x0002);
  out.affectedSOPInstance = UIDOf(command, 0x0000, 0x1000);
  out.remaining = Count(command, 0x1020);
  out.completed = Count(command, 0x1021);
  out.failed = Count(command, 0x1022);
  out.warning = Count(command, 0x1023);
  if (const DatEl* el = command.GetElement(0x0000, 0x0902); el && el->HasValue()) {
    // Trailing spaces and NULs are cut before Printable, so they neither count toward
    // kMaxErrorComment nor show as codes.
    std::string comment = ValueAsString(*el);
    while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\0'))
      comment.pop_back();
    // The node's text goes to terminals and logs: control characters (escape
    // sequences, carriage returns) are shown as codes, and a comment that
    // runs on is cut.
    out.errorComment = Printable(comment, kMaxErrorComment);
  }
  return 0;
}

std::unique_ptr<DICOMObject> MakeEchoRequest(std::uint16_t messageID) {
  auto c = NewCommand();
  PushUID(*c, 0x0002, kVerificationSOPClass);
  PushUS(*c, 0x0100, kCEchoRQ);
  PushUS(*c, 0x0110, messageID);
  PushUS(*c, 0x0800, kNoDataSet);
  return c;
}

std::unique_ptr<DICOMObject> MakeEchoResponse(std::uint16_t respondingTo, std::uint16_t status) {
  auto c = NewCommand();
  PushUID(*c, 0x0002, kVerificationSOPClass);
  PushUS(*c, 0x0100, kCEchoRSP);
  PushUS(*c, 0x0120, respondingTo);
  PushUS(*c, 0x0800, kNoDataSet);
  PushUS(*c, 0x0900, status);
  return c;
}

std::unique_ptr<DICOMObject> MakeStoreRequest(std::string_view sopClass,
                                              std::string_view sopInstance,
                                              std::uint16_t messageID) {
  auto c = NewCommand();
  PushUID(*c, 0x0002, sopClass);
  PushUS(*c, 0x0100, kCStoreRQ);
  PushUS(*c, 0x0110, messageID);
  PushUS(*c, 0x0700, 0);  // medium priority
  // 0x0000 as data set type says a data set follows this command.
  PushUS(*c, 0x0800, 0x0000);
  PushUID(*c, 0x1000, sopInstance);
  return c;
}

std::unique_ptr<DICOMObject> MakeStoreResponse(std::string_view sopClass,
                                               std::string_view sopInstance,
                                               std::uint16_t respondingTo, std::uint16_t status) {
  auto c = NewCommand();
  PushUID(*c, 0x0002, sopClass);
  PushUS(*c, 0x0100, kCStoreRSP);
  PushUS(*c, 0x0120, respondingTo);
  PushUS(*c, 0x0800, kNoDataSet);
  PushUS(*c, 0x0900, status);
  PushUID(*c, 0x1000, sopInstance);
  return c;
}

namespace {

// A request with an identifier, medium priority.
std::unique_ptr<DICOMObject> MakeQueryRequest(std::string_view sopClass, std::uint16_t field,
                                              std::uint16_t messageID) {
  auto c = NewCommand();
  PushUID(*c, 0x0002, sopClass);
  PushUS(*c, 0x0100, field);
  PushUS(*c, 0x0110, messageID);
  PushUS(*c, 0x0700, 0);
  PushUS(*c, 0x0800, 0x0000);
  return c;
}

}  // namespace

std::unique_ptr<DICOMObject> MakeFindRequest(std::string_view sopClass, std::uint16_t messageID) {
  return MakeQueryRequest(sopClass, kCFindRQ, messageID);
}

std::unique_ptr<DICOMObject> MakeMoveRequest(std::string_view sopClass, std::uint16_t messageID,
                                             std::string_view destination) {
  auto c = MakeQueryRequest(sopClass, kCMoveRQ, messageID);
  // The destination AE title goes into element 0x0600 with VR AE.
  c->Push(std::make_unique<DatEl>(0x0000, 0x0600, std::string(destination).c_str(), "AE"));
  return c;
}

std::unique_ptr<DICOMObject> MakeGetRequest(std::string_view sopClass, std::uint16_t messageID) {
  return MakeQueryRequest(sopClass, kCGetRQ, messageID);
}

// A cancel carries no SOP class and no message ID of its own, only the ID of the request it
// cancels.
std::unique_ptr<DICOMObject> MakeCancelRequest(std::uint16_t respondingTo) {
  auto c = NewCommand();
  PushUS(*c, 0x0100, kCCancelRQ);
  PushUS(*c, 0x0120, respondingTo);
  PushUS(*c, 0x0800, kNoDataSet);
  return c;
}

std::unique_ptr<DICOMObject> MakeFailureResponse(const Command& request, std::uint16_t status) {
  auto c = NewCommand();
  // The affected SOP class is echoed only when the request carried one.
  if (!request.affectedSOPClass.empty()) PushUID(*c, 0x0002, request.affectedSOPClass);
  // Setting bit 15 turns a request field into its response field, e.g. 0x0020 into 0x8020.
  PushUS(*c, 0x0100, static_cast<std::uint16_t>(request.field | 0x8000));
  PushUS(*c, 0x0120, request.messageID);
  PushUS(*c, 0x0800, kNoDataSet);
  PushUS(*c, 0x0900, status);
  return c;
}

// ---------------------------------------------------------------- requester

int ReceiveCommand(ULPDUService& service, Command& out) {
  // Data sets arriving where a command is expected are read and dropped until a command or an
  // error comes; a command that cannot be parsed gives rc::kBadPDV.
  for (;;) {
    DICOMObject message(false);
    if (int r = service.ReceiveMessage(message)) return r;
    if (!service.LastWasCommand()) continue;  // a stray data set: not ours to keep
    if (ParseCommand(message, out)) return rc::kBadPDV;
    return rc::kOk;
  }
}

int Echo(ULPDUService& service, std::uint16_t messageID, std::uint16_t& status) {
  auto request = MakeEchoRequest(messageID);
  if (int r = service.SendMessage(*request, kVerificationSOPClass, true)) return r;
  Command response;
  if (int r = ReceiveCommand(service, response)) return r;
  // A response of another kind still returns rc::kOk with kErrorCannotUnderstand in status, so
  // callers must check the status; respondingTo is not compared with messageID.
  status = response.field == kCEchoRSP ? response.status : kErrorCannotUnderstand;
  return rc::kOk;
}

int SendStore(ULPDUService& service, std::uint8_t contextID, DICOMObject& dataSet,
              std::string_view sopClass, std::string_view sopInstance, std::uint16_t messageID) {
  auto request = MakeStoreRequest(sopClass, sopInstance, messageID);
  // The command goes first, flagged as a command, then the data set on the same presentation
  // context.
  if (int r = service.SendMessageOn(*request, contextID, true)) return r;
  return service.SendMessageOn(dataSet, contextID, false);
}

int ReceiveStoreResponse(ULPDUService& service, std::uint16_t& status) {
  Command response;
  if (int r = ReceiveCommand(service, response)) return r;
  status = response.field == kCStoreRSP ? response.status : kErrorCannotUnderstand;
  return rc::kOk;
}

int Store(ULPDUService& service, std::uint8_t contextID, DICOMObject& dataSet,
          std::string_view sopClass, std::string_view sopInstance, std::uint16_t messageID,
          std::uint16_t& status) {
  if (int r = SendStore(service, contextID, dataSet, sopClass, sopInstance, messageID)) return r;
  return ReceiveStoreResponse(service, status);
}

// ---------------------------------------------------------------- performer

int ServeStore(ULPDUService& service, const Command& request, std::uint8_t contextID,
               const StoreHandler& store, ServeStats& stats, const StreamHandler* stream) {
  std::unique_ptr<DICOMObject> response;
  // A request that announces no data set is answered with a failure at once; nothing more is read.
  if (!request.HasDataSet()) {
    response = MakeStoreResponse(request.affectedSOPClass, request.affectedSOPInstance,
                                 request.messageID, kErrorCannotUnderstand);
    ++stats.failed;
  } else {
    // A class that does not match the context's abstract syntax still has its data set read, so
    // the next receive starts at a command, and is answered with kErrorDataSetMismatch.
    const bool classFits = request.affectedSOPClass == service.AbstractSyntaxFor(contextID);
    std::string ts;
    service.TransferSyntaxFor(contextID, ts);
    std::unique_ptr<StreamedInstance> streamed;
    // Streaming is used only with a handler and a fitting class, and only when begin returns an
    // instance; otherwise the data set is read into memory.
    if (stream && classFits) streamed = stream->begin(request, ts);
    DICOMObject dataSet(false);
    int r = streamed ? service.ReceiveDataSetInto([&](const std::uint8_t* p, std::size_t n) {
      return streamed->Write(p, n);
    })
                     : service.ReceiveMessage(dataSet);
    if (r) return r;
    // The message after the command must be a data set on the same context; anything else aborts
    // the association.
    if (service.LastWasCommand() || service.LastContextID() != contextID) {
      service.Abort();
      return rc::kBadPDV;
    }
    std::uint16_t status;
    if (!classFits)
      status = kErrorDataSetMismatch;
    else if (streamed)
      status = stream->finish(*streamed, request);
    else
      status = store(dataSet, request, service.TransferSyntaxUID());
    (IsSuccess(status) || IsWarning(status) ? stats.stored : stats.failed)++;
    response = MakeStoreResponse(request.affectedSOPClass, request.affectedSOPInstance,
                                 request.messageID, status);
  }
  return service.SendMessageOn(*response, contextID, true);
}

int ServeAssociation(ULPDUService& service, const StoreHandler& store, ServeStats& stats,
                     const KeepWaiting& keepWaiting, const StreamHandler* stream) {
  // Every return goes through end, so stats.result holds the code the loop ended with.
  auto end = [&](int r) {
    stats.result = r;
    return r;
  };
  for (;;) {
    if (keepWaiting) {
      // Short waits, so that a stop is seen within a tenth of a second.
      const auto start = std::chrono::steady_clock::now();
      for (;;) {
        // Waits of 100 ms each; keepWaiting receives the milliseconds since this idle stretch
        // began and, by returning false, aborts with rc::kServiceStopped. Any result other than
        // data or an idle time-out ends the loop.
        int w = service.WaitForData(100);
        if (w == rc::kOk) break;
        if (w != rc::kIdleTimeout) return end(w);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (!keepWaiting(int(waited.count()))) {
          service.Abort();
          return end(rc::kServiceStopped);
        }
      }
    }
    DICOMObject message(false);
    if (int r = service.ReceiveMessage(message)) return end(r);
    // Taken right after the receive, before ServeStore or another receive can change
    // LastContextID.
    const std::uint8_t contextID = service.LastContextID();
    Command request;
    if (!service.LastWasCommand() || ParseCommand(message, request)) {
      // A data set without its command: the peer does not follow PS3.7.
      service.Abort();
      return end(rc::kBadPDV);
    }
    if (request.field == kCStoreRQ) {
      if (int r = ServeStore(service, request, contextID, store, stats, stream)) return end(r);
      continue;
    }
    std::unique_ptr<DICOMObject> response;
    if (request.field == kCEchoRQ) {
      response = MakeEchoResponse(request.messageID, kSuccess);
      ++stats.echoes;
    } else {
      // Anything else: its data set (when one follows) is read and dropped.
      if (request.HasDataSet()) {
        // The data set is consumed so that the next receive starts at a command.
        DICOMObject ignored(false);
        if (int r = service.ReceiveMessage(ignored)) return end(r);
      }
      // Any request other than C-STORE and C-ECHO, a cancel included, is answered with
      // kUnrecognizedOperation.
      response = MakeFailureResponse(request, kUnrecognizedOperation);
    }
    if (int r = service.SendMessageOn(*response, contextID, true)) return end(r);
  }
}

// ---------------------------------------------------------------- files

std::string SanitizedFileName(std::string_view uid) {
  // Keeps digits and dots of the first 64 characters and turns every other character into '_'; a
  // leading dot becomes '_', so ".5" gives "_5" and "..5" gives "_.5"; an empty UID gives
  // "unnamed".
  std::string name;
  for (char c : uid.substr(0, 64)) name += (c >= '0' && c <= '9') || c == '.' ? c : '_';
  while (!name.empty() && name.front() == '.') name.front() = '_';
  if (name.empty()) name = "unnamed";
  return name;
}

namespace {

namespace fs = std::filesystem;

// Distinct temporary names for the threads of one process that store the
// same instance at once.
std::atomic<unsigned> gTempCounter{0};

// Names take the form path.partial-PID-N, which RemoveStalePartials parses; the atomic counter
// keeps N distinct across threads.
std::string TempNameFor(const std::string& path) {
  return path + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(++gTempCounter);
}

// Writes the PS3.10 file under `tmp` (removed again on failure); the data set
// is emptied.
int WriteWhole(DicomCodec& codec, const std::string& tmp, DICOMObject& dataSet,
               const std::string& transferSyntaxUID) {
  DataSetEncoding encoding = DataSetEncodingOf(transferSyntaxUID);
  // Only implicit and explicit VR little endian are written; any other syntax empties the data set
  // and returns rc::kUnsupportedSyntax.
  if (encoding != DataSetEncoding::kImplicitLE && encoding != DataSetEncoding::kExplicitLE) {
    dataSet.Reset();
    return rc::kUnsupportedSyntax;
  }
  // The meta group (always explicit VR, with its group length) from the SOP
  // class and instance of the data set.
  dataSet.RemoveGroup(0x0002);
  DICOMObject meta(false);
  // The meta group is built from the data set's own SOP Class and Instance UIDs, then those group
  // 0008 copies leave it so only group 0002 is encoded.
  meta.CopyElement(dataSet, 0x0008, 0x0016, false);
  meta.CopyElement(dataSet, 0x0008, 0x0018, false);
  if (int r = codec.BuildMeta(meta, transferSyntaxUID.c_str())) {
    dataSet.Reset();
    return r;
  }
  meta.RemoveGroup(0x0008);

  // Mode "x" creates the file exclusively and fails if the name already exists, so no file is
  // overwritten.
  std::FILE* f = std::fopen(tmp.c_str(), "wbx");
  if (!f) {
    dataSet.Reset();
    return rc::kCannotCreate;
  }
  FileBuffer out(f);
  std::uint8_t preamble[132] = {};
  std::memcpy(preamble + 128, "DICM", 4);
  out.WriteBytes(preamble, sizeof preamble);
  int r = codec.EncodeExplicit(meta, out);
  if (!r) r = out.Flush();
  if (!r)
    r = encoding == DataSetEncoding::kImplicitLE ? codec.EncodeImplicit(dataSet, out)
                                                 : codec.EncodeExplicit(dataSet, out);
  dataSet.Reset();
  // After a failed encoding the buffered bytes are dropped rather than written.
  if (!r)
    r = out.Flush();
  else
    out.DiscardOutput();
  // Errors of fflush and fclose count only when no earlier step failed, so the first error is the
  // one returned; any error then removes the temporary file.
  if (std::fflush(f) != 0 && !r) r = rc::kWriteShort;
  if (std::fclose(f) != 0 && !r) r = rc::kWriteShort;
  if (r) std::remove(tmp.c_str());
  return r;
}

bool SameContent(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  if (fs::file_size(a, ec1) != fs::file_size(b, ec2) || ec1 || ec2) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  char bx[65536], by[65536];
  while (x && y) {
    x.read(bx, sizeof bx);
    y.read(by, sizeof by);
    if (x.gcount() != y.gcount() || std::memcmp(bx, by, std::size_t(x.gcount())) != 0) return false;
  }
  // The loop ends at the first end of file, where failbit is set too, so only badbit marks a read
  // error.
  return !x.bad() && !y.bad();
}

// Gives the temporary file the name unless the name exists: 0, EEXIST, or
// the error of the file system.
int PlaceWithoutReplacing(const std::string& tmp, const std::string& path) {
  // RENAME_NOREPLACE makes the rename fail with EEXIST when the name is taken.
  if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL, ENOSYS and ENOTSUP mean the flag is not supported; other errors, EEXIST among them, go
  // back to the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the no-replace rename: a hard link never replaces either.
  if (link(tmp.c_str(), path.c_str()) != 0) return errno;
  unlink(tmp.c_str());
  return 0;
}

// How many different instances one UID may bring before further ones are
// refused: each new one is compared with those already there.
constexpr int kMaxVersionsOfOneUID = 100;

// Gives a written temporary file the first free name of the UID (or finds
// an identical file there); the temporary file is gone afterwards.
int PlaceWritten(const std::string& tmp, const std::string& folder, const std::string& uid,
                 StoredFile& stored);

}  // namespace

int WritePart10(DicomCodec& codec, const std::string& path, DICOMObject& dataSet,
                const std::string& transferSyntaxUID) {
  // Written under a temporary name beside the target and renamed when whole.
  const std::string tmp = TempNameFor(path);
  if (int r = WriteWhole(codec, tmp, dataSet, transferSyntaxUID)) return r;
  // Unlike StoreInstance, this rename replaces a file already at path.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return rc::kCannotCreate;
  }
  return rc::kOk;
}

// Bytes outside printable ASCII, and the backslash itself, become \xNN, so the output is
// unambiguous; ESC gives \x1B. Once out holds max characters and text remains, "..." is added, so
// max 4 on "abcdef" gives "abcd..."; an escape can take out up to three characters past max.
std::string Printable(std::string_view text, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (out.size() >= max) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

bool IsValidUID(std::string_view uid) {
  // Accepts 1 to 64 characters of digits and dots, with no dot at either end and no two dots in a
  // row; "1.2.840" passes, "1..2", ".1" and "1.2a" fail.
  if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.') return false;
  char previous = '.';
  for (char c : uid) {
    if (c == '.' && previous == '.') return false;
    if (c != '.' && (c < '0' || c > '9')) return false;
    previous = c;
  }
  return true;
}

std::string ReceivedInstanceUID(const DICOMObject& dataSet, const Command& request,
                                std::string& why) {
  // A data set that holds the element decides even when its value is empty or invalid; the
  // command's UID is used only when the element is absent.
  const bool inDataSet = dataSet.GetElement(0x0008, 0x0018) != nullptr;
  std::string uid = inDataSet ? UIDOf(dataSet, 0x0008, 0x0018) : request.affectedSOPInstance;
  if (IsValidUID(uid)) return uid;
  why = std::string("the SOP Instance UID ") + (inDataSet ? "" : "of the command ") + "\"" +
        Printable(uid, 80) + "\" is no valid UID";
  return {};
}

int StoreInstance(DicomCodec& codec, const std::string& folder, const std::string& uid,
                  DICOMObject& dataSet, const std::string& transferSyntaxUID, StoredFile& stored) {
  stored = StoredFile{};
  // An invalid UID empties the data set too, as WriteWhole does on its failures.
  if (!IsValidUID(uid)) {
    dataSet.Reset();
    return rc::kCannotCreate;
  }
  // The temporary file lies in the target folder, so the later rename or link stays within one
  // directory.
  const std::string tmp = TempNameFor((fs::path(folder) / uid).string() + ".dcm");
  if (int r = WriteWhole(codec, tmp, dataSet, transferSyntaxUID)) return r;
  return PlaceWritten(tmp, folder, uid, stored);
}

namespace {

int PlaceWritten(const std::string& tmp, const std::string& folder, const std::string& uid,
                 StoredFile& stored) {
  const std::string base = (fs::path(folder) / uid).string();
  // Tries UID.dcm, then UID-2.dcm up to UID-100.dcm; a taken name with identical content counts as
  // a duplicate, a different one moves on to the next number.
  for (int n = 1; n <= kMaxVersionsOfOneUID; ++n) {
    const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".dcm";
    const int e = PlaceWithoutReplacing(tmp, path);
    if (e == 0) {
      stored.path = path;
      return rc::kOk;
    }
    // Any error other than a taken name ends the search.
    if (e != EEXIST) break;
    if (SameContent(tmp, path)) {
      std::remove(tmp.c_str());
      stored.path = path;
      stored.duplicate = true;
      return rc::kOk;
    }
  }
  // After 100 different versions, or on an error, the temporary file is removed and the store
  // refused.
  std::remove(tmp.c_str());
  return rc::kCannotCreate;
}

}  // namespace

StreamedInstance::~StreamedInstance() {
  if (file_) std::fclose(file_);
  // A temporary name still held here belongs to an instance never placed; removing it leaves no
  // partial file behind.
  if (!tmp_.empty()) std::remove(tmp_.c_str());
}

int StreamedInstance::Begin(DicomCodec& codec, const std::string& folder, const Command& request,
                            const std::string& transferSyntaxUID) {
  // The meta group comes from the command, since the data set has not arrived yet; Finish later
  // checks that the data set names the same instance.
  DataSetEncoding encoding = DataSetEncodingOf(transferSyntaxUID);
  if (encoding != DataSetEncoding::kImplicitLE && encoding != DataSetEncoding::kExplicitLE)
    return rc::kUnsupportedSyntax;
  if (!IsValidUID(request.affectedSOPInstance)) return rc::kCannotCreate;
  folder_ = folder;
  uid_ = request.affectedSOPInstance;
  transferSyntax_ = transferSyntaxUID;
  DICOMObject meta(false);
  UIDString sopClass(request.affectedSOPClass), sopInstance(uid_);
  meta.Push(std::make_unique<DatEl>(&sopClass, 0x0008, 0x0016));
  meta.Push(std::make_unique<DatEl>(&sopInstance, 0x0008, 0x0018));
  if (int r = codec.BuildMeta(meta, transferSyntaxUID.c_str())) return r;
  meta.RemoveGroup(0x0008);
  const std::string tmp = TempNameFor((fs::path(folder) / uid_).string() + ".dcm");
  file_ = std::fopen(tmp.c_str(), "wbx");
  if (!file_) return rc::kCannotCreate;
  // tmp_ is set only once this file exists, so the destructor removes only a file this object
  // created.
  tmp_ = tmp;
  FileBuffer out(file_);
  std::uint8_t preamble[132] = {};
  std::memcpy(preamble + 128, "DICM", 4);
  out.WriteBytes(preamble, sizeof preamble);
  int r = codec.EncodeExplicit(meta, out);
  // The flush puts preamble and meta on the file before Write appends data set bytes with fwrite.
  if (!r) r = out.Flush();
  return r;
}

int StreamedInstance::Write(const std::uint8_t* bytes, std::size_t n) {
  if (!file_ || std::fwrite(bytes, 1, n, file_) != n) {
    failed_ = true;
    return rc::kWriteShort;
  }
  return rc::kOk;
}

int StreamedInstance::Finish(DicomCodec& codec, DICOMObject& header, std::string& why) {
  int r = failed_ ? rc::kWriteShort : rc::kOk;
  if (file_ && std::fclose(file_) != 0 && !r) r = rc::kWriteShort;
  // Cleared whether or not fclose succeeded, so neither Write nor the destructor touches the
  // closed stream; tmp_ stays, so a failed instance is still removed.
  file_ = nullptr;
  if (r) {
    why = std::string("cannot write: ") + rc::NetResultText(r);
    return r;
  }
  // The attributes before the pixel data, read without the pixel data; a
  // data set without pixel data (or without the UID there) is read whole,
  // which its size limit bounds.
  codec.ScanFile(tmp_);
  std::unique_ptr<DICOMObject> read = codec.ReadHeader(tmp_, false);
  if (!read || !read->GetElement(0x0008, 0x0018)) read = codec.ReadFile(tmp_, false);
  if (!read) {
    why = std::string("the data set cannot be read: ") + rc::NetResultText(codec.LastError());
    return rc::kCannotCreate;
  }
  // What the checks read.
  static constexpr std::uint16_t kWanted[][2] = {
      {0x0008, 0x0016}, {0x0008, 0x0018}, {0x0010, 0x0020}, {0x0020, 0x000D}, {0x0020, 0x000E}};
  // Only SOP Class and Instance UID, Patient ID and the Study and Series Instance UIDs are copied
  // into header.
  header.Reset();
  for (const auto& t : kWanted) header.CopyElement(*read, t[0], t[1], false);
  // The file is named by the command's UID and its meta group says so: the
  // data set must name the same instance.
  if (header.GetElement(0x0008, 0x0018)) {
    const std::string own = UIDOf(header, 0x0008, 0x0018);
    if (own != uid_) {
      why = "the SOP Instance UID \"" + Printable(own, 80) + "\" of the data set is not the \"" +
            uid_ + "\" of its command";
      return rc::kCannotCreate;
    }
  }
  // A data set without its own instance UID passes unchecked.
  return rc::kOk;
}

int StreamedInstance::Place(StoredFile& stored) {
  stored = StoredFile{};
  const std::string tmp = tmp_;
  const int r = PlaceWritten(tmp, folder_, uid_, stored);
  // Placed or removed: nothing is left under the temporary name.
  if (!r || !fs::exists(tmp)) tmp_.clear();
  // When PlaceWritten failed and the temporary file is still there, tmp_ keeps its name so the
  // destructor tries again.
  return r;
}

int RemoveStalePartials(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  // An error opening or stepping through the folder ends the walk; the count so far is returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t at = name.rfind(".partial-");
    if (at == std::string::npos) continue;
    // "PID" or "PID-N", digits only.
    const std::string rest = name.substr(at + 9);
    const std::size_t dash = rest.find('-');
    const std::string pidText = rest.substr(0, dash);
    const std::string counter = dash == std::string::npos ? "1" : rest.substr(dash + 1);
    auto digits = [](const std::string& t) {
      return !t.empty() && t.size() < 10 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(pidText) || !digits(counter)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    // Signal 0 only probes: the file goes only when the probe fails with ESRCH, so a running
    // process or one of another user (EPERM) keeps its file.
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    std::error_code sec;
    // symlink_status looks at the entry itself, so a symbolic link or other non-regular entry is
    // left alone.
    if (!fs::is_regular_file(fs::symlink_status(it->path(), sec))) continue;
    if (fs::remove(it->path(), sec)) ++removed;
  }
  return removed;
}

}  // namespace lumora::dimse
