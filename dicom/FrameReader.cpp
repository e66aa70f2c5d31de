// The image file scan and single-frame reads of DicomCodec: one pass over the file learns
// where the pixel data lie and how the frames are laid out; frames are then read straight
// from the file and, when encapsulated, decoded.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "dicom/DatEl.h"
#include "dicom/DicomCodec.h"
#include "dicom/FrameBytes.h"
#include "dicom/FrameCodec.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

constexpr std::uint16_t kItemGroup = 0xFFFE;
constexpr std::uint16_t kItem = 0xE000;
constexpr std::uint16_t kItemDelimiter = 0xE00D;
constexpr std::uint16_t kSequenceDelimiter = 0xE0DD;
constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
// Deeper nesting than any real file has (a sequence and its item are a level each, as in the
// codec); beyond it a hostile file would only exhaust the stack.
constexpr int kMaxScanDepth = 512;

inline std::uint32_t Even(std::uint32_t n) {
  return n + (n & 1u);
}

// Sequential reads over a C stream whose size is known, so that every length found in
// the data is checked against what is really there before anything is read or allocated.
class StreamReader {
 public:
  StreamReader(std::FILE* f, std::int64_t size, std::int64_t pos) : f_(f), size_(size), pos_(pos) {}

  std::int64_t Tell() const { return pos_; }
  std::int64_t Left() const { return size_ - pos_; }

  bool Read(void* dst, std::size_t n) {
    if (std::int64_t(n) > Left()) return false;
    if (std::fread(dst, 1, n, f_) != n) {
      pos_ = size_;
      return false;
    }
    pos_ += std::int64_t(n);
    return true;
  }
  bool U16(std::uint16_t& v) {
    std::uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = std::uint16_t(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
        (std::uint32_t(b[3]) << 24);
    return true;
  }
  bool Seek(std::int64_t pos) {
    if (pos < 0 || pos > size_) return false;
    if (fseeko(f_, off_t(pos), SEEK_SET) != 0) return false;
    pos_ = pos;
    return true;
  }
  bool Skip(std::int64_t n) { return n <= Left() && Seek(pos_ + n); }

 private:
  std::FILE* f_;
  std::int64_t size_;
  std::int64_t pos_;
};

std::int64_t StreamSize(std::FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(f);
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) return -1;
  return std::int64_t(size);
}

std::int64_t NativeFrameBytes(const ImageIndex& ix) {
  // The samples per pixel, when the file gives them, decide the colour factor: a YBR
  // image has three samples although its photometric code is "other".
  const std::int64_t samples = ix.samplesPerPixel > 0 ? ix.samplesPerPixel
                               : ix.photometric == 3  ? 3
                                                      : 1;
  // Float and Double Float Pixel Data have one sample size whatever Bits Allocated says.
  const std::int64_t bits = ix.pixelElement == 0x0008   ? 32
                            : ix.pixelElement == 0x0009 ? 64
                            : ix.bitsAllocated > 0      ? ix.bitsAllocated
                                                        : 16;
  const std::int64_t pixels = std::int64_t(ix.rows) * ix.columns;
  // 4:2:2 colour: each pair of pixels stores two luma samples and one Cb and Cr.
  if (ix.chroma422 && samples == 3) return (pixels * 2 * bits + 7) / 8;
  return (pixels * samples * bits + 7) / 8;
}

struct Scan {
  StreamReader& in;
  ImageIndex& ix;
  bool done = false;  // the main pixel data have been met
};

int ParseDecimal(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  if (i < n && p[i] == '+') ++i;
  long v = 0;
  bool any = false;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > 0x7FFFFFFF) return 0;
    any = true;
  }
  while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
  return any && i == n ? int(v) : 0;
}

