// lumora-tool frame: the samples of one frame (or of every frame) as raw bytes.
//
// The bytes are those the frame reader returns, native or decoded, with the two changes a
// user of raw pixels expects: colour stored plane by plane is interleaved, and the bits
// above Bits Stored are cleared (sign-extended for signed data). Little-endian, one or two
// bytes per sample (four for 32-bit native data), no rescale, palette indices as stored.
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
#include "dicom/ResultCodes.h"

namespace lumora::tool {

namespace {

constexpr const char* kUsage =
    "usage: lumora-tool frame FILE... [--frame N|all] --raw OUT\n"
    "  with several files, the chosen frames of each are written one after the other\n";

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

// A 16-bit attribute of the header, or `fallback` when it is absent or empty.
unsigned HeaderUS(const DICOMObject& ds, std::uint16_t g, std::uint16_t e, unsigned fallback) {
  const DatEl* el = ds.GetElement(g, e);
  if (!el || el->ValueSize() < 2 || el->Length() < 2) return fallback;
  return unsigned(el->Data()[0] | (el->Data()[1] << 8));
}

struct Layout {
  std::size_t samples = 0;  // per frame
  int samplesPerPixel = 1;
  bool planar = false;      // colour stored plane by plane
  bool chroma422 = false;   // native 4:2:2 colour: Y1 Y2 Cb Cr for each pair of pixels
  unsigned bitsStored = 0;  // 0: keep every bit
  bool isSigned = false;
};

// Interleaves a planar frame into `scratch`, then swaps it in.
void Interleave(std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& scratch,
                const Layout& l, int bytes) {
  const std::size_t spp = std::size_t(l.samplesPerPixel);
  const std::size_t pixels = l.samples / spp;
  scratch.resize(l.samples * std::size_t(bytes));
  for (std::size_t c = 0; c < spp; ++c) {
    const std::uint8_t* src = frame.data() + c * pixels * std::size_t(bytes);
    std::uint8_t* dst = scratch.data() + c * std::size_t(bytes);
    const std::size_t step = spp * std::size_t(bytes);
    for (std::size_t p = 0; p < pixels; ++p, src += bytes, dst += step)
      std::memcpy(dst, src, std::size_t(bytes));
  }
  frame.swap(scratch);
}

// Spreads native 4:2:2 colour to three samples a pixel: Y1 Y2 Cb Cr becomes Y1 Cb Cr Y2 Cb Cr.
void Expand422(std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& scratch,
               const Layout& l, int bytes) {
  const std::size_t b = std::size_t(bytes);
  const std::size_t pairs = l.samples / 6;
  scratch.resize(l.samples * b);
  const std::uint8_t* src = frame.data();
  std::uint8_t* dst = scratch.data();
  for (std::size_t p = 0; p < pairs; ++p, src += 4 * b, dst += 6 * b) {
    std::memcpy(dst, src, b);                  // Y1
    std::memcpy(dst + b, src + 2 * b, 2 * b);  // Cb Cr
    std::memcpy(dst + 3 * b, src + b, b);      // Y2
    std::memcpy(dst + 4 * b, src + 2 * b, 2 * b);
  }
  frame.swap(scratch);
}

template <typename T>
void MaskSamples(std::uint8_t* data, std::size_t count, unsigned bitsStored, bool isSigned) {
  const T keep = T((T(1) << bitsStored) - 1);
  const T sign = T(T(1) << (bitsStored - 1));
  for (std::size_t i = 0; i < count; ++i) {
    T v = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) v = T(v | (T(data[i * sizeof(T) + b]) << (8 * b)));
    v = T(v & keep);
    if (isSigned && (v & sign)) v = T(v | T(~keep));
    for (std::size_t b = 0; b < sizeof(T); ++b) data[i * sizeof(T) + b] = std::uint8_t(v >> (8 * b));
  }
}

void ClearHighBits(std::uint8_t* data, const Layout& l, int bytes) {
  if (l.bitsStored == 0 || l.bitsStored >= unsigned(bytes) * 8) return;
  if (bytes == 1) MaskSamples<std::uint8_t>(data, l.samples, l.bitsStored, l.isSigned);
  if (bytes == 2) MaskSamples<std::uint16_t>(data, l.samples, l.bitsStored, l.isSigned);
  if (bytes == 4) MaskSamples<std::uint32_t>(data, l.samples, l.bitsStored, l.isSigned);
}

std::string FrameError(int r, int frame, const DicomCodec& codec) {
  const std::string n = std::to_string(frame);
  switch (r) {
    case rc::kFrameOutOfRange:
      return "frame " + n + " out of range (" + std::to_string(codec.Index().frameCount) +
             " frames)";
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
    case rc::kNoImage:
      if (codec.Index().decoderError)
        return "cannot decode frame " + n + " (decoder code " +
               std::to_string(codec.Index().decoderError) + ")";
      return "cannot decode frame " + n;
    default:
      return "cannot read frame " + n + " (code " + std::to_string(r) + ")";
  }
}

// Writes the chosen frames of one file to `output`; an exit code.
int WriteFrames(const std::string& file, bool all, int frame, Output& output, const std::string& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) return InputError(std::string("cannot open file (") + std::strerror(errno) + ")", file);
  DicomCodec codec;
  const int frames = codec.ScanFile(in.get());
  const ImageIndex& ix = codec.Index();
  if (frames == 0) {
    if (ix.scanError == rc::kCannotOpen) return InputError("cannot read file", file);
    if (ix.code == kTsUnknown) {
      if (codec.TransferSyntaxUID().empty())
        return InputError("no transfer syntax in the file meta information", file);
      return InputError("unsupported transfer syntax " + codec.TransferSyntaxUID(), file);
    }
    if (ix.scanError)
      return InputError("damaged data set (code " + std::to_string(ix.scanError) + ")", file);
    return InputError("no pixel data", file);
  }
  std::unique_ptr<DICOMObject> header = codec.ReadHeader(in.get(), false);
  if (!header)
    return InputError("damaged data set (code " + std::to_string(codec.LastError()) + ")", file);

