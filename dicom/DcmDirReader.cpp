/*
 * Lists the studies of a DICOMDIR file set, then the series of one study and the images of one
 * series, with optional filters and icon thumbnails. ReadStudies finds the file and reads its meta
 * group and header, inflating a deflated data set into an in-memory image when needed. It then
 * walks the patient and study records. ReadSeries and ReadImages each open the file again and
 * start from the pointer carried by a row of the level above. The nested File class reads records
 * in the data set's encoding, either following the offsets in the records or, when there is no
 * first offset or following them fails, in file order, skipping unwanted subtrees. ReadStudies
 * stores the encoding, the end of the records, the read mode and the inflated image, and the two
 * later calls use them; each of those calls returns false until the level above it has been
 * listed.
 */
#include "dicom/DcmDirReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <system_error>

#include "dicom/CharacterSet.h"
#include "dicom/DICOMObject.h"
#include "dicom/DatEl.h"
#include "dicom/DataSetNormaliser.h"
#include "dicom/DicomCodec.h"
#include "dicom/Dictionary.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// Tags packed as the group in the high 16 bits and the element in the low 16, the form Tag() is
// compared in below: the item header, item delimiter and sequence delimiter of group FFFE, and the
// directory record sequence (0004,1220).
constexpr std::uint32_t kItem = 0xFFFEE000u;
constexpr std::uint32_t kItemEnd = 0xFFFEE00Du;
constexpr std::uint32_t kSequenceEnd = 0xFFFEE0DDu;
constexpr std::uint32_t kRecordSequence = 0x00041220u;
// Deeper nesting than any real DICOMDIR has; bounds recursion on hostile files.
constexpr int kMaxDepth = 16;

// The bytes 34 12 give 0x1234 here; Be16 reads the same two bytes as 0x3412.
std::uint16_t Le16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

std::uint16_t Be16(const std::uint8_t* p) {
  return std::uint16_t((p[0] << 8) | p[1]);
}
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

// The size of one number of each binary VR; values of other VRs are bytes or
// text and keep their order.
struct SwapRow {
  // Two VR characters plus the NUL that ends the string literal.
  char vr[3];
  std::size_t width;
};
// Matched on a VR's first two characters; a VR not listed here, such as OB or any text VR, is left
// byte for byte.
constexpr SwapRow kSwapWidths[] = {
    {"US", 2}, {"SS", 2}, {"OW", 2}, {"AT", 2}, {"UL", 4}, {"SL", 4}, {"FL", 4},
    {"OF", 4}, {"OL", 4}, {"FD", 8}, {"OD", 8}, {"SV", 8}, {"UV", 8}, {"OV", 8},
};

// A big-endian value turned into the little-endian bytes the value readers expect.
void SwapToLittleEndian(std::vector<std::uint8_t>& bytes, const char* vr) {
  // Each whole number is reversed in place, so a US value 01 02 03 04 becomes 02 01 04 03;
  // trailing bytes too few for one more number stay as they are.
  for (const SwapRow& row : kSwapWidths) {
    if (row.vr[0] != vr[0] || row.vr[1] != vr[1]) continue;
    for (std::size_t i = 0; i + row.width <= bytes.size(); i += row.width)
      std::reverse(bytes.begin() + long(i), bytes.begin() + long(i + row.width));
    return;
  }
}