// Takes the image attributes the frame layout depends on from a group 0028 value.
void Capture(Scan& s, std::uint16_t element, std::uint32_t len) {
  std::uint8_t value[16];
  switch (element) {
    case 0x0004: {
      if (len > 16) {
        s.ix.scanError = rc::kScanPhotometricLong;
        return;
      }
      if (!s.in.Read(value, len)) return;
      static constexpr struct {
        const char* name;
        int code;
      } kNames[] = {{"MONOCHROME1", 1}, {"MONOCHROME2", 2}, {"RGB", 3}, {"PALETTE", 4}};
      s.ix.photometric = 0;
      for (const auto& n : kNames) {
        const std::size_t l = std::strlen(n.name);
        if (len >= l && std::memcmp(value, n.name, l) == 0) s.ix.photometric = n.code;
      }
      const std::string_view text(reinterpret_cast<const char*>(value), len);
      s.ix.chroma422 = text.starts_with("YBR_FULL_422") || text.starts_with("YBR_PARTIAL_422");
      return;
    }
    case 0x0008:
      if (len > 12) {
        s.ix.scanError = rc::kScanFramesLong;
        return;
      }
      if (!s.in.Read(value, len)) return;
      s.ix.numberOfFrames = ParseDecimal(value, len);
      return;
    case 0x0002:
    case 0x0010:
    case 0x0011:
    case 0x0100:
    case 0x0103: {
      if (len < 2) {
        s.in.Skip(len);
        return;
      }
      if (!s.in.Read(value, 2) || !s.in.Skip(len - 2)) return;
      const int v = value[0] | (value[1] << 8);
      if (element == 0x0002) s.ix.samplesPerPixel = v;
      if (element == 0x0010) s.ix.rows = v;
      if (element == 0x0011) s.ix.columns = v;
      if (element == 0x0100) s.ix.bitsAllocated = v;
      if (element == 0x0103) s.ix.pixelRepresentation = v;
      return;
    }
    default:
      s.in.Skip(len);
      return;
  }
}

void NativePixelData(Scan& s, std::int64_t tagPos, std::uint16_t element, std::uint32_t len) {
  ImageIndex& ix = s.ix;
  ix.pixelElement = element;
  ix.pixelOffset = s.in.Tell();
  ix.pixelEnd = ix.pixelOffset + len;
  ix.headerLength = tagPos - ix.metaEnd;
  const std::int64_t frameBytes = NativeFrameBytes(ix);
  if (ix.numberOfFrames > 0 && frameBytes > 0) {
    ix.frameCount = ix.numberOfFrames;
    ix.frameLength = frameBytes;
  } else {
    ix.frameCount = 1;
    ix.frameLength = len;
  }
}

// True when a fragment's first bytes open a code stream of the file's transfer syntax.
bool StartsFrame(TransferSyntax code, const std::uint8_t* p, std::size_t n) {
  const FrameCodec* codec = FrameCodecFor(code);
  return codec && codec->startsFrame(p, n);
}

// An empty offset table in a multi-frame file: the frames are found from the fragments.
// One fragment per frame is taken as such; otherwise the fragments that open a code
// stream start the frames. When neither gives as many frames as the file announces, the
// frames after the first cannot be located.
void FramesFromFragments(Scan& s) {
  ImageIndex& ix = s.ix;
  const std::int64_t first = ix.pixelOffset;
  std::vector<std::int64_t> starts;
  if (!s.in.Seek(first)) return;
  for (;;) {
    const std::int64_t pos = s.in.Tell();
    std::uint16_t g, e;
    std::uint32_t len;
    if (!s.in.U16(g) || !s.in.U16(e) || !s.in.U32(len)) break;
    if (g != kItemGroup || e != kItem || len == kUndefined) break;
    starts.push_back(pos);
    if (!s.in.Skip(len)) break;  // cut short: reading that frame will say so
  }
  const std::size_t wanted = std::size_t(ix.numberOfFrames);
  ix.frameCount = ix.numberOfFrames;
  std::vector<std::int64_t> frames;
  if (starts.size() == wanted) {
    frames = starts;
  } else {
    for (std::int64_t pos : starts) {
      std::uint8_t head[8];
      const std::int64_t avail = std::max<std::int64_t>(0, ix.fileSize - (pos + 8));
      const std::size_t n = std::size_t(std::min<std::int64_t>(8, avail));
      if (!s.in.Seek(pos + 8) || !s.in.Read(head, n)) break;
      if (StartsFrame(ix.code, head, n)) frames.push_back(pos);
    }
    if (frames.size() != wanted || frames.empty() || frames[0] != starts[0]) return;
  }
  std::vector<std::uint32_t> offsets;
  offsets.reserve(frames.size());
  for (std::int64_t pos : frames) {
    if (pos - first > std::int64_t(0xFFFFFFFFu)) return;
    offsets.push_back(std::uint32_t(pos - first));
  }
  ix.offsetTable = std::make_unique<BasicOffsetTable>(first, std::move(offsets));
  ix.framesFromFragments = true;
}