  Layout layout;
  const bool native = ix.code == kTsImplicitLE || ix.code == kTsExplicitLE;
  layout.samplesPerPixel =
      int(HeaderUS(*header, 0x0028, 0x0002, ix.photometric == 3 ? 3 : 1));
  if (layout.samplesPerPixel < 1) layout.samplesPerPixel = 1;
  layout.planar = native && layout.samplesPerPixel > 1 && HeaderUS(*header, 0x0028, 0x0006, 0) == 1;
  layout.chroma422 = native && ix.chroma422 && layout.samplesPerPixel == 3 && !layout.planar;
  layout.bitsStored = HeaderUS(*header, 0x0028, 0x0101, 0);
  layout.isSigned = HeaderUS(*header, 0x0028, 0x0103, 0) == 1;
  layout.samples = std::size_t(ix.rows) * std::size_t(ix.columns) * std::size_t(layout.samplesPerPixel);
  if (layout.samples == 0) return InputError("no rows or columns", file);
  if (layout.chroma422 && layout.samples % 6 != 0)
    return InputError("4:2:2 colour with an odd number of pixels", file);
  int nativeBytes = 0;
  if (native) {
    if (ix.bitsAllocated != 8 && ix.bitsAllocated != 16 && ix.bitsAllocated != 32)
      return InputError("unsupported bits allocated " + std::to_string(ix.bitsAllocated), file);
    nativeBytes = ix.bitsAllocated / 8;
  }

  const int first = all ? 0 : frame;
  const int last = all ? frames - 1 : frame;
  std::vector<std::uint8_t> bytes, scratch;
  for (int f = first; f <= last; ++f) {
    if (int r = codec.ReadFrame(in.get(), f, bytes)) return InputError(FrameError(r, f, codec), file);
    int sampleBytes = nativeBytes;
    if (!native) {
      // Decoders give one or two bytes a sample; the count must match the header's image.
      const std::size_t per = bytes.size() / layout.samples;
      if ((per != 1 && per != 2) || bytes.size() % layout.samples != 0)
        return InputError("decoded frame " + std::to_string(f) +
                              " does not match the rows, columns and samples of the header",
                          file);
      sampleBytes = int(per);
    }
    const std::size_t stored = layout.chroma422 ? layout.samples / 3 * 2 : layout.samples;
    const std::size_t frameBytes = stored * std::size_t(sampleBytes);
    if (bytes.size() < frameBytes)
      return InputError("frame " + std::to_string(f) + " is shorter than its image attributes say",
                        file);
    bytes.resize(frameBytes);  // drops the padding byte of an odd-length frame
    if (layout.planar) Interleave(bytes, scratch, layout, sampleBytes);
    if (layout.chroma422) Expand422(bytes, scratch, layout, sampleBytes);
    ClearHighBits(bytes.data(), layout, sampleBytes);
    if (!output.Write(bytes.data(), bytes.size()))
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
  if (!output.Open()) return InputError(std::string("cannot create (") + std::strerror(errno) + ")", out);
  for (const std::string& file : files)
    if (int r = WriteFrames(file, all, int(frame), output, out); r != kExitOk) return r;
  if (!output.Commit())
    return InputError(std::string("cannot write (") + std::strerror(errno) + ")", out);
  return kExitOk;
}

}  // namespace lumora::tool
