// Movies through FFmpeg, behind a plain interface. FFmpeg lives in the movie module
// (liblumora-movie.so), opened the first time a movie is read or written, so a program that
// never meets one does not load FFmpeg's codec stack. MovieReader gives the frames of a
// file's first video stream (or of an elementary stream held in memory, as DICOM video
// carries it) as 24-bit rows, top to bottom; MovieWriter appends equally sized frames to a
// new file. When the module cannot be loaded, Open fails and Error says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Version.h"

namespace lumora {

class MovieReaderBackend;
class MovieWriterBackend;

// The byte order of a 24-bit pixel handed out or taken in.
enum class PixelOrder { kRgb, kBgr };

class MovieReader {
 public:
  // Result codes of Open and ReadFrame.
  static constexpr int kOk = 0;
  static constexpr int kOpenFailed = -1;    // unreadable, or no container the library knows
  static constexpr int kNoVideo = -2;       // no video stream, or one no decoder reads
  static constexpr int kBadFrame = -3;      // frame index out of range
  static constexpr int kDecodeFailed = -4;  // the stream is damaged where the frame lies

  MovieReader();
  ~MovieReader();
  MovieReader(const MovieReader&) = delete;
  MovieReader& operator=(const MovieReader&) = delete;

  // Opens a file and indexes its first video stream (packets only, nothing decoded).
  int Open(const std::string& path);
  // Opens a stream held in memory (the container or elementary stream format is probed);
  // `name` only names it in messages.
  int OpenMemory(std::vector<std::uint8_t> bytes, const std::string& name);
  void Close();
  bool IsOpen() const;

  int FrameCount() const;
  int Width() const;
  int Height() const;
  // Milliseconds per frame as a whole number, truncated: "40" at 25 frames a second;
  // 0 when the stream gives no rate.
  int FrameTimeMs() const;
  // True when the decoder delivers palette indices (8-bit palettised movies); their frames
  // still come out in the palette's colours.
  bool Palettised() const;
  const std::string& CodecName() const;

  // Frame n (0-based, presentation order) into `out` as Width() x Height() x 3 bytes.
  // Seeks to the nearest key frame before it unless the decoder is already on the way.
  int ReadFrame(int n, std::vector<std::uint8_t>& out, PixelOrder order = PixelOrder::kRgb);
  // The same into a buffer of at least Width() x Height() x 3 bytes.
  int ReadFrame(int n, std::uint8_t* out, PixelOrder order);

  // Why the last Open or ReadFrame failed, naming the file.
  const std::string& Error() const;

 private:
  std::unique_ptr<MovieReaderBackend> impl_;
  std::string error_;  // why the module could not be loaded
};

struct MovieCodecChoice {
  enum Codec { kMjpeg, kMpeg4, kFfv1 };
  Codec codec = kMpeg4;
  int keyFrameEvery = 0;        // frames between key frames; 0: one a second
  int bytesPerSecond = 153600;  // target data rate of the lossy codecs using one
  int quality = 5000;           // 0 (smallest) .. 10000 (best)
};

// The codecs the writer offers, in the order a dialog lists them, with their names.
struct MovieCodecEntry {
  MovieCodecChoice::Codec codec;
  const char* name;       // for the user
  const char* extension;  // container the file gets by default
  bool usesRate;          // the data rate applies
  bool usesQuality;       // the quality applies
};
const std::vector<MovieCodecEntry>& MovieCodecs();
// True when the library at hand can encode `codec` (false without the movie module).
bool MovieCodecAvailable(MovieCodecChoice::Codec codec);

class MovieWriter {
 public:
  static constexpr int kOk = 0;
  static constexpr int kCreateFailed = -1;
  static constexpr int kCodecFailed = -2;
  static constexpr int kWrongSize = -3;
  static constexpr int kWriteFailed = -4;

  MovieWriter();
  ~MovieWriter();  // an unfinished file is removed
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Creates `path` (the container follows its extension, AVI when it has none known) for
  // frames of width x height at `fps` frames a second.
  int Open(const std::string& path, int width, int height, int fps, const MovieCodecChoice& choice);
  // One frame of width x height x 3 bytes, rows top to bottom.
  int AddFrame(const std::uint8_t* pixels, PixelOrder order);
  // Flushes and finishes the file: 0, or kWriteFailed (the file is then removed).
  int Close();
  // Stops and removes the file.
  void Cancel();
  int FramesWritten() const;
  const std::string& Error() const;

 private:
  std::unique_ptr<MovieWriterBackend> impl_;
  std::string error_;
};

// True when the movie module can be loaded (it is then loaded); else false, with the
// reason, naming the module file, in `why`.
bool MovieSupportAvailable(std::string& why);

// FFmpeg's libraries as the movie module was built with them (their headers): telling them
// needs no loading of the module.
std::vector<LibraryVersion> MovieLibraryVersions();

}  // namespace lumora