void EncapsulatedPixelData(Scan& s, std::int64_t tagPos) {
  ImageIndex& ix = s.ix;
  ix.insideEncapsulated = true;
  ix.pixelElement = 0x0010;
  ix.headerLength = tagPos - ix.metaEnd;
  ix.frameLength = -1;
  const std::int64_t itemPos = s.in.Tell();
  std::uint16_t g, e;
  std::uint32_t len;
  if (!s.in.U16(g) || !s.in.U16(e) || !s.in.U32(len)) return;
  if (g != kItemGroup || e != kItem || len == kUndefined) return;  // no offset table item
  ix.pixelOffset = itemPos;
  if (std::int64_t(len) > s.in.Left()) return;
  if (len < 4) {
    // An empty table (a stray length below one entry holds no offset either).
    ix.pixelOffset = itemPos + 8 + len;
    ix.frameCount = 1;
    if (ix.numberOfFrames > 1) FramesFromFragments(s);
    return;
  }
  std::vector<std::uint32_t> offsets(len / 4);
  for (std::uint32_t& o : offsets)
    if (!s.in.U32(o)) return;
  ix.offsetTable = std::make_unique<BasicOffsetTable>(itemPos + 8 + len, std::move(offsets));
  ix.frameCount = int(ix.offsetTable->FrameCount());
  ix.pixelOffset = ix.offsetTable->FrameOffset(0);
}

// Scans one level of the data set: up to `end` for a defined-length item (-1: up to a
// delimiter or the end of the file). Only the top level describes the image itself;
// nested levels (icon images, referenced images, functional groups) are walked only to
// find where they end, so their rows, columns or pixel data never stand for the image's.
void ScanLevel(Scan& s, int depth, std::int64_t end, bool explicitVR, int firstGroup) {
  StreamReader& in = s.in;
  ImageIndex& ix = s.ix;
  for (;;) {
    if (s.done || ix.scanError) return;
    std::int64_t tagPos;
    std::uint16_t g, e;
    if (firstGroup >= 0) {
      g = std::uint16_t(firstGroup);
      firstGroup = -1;
      tagPos = in.Tell() - 2;
    } else {
      if (end >= 0 ? in.Tell() >= end : in.Left() <= 0) return;
      tagPos = in.Tell();
      if (!in.U16(g)) return;
    }
    if (!in.U16(e)) return;

    std::uint32_t len;
    if (g == kItemGroup) {
      if (!in.U32(len)) return;
      if (e == kSequenceDelimiter || e == kItemDelimiter) {
        ix.insideEncapsulated = false;
        return;
      }
      if (e != kItem) {
        if (!explicitVR && len != kUndefined) ix.scanError = rc::kScanBadItem;
        return;
      }
      if (len == kUndefined) {
        if (depth + 1 >= kMaxScanDepth) {
          ix.scanError = rc::kTooDeep;
          return;
        }
        ScanLevel(s, depth + 1, -1, explicitVR, -1);
      } else if (!in.Skip(Even(len))) {
        return;
      }
      continue;
    }

    ix.insideEncapsulated = false;
    bool nestedExplicit = explicitVR;
    if (explicitVR && g != 0x0000) {
      char vr[3] = {0, 0, 0};
      if (!in.Read(vr, 2)) return;
      if (IsLongLengthVR(vr)) {
        if (!in.Skip(2) || !in.U32(len)) return;
      } else {
        std::uint16_t l16;
        if (!in.U16(l16)) return;
        len = l16;
      }
      // An undefined-length UN holds a sequence encoded in implicit VR.
      if (vr[0] == 'U' && vr[1] == 'N') nestedExplicit = false;
    } else if (!explicitVR && g == 0x0002) {
      // Meta elements written in explicit VR inside an implicit stream (see DecodeImplicit).
      std::uint8_t b[2];
      if (!in.Read(b, 2)) return;
      if (b[1] < 0x41) {
        std::uint8_t hi[2];
        if (!in.Read(hi, 2)) return;
        len = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(hi[0]) << 16) |
              (std::uint32_t(hi[1]) << 24);
      } else {
        const char vr[3] = {char(b[0]), char(b[1]), 0};
        if (IsLongLengthVR(vr)) {
          if (!in.Skip(2) || !in.U32(len)) return;
        } else {
          std::uint16_t l16;
          if (!in.U16(l16)) return;
          len = l16;
        }
      }
    } else if (!in.U32(len)) {
      return;
    }

    const bool pixelData = g == 0x7FE0 && e == 0x0010;
    // Float Pixel Data and Double Float Pixel Data stand in for Pixel Data; they are never
    // encapsulated.
    const bool nativePixels = g == 0x7FE0 && (pixelData || e == 0x0008 || e == 0x0009);
    const bool icon = g == 0x0088;
    if (len == kUndefined) {
      if (pixelData && depth == 0 && !ix.insideIcon) {
        EncapsulatedPixelData(s, tagPos);
        s.done = true;
        return;
      }
      if (depth + 1 >= kMaxScanDepth) {
        ix.scanError = rc::kTooDeep;
        return;
      }
      if (icon) ix.insideIcon = true;
      if (pixelData) ix.insideEncapsulated = true;
      ScanLevel(s, depth + 1, -1, nestedExplicit, -1);
      if (icon) ix.insideIcon = false;
      continue;
    }
    if (len == 0) continue;
    len = Even(len);
    if (depth == 0 && g == 0x0028) {
      Capture(s, e, len);
      continue;
    }
    if (nativePixels && depth == 0 && !ix.insideIcon) {
      NativePixelData(s, tagPos, e, len);
      s.done = true;
      return;
    }
    if (!in.Skip(len)) return;
  }
}

