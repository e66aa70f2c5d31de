/*
 * Runs MovieReader and MovieWriter on backends made by a movie module that is loaded at run time.
 * MovieModule finds the module's entry function and accepts its table only when the table's
 * version matches. Each Open makes a backend through Ready only if none exists yet, and every
 * later call goes straight to that backend. While there is no backend, the accessors give zero or
 * an empty string, and Error gives the loader's reason. The version list is read from the FFmpeg
 * headers compiled into this file, so it needs no module at all.
 */
#include "dicom/MovieFile.h"

// Build-time versions only: nothing of FFmpeg is linked here.
extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/ffversion.h>
#include <libswscale/version.h>
}

#include "dicom/MovieModule.h"
#include "platform/Module.h"

namespace lumora {

namespace {

// The module's entry table, or nullptr with the reason in `error`.
const MovieModuleApi* MovieModule(std::string& error) {
  void* entry = ModuleEntry(kMovieModuleFile, kMovieModuleEntry, error);
  if (!entry) return nullptr;
  const MovieModuleApi* api = reinterpret_cast<MovieModuleEntryFn>(entry)();
  // A null table is refused, and so is a table whose version differs, because the layout of the
  // struct may differ between builds. For that reason no field past `version` is read before this
  // check.
  if (!api || api->version != kMovieModuleVersion) {
    error = std::string("the module ") + kMovieModuleFile + " is from another build";
    return nullptr;
  }
  return api;
}

// CodecName returns a reference, so the empty name it gives without a backend must live for the
// whole program.
const std::string kNone;

}  // namespace

// ---------------------------------------------------------------- reading

MovieReader::MovieReader() = default;
MovieReader::~MovieReader() = default;

namespace {

// A backend for `reader`, made once: nullptr when the module cannot be loaded, with the
// failure in `error` naming the input.
template <typename Backend>
bool Ready(std::unique_ptr<Backend>& impl, Backend* (*make)(const MovieModuleApi&),
           const std::string& name, std::string& error) {
  // An existing backend is reused as it is, so a second Open on the same reader goes to the same
  // backend object.
  if (impl) return true;
  std::string why;
  const MovieModuleApi* api = MovieModule(why);
  if (api) impl.reset(make(*api));
  // `impl` stays null when the module cannot be loaded or when `make` returns null, and both cases
  // give the same message.
  if (!impl) error = name + ": movies cannot be read or written here: " + why;
  return impl != nullptr;
}

MovieReaderBackend* MakeReader(const MovieModuleApi& api) {
  return api.newReader();
}
MovieWriterBackend* MakeWriter(const MovieModuleApi& api) {
  return api.newWriter();
}

}  // namespace

int MovieReader::Open(const std::string& path) {
  error_.clear();
  // error_ is cleared first so that Error reports only this call. When Ready fails, impl_ is still
  // null, so Error returns error_.
  if (!Ready(impl_, MakeReader, path, error_)) return kOpenFailed;
  return impl_->Open(path);
}

int MovieReader::OpenMemory(std::vector<std::uint8_t> bytes, const std::string& name) {
  error_.clear();
  if (!Ready(impl_, MakeReader, name, error_)) return kOpenFailed;
  return impl_->OpenMemory(std::move(bytes), name);
}

// Dropping the backend means the next Open asks the module table for a new one.
void MovieReader::Close() {
  impl_.reset();
  error_.clear();
}

bool MovieReader::IsOpen() const {
  return impl_ && impl_->IsOpen();
}
int MovieReader::FrameCount() const {
  return IsOpen() ? impl_->FrameCount() : 0;
}
int MovieReader::Width() const {
  return IsOpen() ? impl_->Width() : 0;
}
int MovieReader::Height() const {
  return IsOpen() ? impl_->Height() : 0;
}
int MovieReader::FrameTimeMs() const {
  return IsOpen() ? impl_->FrameTimeMs() : 0;
}
bool MovieReader::Palettised() const {
  return IsOpen() && impl_->Palettised();
}
const std::string& MovieReader::CodecName() const {
  // This tests impl_ rather than IsOpen, so after a failed Open the backend's own name is still
  // returned.
  return impl_ ? impl_->CodecName() : kNone;
}
const std::string& MovieReader::Error() const {
  // Once a backend exists its message wins, so error_ matters only for failures that happen before
  // any backend is made.
  return impl_ ? impl_->Error() : error_;
}

int MovieReader::ReadFrame(int n, std::vector<std::uint8_t>& out, PixelOrder order) {
  if (!IsOpen()) return kOpenFailed;
  // The size is worked out in size_t to avoid int overflow: 640 x 480 gives 921600 bytes.
  out.resize(std::size_t(Width()) * std::size_t(Height()) * 3);
  return impl_->ReadFrame(n, out.data(), order);
}

int MovieReader::ReadFrame(int n, std::uint8_t* out, PixelOrder order) {
  if (!IsOpen()) return kOpenFailed;
  return impl_->ReadFrame(n, out, order);
}

// ---------------------------------------------------------------- writing

const std::vector<MovieCodecEntry>& MovieCodecs() {
  // The list is built on the first call and kept afterwards. Its flags match what the writer uses:
  // MPEG-4 takes the data rate, Motion JPEG takes the quality, and FFV1 takes neither.
  static const std::vector<MovieCodecEntry> codecs = {
      {MovieCodecChoice::kMpeg4, "MPEG-4 part 2", "avi", true, false},
      {MovieCodecChoice::kMjpeg, "Motion JPEG", "avi", false, true},
      {MovieCodecChoice::kFfv1, "FFV1 (lossless)", "mkv", false, false},
  };
  return codecs;
}

bool MovieCodecAvailable(MovieCodecChoice::Codec codec) {
  std::string why;
  // Only the yes-or-no answer is used; the reason in `why` is thrown away.
  const MovieModuleApi* api = MovieModule(why);
  return api && api->codecAvailable(codec);
}

MovieWriter::MovieWriter() = default;
MovieWriter::~MovieWriter() = default;  // the backend removes an unfinished file

int MovieWriter::Open(const std::string& path, int width, int height, int fps,
                      const MovieCodecChoice& choice) {
  error_.clear();
  if (!Ready(impl_, MakeWriter, path, error_)) return kCreateFailed;
  return impl_->Open(path, width, height, fps, choice);
}
int MovieWriter::AddFrame(const std::uint8_t* pixels, PixelOrder order) {
  // Adding a frame without a backend counts as a creation failure.
  return impl_ ? impl_->AddFrame(pixels, order) : kCreateFailed;
}
int MovieWriter::Close() {
  // Closing a writer that never opened counts as success.
  return impl_ ? impl_->Close() : kOk;
}
void MovieWriter::Cancel() {
  if (impl_) impl_->Cancel();
}
int MovieWriter::FramesWritten() const {
  return impl_ ? impl_->FramesWritten() : 0;
}
const std::string& MovieWriter::Error() const {
  return impl_ ? impl_->Error() : error_;
}

bool MovieSupportAvailable(std::string& why) {
  return MovieModule(why) != nullptr;
}

// ---------------------------------------------------------------- versions

std::vector<LibraryVersion> MovieLibraryVersions() {
  // For example, 60, 3 and 100 give "60.3.100".
  auto dotted = [](int major, int minor, int micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
  };
  return {
      {"FFmpeg", FFMPEG_VERSION},
      {"libavcodec",
       dotted(LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR, LIBAVCODEC_VERSION_MICRO)},
      {"libavformat",
       dotted(LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_MINOR, LIBAVFORMAT_VERSION_MICRO)},
      {"libswscale",
       dotted(LIBSWSCALE_VERSION_MAJOR, LIBSWSCALE_VERSION_MINOR, LIBSWSCALE_VERSION_MICRO)},
  };
}

}  // namespace lumora
