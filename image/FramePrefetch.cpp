/*
 * Keeps at most one decode in flight. Start waits for the previous worker, records the index in
 * pending_, and launches a task that scans the file, reads its header and decodes frame 0 into
 * buffer_. Take either hands that buffer over by swap or searches the list for the path, and in
 * both cases restarts the worker on the next index.
 */
#include "image/FramePrefetch.h"

#include <pthread.h>

#include "dicom/DicomCodec.h"

namespace lumora {

TFramePrefetch::TFramePrefetch(std::vector<std::string> paths) : paths_(std::move(paths)) {}

TFramePrefetch::~TFramePrefetch() {
  Wait();
}

void TFramePrefetch::Wait() {
  if (result_.valid()) result_.wait();
}

void TFramePrefetch::Start(std::size_t index) {
  // Waiting first means only one worker ever writes buffer_, and the destructor's wait keeps a
  // worker from outliving paths_ and buffer_.
  Wait();
  pending_ = index;
  // An index past the end still lands in pending_, so the next Take searches the list from the
  // start.
  if (index >= paths_.size()) return;
  const std::string& path = paths_[index];
  try {
    result_ = std::async(std::launch::async, [this, path]() -> int {
      pthread_setname_np(pthread_self(), "lumora-prefetch");  // named in profilers and debuggers
      DicomCodec codec;
      if (codec.ScanFile(path) <= 0) return -1;
      const std::unique_ptr<DICOMObject> header = codec.ReadHeader(path, false);
      if (!header) return -1;
      return ReadFrameSamples(codec, path, *header, 0, FrameRequest{}, buffer_);
    });
  } catch (const std::system_error&) {
    pending_ = SIZE_MAX;  // no thread to be had: the caller reads every frame itself
  }
}

void TFramePrefetch::Begin() {
  if (pending_ == SIZE_MAX && !result_.valid()) Start(0);
}

bool TFramePrefetch::Take(const std::string& path, int frame, FrameSamples& out) {
  bool taken = false;
  std::size_t at = SIZE_MAX;
  if (pending_ < paths_.size() && paths_[pending_] == path) {
    at = pending_;
    // Only frame 0 is decoded ahead. A worker result other than 0, or a scan or header failure
    // (-1), returns false so the caller decodes the frame itself.
    if (frame == 0 && result_.valid() && result_.get() == 0) {
      std::swap(out, buffer_);
      taken = true;
    }
  } else {
    // Files load in list order; look from the one after the last started.
    const std::size_t from = pending_ < paths_.size() ? pending_ : 0;
    for (std::size_t i = from; i < paths_.size() && at == SIZE_MAX; ++i)
      if (paths_[i] == path) at = i;
  }
  if (at != SIZE_MAX) Start(at + 1);
  return taken;
}

}  // namespace lumora
