/*
 * Rewrites a DICOM file image into little-endian form. The bytes before the data set are copied as
 * they are; the data set is then either inflated or walked from big-endian explicit VR and
 * rewritten little-endian. Inflate grows its output in doubling chunks, stops one byte past a
 * limit that InflateLimit derives from the compressed size, and restores the output on any
 * failure. Swapper recurses through sequences and items, sharing one read position and one output
 * vector, and swaps tags, lengths and binary words while copying text and fragments byte for byte.
 */
#include "dicom/DataSetNormaliser.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dicom/DICOMObject.h"
#include "dicom/DatEl.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
// Each nested sequence and each of its items take one level, so up to 32 nested sequences are
// allowed; deeper data fail instead of growing the stack.
constexpr int kMaxDepth = 64;

enum class Inflated { kOk, kTooLarge, kFailed };

// Appends the inflated stream to `out` (left as it was unless kOk).
Inflated Inflate(const std::uint8_t* data, std::size_t length, int windowBits, std::size_t limit,
                 std::vector<std::uint8_t>& out, std::string& why) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) {
    why = "the inflater cannot start";
    return Inflated::kFailed;
  }
  // Whatever out already holds (such as the copied file header) stays, and all sizes below are
  // counted from base.
  const std::size_t base = out.size();
  z.next_in = const_cast<Bytef*>(data);
  std::size_t fed = 0;
  int r = Z_OK;
  Inflated result = Inflated::kFailed;
  // Grows only as data really come out, so a short hostile stream costs little, and never
  // past the limit: one byte beyond it tells that the data set would exceed it.
  std::size_t chunk = std::clamp<std::size_t>(length * 4, 1 << 16, 1 << 26);
  for (;;) {
    if (z.avail_in == 0) {
      // zlib's avail_in is a 32-bit uInt, so input is handed over in pieces of at most 1 GiB
      // whenever it runs out.
      const std::size_t n = std::min<std::size_t>(length - fed, 1u << 30);
      z.next_in = const_cast<Bytef*>(data + fed);
      z.avail_in = uInt(n);
      fed += n;
    }
    const std::size_t old = out.size();
    // Room is never made for more than limit+1 bytes past base. With 10 MB already out and a 10 MB
    // limit, the step is one byte, and filling that byte proves the limit is exceeded.
    const std::size_t step = std::min(chunk, limit + 1 - (old - base));
    if (out.capacity() < old + step)
      out.reserve(std::min(std::max(old + step, 2 * out.capacity()), base + limit + 1));
    out.resize(old + step);
    z.next_out = out.data() + old;
    z.avail_out = uInt(step);
    r = inflate(&z, Z_NO_FLUSH);
    // Trims out to what zlib actually wrote, so unused room never counts as data.
    out.resize(old + step - z.avail_out);
    if (out.size() - base > limit) {
      why = "the deflated data set inflates to more than " + std::to_string(limit >> 20) +
            " MB, the limit for " + std::to_string(length) + " deflated bytes";
      result = Inflated::kTooLarge;
      break;
    }
    if (r == Z_STREAM_END) {
      result = Inflated::kOk;
      break;
    }
    // Z_BUF_ERROR means no progress was made. When every input byte has been fed and consumed with
    // no stream end, the stream is truncated; when input is still left to feed, the loop refills
    // and tries again.
    if (r == Z_BUF_ERROR && z.avail_in == 0 && fed == length) {
      why = "the deflated data set ends early";
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      why =
          std::string("the deflated data set is damaged (") + (z.msg ? z.msg : "zlib error") + ")";
      break;
    }
    // Later chunks double up to 256 MiB, so large outputs need few reallocations.
    chunk = std::min<std::size_t>(chunk * 2, std::size_t(1) << 28);
  }
  inflateEnd(&z);
  if (result != Inflated::kOk) {
    // On failure, out is left exactly as it was handed in, which lets InflateDataSet retry with
    // the same vector.
    out.resize(base);
    out.shrink_to_fit();
  }
  return result;
}

// Reads in big-endian order, the byte order of the source data set.
std::uint16_t Be16(const std::uint8_t* p) {
  return std::uint16_t((p[0] << 8) | p[1]);
}
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

// The size of the binary words a VR holds (0: text or bytes, kept as they are).
int WordSize(const char vr[2]) {
  // AT is a pair of 16-bit numbers, so it swaps as 2-byte words; the O* VRs swap by the size of
  // their words, like the single numbers.
  static constexpr struct {
    char vr[3];
    int size;
  } kWords[] = {{"US", 2}, {"SS", 2}, {"OW", 2}, {"AT", 2}, {"UL", 4}, {"SL", 4}, {"FL", 4},
                {"OF", 4}, {"OL", 4}, {"FD", 8}, {"OD", 8}, {"OV", 8}, {"SV", 8}, {"UV", 8}};
  for (const auto& w : kWords)
    if (vr[0] == w.vr[0] && vr[1] == w.vr[1]) return w.size;
  return 0;
}

