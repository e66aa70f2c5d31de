// The DIMSE command sets this toolkit speaks (PS3.7): C-ECHO and C-STORE, as
// requester and as performer, and the requests of C-FIND, C-MOVE, C-GET and
// C-CANCEL, on top of the message transfer of ULPDUService.
// Commands are group 0000 data sets, always implicit VR little endian.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/DICOMObject.h"
#include "net/ULPDUService.h"

namespace lumora::dimse {

inline constexpr std::uint16_t kCStoreRQ = 0x0001;
inline constexpr std::uint16_t kCStoreRSP = 0x8001;
inline constexpr std::uint16_t kCEchoRQ = 0x0030;
inline constexpr std::uint16_t kCEchoRSP = 0x8030;
inline constexpr std::uint16_t kCGetRQ = 0x0010;
inline constexpr std::uint16_t kCGetRSP = 0x8010;
inline constexpr std::uint16_t kCFindRQ = 0x0020;
inline constexpr std::uint16_t kCFindRSP = 0x8020;
inline constexpr std::uint16_t kCMoveRQ = 0x0021;
inline constexpr std::uint16_t kCMoveRSP = 0x8021;
inline constexpr std::uint16_t kCCancelRQ = 0x0FFF;
inline constexpr std::uint16_t kNoDataSet = 0x0101;

inline constexpr const char* kVerificationSOPClass = "1.2.840.10008.1.1";

// Statuses (PS3.4 B.2.3, PS3.7 C).
inline constexpr std::uint16_t kSuccess = 0x0000;
inline constexpr std::uint16_t kWarningCoercion = 0xB000;
inline constexpr std::uint16_t kWarningElementsDiscarded = 0xB006;
inline constexpr std::uint16_t kWarningDataSetMismatch = 0xB007;
inline constexpr std::uint16_t kRefusedOutOfResources = 0xA700;
inline constexpr std::uint16_t kErrorDataSetMismatch = 0xA900;
inline constexpr std::uint16_t kErrorCannotUnderstand = 0xC000;
inline constexpr std::uint16_t kUnrecognizedOperation = 0x0211;
inline constexpr std::uint16_t kRefusedNotAuthorized = 0x0124;
inline constexpr std::uint16_t kMoveDestinationUnknown = 0xA801;
inline constexpr std::uint16_t kSubOperationsWarning = 0xB000;
inline constexpr std::uint16_t kCancel = 0xFE00;
inline constexpr std::uint16_t kPending = 0xFF00;
inline constexpr std::uint16_t kPendingWarning = 0xFF01;

bool IsSuccess(std::uint16_t status);
bool IsWarning(std::uint16_t status);
bool IsPending(std::uint16_t status);

// A parsed command set.
struct Command {
  std::uint16_t field = 0;
  std::uint16_t messageID = 0;
  std::uint16_t respondingTo = 0;
  std::uint16_t dataSetType = kNoDataSet;
  std::uint16_t status = 0;
  std::uint16_t priority = 0;
  std::string affectedSOPClass;
  std::string affectedSOPInstance;
  // Sub-operation counts of C-MOVE and C-GET responses; -1 when absent.
  int remaining = -1;
  int completed = -1;
  int failed = -1;
  int warning = -1;
  std::string errorComment;
  bool HasDataSet() const { return dataSetType != kNoDataSet; }
};

// Text from a peer made safe to print: bytes outside printable ASCII (and
// the backslash) as \xNN, cut after `max` characters with "...".
std::string Printable(std::string_view text, std::size_t max);
// How much of a node's Error Comment is kept (its own limit is 64 characters).
inline constexpr std::size_t kMaxErrorComment = 256;

// 0, or 1 when the command field is missing. The Error Comment is kept
// Printable.
int ParseCommand(const DICOMObject& command, Command& out);

std::unique_ptr<DICOMObject> MakeEchoRequest(std::uint16_t messageID);
std::unique_ptr<DICOMObject> MakeEchoResponse(std::uint16_t respondingTo, std::uint16_t status);
std::unique_ptr<DICOMObject> MakeStoreRequest(std::string_view sopClass,
                                              std::string_view sopInstance,
                                              std::uint16_t messageID);
std::unique_ptr<DICOMObject> MakeStoreResponse(std::string_view sopClass,
                                               std::string_view sopInstance,
                                               std::uint16_t respondingTo, std::uint16_t status);
// Query and retrieve requests (an identifier follows each) and the cancel of
// one of them by its message ID.
std::unique_ptr<DICOMObject> MakeFindRequest(std::string_view sopClass, std::uint16_t messageID);
std::unique_ptr<DICOMObject> MakeMoveRequest(std::string_view sopClass, std::uint16_t messageID,
                                             std::string_view destination);
std::unique_ptr<DICOMObject> MakeGetRequest(std::string_view sopClass, std::uint16_t messageID);
std::unique_ptr<DICOMObject> MakeCancelRequest(std::uint16_t respondingTo);
// A response for a command this toolkit does not perform.
std::unique_ptr<DICOMObject> MakeFailureResponse(const Command& request, std::uint16_t status);

// ---- requester ----

// Waits for the next command (a response): toolkit result code.
int ReceiveCommand(ULPDUService& service, Command& out);
// Sends a C-ECHO-RQ on the Verification context and reads the response.
int Echo(ULPDUService& service, std::uint16_t messageID, std::uint16_t& status);
// Sends a C-STORE-RQ and the data set (emptied) on the context.
int SendStore(ULPDUService& service, std::uint8_t contextID, DICOMObject& dataSet,
              std::string_view sopClass, std::string_view sopInstance, std::uint16_t messageID);
// Reads the C-STORE-RSP: its status.
int ReceiveStoreResponse(ULPDUService& service, std::uint16_t& status);
// SendStore, then ReceiveStoreResponse.
int Store(ULPDUService& service, std::uint8_t contextID, DICOMObject& dataSet,
          std::string_view sopClass, std::string_view sopInstance, std::uint16_t messageID,
          std::uint16_t& status);

// ---- performer ----

struct ServeStats {
  int echoes = 0;
  int stored = 0;
  int failed = 0;
  int result = 0;  // the code that ended the association (48: released by the peer)
};

// Called with each received C-STORE data set, its command and the transfer
// syntax it arrived in; returns the status of the response.
using StoreHandler = std::function<std::uint16_t(DICOMObject& dataSet, const Command& request,
                                                 const std::string& transferSyntax)>;

class StreamedInstance;
// Receiving instances straight into their files as they arrive, so that a
// large one is never held in memory: `begin` opens the file for a request
// (null: the data set is read into memory and goes to the StoreHandler, as
// for a request that names no valid UID), `finish` gives the status of an
// instance received whole into its file.
struct StreamHandler {
  std::function<std::unique_ptr<StreamedInstance>(const Command& request,
                                                  const std::string& transferSyntax)>
      begin;
  std::function<std::uint16_t(StreamedInstance& instance, const Command& request)> finish;
};

// Serves C-ECHO and C-STORE on an established association until it ends.
// Returns the ending code (48 when the peer released, 0 never). With
// keepWaiting, the wait for each request is cut into short slices, each
// asking it with the milliseconds waited so far; once it returns false the
// association is aborted (rc::kServiceStopped).
using KeepWaiting = std::function<bool(int waitedMs)>;
int ServeAssociation(ULPDUService& service, const StoreHandler& store, ServeStats& stats,
                     const KeepWaiting& keepWaiting = {}, const StreamHandler* stream = nullptr);
// Serves one C-STORE-RQ whose command arrived on contextID: reads its data
// set (into its file when `stream` opens one), asks the handler and answers.
// 0, or the code that ended the association.
int ServeStore(ULPDUService& service, const Command& request, std::uint8_t contextID,
               const StoreHandler& store, ServeStats& stats, const StreamHandler* stream = nullptr);

// ---- files ----

// A file name made of the UID: digits and dots kept, anything else "_",
// never empty, never "." or "..", never more than 64 characters.
std::string SanitizedFileName(std::string_view uid);

// A UID as DICOM writes one: 1 to 64 characters, components of digits
// separated by single dots, none empty.
bool IsValidUID(std::string_view uid);

// The SOP instance UID of a received instance: the data set's, else the one
// its command names, with its padding removed and nothing else cut (a NUL
// inside or a 65th character stays, so that the check sees it). Empty, with
// the reason in `why`, when that is no valid UID: such an instance has no
// name of its own and is refused.
std::string ReceivedInstanceUID(const DICOMObject& dataSet, const Command& request,
                                std::string& why);

// Where an instance was stored.
struct StoredFile {
  std::string path;
  // An identical file was there already and was kept: nothing new on disc.
  bool duplicate = false;
};

// Stores a received instance in the folder under its UID (which must be
// valid): "UID.dcm", or "UID-2.dcm", "UID-3.dcm"... when the name holds a
// different file (another instance sent under the same UID). Nothing is ever
// replaced, so every instance acknowledged has a file of its own; an
// identical copy already there counts as stored. Written whole or not at
// all, as WritePart10.
int StoreInstance(DicomCodec& codec, const std::string& folder, const std::string& uid,
                  DICOMObject& dataSet, const std::string& transferSyntaxUID, StoredFile& stored);

// One instance being received into its file: the meta group is made from
// the C-STORE command (SOP class and instance UID, the transfer syntax), the
// data set's bytes follow as they arrive, as the peer encoded them. The file
// keeps a temporary name until Place; one never placed is removed.
class StreamedInstance {
 public:
  StreamedInstance() = default;
  ~StreamedInstance();
  StreamedInstance(const StreamedInstance&) = delete;
  StreamedInstance& operator=(const StreamedInstance&) = delete;