// Group 0002 read straight from the file: only the transfer syntax matters here.
// Leaves `firstGroup` at the group number that ended the meta group (-1 at the end).
TransferSyntax ReadMetaGroup(StreamReader& in, int& firstGroup, std::string& uid) {
  TransferSyntax code = kTsUnknown;
  firstGroup = -1;
  for (;;) {
    std::uint16_t g, e;
    if (!in.U16(g)) break;
    if (g != 0x0002) {
      firstGroup = g;
      break;
    }
    char vr[3] = {0, 0, 0};
    std::uint32_t len;
    if (!in.U16(e) || !in.Read(vr, 2)) break;
    if (IsLongLengthVR(vr)) {
      if (!in.Skip(2) || !in.U32(len)) break;
    } else {
      std::uint16_t l16;
      if (!in.U16(l16)) break;
      len = l16;
    }
    if (len == kUndefined) break;
    len = Even(len);
    if (e == 0x0010 && len <= UIDString::kMax) {
      std::uint8_t text[UIDString::kMax];
      if (!in.Read(text, len)) break;
      UIDString u;
      u.SetBytes(text, len);
      uid = u.c_str();
      code = DicomCodec::TransferSyntaxCode(uid);
    } else if (!in.Skip(len)) {
      break;
    }
  }
  return code;
}

// Joins the fragments from the current position: `span` bytes of items, or (span -1) up
// to the delimiter. A stream that simply ends after a whole fragment counts as delimited.
int GatherFragments(std::FILE* f, std::int64_t fileSize, std::int64_t span, OrveFile& frame) {
  const off_t start = ftello(f);
  if (start < 0) return rc::kShortFragment;
  StreamReader in(f, fileSize, std::int64_t(start));
  frame.position = 0;
  frame.bytes.clear();
  std::int64_t counted = 0;
  while (span < 0 || counted < span) {
    if (span < 0 && in.Left() == 0 && !frame.bytes.empty()) break;
    std::uint16_t g, e;
    if (!in.U16(g) || !in.U16(e)) return rc::kShortFragment;
    counted += 4;
    if (g == kItemGroup && (e == kItemDelimiter || e == kSequenceDelimiter)) break;
    if (g != kItemGroup || e != kItem) return rc::kShortFragment;
    std::uint32_t len;
    if (!in.U32(len)) return rc::kShortFragment;
    counted += 4;
    if (len == kUndefined || std::int64_t(len) > in.Left()) return rc::kShortFragment;
    const std::size_t old = frame.bytes.size();
    try {
      frame.bytes.resize(old + len);
    } catch (const std::bad_alloc&) {
      frame.bytes.clear();
      return rc::kFragmentJoinAlloc;
    }
    if (!in.Read(frame.bytes.data() + old, len)) return rc::kShortFragment;
    counted += len;
  }
  return rc::kOk;
}

}  // namespace

std::int64_t DicomCodec::FrameSize() const {
  return NativeFrameBytes(index_);
}

void DicomCodec::ResetIndex() {
  index_ = ImageIndex{};
  DropNormalised();
}

int DicomCodec::ScanFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ResetIndex();
    code_ = kTsUnknown;
    tsUID_.clear();
    index_.scanError = rc::kCannotOpen;
    return 0;
  }
  const int frames = ScanFile(f);
  std::fclose(f);
  return frames;
}