class Swapper {
 public:
  Swapper(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
          std::string& why)
      : p_(data), n_(length), out_(out), why_(why) {}

  // Elements from pos_ up to `end` (kUndefined: up to a delimiter or the end).
  bool Level(std::size_t end, int depth) {
    // Both sequence contents and items recurse, so this check bounds the stack on deeply nested
    // input.
    if (depth > kMaxDepth) return Fail("nesting too deep");
    // Bits Allocated of this level's image (an icon's item has its own): native pixel data
    // of 32-bit samples are words of four bytes, whatever their VR says.
    std::uint16_t bitsAllocated = 0;
    // An undefined-length level runs to the end of the input unless a delimiter returns first; a
    // defined-length level stops at its end offset.
    while (end == kUndefined ? pos_ < n_ : pos_ < end) {
      if (n_ - pos_ < 8) return Fail("an element header is cut short");
      const std::size_t at = pos_;
      const std::uint16_t g = Be16(p_ + at), e = Be16(p_ + at + 2);
      // Item and delimiter tags carry no VR: they have an 8-byte header with a 32-bit length.
      if (g == 0xFFFE) {
        const std::uint32_t len = Be32(p_ + at + 4);
        Put16(g), Put16(e), Put32(len);
        pos_ += 8;
        // Delimiters are written out and end this level, returning to the caller that opened it.
        if (e == 0xE00D || e == 0xE0DD) return true;
        if (e != 0xE000) return Fail("an item tag is not one");
        if (len == kUndefined) {
          if (!Level(kUndefined, depth + 1)) return false;
        } else {
          // Lengths are compared with the bytes remaining rather than added to pos_, so a huge
          // length cannot wrap the sum.
          if (len > n_ - pos_) return Fail("an item runs past the end");
          if (!Level(pos_ + len, depth + 1)) return false;
        }
        continue;
      }
      char vr[2] = {char(p_[at + 4]), char(p_[at + 5])};
      const char vrz[3] = {vr[0], vr[1], 0};
      std::uint32_t len;
      Put16(g), Put16(e);
      out_.push_back(std::uint8_t(vr[0]));
      out_.push_back(std::uint8_t(vr[1]));
      // A long VR is followed by two reserved bytes (written as zero) and a 32-bit length at
      // offset 8, making a 12-byte header.
      if (IsLongLengthVR(vrz)) {
        if (n_ - at < 12) return Fail("an element header is cut short");
        len = Be32(p_ + at + 8);
        Put16(0), Put32(len);
        pos_ = at + 12;
      } else {
        len = Be16(p_ + at + 6);
        // A 16-bit length can never equal kUndefined, so only long VRs reach the undefined-length
        // branch.
        Put16(std::uint16_t(len));
        pos_ = at + 8;
      }
      const bool sq = vr[0] == 'S' && vr[1] == 'Q';
      if (len == kUndefined) {
        if (vr[0] == 'U' && vr[1] == 'N')
          return Fail("an undefined-length UN element (implicit VR inside big endian)");
        // Undefined-length pixel data is encapsulated, and its fragments are copied raw.
        if (g == 0x7FE0 && e == 0x0010) {
          if (!Fragments()) return false;
          continue;
        }
        if (!Level(kUndefined, depth + 1)) return false;  // a sequence, or fragments
        continue;
      }
      if (len > n_ - pos_) return Fail("a value runs past the end");
      if (sq) {
        if (!Level(pos_ + len, depth + 1)) return false;
        continue;
      }
      int word = WordSize(vr);
      // Only a (0028,0100) met earlier at this same level counts, because bitsAllocated is local
      // to each Level call.
      if (g == 0x0028 && e == 0x0100 && word == 2 && len >= 2) bitsAllocated = Be16(p_ + pos_);
      if (g == 0x7FE0 && e == 0x0010 && word == 2 && bitsAllocated == 32) word = 4;
      // For example, OW pixel data with 32-bit samples swaps the bytes A B C D to D C B A instead
      // of B A D C.
      Value(p_ + pos_, len, word);
      pos_ += len;
    }
    // Fail returns false, so a defined-length item whose last element ends past its length fails
    // here.
    return end == kUndefined || pos_ == end || Fail("an item's elements overrun its length");
  }

  std::size_t Pos() const { return pos_; }

