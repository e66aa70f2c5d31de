// Decodes the first frame of the next file of a list on a worker thread while the caller
// builds the image of the current one, so that loading a folder keeps two cores busy.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "dicom/FrameSamples.h"

namespace lumora {

class TFramePrefetch {
 public:
  explicit TFramePrefetch(std::vector<std::string> paths);
  ~TFramePrefetch();  // waits for the worker
  TFramePrefetch(const TFramePrefetch&) = delete;
  TFramePrefetch& operator=(const TFramePrefetch&) = delete;

  // Called when frame `frame` of `path` is wanted. When that is the frame being decoded
  // ahead, waits for it and swaps its samples (read with the default request) into `out`: true.
  // Otherwise false, and the caller reads the frame itself. Either way the decoding of the file
  // after `path` in the list begins.
  bool Take(const std::string& path, int frame, FrameSamples& out);
  // Starts decoding the first file of the list now, before any is asked for (decoding
  // ahead of paging, where the first file is the next one wanted).
  void Begin();

 private:
  void Start(std::size_t index);
  void Wait();

  std::vector<std::string> paths_;
  std::size_t pending_ = SIZE_MAX;  // index in paths_ of the file being decoded ahead
  std::future<int> result_;
  FrameSamples buffer_;  // only the worker touches it until result_ is ready
};

}  // namespace lumora
