// What the movie module (FFmpeg, opened on first use) and the program agree on: the
// reader and writer behind MovieReader and MovieWriter, and the one entry point the module
// exports. Both sides are built from the same tree with the same compiler, so C++ types
// cross; the version number still guards against a module left over from another build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicom/MovieFile.h"

namespace lumora {

class MovieReaderBackend {
 public:
  virtual ~MovieReaderBackend() = default;
  virtual int Open(const std::string& path) = 0;
  virtual int OpenMemory(std::vector<std::uint8_t> bytes, const std::string& name) = 0;
  virtual bool IsOpen() const = 0;
  virtual int FrameCount() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int FrameTimeMs() const = 0;
  virtual bool Palettised() const = 0;
  virtual const std::string& CodecName() const = 0;
  virtual int ReadFrame(int n, std::uint8_t* out, PixelOrder order) = 0;
  virtual const std::string& Error() const = 0;
};

class MovieWriterBackend {
 public:
  virtual ~MovieWriterBackend() = default;
  virtual int Open(const std::string& path, int width, int height, int fps,
                   const MovieCodecChoice& choice) = 0;
  virtual int AddFrame(const std::uint8_t* pixels, PixelOrder order) = 0;
  virtual int Close() = 0;
  virtual void Cancel() = 0;
  virtual int FramesWritten() const = 0;
  virtual const std::string& Error() const = 0;
};

inline constexpr int kMovieModuleVersion = 1;

struct MovieModuleApi {
  int version;  // kMovieModuleVersion
  MovieReaderBackend* (*newReader)();
  MovieWriterBackend* (*newWriter)();
  bool (*codecAvailable)(MovieCodecChoice::Codec codec);
};

inline constexpr const char* kMovieModuleFile = "liblumora-movie.so";
inline constexpr const char* kMovieModuleEntry = "LumoraMovieModule";
using MovieModuleEntryFn = const MovieModuleApi* (*)();

}  // namespace lumora
