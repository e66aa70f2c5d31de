#include "net/Dimse.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "dicom/Buffer.h"
#include "dicom/DicomCodec.h"

namespace lumora::dimse {

namespace {

void PushUID(DICOMObject& ds, std::uint16_t element, std::string_view uid) {
  UIDString u(uid);
  ds.Push(std::make_unique<DatEl>(&u, 0x0000, element));
}

void PushUS(DICOMObject& ds, std::uint16_t element, std::uint16_t v) {
  ds.Push(DatEl::FromU16(0x0000, element, v, ""));
}

std::string UIDOf(const DICOMObject& ds, std::uint16_t group, std::uint16_t element) {
  const DatEl* el = ds.GetElement(group, element);
  if (!el || !el->HasValue()) return {};
  UIDString u;
  u.SetBytes(el->Data(), std::min<std::size_t>(el->Length(), el->ValueSize()));
  return u.c_str();
}

std::uint16_t US(const DICOMObject& ds, std::uint16_t element, std::uint16_t fallback) {
  unsigned v = ds.GetUS(0x0000, element);
  return v > 0xFFFF ? fallback : static_cast<std::uint16_t>(v);
}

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
bool IsWarning(std::uint16_t status) {
  return status == kWarningCoercion || status == kWarningElementsDiscarded ||
         status == kWarningDataSetMismatch || (status & 0xF000) == 0xB000;
}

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
    out.errorComment = ValueAsString(*el);
    while (!out.errorComment.empty() &&
           (out.errorComment.back() == ' ' || out.errorComment.back() == '\0'))
      out.errorComment.pop_back();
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
  c->Push(std::make_unique<DatEl>(0x0000, 0x0600, std::string(destination).c_str(), "AE"));
  return c;
}

std::unique_ptr<DICOMObject> MakeGetRequest(std::string_view sopClass, std::uint16_t messageID) {
  return MakeQueryRequest(sopClass, kCGetRQ, messageID);
}

std::unique_ptr<DICOMObject> MakeCancelRequest(std::uint16_t respondingTo) {
  auto c = NewCommand();
  PushUS(*c, 0x0100, kCCancelRQ);
  PushUS(*c, 0x0120, respondingTo);
  PushUS(*c, 0x0800, kNoDataSet);
  return c;
}

std::unique_ptr<DICOMObject> MakeFailureResponse(const Command& request, std::uint16_t status) {
  auto c = NewCommand();
  if (!request.affectedSOPClass.empty()) PushUID(*c, 0x0002, request.affectedSOPClass);
  PushUS(*c, 0x0100, static_cast<std::uint16_t>(request.field | 0x8000));
  PushUS(*c, 0x0120, request.messageID);
  PushUS(*c, 0x0800, kNoDataSet);
  PushUS(*c, 0x0900, status);
  return c;
}

// ---------------------------------------------------------------- requester

int ReceiveCommand(ULPDUService& service, Command& out) {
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
  status = response.field == kCEchoRSP ? response.status : kErrorCannotUnderstand;
  return rc::kOk;
}

int SendStore(ULPDUService& service, std::uint8_t contextID, DICOMObject& dataSet,
              std::string_view sopClass, std::string_view sopInstance, std::uint16_t messageID) {
  auto request = MakeStoreRequest(sopClass, sopInstance, messageID);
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
               const StoreHandler& store, ServeStats& stats) {
  std::unique_ptr<DICOMObject> response;
  if (!request.HasDataSet()) {
    response = MakeStoreResponse(request.affectedSOPClass, request.affectedSOPInstance,
                                 request.messageID, kErrorCannotUnderstand);
    ++stats.failed;
  } else {
    DICOMObject dataSet(false);
    if (int r = service.ReceiveMessage(dataSet)) return r;
    if (service.LastWasCommand() || service.LastContextID() != contextID) {
      service.Abort();
      return rc::kBadPDV;
    }
    std::uint16_t status;
    if (request.affectedSOPClass != service.AbstractSyntaxFor(contextID))
      status = kErrorDataSetMismatch;
    else
      status = store(dataSet, request, service.TransferSyntaxUID());
    (IsSuccess(status) || IsWarning(status) ? stats.stored : stats.failed)++;
    response = MakeStoreResponse(request.affectedSOPClass, request.affectedSOPInstance,
                                 request.messageID, status);
  }
  return service.SendMessageOn(*response, contextID, true);
}

int ServeAssociation(ULPDUService& service, const StoreHandler& store, ServeStats& stats,
                     const KeepWaiting& keepWaiting) {
  auto end = [&](int r) {
    stats.result = r;
    return r;
  };
  for (;;) {
    if (keepWaiting) {
      // Short waits, so that a stop is seen within a tenth of a second.
      const auto start = std::chrono::steady_clock::now();
      for (;;) {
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
    const std::uint8_t contextID = service.LastContextID();
    Command request;
    if (!service.LastWasCommand() || ParseCommand(message, request)) {
      // A data set without its command: the peer does not follow PS3.7.
      service.Abort();
      return end(rc::kBadPDV);
    }
    if (request.field == kCStoreRQ) {
      if (int r = ServeStore(service, request, contextID, store, stats)) return end(r);
      continue;
    }
    std::unique_ptr<DICOMObject> response;
    if (request.field == kCEchoRQ) {
      response = MakeEchoResponse(request.messageID, kSuccess);
      ++stats.echoes;
    } else {
      // Anything else: its data set (when one follows) is read and dropped.
      if (request.HasDataSet()) {
        DICOMObject ignored(false);
        if (int r = service.ReceiveMessage(ignored)) return end(r);
      }
      response = MakeFailureResponse(request, kUnrecognizedOperation);
    }
    if (int r = service.SendMessageOn(*response, contextID, true)) return end(r);
  }
}

// ---------------------------------------------------------------- files

std::string SanitizedFileName(std::string_view uid) {
  std::string name;
  for (char c : uid.substr(0, 64)) name += (c >= '0' && c <= '9') || c == '.' ? c : '_';
  while (!name.empty() && name.front() == '.') name.front() = '_';
  if (name.empty()) name = "unnamed";
  return name;
}

int WritePart10(DicomCodec& codec, const std::string& path, DICOMObject& dataSet,
                const std::string& transferSyntaxUID) {
  DataSetEncoding encoding = DataSetEncodingOf(transferSyntaxUID);
  if (encoding != DataSetEncoding::kImplicitLE && encoding != DataSetEncoding::kExplicitLE) {
    dataSet.Reset();
    return rc::kUnsupportedSyntax;
  }
  // The meta group (always explicit VR, with its group length) from the SOP
  // class and instance of the data set.
  dataSet.RemoveGroup(0x0002);
  DICOMObject meta(false);
  meta.CopyElement(dataSet, 0x0008, 0x0016, false);
  meta.CopyElement(dataSet, 0x0008, 0x0018, false);
  if (int r = codec.BuildMeta(meta, transferSyntaxUID.c_str())) {
    dataSet.Reset();
    return r;
  }
  meta.RemoveGroup(0x0008);

  // Written under a temporary name beside the target and renamed when whole.
  const std::string tmp = path + ".partial-" + std::to_string(getpid());
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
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
  if (!r)
    r = out.Flush();
  else
    out.DiscardOutput();
  if (std::fflush(f) != 0 && !r) r = rc::kWriteShort;
  if (std::fclose(f) != 0 && !r) r = rc::kWriteShort;
  if (!r && std::rename(tmp.c_str(), path.c_str()) != 0) r = rc::kCannotCreate;
  if (r) std::remove(tmp.c_str());
  return r;
}

}  // namespace lumora::dimse
