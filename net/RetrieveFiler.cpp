/*
 * Files the instances a retrieve brings: whole data sets through File, and streamed ones through
 * Streaming. It also keeps the tallies and the queue of events. The constructor turns the
 * request's unique keys into scope_, and both paths refuse an instance whose values fall outside
 * it before anything is placed in the output folder. Each path ends in Record, which updates the
 * counts and queues one Progress under mutex_. Drain, on the requester's thread, empties that
 * queue into the progress callback, and the getters read the counts under the same lock.
 */
#include "net/RetrieveFiler.h"

#include <filesystem>

#include "platform/DebugLog.h"

namespace lumora::qr {

namespace {

// The unique keys a retrieve can name; an instance must match every one of
// them that the request gives a value.
struct UniqueKey {
  std::uint16_t group, element;
  const char* name;
};
// Scope is built in this order, so it has at most one entry per key listed here.
constexpr UniqueKey kUniqueKeys[] = {
    {0x0010, 0x0020, "Patient ID"},
    {0x0020, 0x000D, "Study Instance UID"},
    {0x0020, 0x000E, "Series Instance UID"},
    {0x0008, 0x0018, "SOP Instance UID"},
};

// Drops trailing spaces and NULs, which are the padding of DICOM values, and leading spaces; an
// all-blank value becomes empty.
std::string Trimmed(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return std::string(v);
}

// Splits a multi-valued key on backslashes and trims each part, dropping empty parts: "1.2\1.3 "
// gives "1.2" and "1.3", and an empty text gives no value at all.
std::vector<std::string> SplitValues(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\\', start);
    // When no backslash is left, end is npos and substr takes the rest of the text.
    std::string v = Trimmed(std::string_view(text).substr(start, end - start));
    if (!v.empty()) out.push_back(std::move(v));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// A missing or empty element gives an empty string, which Inside never matches because SplitValues
// keeps no empty values, so an instance lacking a scoped attribute is refused.
std::string TextOf(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  return el && el->HasValue() ? Trimmed(ValueAsString(*el)) : std::string();
}

}  // namespace

RetrieveFiler::RetrieveFiler(std::string outDir, const std::vector<Key>& keys, std::string peer)
    : outDir_(std::move(outDir)), peer_(std::move(peer)) {
  // Unfinished files left in the folder by processes that ended are cleared before this retrieve
  // writes into it.
  if (int n = dimse::RemoveStalePartials(outDir_))
    DebugLogf("retrieve into %s: %d unfinished files of ended processes removed", outDir_.c_str(),
              n);
  // For each unique key, only the first request key that names it with a value counts; a key given
  // without a value sets no limit.
  for (const UniqueKey& u : kUniqueKeys)
    for (const Key& k : keys)
      if (k.group == u.group && k.element == u.element && !k.value.empty()) {
        scope_.push_back({u.group, u.element, SplitValues(k.value)});
        break;
      }
}

// An instance must match one of the values of every scope entry, so with no entries every instance
// is inside; why names the first attribute that failed.
bool RetrieveFiler::Inside(const DICOMObject& ds, std::string& why) const {
  for (const Scope& s : scope_) {
    const std::string have = TextOf(ds, s.group, s.element);
    bool found = false;
    for (const std::string& v : s.values) found |= v == have;
    if (!found) {
      for (const UniqueKey& u : kUniqueKeys)
        if (u.group == s.group && u.element == s.element)
          why = std::string(u.name) + " \"" + have + "\" is not among those retrieved";
      return false;
    }
  }
  return true;
}

std::uint16_t RetrieveFiler::File(DicomCodec& codec, DICOMObject& ds, const dimse::Command& request,
                                  const std::string& ts) {
  Progress event;
  std::uint16_t status = dimse::kSuccess;
  std::string why;
  // An empty UID means the instance gives no usable UID, and why then holds the reason.
  const std::string uid = dimse::ReceivedInstanceUID(ds, request, why);
  dimse::StoredFile stored;
  if (uid.empty()) {
    DebugLogf("retrieve from %s: instance refused: %s", peer_.c_str(), why.c_str());
    // A refused instance is not kept: its data set is emptied before the status goes back.
    ds.Reset();
    event.fileOk = false;
    event.fileMessage = "instance refused: " + why;
    status = dimse::kErrorCannotUnderstand;
  } else if (!Inside(ds, why)) {
    DebugLogf("retrieve from %s: instance %s refused: %s", peer_.c_str(), uid.c_str(), why.c_str());
    ds.Reset();
    event.fileOk = false;
    event.fileMessage = "instance " + uid + " refused: " + why;
    status = dimse::kRefusedNotAuthorized;
  } else if (int w = dimse::StoreInstance(codec, outDir_, uid, ds, ts, stored)) {
    DebugLogf("retrieve from %s: cannot write instance %s into %s: %s (code %d)", peer_.c_str(),
              uid.c_str(), outDir_.c_str(), rc::NetResultText(w), w);
    event.fileOk = false;
    event.fileMessage = "instance " + uid + ": cannot write: " + rc::NetResultText(w);
    status = dimse::kRefusedOutOfResources;
  } else {
    event.file = stored.path;
    if (stored.duplicate) event.fileMessage = "the same as a file received before";
  }
  Record(std::move(event), status);
  return status;
}

dimse::StreamHandler RetrieveFiler::Streaming(DicomCodec& codec) {
  dimse::StreamHandler handler;
  // Both lambdas capture this and codec by reference, so both must outlive the returned handler; a
  // failed Begin makes begin return null.
  handler.begin = [this, &codec](const dimse::Command& request, const std::string& ts) {
    auto instance = std::make_unique<dimse::StreamedInstance>();
    if (instance->Begin(codec, outDir_, request, ts)) instance.reset();
    return instance;
  };
  handler.finish = [this, &codec](dimse::StreamedInstance& instance, const dimse::Command&) {
    return FinishStreamed(codec, instance);
  };
  return handler;
}

std::uint16_t RetrieveFiler::FinishStreamed(DicomCodec& codec, dimse::StreamedInstance& instance) {
  Progress event;
  std::uint16_t status = dimse::kSuccess;
  DICOMObject header(false);
  std::string why;
  dimse::StoredFile stored;
  const std::string& uid = instance.UID();
  if (int r = instance.Finish(codec, header, why)) {
    DebugLogf("retrieve from %s: instance %s refused: %s", peer_.c_str(), uid.c_str(), why.c_str());
    event.fileOk = false;
    event.fileMessage = "instance " + uid + " refused: " + why;
    // A short write is reported as out of resources, and every other failure of Finish as a data
    // set that cannot be understood.
    status = r == rc::kWriteShort ? dimse::kRefusedOutOfResources : dimse::kErrorCannotUnderstand;
  } else if (!Inside(header, why)) {
    DebugLogf("retrieve from %s: instance %s refused: %s", peer_.c_str(), uid.c_str(), why.c_str());
    event.fileOk = false;
    event.fileMessage = "instance " + uid + " refused: " + why;
    status = dimse::kRefusedNotAuthorized;
  } else if (int w = instance.Place(stored)) {
    DebugLogf("retrieve from %s: cannot write instance %s into %s: %s (code %d)", peer_.c_str(),
              uid.c_str(), outDir_.c_str(), rc::NetResultText(w), w);
    event.fileOk = false;
    event.fileMessage = "instance " + uid + ": cannot write: " + rc::NetResultText(w);
    status = dimse::kRefusedOutOfResources;
  } else {
    event.file = stored.path;
    if (stored.duplicate) event.fileMessage = "the same as a file received before";
  }
  Record(std::move(event), status);
  return status;
}

void RetrieveFiler::Record(Progress event, std::uint16_t status) {
  std::error_code ec;
  // file_size runs before the lock is taken; on an error ec stays set and the size is left out of
  // bytes_.
  const std::uintmax_t size = event.fileOk ? std::filesystem::file_size(event.file, ec) : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  ++instances_;
  if (!ec) bytes_ += size;
  if (event.fileOk) {
    // The same instance sent twice is one file: the count is of files.
    if (known_.insert(event.file).second) files_.push_back(event.file);
  } else if (status == dimse::kRefusedNotAuthorized) {
    ++refused_;
  } else {
    ++failed_;
  }
  pending_.push_back(std::move(event));
}

bool RetrieveFiler::Drain(const Progress& counts, const ProgressFn& progress) {
  std::vector<Progress> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue is swapped out under the lock, so progress runs without mutex_ held and storage
    // threads can keep filing meanwhile.
    events.swap(pending_);
  }
  for (Progress& e : events) {
    if (!progress) break;
    // Each event is laid over a copy of counts and brings only its file, fileOk and fileMessage.
    Progress p = counts;
    p.file = std::move(e.file);
    p.fileOk = e.fileOk;
    p.fileMessage = std::move(e.fileMessage);
    progress(p);
  }
  // True when any event was taken, even when no callback was set to receive it.
  return !events.empty();
}

std::vector<std::string> RetrieveFiler::Files() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller's list stays fixed while storage threads keep filing.
  return files_;
}

int RetrieveFiler::Refused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

int RetrieveFiler::Instances() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return instances_;
}

std::uint64_t RetrieveFiler::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

int RetrieveFiler::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

}  // namespace lumora::qr