int DicomCodec::ScanFile(std::FILE* file) {
  ResetIndex();
  code_ = kTsUnknown;
  tsUID_.clear();
  ImageIndex& ix = index_;
  const std::int64_t size = file ? StreamSize(file) : -1;
  if (size < 0) {
    ix.scanError = rc::kCannotOpen;
    return 0;
  }
  ix.fileSize = size;
  StreamReader in(file, size, 0);
  char magic[4];
  const bool part10 =
      size >= 132 && in.Seek(128) && in.Read(magic, 4) && std::memcmp(magic, "DICM", 4) == 0;
  int firstGroup = -1;
  lumora::TransferSyntax code;
  if (part10) {
    ix.dataStart = 132;
    code = ReadMetaGroup(in, firstGroup, tsUID_);
    ix.metaEnd = firstGroup >= 0 ? in.Tell() - 2 : in.Tell();
  } else {
    // No preamble: the sixth byte is a length byte in implicit VR and the second VR
    // letter in explicit VR.
    std::uint8_t head[6];
    if (!in.Seek(0) || !in.Read(head, 6) || !in.Seek(0)) return 0;
    code = static_cast<std::int8_t>(head[5]) <= 10 ? kTsImplicitLE : kTsExplicitLE;
    tsUID_ = code == kTsImplicitLE ? kImplicitLittleEndianUID : kExplicitLittleEndianUID;
  }
  if (code == kTsUnknown) return 0;
  code_ = code;
  ix.code = code;
  if (code == kTsDeflated || code == kTsExplicitBE) {
    // Scanned, and later framed, through an explicit VR little endian copy.
    std::vector<std::uint8_t> whole;
    try {
      whole.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
      ix.scanError = rc::kStreamEnded;
      return 0;
    }
    if (!in.Seek(0) || !in.Read(whole.data(), whole.size()) ||
        Normalise(whole.data(), whole.size(), std::size_t(ix.metaEnd), code, normalised_) ||
        !(normalisedFile_ = fmemopen(normalised_.data(), normalised_.size(), "rb"))) {
      if (!ix.scanError) ix.scanError = rc::kStreamEnded;
      DropNormalised();
      return 0;
    }
    ix.code = kTsExplicitLE;
    ix.fileSize = std::int64_t(normalised_.size());
    StreamReader le(normalisedFile_, ix.fileSize, 0);
    if (!le.Seek(ix.metaEnd)) return 0;
    Scan s{le, ix};
    ScanLevel(s, 0, -1, true, -1);
    ix.insideEncapsulated = false;
    ix.insideIcon = false;
    return ix.frameCount;
  }
  Scan s{in, ix};
  ScanLevel(s, 0, -1, code != kTsImplicitLE, firstGroup);
  ix.insideEncapsulated = false;
  ix.insideIcon = false;
  return ix.frameCount;
}

std::unique_ptr<DICOMObject> DicomCodec::ReadHeader(const std::string& path,
                                                    bool withGroupLengths) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    lastError_ = rc::kCannotOpen;
    return nullptr;
  }
  auto ds = ReadHeader(f, withGroupLengths);
  std::fclose(f);
  return ds;
}

std::unique_ptr<DICOMObject> DicomCodec::ReadHeader(std::FILE* file, bool withGroupLengths) {
  lastError_ = 0;
  file = Source(file);
  const ImageIndex& ix = index_;
  if (!file || ix.code == kTsUnknown || ix.code == kTsExplicitBE) {
    lastError_ = rc::kUnsupportedSyntax;
    return nullptr;
  }
  auto ds = std::make_unique<DICOMObject>(withGroupLengths);
  if (ix.headerLength <= 0) return ds;
  StreamReader in(file, ix.fileSize, 0);
  std::vector<std::uint8_t> bytes;
  try {
    if (ix.headerLength > ix.fileSize - ix.metaEnd) throw std::bad_alloc();
    bytes.resize(std::size_t(ix.headerLength));
  } catch (const std::bad_alloc&) {
    lastError_ = rc::kStreamEnded;
    return nullptr;
  }
  if (!in.Seek(ix.metaEnd) || !in.Read(bytes.data(), bytes.size())) {
    lastError_ = rc::kStreamEnded;
    return nullptr;
  }
  MemoryBuffer src(std::move(bytes));
  const int r = ix.code == kTsImplicitLE ? DecodeImplicit(src, ds.get(), 0)
                                         : DecodeExplicit(src, ds.get(), 0);
  if (r) {
    lastError_ = r;
    return nullptr;
  }
  return ds;
}

