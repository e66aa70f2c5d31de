// Query and retrieve as a requester (PS3.4 C, PS3.7 9.1.2 to 9.1.4): C-FIND,
// C-MOVE with a storage service of our own that receives while the retrieve
// runs, C-GET on one association, C-CANCEL; and sending files with C-STORE.
// Every call blocks: the viewer runs them on a worker thread and passes a
// cancel flag and progress callbacks (called on that worker thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DICOMObject.h"

namespace lumora::qr {

// A remote DICOM node.
struct Node {
  std::string title;    // shown to the user, never sent
  std::string aeTitle;  // called AE title
  std::string host;     // name or numeric address
  std::string port;     // decimal
};

// What one call may cost at most, so that a node that never stops sending
// (endless pending answers, answers to another request, endless instances)
// ends it with rc::kRetrieveLimit and a message naming the limit reached.
// What arrived before stays (the matches handed over, the files stored).
struct Limits {
  int maxAnswers = 100000;                  // responses and requests the node sends
  int maxFiles = 100000;                    // instances a retrieve receives
  std::uint64_t maxBytes = 64ull << 30;     // bytes received, instances included
  int maxSeconds = 4 * 3600;                // the whole call
  std::uint64_t maxDataSet = 256ull << 20;  // one data set (an instance, a match)
  std::uint32_t minRate = 16 * 1024;        // bytes a second once a message has begun
  int storeAssociations = 4;                // our storage service's associations at once
};

// Ourselves: the calling AE title, and the port our storage service listens
// on while a C-MOVE runs.
struct LocalAE {
  std::string aeTitle = "LUMORA";
  int storePort = 11113;
  int timeoutSeconds = 30;  // per network wait (association, each response)
  Limits limits;
};

enum class Model { kStudyRoot, kPatientRoot };
enum class Level { kPatient, kStudy, kSeries, kImage };

// "PATIENT", "STUDY", "SERIES", "IMAGE"; and back (false for anything else).
const char* LevelName(Level level);
bool ParseLevel(const std::string& text, Level& level);

// A matching key (value not empty) or a return key (empty value).
struct Key {
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  std::string value;
};

// Every call's outcome. `result` is a toolkit result code (0 success; the
// association layer's codes otherwise, 4000 cancelled by the user); `status`
// the last DIMSE status; `message` a sentence for the user naming the peer
// and the reason, empty on success.
struct Outcome {
  int result = 0;
  std::uint16_t status = 0;
  std::string message;
};

// Set from another thread to stop a running call: a C-CANCEL is sent and the
// association released; the call returns result kCancelled.
using CancelFlag = std::atomic<bool>;
inline constexpr int kCancelled = 4000;

// C-ECHO: success when the node answers status 0.
Outcome Echo(const Node& node, const LocalAE& self);

// C-FIND at the level of the model. The keys are sent as given, with
// QueryRetrieveLevel added; each match is handed to onMatch as it arrives
// (return false to cancel).
Outcome Find(const Node& node, const LocalAE& self, Model model, Level level,
             const std::vector<Key>& keys,
             const std::function<bool(std::unique_ptr<DICOMObject>)>& onMatch,
             const CancelFlag* cancel = nullptr);

// Progress of a retrieve or a send: counts so far and the file just written
// (retrieve) or sent (send), with its result.
struct Progress {
  int remaining = -1;  // -1 while the node has not said
  int completed = 0;
  int failed = 0;
  int warning = 0;
  std::string file;
  bool fileOk = true;
  std::string fileMessage;  // why a file failed
};
using ProgressFn = std::function<void(const Progress&)>;

// Files received by a retrieve: complete PS3.10 files in outDir (named by
// SOP instance UID), written whole or not at all.
struct Retrieved {
  Outcome outcome;
  std::vector<std::string> files;
};

// C-MOVE to ourselves (destination self.aeTitle): our storage service listens
// on self.storePort only while the move runs, accepts only associations
// calling with the node's AE title from the node's address, and files only
// instances inside what the keys asked for; anything else is refused and
// logged. keys hold the unique keys of the level (and PatientID for the
// patient-root model).
Retrieved Move(const Node& node, const LocalAE& self, Model model, Level level,
               const std::vector<Key>& keys, const std::string& outDir,
               const ProgressFn& progress = {}, const CancelFlag* cancel = nullptr);

// C-MOVE to another destination AE title (lumora-tool move --dest): nothing
// is received here.
Outcome MoveTo(const Node& node, const LocalAE& self, Model model, Level level,
               const std::vector<Key>& keys, const std::string& destination,
               const ProgressFn& progress = {}, const CancelFlag* cancel = nullptr);

// C-GET: the node sends the instances back on the same association (we
// propose the storage classes with the SCP role).
Retrieved Get(const Node& node, const LocalAE& self, Model model, Level level,
              const std::vector<Key>& keys, const std::string& outDir,
              const ProgressFn& progress = {}, const CancelFlag* cancel = nullptr);

// C-STORE of PS3.10 files, one association for all of them; per-file results
// through progress; the outcome counts in message ("12 of 12 stored").
struct Sent {
  Outcome outcome;
  int stored = 0;
  int failed = 0;
};
Sent SendFiles(const Node& node, const LocalAE& self, const std::vector<std::string>& files,
               const ProgressFn& progress = {}, const CancelFlag* cancel = nullptr);

}  // namespace lumora::qr
