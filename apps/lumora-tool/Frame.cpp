// lumora-tool frame: the samples of one frame (or of every frame) as raw bytes.
//
// The samples are those ReadFrameSamples gives, as the viewer gets them: colour interleaved
// and YCbCr turned into RGB, the stored bits shifted down with the bits above Bits Stored
// cleared (sign-extended for signed data). Little-endian, in the sample size of the pixel
// data or of the decoded code stream, no rescale, palette indices as stored. A frame with
// fewer rows than the header gives is refused, so the output always has whole frames.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/lumora-tool/Commands.h"
#include "dicom/DicomCodec.h"
#include "dicom/DicomVideo.h"
#include "dicom/FrameSamples.h"
#include "dicom/JpegPicture.h"
#include "dicom/MovieFile.h"
#include "dicom/ResultCodes.h"

namespace lumora::tool {

namespace {

constexpr const char* kUsage =
    "usage: lumora-tool frame FILE... [--frame N|all] --raw OUT\n"
    "  little-endian samples, colour interleaved and RGB (YBR colour converted), bits above\n"
    "  Bits Stored cleared; with several files, the chosen frames of each one after the other;\n"
    "  movie files, DICOM video and JPEG pictures give RGB, 8 bits a sample\n";

int UsageError(const std::string& why) {
  std::fprintf(stderr, "lumora-tool frame: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

int InputError(const std::string& reason, const std::string& file) {
  std::fprintf(stderr, "%s: %s\n", reason.c_str(), file.c_str());
  return kExitInput;
}

// The output appears whole or not at all: a regular file is written under a temporary name
// beside it and renamed into place at the end. A device or a pipe (/dev/null, a FIFO) is
// written directly; renaming over it would replace the device itself.
class Output {
 public:
  explicit Output(std::string path) : path_(std::move(path)) {}
  ~Output() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) std::remove(temp_.c_str());
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool Open() {
    struct stat st;
    if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      file_ = std::fopen(path_.c_str(), "wb");
      return file_ != nullptr;
    }
    std::string name = path_ + ".partial-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    temp_ = name;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (!file_) close(fd);
    return file_ != nullptr;
  }
  bool Write(const std::uint8_t* bytes, std::size_t n) {
    return std::fwrite(bytes, 1, n, file_) == n;
  }
  bool Commit() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return false;
    if (temp_.empty()) return true;
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

std::string FrameError(int r, int frame, const DicomCodec& codec, const FrameSamples& samples) {
  const std::string n = std::to_string(frame);
  const ImageIndex& ix = codec.Index();
  switch (r) {
    case rc::kFrameOutOfRange:
      return "frame " + n + " out of range (" + std::to_string(ix.frameCount) + " frames)";
    case rc::kNoOffsetTable:
      return "frame " + n + " cannot be located: the pixel data have no offset table";
    case rc::kShortFrame:
      return "pixel data end inside frame " + n;
    case rc::kShortFragment:
      return "damaged or truncated fragments in frame " + n;
    case rc::kNativeOfEncapsulated:
      return "encapsulated pixel data under a native transfer syntax";
    case rc::kFragmentJoinAlloc:
      return "out of memory reading frame " + n;
    case rc::kUnsupportedPixels:
      if (ix.rows <= 0 || ix.columns <= 0) return "no rows or columns";
      return "unsupported pixel layout (bits allocated " + std::to_string(ix.bitsAllocated) +
             ", samples per pixel " + std::to_string(ix.samplesPerPixel) + ")";
    case rc::kDecodedSizeMismatch:
      if (!samples.failure.empty()) return "frame " + n + ": " + samples.failure;
      return "decoded frame " + n + " does not match the rows, columns and samples of the header";
    case rc::kNoImage:
      if (!samples.failure.empty())
        return "cannot decode frame " + n + ": " + samples.failure +
               (samples.decoderError
                    ? " (decoder code " + std::to_string(samples.decoderError) + ")"
                    : "");
      if (samples.decoderError)
        return "cannot decode frame " + n + " (decoder code " +
               std::to_string(samples.decoderError) + ")";
      return "cannot decode frame " + n;
    default:
      return "cannot read frame " + n + " (code " + std::to_string(r) + ")";
  }
}

// The frames of a movie file or a DICOM video, RGB, 8 bits a sample: an exit code, or -1
// when the file is neither.
int WriteMovieFrames(const std::string& file, bool all, int frame, Output& output,
                     const std::string& out) {
  DicomVideo video;
  const std::string why = ReadDicomVideo(file, video);
  MovieReader reader;
  std::string noMovies;
  if (why.empty()) {
    if (!MovieSupportAvailable(noMovies))
      return InputError("DICOM video cannot be decoded here: " + noMovies, file);
    if (reader.OpenMemory(std::move(video.stream), file) != 0)
      return InputError("damaged video stream (" + reader.Error() + ")", file);
  } else if (why != kNotDicom) {
    return -1;
  } else if (reader.Open(file) != 0) {
    if (!MovieSupportAvailable(noMovies))
      return InputError("not a DICOM file, and movies cannot be read here: " + noMovies, file);
    return -1;
  }
  const int frames = reader.FrameCount();
  if (!all && frame >= frames)
    return InputError(
        "frame " + std::to_string(frame) + " out of range (" + std::to_string(frames) + " frames)",
        file);
  std::vector<std::uint8_t> pixels;
  for (int f = all ? 0 : frame; f <= (all ? frames - 1 : frame); ++f) {
    if (reader.ReadFrame(f, pixels, PixelOrder::kRgb) != 0)
      return InputError("cannot decode frame " + std::to_string(f), file);
    if (!output.Write(pixels.data(), pixels.size()))
      return InputError(std::string("cannot write (") + std::strerror(errno) + ")", out);
  }
  return kExitOk;
}

// A JPEG picture (not DICOM): its one frame, RGB, 8 bits a sample, decoded as the JPEG
// frames of DICOM files are.
int WriteJpegPicture(const std::string& file, bool all, int frame, Output& output,
                     const std::string& out) {
  if (!all && frame != 0)
    return InputError("frame " + std::to_string(frame) + " out of range (1 frame)", file);
  JpegPicture picture;
  if (const std::string why = ReadJpegPicture(file, picture); !why.empty())
    return InputError(why, file);
  if (!output.Write(picture.rgb.data(), picture.rgb.size()))
    return InputError(std::string("cannot write (") + std::strerror(errno) + ")", out);
  return kExitOk;
}

// Writes the chosen frames of one file to `output`; an exit code.
int WriteFrames(const std::string& file, bool all, int frame, Output& output,
                const std::string& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) return InputError(std::string("cannot open file (") + std::strerror(errno) + ")", file);
  DicomCodec codec;
  const int frames = codec.ScanFile(in.get());
  const ImageIndex& ix = codec.Index();
  if (frames == 0) {
    if (IsJpegPicture(file)) return WriteJpegPicture(file, all, frame, output, out);
    if (const int r = WriteMovieFrames(file, all, frame, output, out); r >= 0) return r;
    if (ix.scanError == rc::kCannotOpen) return InputError("cannot read file", file);
    if (ix.code == kTsUnknown) {
      if (codec.TransferSyntaxUID().empty())
        return InputError("no transfer syntax in the file meta information", file);
      return InputError("unsupported transfer syntax " + codec.TransferSyntaxUID(), file);
    }
    if (!codec.NormaliseProblem().empty()) return InputError(codec.NormaliseProblem(), file);
    if (ix.scanError)
      return InputError("damaged data set (code " + std::to_string(ix.scanError) + ")", file);
    return InputError("no pixel data", file);
  }
  std::unique_ptr<DICOMObject> header = codec.ReadHeader(in.get(), false);
  if (!header)
    return InputError("damaged data set (code " + std::to_string(codec.LastError()) + ")", file);

  const int first = all ? 0 : frame;
  const int last = all ? frames - 1 : frame;
  FrameSamples samples;
  for (int f = first; f <= last; ++f) {
    if (int r = ReadFrameSamples(codec, in.get(), *header, f, FrameRequest{}, samples))
      return InputError(FrameError(r, f, codec, samples), file);
    // Raw output has no room for a partial frame: what the viewer shows with a warning is
    // refused here.
    if (samples.rows < samples.headerRows)
      return InputError(FrameError(rc::kShortFrame, f, codec, samples), file);
    for (const std::string& w : samples.warnings)
      std::fprintf(stderr, "warning: frame %d: %s: %s\n", f, w.c_str(), file.c_str());
    if (!output.Write(samples.bytes.data(), samples.bytes.size()))
      return InputError(std::string("cannot write (") + std::strerror(errno) + ")", out);
  }
  return kExitOk;
}

}  // namespace

int Frame(const Args& args) {
  std::vector<std::string> files;
  std::string out;
  bool all = false;
  long frame = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--frame" || a == "--raw") {
      if (i + 1 >= args.size()) return UsageError(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--raw") {
        out = v;
      } else if (v == "all") {
        all = true;
      } else {
        char* end = nullptr;
        errno = 0;
        frame = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || errno || frame < 0 || frame > 0x7FFFFFFF)
          return UsageError("bad frame number " + v);
        all = false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || out.empty()) return UsageError("FILE and --raw OUT are required");

  Output output(out);
  if (!output.Open())
    return InputError(std::string("cannot create (") + std::strerror(errno) + ")", out);
  for (const std::string& file : files)
    if (int r = WriteFrames(file, all, int(frame), output, out); r != kExitOk) return r;
  if (!output.Commit())
    return InputError(std::string("cannot write (") + std::strerror(errno) + ")", out);
  return kExitOk;
}

}  // namespace lumora::tool