int DicomCodec::SeekFrame(std::FILE* file, int index) {
  const ImageIndex& ix = index_;
  file = Source(file);
  if (ix.code == kTsUnknown || ix.code == kTsExplicitBE) return rc::kUnsupportedSyntax;
  if (index < 0 || index >= ix.frameCount) return rc::kFrameOutOfRange;
  const bool native = ix.frameLength != -1;
  std::int64_t pos;
  if (native)
    pos = ix.pixelOffset + std::int64_t(index) * ix.frameLength;
  else if (ix.offsetTable && std::size_t(index) < ix.offsetTable->FrameCount())
    pos = ix.offsetTable->FrameOffset(std::size_t(index));
  else if (index == 0)
    pos = ix.pixelOffset;
  else
    return rc::kNoOffsetTable;
  if (!file || pos < 0 || pos > ix.fileSize || fseeko(file, off_t(pos), SEEK_SET) != 0)
    return native ? rc::kShortFrame : rc::kShortFragment;
  return rc::kOk;
}

int DicomCodec::ReadFrame(const std::string& path, int index, std::vector<std::uint8_t>& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return rc::kCannotOpen;
  const int r = ReadFrame(f, index, out);
  std::fclose(f);
  return r;
}

int DicomCodec::ReadFrame(std::FILE* file, int index, std::vector<std::uint8_t>& out) {
  out.clear();
  FrameBytes frame;
  const int r = ReadFrameBytes(*this, file, index, FrameBytesOptions{}, frame);
  index_.decoderError = frame.decoderError;
  if (r == rc::kOk) out.swap(frame.bytes);
  return r;
}

namespace {

// A native frame: the stored bytes, up to the end of the pixel data element and of the file.
int ReadNativeFrame(const ImageIndex& ix, std::FILE* file, int index, bool tolerant,
                    FrameBytes& out) {
  if (ix.frameLength == -1) return rc::kNativeOfEncapsulated;
  const std::int64_t pos = ix.pixelOffset + std::int64_t(index) * ix.frameLength;
  // Checked before allocating, so a header promising more than the file holds costs nothing.
  const std::int64_t end = std::min(ix.pixelEnd, ix.fileSize);
  const std::int64_t present = std::clamp<std::int64_t>(end - pos, 0, ix.frameLength);
  if (present < ix.frameLength && (!tolerant || present == 0)) return rc::kShortFrame;
  try {
    out.bytes.resize(std::size_t(present));
  } catch (const std::bad_alloc&) {
    return rc::kNoImage;
  }
  if (std::fread(out.bytes.data(), 1, out.bytes.size(), file) != out.bytes.size()) {
    out.bytes.clear();
    return rc::kShortFrame;
  }
  return rc::kOk;
}

}  // namespace

int ReadFrameBytes(DicomCodec& codec, std::FILE* file, int index, const FrameBytesOptions& options,
                   FrameBytes& out) {
  out = FrameBytes{};
  const ImageIndex& ix = codec.Index();
  if (!file) return rc::kCannotOpen;
  file = codec.Source(file);
  if (int r = codec.SeekFrame(file, index)) return r;
  if (ix.code == kTsImplicitLE || ix.code == kTsExplicitLE)
    return ReadNativeFrame(ix, file, index, options.tolerant, out);

  if (ix.frameLength != -1) return rc::kShortFragment;  // compressed syntax, native pixel data
  const std::int64_t span = ix.offsetTable && std::size_t(index) < ix.offsetTable->FrameCount()
                                ? ix.offsetTable->FrameSpan(std::size_t(index))
                                : -1;
  if (span == 0 || span < -1) return rc::kShortFragment;  // offsets out of order
  OrveFile frame;
  if (int r = GatherFragments(file, ix.fileSize, span, frame)) return r;

  out.decoded = true;
  const FrameCodec* decoder = FrameCodecFor(ix.code);
  if (!decoder) return rc::kUnsupportedSyntax;
  int r = rc::kNoImage;
  try {
    r = decoder->decode(ix, frame, options, out);
  } catch (const std::bad_alloc&) {
    out.failure = "out of memory decoding the frame";
    r = rc::kNoImage;
  }
  if (r) {
    out.bytes.clear();
    out.warnings.clear();
  }
  return r;
}

}  // namespace lumora
