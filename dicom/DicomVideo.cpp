/*
 * Extracts a video stream and a few identifying text and image attributes from a PS3.10 file held
 * in memory or read from disk. The anonymous Walker steps through explicit VR little endian
 * element headers with bounds checks, and skips sequences of undefined length by recursing into
 * their items. ParseDicomVideo drives it from just past the preamble and copies wanted values into
 * a DicomVideo through a table of member pointers. On reaching (7FE0,0010) it joins every fragment
 * after the offset table into one stream.
 */
#include "dicom/DicomVideo.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lumora {

namespace {

constexpr std::string_view kVideoSyntaxes[] = {
    "1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2.4.100.1",  // MPEG-2 MP@ML
    "1.2.840.10008.1.2.4.101", "1.2.840.10008.1.2.4.101.1",  // MPEG-2 MP@HL
    "1.2.840.10008.1.2.4.102", "1.2.840.10008.1.2.4.102.1",  // H.264 HP@4.1
    "1.2.840.10008.1.2.4.103", "1.2.840.10008.1.2.4.103.1",  // H.264 BD-compatible
    "1.2.840.10008.1.2.4.104", "1.2.840.10008.1.2.4.104.1",  // H.264 HP@4.2 2D
    "1.2.840.10008.1.2.4.105", "1.2.840.10008.1.2.4.105.1",  // H.264 HP@4.2 3D
    "1.2.840.10008.1.2.4.106", "1.2.840.10008.1.2.4.106.1",  // H.264 stereo HP@4.2
    "1.2.840.10008.1.2.4.107",                               // HEVC Main
    "1.2.840.10008.1.2.4.108",                               // HEVC Main 10
};

// VRs whose explicit form has a reserved word and a 32-bit length.
bool LongVr(const std::uint8_t* vr) {
  // Only the first two bytes at vr are compared, so any byte pair not listed, letters or not, is
  // read as a short VR with a 16-bit length.
  static constexpr const char* kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                          "UC", "UN", "UR", "UT", "SV", "UV"};
  for (const char* v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;

// Explicit VR little endian elements, read bounds-checked.
class Walker {
 public:
  Walker(const std::uint8_t* data, std::size_t size) : d_(data), n_(size) {}

  std::size_t pos = 0;
  bool AtEnd() const { return pos >= n_; }
  // Written as pos <= n_ - k, not pos + k <= n_, so a huge k cannot wrap around; with n_ = 10 and
  // pos = 4, Have(6) is true and Have(7) false.
  bool Have(std::size_t k) const { return k <= n_ && pos <= n_ - k; }
  std::uint16_t U16(std::size_t at) const { return std::uint16_t(d_[at] | d_[at + 1] << 8); }
  std::uint32_t U32(std::size_t at) const {
    return std::uint32_t(d_[at]) | std::uint32_t(d_[at + 1]) << 8 |
           std::uint32_t(d_[at + 2]) << 16 | std::uint32_t(d_[at + 3]) << 24;
  }
  const std::uint8_t* At(std::size_t at) const { return d_ + at; }

  struct Element {
    std::uint16_t group = 0, element = 0;
    std::uint32_t length = 0;
    std::size_t value = 0;  // offset of the value
  };

  // The next element's header; false at the end or when it does not fit.
  bool Next(Element& e) {
    // Eight bytes cover both the short header and the item header; only the long form needs the
    // further check for twelve.
    if (!Have(8)) return false;
    e.group = U16(pos);
    e.element = U16(pos + 2);
    // Item, item delimiter and sequence delimiter headers are a tag and a 32-bit length, so
    // reading a VR from their length bytes would misread them.
    if (e.group == 0xFFFE) {  // item and delimiters carry no VR
      e.length = U32(pos + 4);
      pos += 8;
    } else if (LongVr(At(pos + 4))) {
      if (!Have(12)) return false;
      e.length = U32(pos + 8);
      pos += 12;
    } else {
      e.length = U16(pos + 6);
      pos += 8;
    }
    // Next does not consume the value; callers skip it or walk into it as items.
    e.value = pos;
    return true;
  }
  bool Skip(std::uint32_t length) {
    if (!Have(length)) return false;
    pos += length;
    return true;
  }
  // Past the items of an element of undefined length, up to its sequence delimiter.
  bool SkipItems(int depth) {
    // Caps the recursion, so overly nested sequences end in failure.
    if (depth > 32) return false;
    Element e;
    while (Next(e)) {
      // Success comes only at the sequence delimiter; running out of data falls through to false.
      if (e.group == 0xFFFE && e.element == 0xE0DD) return true;
      if (e.group != 0xFFFE || e.element != 0xE000) return false;
      if (e.length != kUndefined) {
        if (!Skip(e.length)) return false;
        continue;
      }
      // An item of undefined length: its elements up to the item delimiter.
      for (;;) {
        Element inner;
        if (!Next(inner)) return false;
        if (inner.group == 0xFFFE && inner.element == 0xE00D) break;
        if (inner.length == kUndefined ? !SkipItems(depth + 1) : !Skip(inner.length)) return false;
      }
    }
    return false;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
};

std::string Text(const Walker& w, const Walker::Element& e) {
  // The caller must have checked that e.length bytes fit; trailing spaces and NULs are value
  // padding, and leading spaces go too.
  std::string s(reinterpret_cast<const char*>(w.At(e.value)), e.length);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

}  // namespace

bool IsVideoTransferSyntax(std::string_view uid) {
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) uid.remove_suffix(1);
  for (std::string_view v : kVideoSyntaxes)
    if (uid == v) return true;
  return false;
}

std::string ParseDicomVideo(const std::uint8_t* data, std::size_t size, DicomVideo& out) {
  out = DicomVideo{};
  // 132 is the 128-byte preamble plus the four bytes DICM; the meta group and everything after it
  // are then read as explicit VR little endian.
  if (size < 132 || std::memcmp(data + 128, "DICM", 4) != 0) return kNotDicom;
  Walker w(data, size);
  w.pos = 132;
  Walker::Element e;
  struct Wanted {
    std::uint16_t group, element;
    std::string DicomVideo::*text;
  };
  static const Wanted kTexts[] = {
      {0x0002, 0x0010, &DicomVideo::transferSyntax},
      {0x0008, 0x0018, &DicomVideo::sopInstanceUid},
      {0x0008, 0x0060, &DicomVideo::modality},
      {0x0008, 0x1030, &DicomVideo::studyDescription},
      {0x0008, 0x103E, &DicomVideo::seriesDescription},
      {0x0010, 0x0010, &DicomVideo::patientName},
      {0x0010, 0x0020, &DicomVideo::patientId},
      {0x0018, 0x1063, &DicomVideo::frameTime},
      {0x0020, 0x000D, &DicomVideo::studyUid},
      {0x0020, 0x000E, &DicomVideo::seriesUid},
  };
  while (w.Next(e)) {
    if (e.group == 0x7FE0 && e.element == 0x0010) {
      // The transfer syntax from (0002,0010) is already filled by now, since the meta group comes
      // before the data set.
      if (!IsVideoTransferSyntax(out.transferSyntax)) return "not a video transfer syntax";
      if (e.length != kUndefined) return "the video is not encapsulated";
      // The first item is the offset table; the fragments after it are the stream.
      bool first = true;
      Walker::Element item;
      while (w.Next(item)) {
        if (item.group == 0xFFFE && item.element == 0xE0DD) break;
        // Anything but a whole item of defined length, such as a nested undefined-length item or
        // one running past the end, stops the parse.
        if (item.group != 0xFFFE || item.element != 0xE000 || item.length == kUndefined ||
            !w.Have(item.length))
          return "the pixel data fragments are damaged";
        // The first item is dropped whatever it holds, so an empty or filled offset table is
        // skipped alike.
        if (!first)
          out.stream.insert(out.stream.end(), w.At(item.value), w.At(item.value) + item.length);
        first = false;
        w.Skip(item.length);
      }
      if (out.stream.empty()) return "the video stream is empty";
      return "";
    }
    // An undefined-length element outside the pixel data is skipped as a sequence, so values
    // inside sequences are never captured.
    if (e.length == kUndefined) {
      if (!w.SkipItems(0)) return "a sequence is damaged";
      continue;
    }
    if (!w.Have(e.length)) return "an element runs past the end of the file";
    for (const Wanted& t : kTexts)
      if (t.group == e.group && t.element == e.element) out.*(t.text) = Text(w, e);
    // Rows and Columns are taken only at their two-byte US size; any other length leaves them 0.
    if (e.group == 0x0028 && e.length == 2 && e.element == 0x0010) out.rows = w.U16(e.value);
    if (e.group == 0x0028 && e.length == 2 && e.element == 0x0011) out.columns = w.U16(e.value);
    // Number of Frames is decimal text, so atoi of the trimmed value gives it; text that is not a
    // number yields 0.
    if (e.group == 0x0028 && e.element == 0x0008)
      out.numberOfFrames = std::atoi(Text(w, e).c_str());
    w.Skip(e.length);
  }
  if (!IsVideoTransferSyntax(out.transferSyntax)) return "not a video transfer syntax";
  return "no pixel data";
}

std::string ReadDicomVideo(const std::string& path, DicomVideo& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kCannotOpen;
  // A movie file is not read whole just to learn that it is no DICOM file.
  char head[132] = {};
  // A file shorter than 132 bytes fails the read and is reported as not DICOM, like one without
  // DICM at offset 128.
  if (!in.read(head, sizeof head) || std::memcmp(head + 128, "DICM", 4) != 0) return kNotDicom;
  // The read moved the stream on; rewinding puts the whole file, preamble included, into bytes, as
  // ParseDicomVideo expects.
  in.seekg(0);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return ParseDicomVideo(bytes.data(), bytes.size(), out);
}

}  // namespace lumora