// Trailing spaces and NULs are stripped, but only leading spaces, so " AB \0" becomes "AB".
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// The element's value as ValueWithoutSpaces gives it, with every NUL removed; empty when the
// record has no such element.
std::string NoSpaces(const DICOMObject& r, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = r.GetElement(g, e);
  if (!el) return {};
  std::string s = ValueWithoutSpaces(*el);
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

// Empty when the element is absent; unlike NoSpaces, spaces inside and around the text are kept.
std::string RawText(const DICOMObject& r, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = r.GetElement(g, e);
  if (!el) return {};
  std::string s = ValueAsString(*el);
  // CopyValue semantics: the text ends at the first NUL.
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

// Byte by byte through std::tolower; the cast keeps bytes above 127 from reaching it as negative
// values.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---------------------------------------------------------------- texts

std::string DottedDate(std::string v) {
  // YYYYMMDD becomes YYYY.MM.DD, the second dot going at index 7 because the first dot already
  // shifted the text. Empty text and text that already holds a dot come back unchanged, and
  // shorter text gets only the dots it has room for.
  if (v.empty() || v.find('.') != std::string::npos) return v;
  if (v.size() > 4) v.insert(4, ".");
  if (v.size() > 7) v.insert(7, ".");
  return v;
}

std::string ColonTime(std::string v) {
  // Fractional seconds are dropped first, so "123456.78" becomes "123456" and then "12:34:56".
  // Text that already holds a colon loses only its fraction.
  if (v.empty()) return v;
  if (auto dot = v.find('.'); dot != std::string::npos) v.resize(dot);
  if (v.find(':') != std::string::npos) return v;
  if (v.size() > 2) v.insert(2, ":");
  if (v.size() > 5) v.insert(5, ":");
  return v;
}

// Only the first occurrence of each of the two three-byte escape sequences is erased, so a
// repeated sequence keeps its later copies.
std::string RemoveNameEscapes(std::string v) {
  for (const char* esc : {"\x1b-A", "\x1b(B"})
    if (auto p = v.find(esc); p != std::string::npos) v.erase(p, 3);
  return v;
}

// When the filter holds a '*', the filter without its last character must be a prefix of the
// value, so "AB*" matches "ABC" and "AB". Without a '*' the match is exact and case-sensitive.
bool WildcardMatch(std::string_view value, std::string_view filter) {
  if (filter.find('*') != std::string_view::npos) {
    std::string_view head = filter.substr(0, filter.size() - 1);
    return value.substr(0, head.size()) == head && value.size() >= head.size();
  }
  return value == filter;
}

// The value is first matched as stored. A name with '^'-separated components then gets four
// readable forms, each matched against the filter, and a value without '^' gets only the first
// test.
bool PersonNameMatch(std::string_view value, std::string_view filter) {
  if (WildcardMatch(value, filter)) return true;
  if (value.find('^') == std::string_view::npos) return false;
  std::string part[5];
  std::size_t start = 0;
  // At most five components are taken. The fifth takes the rest of the value, further '^'
  // included, and any component that is missing stays empty.
  for (int i = 0; i < 5 && start <= value.size(); ++i) {
    const std::size_t end = i < 4 ? value.find('^', start) : std::string_view::npos;
    part[i] = std::string(Trimmed(std::string(value.substr(start, end - start))));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The non-empty words with one space between them, `firstGap` after the first word.
  const auto join = [](std::initializer_list<const std::string*> words, std::string_view firstGap) {
    std::string out;
    int n = 0;
    for (const std::string* w : words) {
      if (w->empty()) continue;
      if (n == 1) out += firstGap;
      if (n > 1) out += ' ';
      out += *w;
      ++n;
    }
    return out;
  };
  const std::string& family = part[0];
  const std::string& given = part[1];
  const std::string& middle = part[2];
  const std::string& prefix = part[3];
  const std::string& suffix = part[4];
  // For FAMILY^GIVEN the forms are "FAMILY GIVEN", "FAMILY, GIVEN" and "GIVEN FAMILY" (twice). An
  // empty component drops out together with its separator.
  const std::string forms[] = {
      join({&prefix, &family, &given, &middle, &suffix}, " "),
      join({&family, &given, &middle}, ", "),
      join({&prefix, &given, &middle, &family, &suffix}, " "),
      join({&given, &middle, &family}, " "),
  };
  for (const std::string& form : forms)
    if (WildcardMatch(form, filter)) return true;
  return false;
}

// A number column gives the first US value in decimal, or empty text when the value has fewer than
// two bytes. Date and time columns are reformatted from the raw text, and every other type is the
// raw text.
std::string DirItemText(const DICOMObject& record, std::uint16_t group, std::uint16_t element,
                        int type) {
  const DatEl* el = record.GetElement(group, element);
  switch (type) {
    case kDirTextNumber:
      if (!el || !el->HasValue() || el->ValueSize() < 2) return {};
      return std::to_string(ValueUS(*el, 0));
    case kDirTextDate:
      return DottedDate(RawText(record, group, element));
    case kDirTextTime:
      return ColonTime(RawText(record, group, element));
    default:
      return RawText(record, group, element);
  }
}

// ---------------------------------------------------------------- icons

std::vector<std::uint8_t> DirIcon::ToBmp() const {
  // An 8-bit palette BMP: a 14-byte file header, a 40-byte info header, 256 four-byte palette
  // entries, then the pixel rows.
  const std::uint32_t w = kSize, h = kSize;
  // Each row is padded to a multiple of four bytes, so a width of 30 gives 32.
  const std::uint32_t stride = (w + 3) & ~3u;
  // 14 + 40 + 1024 = 1078 bytes before the first pixel row.
  const std::uint32_t offset = 14 + 40 + 256 * 4;
  const std::uint32_t size = offset + stride * h;
  std::vector<std::uint8_t> out(size, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  out[0] = 'B';
  out[1] = 'M';
  // File header: total size and pixel offset. Info header: its own size, width, height, one plane,
  // 8 bits per pixel, image size and colours used. The fields left zero mean no compression.
  put32(2, size);
  put32(10, offset);
  put32(14, 40);
  put32(18, w);
  // A positive height tells readers the rows are stored bottom-up, hence the reversed row copy
  // below.
  put32(22, h);
  put16(26, 1);
  put16(28, 8);
  put32(34, stride * h);
  put32(46, 256);
  for (int k = 0; k < 256; ++k) {
    // Palette entries hold 0xRRGGBB; BMP wants blue, green and red bytes followed by a zero byte.
    std::uint32_t c = palette[std::size_t(k)];
    out[54 + 4 * k] = std::uint8_t(c);            // blue
    out[54 + 4 * k + 1] = std::uint8_t(c >> 8);   // green
    out[54 + 4 * k + 2] = std::uint8_t(c >> 16);  // red
  }
  for (std::uint32_t y = 0; y < h; ++y)  // bottom-up rows
    std::memcpy(&out[offset + (h - 1 - y) * stride], &pixels[y * w], w);
  return out;
}

namespace {

// Palette entries from a red, green or blue lookup table of the icon.
void PaletteChannel(const DICOMObject& icon, std::uint16_t descTag, std::uint16_t dataTag,
                    int shift, std::array<std::uint32_t, 256>& palette) {
  // The descriptor holds the entry count, the first pixel value the table maps and the bits per
  // entry. A count of 0 stands for 65536 entries, as the standard has it.
  const DatEl* desc = icon.GetElement(0x0028, descTag);
  const DatEl* data = icon.GetElement(0x0028, dataTag);
  if (!desc || !data || !data->HasValue()) return;
  std::uint32_t count = ValueUS(*desc, 0);
  if (count == 0) count = 65536;
  std::uint32_t first = ValueUS(*desc, 1);
  std::uint32_t bits = ValueUS(*desc, 2);
  const std::uint8_t* bytes = data->Data();
  std::size_t size = data->ValueSize();
  // 8-bit tables come packed one value per byte or one per 16-bit word.
  bool packed = bits <= 8 && size < std::size_t(count) * 2;
  // Entry i is one byte when packed, or else one 16-bit word. Words read as little endian because
  // ReadElement already swapped big-endian OW values. Anything past the data reads as 0.
  auto value = [&](std::uint32_t i) -> std::uint32_t {
    if (packed) return i < size ? bytes[i] : 0;
    if (std::size_t(i) * 2 + 1 >= size) return 0;
    std::uint32_t v = Le16(bytes + std::size_t(i) * 2);
    return bits > 8 ? v >> (bits - 8) : v & 0xFF;  // keep the significant byte
  };
  // Palette indices up to `first` take entry 0, and each later index takes the next entry until
  // the last entry repeats. With first 10 and count 100, indices 0 to 10 get entry 0, index 11
  // gets entry 1, and 109 and above get entry 99.
  std::uint32_t at = 0;
  for (std::uint32_t k = 0; k < 256; ++k) {
    std::uint32_t v = value(std::min(at, count - 1));
    // The channel byte is ORed in at `shift`, so the red, green and blue calls (16, 8, 0) together
    // build 0xRRGGBB.
    palette[k] |= (v & 0xFF) << shift;
    if (k >= first && at + 1 < count) ++at;
  }
}

// The icon comes from the first item of the icon image sequence (0088,0200). There is no icon when
// the sequence, its first item or its pixel data is missing or empty.
std::optional<DirIcon> MakeIcon(const DICOMObject& record) {
  const DatEl* seq = record.GetElement(0x0088, 0x0200);
  if (!seq) return std::nullopt;
  const DICOMObject* icon = ItemAt(*seq, 0);
  if (!icon) return std::nullopt;
  const DatEl* px = icon->GetElement(0x7FE0, 0x0010);
  if (!px || !px->HasValue()) return std::nullopt;
  DirIcon out;
  const DatEl* r = icon->GetElement(0x0028, 0x0010);
  const DatEl* c = icon->GetElement(0x0028, 0x0011);
  // Rows and Columns default to 64 when absent.
  int rows = r ? ValueUS(*r) : 64;
  int cols = c ? ValueUS(*c) : 64;
  out.sourceRows = rows;
  out.sourceColumns = cols;
  // Every photometric interpretation other than PALETTE COLOR is shown as a grey ramp, inverted
  // for MONOCHROME1.
  std::string photometric = Trimmed(RawText(*icon, 0x0028, 0x0004));
  if (photometric == "PALETTE COLOR") {
    PaletteChannel(*icon, 0x1101, 0x1201, 16, out.palette);
    PaletteChannel(*icon, 0x1102, 0x1202, 8, out.palette);
    PaletteChannel(*icon, 0x1103, 0x1203, 0, out.palette);
  } else {
    bool inverted = photometric == "MONOCHROME1";
    for (std::uint32_t k = 0; k < 256; ++k) {
      std::uint32_t g = inverted ? 255 - k : k;
      out.palette[k] = (g << 16) | (g << 8) | g;
    }
  }
  const std::uint8_t* src = px->Data();
  const std::size_t have = px->ValueSize();
  // Samples are read as one byte each, row by row. Positions outside the stated size, or beyond
  // the data actually present, read as 0.
  auto sample = [&](int y, int x) -> double {
    if (x < 0 || y < 0 || x >= cols || y >= rows) return 0;
    std::size_t i = std::size_t(y) * std::size_t(cols) + std::size_t(x);
    return i < have ? src[i] : 0;
  };
  const int n = DirIcon::kSize;
  out.pixels.assign(std::size_t(n) * n, 0);
  // A 64 by 64 icon is enlarged by sampling the source at half the target coordinate with bilinear
  // weights. For example, x = 3 gives x0 = 1 and fx = 0.5, half of source column 1 and half of
  // column 2. At the right and bottom edges the outer neighbour reads as 0.
  if (rows == 64 && cols == 64) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        double sx = x * 0.5, sy = y * 0.5;
        int x0 = int(sx), y0 = int(sy);
        double fx = sx - x0, fy = sy - y0;
        double v = sample(y0, x0) * (1 - fx) * (1 - fy) + sample(y0, x0 + 1) * fx * (1 - fy) +
                   sample(y0 + 1, x0) * (1 - fx) * fy + sample(y0 + 1, x0 + 1) * fx * fy;
        out.pixels[std::size_t(y) * n + x] = std::uint8_t(std::clamp(v, 0.0, 255.0));
      }
  } else {
    // Any other size is copied unscaled into the top-left corner and cropped to kSize; the rest of
    // the icon stays 0.
    for (int y = 0; y < std::min(rows, n); ++y)
      for (int x = 0; x < std::min(cols, n); ++x)
        out.pixels[std::size_t(y) * n + x] = std::uint8_t(sample(y, x));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- file access

// The DICOMDIR opened for one operation, read through a large buffer with the
// position tracked here so that following an offset to where the reader
// already is costs nothing.
class TDcmDirReader::File {
 public:
  // The file itself, or the explicit VR little endian image of a deflated one when given.
  File(const fs::path& path, const std::vector<std::uint8_t>* image) {
    // A given image is read instead of the path.
    if (image) {
      UseImage(*image);
      return;
    }
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) return;
    // A 64 KiB stdio buffer makes the many small header reads cheap.
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
    std::error_code ec;
    // When the size cannot be taken, the file is closed, so IsOpen reports the failure.
    size_ = fs::file_size(path, ec);
    if (ec) Close();
  }
  // Reads `image` (kept alive by the caller) from now on, from its start.
  void UseImage(const std::vector<std::uint8_t>& image) {
    Close();
    pos_ = 0;
    size_ = image.size();
    // fmemopen reads the vector's bytes in place, so the vector must outlive this File. An empty
    // image leaves the File closed.
    if (!image.empty()) f_ = fmemopen(const_cast<std::uint8_t*>(image.data()), image.size(), "rb");
  }
  // The whole file, from its start.
  bool ReadAll(std::vector<std::uint8_t>& out) {
    // The position ends at the end of the data. On a failed read, `out` keeps its new size but is
    // only partly filled.
    out.resize(size_);
    return Seek(0) && Read(out.data(), out.size());
  }
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return f_ != nullptr; }
  std::uint64_t Pos() const { return pos_; }
  std::uint64_t Size() const { return size_; }

  // pos_ never exceeds size_: Seek refuses offsets past it, and Read refuses more bytes than
  // remain. This keeps size_ - pos_ in Read from wrapping.
  bool Seek(std::uint64_t off) {
    if (!f_ || off > size_) return false;
    // Seeking to the current position skips fseeko and keeps the stdio buffer's contents.
    if (off == pos_) return true;
    if (fseeko(f_, off_t(off), SEEK_SET) != 0) return false;
    pos_ = off;
    return true;
  }
  bool Read(void* dst, std::size_t n) {
    if (!f_ || n > size_ - pos_) return false;
    // A zero-byte read succeeds without calling fread.
    if (n && std::fread(dst, 1, n, f_) != n) return false;
    pos_ += n;
    return true;
  }

  // The data set's encoding; the meta group is read in explicit VR little
  // endian whatever this says.
  void SetEncoding(DataSetEncoding enc) { enc_ = enc; }
  DataSetEncoding Encoding() const { return enc_; }
  bool BigEndian() const { return enc_ == DataSetEncoding::kExplicitBE; }
  bool ImplicitVR() const { return enc_ == DataSetEncoding::kImplicitLE; }
  // Header numbers follow the data set's byte order. Until SetEncoding is called, enc_ keeps its
  // explicit little endian default, which is how the meta group is read.
  std::uint16_t U16(const std::uint8_t* p) const { return BigEndian() ? Be16(p) : Le16(p); }
  std::uint32_t U32(const std::uint8_t* p) const { return BigEndian() ? Be32(p) : Le32(p); }

  // Where the record sequence ends, when its length is defined and the file
  // holds all of it: a record whose own length runs past that end is read up
  // to it (writers that drop elements from the last record without fixing
  // its length leave exactly that).
  void SetRecordsEnd(std::optional<std::uint64_t> end) { recordsEnd_ = end; }
  // True once the records' end is reached, or when the next four bytes are a sequence delimiter
  // tag. The position is restored either way, and a failed read counts as not at the end.
  bool AtRecordsEnd() {
    if (recordsEnd_ && pos_ >= *recordsEnd_) return true;
    std::uint64_t at = pos_;
    std::uint8_t h[4];
    bool delimiter = Read(h, 4) && U16(h) == 0xFFFE && U16(h + 2) == 0xE0DD;
    Seek(at);
    return delimiter;
  }

  // One element; nullptr when it cannot be read. Values are kept as a
  // little-endian stream holds them, so big-endian numbers are swapped here.
  std::unique_ptr<DatEl> ReadElement(int depth) {
    std::uint8_t h[8];
    if (!Read(h, 8)) return nullptr;
    std::uint16_t g = U16(h), e = U16(h + 2);
    if (g == 0xFFFE) {  // item and delimiter headers: a length, no value
      auto el = std::make_unique<DatEl>();
      el->SetGroup(g);
      el->SetElement(e);
      el->SetLength(U32(h + 4));
      return el;
    }
    char vr[3] = {0, 0, 0};
    std::uint32_t len = 0;
    // In implicit VR, only sequences need their VR now. Other values keep an empty VR until
    // ResolveVR runs once the element is built.
    if (ImplicitVR()) {
      len = U32(h + 4);
      // An undefined length opens a sequence whatever the dictionary says.
      const DictEntry* d = LookupTag(g, e);
      const bool sequence = len == kUndefinedLength || (d && std::strcmp(d->vr, "SQ") == 0);
      if (sequence) std::memcpy(vr, "SQ", 2);
    } else {
      vr[0] = char(h[4]);
      vr[1] = char(h[5]);
      // Explicit VR: two VR characters, then a 16-bit length.
      len = U16(h + 6);
      if (IsLongLengthVR(vr)) {  // the 16 bits read were reserved
        std::uint8_t l[4];
        if (!Read(l, 4)) return nullptr;
        len = U32(l);
      }
    }
    if (std::strcmp(vr, "SQ") == 0) {
      // Each nested sequence reads its items one depth lower through ReadItem, so more than
      // kMaxDepth levels fail the element.
      if (depth >= kMaxDepth) return nullptr;
      auto el = std::make_unique<DatEl>(g, e, 0, false, "SQ");
      el->SetLength(len);
      std::optional<std::uint64_t> end;
      // A defined length bounds the items. An undefined length runs until a sequence delimiter.
      if (len != kUndefinedLength) end = pos_ + len;
      while (!end || pos_ < *end) {
        bool sequenceEnd = false;
        auto item = ReadItem(depth + 1, end, &sequenceEnd);
        if (sequenceEnd) break;
        // A missing or unreadable item fails the sequence, and with it the record that holds the
        // sequence.
        if (!item) return nullptr;
        el->EnsureItems().Add(std::move(item));
      }
      return el;
    }
    // An undefined length on a value other than a sequence, or a length past the end of the file,
    // fails before any allocation, so a huge stated length cannot claim memory.
    if (len == kUndefinedLength || len > size_ - pos_) return nullptr;
    std::vector<std::uint8_t> bytes(len);
    if (!Read(bytes.data(), len)) return nullptr;
    if (BigEndian()) SwapToLittleEndian(bytes, vr);
    auto el = std::make_unique<DatEl>(g, e, std::move(bytes), vr);
    if (ImplicitVR()) el->ResolveVR();
    return el;
  }

  // One directory record.
  std::unique_ptr<DICOMObject> ReadRecord(int depth) { return ReadItem(depth, recordsEnd_); }

 private:
  // One item as a data set, not read past `within` (the end of its sequence,
  // when known); `sequenceEnd` is set when a sequence delimiter stands where
  // the item was expected.
  std::unique_ptr<DICOMObject> ReadItem(int depth, std::optional<std::uint64_t> within,
                                        bool* sequenceEnd = nullptr) {
    // The first header must be an item. Anything other than an item or a sequence delimiter fails.
    auto head = ReadElement(depth);
    if (!head) return nullptr;
    if (head->Tag() == kSequenceEnd) {
      if (sequenceEnd) *sequenceEnd = true;
      return nullptr;
    }
    if (head->Tag() != kItem) return nullptr;
    std::optional<std::uint64_t> end;
    if (head->Length() != kUndefinedLength) {
      // A defined item length sets the end, clamped to the enclosing end. An undefined item length
      // ends at an item delimiter, which is consumed and not stored.
      end = pos_ + head->Length();
      if (within && *end > *within) end = within;
    }
    auto record = std::make_unique<DICOMObject>(false);
    // Elements are read until the position reaches the end; an element that straddles the end is
    // still read whole.
    while (!end || pos_ < *end) {
      auto el = ReadElement(depth);
      if (!el) return nullptr;
      if (el->Tag() == kItemEnd) break;
      record->Push(std::move(el));
    }
    return record;
  }

  void Close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
  }
  std::FILE* f_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  DataSetEncoding enc_ = DataSetEncoding::kExplicitLE;
  std::optional<std::uint64_t> recordsEnd_;
};

// The navigation attributes of one record. A missing next offset ends the
// level; a missing in-use flag counts as in use (the flag is retired).
struct TDcmDirReader::Nav {
  std::uint32_t next = 0;
  std::uint32_t lower = 0;
  bool inUse = true;
  std::uint32_t after = 0;  // file position right after the record

  // Record offsets are 32-bit, so `after` holds the position cut to 32 bits.
  Nav(const DICOMObject& r, std::uint64_t pos) : after(std::uint32_t(pos)) {
    if (const DatEl* e = r.GetElement(0x0004, 0x1400)) next = ValueUL(*e);
    if (const DatEl* e = r.GetElement(0x0004, 0x1420)) lower = ValueUL(*e);
    // Only a flag value of 0 retires the record; a value shorter than two bytes counts as in use.
    if (const DatEl* e = r.GetElement(0x0004, 0x1410))
      inUse = e->ValueSize() < 2 || ValueUS(*e) != 0;
  }
};

// ---------------------------------------------------------------- the reader

TDcmDirReader::TDcmDirReader(std::vector<DirColumn> studyColumns,
                             std::vector<DirColumn> seriesColumns,
                             std::vector<DirColumn> imageColumns)
    : studyColumns_(std::move(studyColumns)),
      seriesColumns_(std::move(seriesColumns)),
      imageColumns_(std::move(imageColumns)) {}

TDcmDirReader::~TDcmDirReader() = default;

// Without a log callback, lines are dropped.
void TDcmDirReader::Log(const std::string& line) const {
  if (log) log(line);
}

// The record's own character set (0008,0005) is used, or else the file set's. One TextDecoder per
// character set text is built on first use and kept in decoders_ until ReadStudies clears it.
std::string TDcmDirReader::Decode(const DICOMObject& record, std::string bytes) {
  std::string charset = Trimmed(RawText(record, 0x0008, 0x0005));
  if (charset.empty()) charset = fileSetCharset_;
  auto& decoder = decoders_[charset];
  if (!decoder) decoder = std::make_unique<TextDecoder>(charset);
  return decoder->ToUtf8(bytes);
}

std::vector<std::string> TDcmDirReader::Texts(const DICOMObject& record,
                                              const std::vector<DirColumn>& cols) {
  std::vector<std::string> out;
  out.reserve(cols.size());
  for (const DirColumn& c : cols) {
    std::string t = DirItemText(record, c.group, c.element, c.type);
    // The patient name (0010,0010) loses its escape sequences before it is decoded.
    if (c.group == 0x0010 && c.element == 0x0010) t = RemoveNameEscapes(std::move(t));
    out.push_back(Decode(record, std::move(t)));
  }
  return out;
}

// A regular file is returned as it is. In a folder, the exact name DICOMDIR is tried first, then
// any entry whose name matches it in lower case. The result is an empty path when nothing fits.
fs::path TDcmDirReader::FindDicomdir(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  if (!fs::is_directory(path, ec)) return {};
  if (fs::is_regular_file(path / "DICOMDIR", ec)) return path / "DICOMDIR";
  // Iteration order decides between several case variants. An error while iterating ends the loop
  // and yields an empty path.
  for (const auto& entry : fs::directory_iterator(path, ec))
    if (Lower(entry.path().filename().string()) == "dicomdir" && entry.is_regular_file(ec))
      return entry.path();
  return {};
}

// Turns a backslash-separated file ID into a path below `root`. The reason for any refusal goes to
// `why`, and a refusal returns an empty path.
fs::path TDcmDirReader::ResolveFileId(const fs::path& root, std::string_view fileId,
                                      std::string* why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return fs::path{};
  };
  std::string id = Trimmed(std::string(fileId));
  if (id.empty()) return refuse("empty file ID");
  // A leading slash or backslash, or a drive form such as C:, marks the ID as absolute.
  if (id[0] == '\\' || id[0] == '/' || (id.size() > 1 && id[1] == ':'))
    return refuse("absolute file ID refused");
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Components are split on backslashes and trimmed, and empty ones are skipped, so "A\\B\" gives
  // A and B.
  while (start <= id.size()) {
    std::size_t end = id.find('\\', start);
    if (end == std::string::npos) end = id.size();
    std::string part = Trimmed(id.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    // "IM1;1" becomes "IM1". A ';' followed by anything other than digits stays part of the name.
    if (auto semi = part.find(';');
        semi != std::string::npos &&
        std::all_of(part.begin() + long(semi) + 1, part.end(), ::isdigit))
      part.resize(semi);  // ISO 9660 version suffix
    if (part == ".." || part == ".") return refuse("file ID with '..' refused");
    if (part.find('/') != std::string::npos || part.find('\0') != std::string::npos)
      return refuse("file ID with '/' refused");
    parts.push_back(part);
  }
  if (parts.empty()) return refuse("empty file ID");
  std::error_code ec;
  fs::path at = root;
  bool throughLink = false;  // only then can the file lie outside the folder
  for (const std::string& part : parts) {
    fs::path exact = at / part;
    // symlink_status does not follow links, so a link component is noted here. An exact name is
    // tried before the case-insensitive scan.
    fs::file_status st = fs::symlink_status(exact, ec);
    if (fs::exists(st)) {
      throughLink |= fs::is_symlink(st);
      at = exact;
      continue;
    }
    fs::path found;
    std::string want = Lower(part);
    // Lower-cased whole names, and names cut at ';', are compared with the lower-cased component,
    // so "im1" finds "IM1;1". A folder that cannot be listed yields no entries and so "file not
    // found".
    for (const auto& entry : fs::directory_iterator(at, ec)) {
      std::string name = entry.path().filename().string();
      std::string bare = name;
      if (auto semi = bare.find(';'); semi != std::string::npos) bare.resize(semi);
      if (Lower(name) == want || Lower(bare) == want) {
        found = entry.path();
        throughLink |= entry.is_symlink(ec);
        break;
      }
    }
    if (found.empty()) return refuse("file not found");
    at = found;
  }
  // is_regular_file follows links, so a link to a file passes.
  if (!fs::is_regular_file(at, ec)) return refuse("not a file");
  if (!throughLink) return at;
  // Symbolic links must not lead out of the DICOMDIR's folder either.
  fs::path realRoot = fs::weakly_canonical(root, ec);
  fs::path realFile = fs::weakly_canonical(at, ec);
  // A canonical file path whose path relative to the canonical root is empty or starts with ".."
  // lies outside the folder.
  auto rel = realFile.lexically_relative(realRoot);
  if (rel.empty() || *rel.begin() == "..")
    return refuse("file ID leads outside the DICOMDIR's folder");
  return at;
}

// In file order, a record with a lower level is followed by that level's records, which may have
// lower levels of their own. Records are read until one without a next offset ends the level,
// recursing into each lower level. The position is left just after the subtree. Fails on an
// unreadable record or beyond kMaxDepth levels.
bool TDcmDirReader::SkipSubtree(File& file, int depth) {
  if (depth >= kMaxDepth) return false;
  for (;;) {
    auto record = file.ReadRecord(0);
    if (!record) return false;
    Nav nav(*record, file.Pos());
    if (nav.lower != 0 && !SkipSubtree(file, depth + 1)) return false;
    if (nav.next == 0) return true;
  }
}

bool TDcmDirReader::StudyHasModality(File& file, const Nav& study) {
  std::vector<std::string> wanted;
  std::string list = filters.modalities;
  for (std::size_t s = 0; s <= list.size();) {
    std::size_t e = list.find('\\', s);
    if (e == std::string::npos) e = list.size();
    std::string code = list.substr(s, e - s);
    code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
    if (!code.empty()) wanted.push_back(code);
    s = e + 1;
  }
  bool found = false;
  if (study.lower != 0) {
    std::set<std::uint32_t> visited;
    // Following offsets, the series start at study.lower, and a visited set ends the walk at a
    // repeated offset. In file order, they follow the study record.
    std::uint32_t next = sequential_ ? study.after : study.lower;
    file.Seek(next);
    for (;;) {
      if (!sequential_ && (!visited.insert(next).second || !file.Seek(next))) break;
      auto series = file.ReadRecord(0);
      if (!series) break;
      Nav nav(*series, file.Pos());
      std::string modality = NoSpaces(*series, 0x0008, 0x0060);
      // A series counts only when it is in use, has records below it, and has a listed modality.
      if (nav.inUse && nav.lower != 0 &&
          std::find(wanted.begin(), wanted.end(), modality) != wanted.end()) {
        found = true;
        break;
      }
      if (sequential_ && nav.lower != 0 && !SkipSubtree(file, 1)) break;
      if (nav.next == 0) break;
      next = nav.next;
    }
  }
  // The position is restored to just after the study record whatever happened, so a caller reading
  // in file order can skip the study's subtree from there.
  file.Seek(study.after);
  return found;
}

// Lists the accepted studies of every patient on the level starting at `start`, appending one row
// per study. Any unreadable, repeated or unreachable record sets `broken` and returns false,
// leaving the rows appended so far.
bool TDcmDirReader::WalkStudies(File& file, std::uint32_t start, std::vector<DirStudyRow>& rows,
                                bool* broken) {
  const DirFilters& f = filters;
  auto fail = [&] {
    *broken = true;
    return false;
  };
  // Patients and studies have separate visited sets. When offsets are followed, revisiting an
  // offset means a cycle and fails the walk.
  std::set<std::uint32_t> visitedPatients;
  std::set<std::uint32_t> visitedStudies;
  std::uint32_t next = start;
  for (;;) {
    if (processMessages) processMessages();
    if (!sequential_ && (!visitedPatients.insert(next).second || !file.Seek(next))) return fail();
    auto patient = file.ReadRecord(0);
    if (!patient) return fail();
    Nav pn(*patient, file.Pos());
    // Patient filters: exact ID, birth date as exact text, and a name match on the decoded,
    // trimmed name without its escape sequences. A patient without records below it is never
    // accepted.
    bool accepted =
        pn.inUse && pn.lower != 0 &&
        (f.patientId.empty() || NoSpaces(*patient, 0x0010, 0x0020) == f.patientId) &&
        (f.patientName.empty() ||
         PersonNameMatch(
             Trimmed(RemoveNameEscapes(Decode(*patient, RawText(*patient, 0x0010, 0x0010)))),
             f.patientName)) &&
        (f.birthDate.empty() || NoSpaces(*patient, 0x0010, 0x0030) == f.birthDate);
    if (!accepted) {
      // In file order, a rejected patient's studies must still be skipped to reach the next
      // patient record.
      if (sequential_ && pn.lower != 0 && !SkipSubtree(file, 1)) return fail();
    } else {
      std::vector<std::string> patientTexts = Texts(*patient, studyColumns_);
      std::uint32_t studyAt = pn.lower;
      for (;;) {
        if (!sequential_ && (!visitedStudies.insert(studyAt).second || !file.Seek(studyAt)))
          return fail();
        auto study = file.ReadRecord(0);
        if (!study) return fail();
        Nav sn(*study, file.Pos());
        const DatEl* date = study->GetElement(0x0008, 0x0020);
        std::string dateText = NoSpaces(*study, 0x0008, 0x0020);
        // Dates are compared as text, which orders equal-length YYYYMMDD values by date. A study
        // without a date fails either bound. The modality test comes last, so its series walk runs
        // only when every other filter passed.
        bool ok =
            sn.inUse && sn.lower != 0 &&
            (f.accessionNumber.empty() || NoSpaces(*study, 0x0008, 0x0050) == f.accessionNumber) &&
            (f.studyDateFrom.empty() || (date && dateText >= f.studyDateFrom)) &&
            (f.studyDateTo.empty() || (date && dateText <= f.studyDateTo)) &&
            (f.studyId.empty() || NoSpaces(*study, 0x0020, 0x0010) == f.studyId) &&
            (f.referringPhysician.empty() ||
             WildcardMatch(NoSpaces(*study, 0x0008, 0x0090), f.referringPhysician)) &&
            (f.modalities.empty() || StudyHasModality(file, sn));
        if (ok) {
          DirStudyRow row;
          row.texts = Texts(*study, studyColumns_);
          // patientTexts was built from the same columns, so both lists have the same length; a
          // non-empty patient-level value wins over the study's in the same column.
          for (std::size_t i = 0; i < row.texts.size(); ++i)
            if (!patientTexts[i].empty()) row.texts[i] = patientTexts[i];
          row.studyUid = Trimmed(RawText(*study, 0x0020, 0x000D));
          // Following offsets, the series start at the lower-level offset; in
          // file order they follow the study record.
          row.pointer = sequential_ ? sn.after : sn.lower;
          rows.push_back(std::move(row));
        }
        // In file order, the study's series and images are skipped to reach the next study;
        // StudyHasModality left the position right after the study record.
        if (sequential_ && sn.lower != 0 && !SkipSubtree(file, 1)) return fail();
        if (sn.next == 0) break;
        studyAt = sn.next;
      }
    }
    // A patient without a next offset ends the walk successfully.
    if (pn.next == 0) return true;
    next = pn.next;
  }
}

bool TDcmDirReader::ReadStudies(const fs::path& path, std::vector<DirStudyRow>& rows) {
  // Resets every piece of state that ReadSeries and ReadImages depend on, so a failed call leaves
  // both of them refusing to run.
  sequential_ = false;
  studyListComplete_ = false;
  seriesListComplete_ = false;
  encoding_ = DataSetEncoding::kExplicitLE;
  recordsEnd_.reset();
  fileSetCharset_.clear();
  decoders_.clear();
  dicomdirPath_ = FindDicomdir(path);
  if (dicomdirPath_.empty()) {
    Log("DICOMDIR not found: " + path.string());
    return false;
  }
  // Any inflated image from an earlier file is dropped; this pass first reads the file itself.
  image_.reset();
  File file(dicomdirPath_, nullptr);
  char magic[4];
  // A DICOM file has a 128-byte preamble followed by "DICM".
  if (!file.IsOpen() || !file.Seek(128) || !file.Read(magic, 4) ||
      std::memcmp(magic, "DICM", 4) != 0) {
    Log("not a DICOM file: " + dicomdirPath_.string());
    return false;
  }
  // The header elements up to the record sequence: the meta group in explicit
  // VR little endian, the rest in the encoding its transfer syntax names.
  DataSetEncoding encoding = DataSetEncoding::kExplicitLE;
  bool deflated = false;
  bool inMeta = true;
  std::uint32_t firstOffset = 0;
  bool haveFirst = false;
  for (;;) {
    // `at` marks the start of each element header so the element can be read again whole.
    std::uint64_t at = file.Pos();
    std::uint8_t h[12];
    if (!file.Read(h, 8)) {
      Log("DICOMDIR has no directory record sequence: " + dicomdirPath_.string());
      return false;
    }
    // The first element outside group 0002 ends the meta group; only from here on does the data
    // set's encoding apply.
    if (inMeta && Le16(h) != 0x0002) {
      inMeta = false;
      // The image keeps the bytes up to `at` unchanged, so `at` is the same position inside it.
      // image_ stays alive for ReadSeries and ReadImages, which open their own File on it.
      if (deflated) {
        // Inflated through the same step as every other data set (and under its cap);
        // the offsets count in the inflated data set.
        std::vector<std::uint8_t> whole;
        auto image = std::make_shared<std::vector<std::uint8_t>>();
        std::string why;
        if (!file.ReadAll(whole) ||
            NormaliseFileImage(whole.data(), whole.size(), at, true, *image, why) != 0) {
          Log("DICOMDIR cannot be inflated (" + (why.empty() ? "read error" : why) +
              "): " + dicomdirPath_.string());
          return false;
        }
        image_ = std::move(image);
        file.UseImage(*image_);
        if (!file.Seek(at) || !file.Read(h, 8)) {
          Log("DICOMDIR has no directory record sequence: " + dicomdirPath_.string());
          return false;
        }
      }
      file.SetEncoding(encoding);
    }
    if ((std::uint32_t(file.U16(h)) << 16 | file.U16(h + 2)) == kRecordSequence) {
      std::uint32_t length = file.U32(h + 4);
      // In explicit VR, h[4..7] held the VR and two reserved bytes; the 32-bit length follows
      // them.
      if (!file.ImplicitVR()) {
        if (!file.Read(h + 8, 4)) return false;
        length = file.U32(h + 8);
      }
      // A records end is set only when the length is defined and lies within the file. Otherwise
      // records are read without that bound.
      if (length != kUndefinedLength && file.Pos() + length <= file.Size())
        recordsEnd_ = file.Pos() + length;
      break;
    }
    // Every other header element is read again whole from `at`.
    file.Seek(at);
    auto el = file.ReadElement(0);
    if (!el) {
      Log("DICOMDIR header cannot be read: " + dicomdirPath_.string());
      return false;
    }
    if (el->Tag() == 0x00020010) {
      std::string ts = Trimmed(ValueAsString(*el));
      if (auto nul = ts.find('\0'); nul != std::string::npos) ts.resize(nul);
      deflated = DicomCodec::TransferSyntaxCode(ts) == kTsDeflated;
      // After inflation, a deflated data set reads as explicit VR little endian.
      encoding = deflated ? DataSetEncoding::kExplicitLE : DataSetEncodingOf(ts);
      if (encoding == DataSetEncoding::kUnsupported) {
        Log("DICOMDIR in an unsupported transfer syntax " + ts + ": " + dicomdirPath_.string());
        return false;
      }
    } else if (el->Tag() == 0x00041200) {
      // The offset of the first record on the top level (0004,1200).
      firstOffset = ValueUL(*el);
      haveFirst = true;
    } else if (el->Tag() == 0x00080005) {
      fileSetCharset_ = Trimmed(ValueAsString(*el));
    }
  }
  encoding_ = file.Encoding();
  file.SetRecordsEnd(recordsEnd_);
  // The position of the first record item, where a walk in file order begins.
  const std::uint32_t start = std::uint32_t(file.Pos());
  // Offsets are followed when the header gives the first record's offset;
  // records are read in file order when it does not, or when following the
  // offsets fails.
  sequential_ = !haveFirst || firstOffset == 0;
  // `before` lets the rows of a failed walk along offsets be taken back.
  const std::size_t before = rows.size();
  if (sequential_ && file.AtRecordsEnd()) {  // a file set without records
    studyListComplete_ = true;
    return true;
  }
  bool broken = false;
  // WalkStudies' result is read from `broken` instead of its return value.
  WalkStudies(file, sequential_ ? start : firstOffset, rows, &broken);
  if (broken && !sequential_) {
    Log("DICOMDIR offsets cannot be followed, reading records in file order: " +
        dicomdirPath_.string());
    rows.resize(before);  // the second walk lists them again
    sequential_ = true;
    file.Seek(start);
    broken = false;
    WalkStudies(file, start, rows, &broken);
  }
  // A broken walk in file order keeps the rows read before the break, and the call still reports
  // success.
  if (broken) Log("DICOMDIR ends early or has a broken record: " + dicomdirPath_.string());
  studyListComplete_ = true;
  return true;
}

// `pointer` is a study row's pointer: the offset of the lower level, or, in file order, the
// position after the study record. A record that breaks the chain ends the list; the rows read so
// far are kept and the call still returns true.
bool TDcmDirReader::ReadSeries(std::uint32_t pointer, std::vector<DirSeriesRow>& rows) {
  seriesListComplete_ = false;
  if (!studyListComplete_) return false;
  File file(dicomdirPath_, image_.get());
  if (!file.IsOpen() || !file.Seek(pointer)) return false;
  file.SetEncoding(encoding_);
  file.SetRecordsEnd(recordsEnd_);
  std::set<std::uint32_t> visited;
  std::uint32_t next = pointer;
  for (;;) {
    // The same guard against cycles as the study walk: a repeated or unreachable offset ends the
    // list.
    if (!sequential_ && (!visited.insert(next).second || !file.Seek(next))) break;
    auto series = file.ReadRecord(0);
    if (!series) {
      Log("DICOMDIR series record cannot be read at " + std::to_string(next));
      break;
    }
    Nav nav(*series, file.Pos());
    if (nav.inUse && nav.lower != 0) {
      DirSeriesRow row;
      row.texts = Texts(*series, seriesColumns_);
      // ReadImages starts from this pointer.
      row.pointer = sequential_ ? nav.after : nav.lower;
      rows.push_back(std::move(row));
    }
    if (sequential_ && nav.lower != 0 && !SkipSubtree(file, 1)) break;
    if (nav.next == 0) break;
    next = nav.next;
  }
  seriesListComplete_ = true;
  return true;
}

bool TDcmDirReader::ReadImages(std::uint32_t pointer, bool withIcons,
                               std::vector<DirImageRow>& rows) {
  if (!seriesListComplete_) return false;
  File file(dicomdirPath_, image_.get());
  if (!file.IsOpen() || !file.Seek(pointer)) return false;
  file.SetEncoding(encoding_);
  file.SetRecordsEnd(recordsEnd_);
  // File IDs are resolved relative to the DICOMDIR's folder.
  const fs::path root = dicomdirPath_.parent_path();
  std::set<std::uint32_t> visited;
  std::uint32_t next = pointer;
  for (;;) {
    if (!sequential_ && (!visited.insert(next).second || !file.Seek(next))) break;
    auto image = file.ReadRecord(0);
    if (!image) {
      Log("DICOMDIR image record cannot be read at " + std::to_string(next));
      break;
    }
    Nav nav(*image, file.Pos());
    // Image-level records are listed whenever they are in use, with or without a lower level.
    if (nav.inUse) {
      DirImageRow row;
      row.texts = Texts(*image, imageColumns_);
      row.fileId = RawText(*image, 0x0004, 0x1500);
      while (!row.fileId.empty() && row.fileId.back() == ' ') row.fileId.pop_back();
      if (!row.fileId.empty()) {
        std::string why;
        row.file = ResolveFileId(root, row.fileId, &why);
        // A file ID that cannot be resolved leaves row.file empty, and the row is still listed.
        if (row.file.empty()) Log("DICOMDIR file ID " + row.fileId + ": " + why);
      }
      if (withIcons) row.icon = MakeIcon(*image);
      rows.push_back(std::move(row));
    }
    // In file order, any records below an image record are skipped to reach the next image.
    if (sequential_ && nav.lower != 0 && !SkipSubtree(file, 1)) break;
    if (nav.next == 0) break;
    next = nav.next;
  }
  return true;
}

}  // namespace lumora
