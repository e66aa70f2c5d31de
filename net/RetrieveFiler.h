// Where a retrieve puts what arrives (toolkit-internal): each instance that
// falls inside what the retrieve asked for becomes a PS3.10 file in the
// output folder, named by its SOP instance UID (a suffix when another
// instance came under the same UID: nothing is replaced) and written whole or
// not at all; anything else is refused with a log line. Storage threads file; the
// requester's thread hands the results to the progress callback.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"
#include "net/Dimse.h"
#include "net/QueryRetrieve.h"

namespace lumora::qr {

class RetrieveFiler {
 public:
  RetrieveFiler(std::string outDir, const std::vector<Key>& keys, std::string peer);

  // A StoreHandler's work (any thread): the status of the C-STORE response.
  std::uint16_t File(DicomCodec& codec, DICOMObject& dataSet, const dimse::Command& request,
                     const std::string& transferSyntax);
  // The same for instances received straight into their files (the usual
  // way: File serves only requests that name no valid UID).
  dimse::StreamHandler Streaming(DicomCodec& codec);

  // Hands the files filed since the last call to `progress` with the
  // counts of `counts`; true when there were any.
  bool Drain(const Progress& counts, const ProgressFn& progress);

  // The files stored, each once (an instance sent twice is one file).
  std::vector<std::string> Files() const;
  // Instances refused as outside the retrieve; instances that could not be
  // stored (no valid UID, a write that failed).
  int Refused() const;
  int Failed() const;
  // Instances handed to File so far, and the bytes of the files stored.
  int Instances() const;
  std::uint64_t Bytes() const;

 private:
  // The identifying attributes of the retrieve and the values they allow.
  struct Scope {
    std::uint16_t group, element;
    std::vector<std::string> values;
  };
  bool Inside(const DICOMObject& dataSet, std::string& why) const;
  std::uint16_t FinishStreamed(DicomCodec& codec, dimse::StreamedInstance& instance);
  // Counts the instance and queues its event for Drain.
  void Record(Progress event, std::uint16_t status);

  std::string outDir_;
  std::string peer_;
  std::vector<Scope> scope_;
  mutable std::mutex mutex_;
  std::vector<Progress> pending_;
  std::vector<std::string> files_;
  std::set<std::string> known_;
  int refused_ = 0;
  int failed_ = 0;
  int instances_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace lumora::qr