  // Opens the file in the folder: 0, or an error code (the command names no
  // valid UID: rc::kCannotCreate, as a file that cannot be made).
  int Begin(DicomCodec& codec, const std::string& folder, const Command& request,
            const std::string& transferSyntaxUID);
  int Write(const std::uint8_t* bytes, std::size_t n);
  // After the data set: closes the file and reads its attributes before the
  // pixel data into `header` (for the receiver's checks). 0; an error code
  // with the reason in `why` when the data set cannot be read or its SOP
  // Instance UID is not the command's.
  int Finish(DicomCodec& codec, DICOMObject& header, std::string& why);
  // Gives the file its name, as StoreInstance does.
  int Place(StoredFile& stored);
  const std::string& UID() const { return uid_; }

 private:
  std::FILE* file_ = nullptr;
  std::string folder_, uid_, tmp_, transferSyntax_;
  bool failed_ = false;
};

// Removes the temporary files ("NAME.partial-PID" and "NAME.partial-PID-N")
// that processes which no longer run left in the folder, as a receiver killed
// while writing does; the number removed.
int RemoveStalePartials(const std::string& folder);

// Writes the data set (emptied) as a PS3.10 file in the given transfer
// syntax: meta group in explicit VR, the data set as implicit or explicit VR
// little endian (encapsulated pixel data kept). The file appears whole or not
// at all. The codec's source AE title goes into the meta group.
int WritePart10(DicomCodec& codec, const std::string& path, DICOMObject& dataSet,
                const std::string& transferSyntaxUID);

}  // namespace lumora::dimse
