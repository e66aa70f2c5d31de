// The movie reader over arbitrary bytes: probe, index, decode the first, a middle and the
// last frame, as a DICOM video file first and as a bare stream otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dicom/DicomVideo.h"
#include "dicom/MovieFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora;
  // FFmpeg lives in the movie module: without it every input would only fail to open.
  static const bool ready = [] {
    std::string why;
    if (MovieSupportAvailable(why)) return true;
    std::fprintf(stderr, "fuzz_movie: %s\n", why.c_str());
    std::abort();
  }();
  (void)ready;
  DicomVideo video;
  std::vector<std::uint8_t> stream;
  if (ParseDicomVideo(data, size, video).empty())
    stream = std::move(video.stream);
  else
    stream.assign(data, data + size);
  MovieReader reader;
  if (reader.OpenMemory(std::move(stream), "fuzz input") != 0) return 0;
  // Huge frames say nothing more about the reader than small ones and only cost time.
  if (std::int64_t(reader.Width()) * reader.Height() > 1024 * 1024) return 0;
  std::vector<std::uint8_t> frame;
  const int n = reader.FrameCount();
  for (int i : {n - 1, 0, n / 2, n / 2 + 1})
    if (i >= 0 && i < n) reader.ReadFrame(i, frame, PixelOrder::kRgb);
  return 0;
}