 private:
  // Encapsulated pixel data: the item headers swapped, the code streams kept byte for byte.
  bool Fragments() {
    while (pos_ < n_) {
      if (n_ - pos_ < 8) return Fail("a fragment header is cut short");
      const std::uint16_t g = Be16(p_ + pos_), e = Be16(p_ + pos_ + 2);
      const std::uint32_t len = Be32(p_ + pos_ + 4);
      Put16(g), Put16(e), Put32(len);
      pos_ += 8;
      // The sequence delimiter ends the fragments. The basic offset table arrives as the first
      // item and is copied like the others.
      if (g == 0xFFFE && e == 0xE0DD) return true;
      if (g != 0xFFFE || e != 0xE000 || len > n_ - pos_) return Fail("a fragment is damaged");
      Value(p_ + pos_, len, 0);
      pos_ += len;
    }
    // Running out of input without a delimiter is accepted here.
    return true;
  }

  void Put16(std::uint16_t v) {
    // Writes in little-endian order: 0x0028 is written as 28 00.
    out_.push_back(std::uint8_t(v));
    out_.push_back(std::uint8_t(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(std::uint16_t(v));
    Put16(std::uint16_t(v >> 16));
  }
  void Value(const std::uint8_t* v, std::size_t len, int word) {
    const std::size_t old = out_.size();
    out_.insert(out_.end(), v, v + len);
    if (word <= 1) return;
    std::uint8_t* d = out_.data() + old;
    // A trailing partial word is copied unswapped: with len 7 and word 2, three pairs are swapped
    // and the last byte is kept.
    const std::size_t whole = len - len % std::size_t(word);
    for (std::size_t i = 0; i < whole; i += std::size_t(word))
      for (int a = 0, b = word - 1; a < b; ++a, --b) std::swap(d[i + a], d[i + b]);
  }
  bool Fail(const char* what) {
    // Only the first failure message is kept, because the levels above it return false without
    // calling Fail again.
    if (why_.empty()) why_ = std::string("the big endian data set is damaged: ") + what;
    return false;
  }

  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::vector<std::uint8_t>& out_;
  std::string& why_;
};

}  // namespace

std::size_t InflateLimit(std::size_t deflatedBytes) {
  // Compares before multiplying, so a large deflated size gives kInflateMax instead of
  // overflowing; the result is then held between kInflateFloor and kInflateMax.
  const std::size_t byRatio =
      deflatedBytes > kInflateMax / kInflateRatio ? kInflateMax : deflatedBytes * kInflateRatio;
  return std::min(std::max(byRatio, kInflateFloor), kInflateMax);
}

int InflateDataSet(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                   std::string& why) {
  why.clear();
  const std::size_t limit = InflateLimit(length);
  // Raw deflate as the standard has it; a zlib header (0x78 first) from some writers too.
  const Inflated raw = Inflate(data, length, -MAX_WBITS, limit, out, why);
  if (raw == Inflated::kOk) return rc::kOk;
  // Only a hard failure is retried, and only when the data start with a zlib header: a first byte
  // of 0x78 and a 16-bit header divisible by 31. Output over the limit is final.
  if (raw == Inflated::kFailed && length >= 2 && data[0] == 0x78 &&
      ((data[0] << 8) | data[1]) % 31 == 0) {
    std::string second;
    const Inflated wrapped = Inflate(data, length, MAX_WBITS, limit, out, second);
    if (wrapped == Inflated::kOk) {
      why.clear();
      return rc::kOk;
    }
    // A failure of the wrapped attempt other than size keeps the reason given by the raw attempt.
    if (wrapped == Inflated::kTooLarge) why = second;
  }
  return rc::kStreamEnded;
}

int BigEndianToLittle(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                      std::string& why) {
  why.clear();
  out.clear();
  // Headers and values keep their byte counts, so the output never exceeds the input, and one
  // reservation covers it.
  out.reserve(length);
  Swapper s(data, length, out, why);
  // A delimiter at the top level ends the walk early; whatever follows is not data set.
  if (!s.Level(kUndefined, 0)) {
    out.clear();
    return rc::kStreamEnded;
  }
  return rc::kOk;
}

int NormaliseFileImage(const std::uint8_t* bytes, std::size_t length, std::size_t dataStart,
                       bool deflated, std::vector<std::uint8_t>& out, std::string& why) {
  why.clear();
  // The bytes before dataStart are copied unchanged; when dataStart lies past the end, only the
  // bytes that exist are copied.
  out.assign(bytes, bytes + std::min(dataStart, length));
  if (dataStart >= length) return rc::kOk;
  if (deflated) {
    // Inflated straight behind the header bytes: the data set is held once.
    const int r = InflateDataSet(bytes + dataStart, length - dataStart, out, why);
    // On failure out is emptied, header bytes included, so the caller never receives a
    // half-converted image.
    if (r) out.clear();
    return r;
  }
  // Any image that is not deflated is taken as big endian. Its body is built separately and
  // appended only after the whole walk succeeds.
  std::vector<std::uint8_t> body;
  if (int r = BigEndianToLittle(bytes + dataStart, length - dataStart, body, why)) {
    out.clear();
    return r;
  }
  out.insert(out.end(), body.begin(), body.end());
  return rc::kOk;
}

}  // namespace lumora
