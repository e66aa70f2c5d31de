// lumora-tool dump: every element of a file, as text or as the DICOM JSON model.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/lumora-tool/Commands.h"
#include "apps/lumora-tool/JsonModel.h"
#include "dicom/CharacterSet.h"
#include "dicom/DicomCodec.h"
#include "dicom/Dictionary.h"
#include "dicom/ResultCodes.h"

namespace lumora::tool {

namespace {

// How a VR's value is shown: kNumber values are fixed-width binary numbers read through width and
// type, kTag values are 4-byte group and element pairs, and kBinary covers every VR not in
// kVrTable.
enum class ValueKind { kText, kPersonName, kDecimal, kInteger, kNumber, kTag, kBinary, kSequence };

struct VrRow {
  const char* vr;
  ValueKind kind;
  int width;  // bytes per number for kNumber
  char type;  // 'u' unsigned, 's' signed, 'f' float
};

constexpr VrRow kVrTable[] = {
    {"AE", ValueKind::kText, 0, 0},       {"AS", ValueKind::kText, 0, 0},
    {"CS", ValueKind::kText, 0, 0},       {"DA", ValueKind::kText, 0, 0},
    {"DT", ValueKind::kText, 0, 0},       {"LO", ValueKind::kText, 0, 0},
    {"LT", ValueKind::kText, 0, 0},       {"SH", ValueKind::kText, 0, 0},
    {"ST", ValueKind::kText, 0, 0},       {"TM", ValueKind::kText, 0, 0},
    {"UC", ValueKind::kText, 0, 0},       {"UI", ValueKind::kText, 0, 0},
    {"UR", ValueKind::kText, 0, 0},       {"UT", ValueKind::kText, 0, 0},
    {"PN", ValueKind::kPersonName, 0, 0}, {"DS", ValueKind::kDecimal, 0, 0},
    {"IS", ValueKind::kInteger, 0, 0},    {"US", ValueKind::kNumber, 2, 'u'},
    {"SS", ValueKind::kNumber, 2, 's'},   {"UL", ValueKind::kNumber, 4, 'u'},
    {"SL", ValueKind::kNumber, 4, 's'},   {"UV", ValueKind::kNumber, 8, 'u'},
    {"SV", ValueKind::kNumber, 8, 's'},   {"FL", ValueKind::kNumber, 4, 'f'},
    {"FD", ValueKind::kNumber, 8, 'f'},   {"AT", ValueKind::kTag, 0, 0},
    {"SQ", ValueKind::kSequence, 0, 0},
};

// Matches on the first two characters only; any unlisted VR, an empty one included, gets
// kBinaryRow and is shown as bytes (base64 in JSON).
const VrRow& RowOf(const char* vr) {
  static constexpr VrRow kBinaryRow{"OB", ValueKind::kBinary, 0, 0};
  for (const VrRow& r : kVrTable)
    if (vr[0] == r.vr[0] && vr[1] == r.vr[1]) return r;
  return kBinaryRow;
}

// The view is cut to the smaller of the stated length and ValueSize, so a stated length larger
// than the bytes held is not followed.
std::string_view ValueBytes(const DatEl& el) {
  return {reinterpret_cast<const char*>(el.Data()),
          std::min<std::size_t>(el.Length(), el.ValueSize())};
}

// Strips trailing spaces and NULs, the padding that brings text values to an even length.
std::string_view TrimPadding(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  return v;
}

// Reads the n-th little-endian number of `width` bytes as text.
void AppendNumber(std::string& out, const std::uint8_t* p, const VrRow& row) {
  char buf[64];
  std::uint64_t u = 0;
  // Bytes are assembled little-endian: 0x34 0x12 read as US gives 4660.
  for (int i = 0; i < row.width; ++i) u |= std::uint64_t(p[i]) << (8 * i);
  if (row.type == 'u') {
    std::snprintf(buf, sizeof buf, "%" PRIu64, u);
  } else if (row.type == 's') {
    // Narrowing to the VR's width first extends the sign: SS bytes ff ff give -1, not 65535.
    std::int64_t s = row.width == 2   ? std::int16_t(u)
                     : row.width == 4 ? std::int32_t(u)
                                      : std::int64_t(u);
    std::snprintf(buf, sizeof buf, "%" PRId64, s);
  } else if (row.width == 4) {
    // Float bits are copied with memcpy, not converted; %.9g and %.17g print enough digits to give
    // back the same float or double.
    float f;
    std::uint32_t b = std::uint32_t(u);
    std::memcpy(&f, &b, 4);
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
  } else {
    double d;
    std::memcpy(&d, &u, 8);
    std::snprintf(buf, sizeof buf, "%.17g", d);
  }
  out += buf;
}

// ---------------------------------------------------------------- text dump

constexpr std::size_t kMaxTextShown = 256;
// The text dump shows at most 256 characters, 16 numbers or 16 bytes of a value, and marks any cut
// with "...".
constexpr std::size_t kMaxNumbersShown = 16;
constexpr std::size_t kMaxBytesShown = 16;

void AppendValueText(std::string& out, const DatEl& el, const char* vr) {
  std::string_view v = ValueBytes(el);
  if (v.empty()) {
    out += "(no value)";
    return;
  }
  const VrRow& row = RowOf(vr);
  switch (row.kind) {
    case ValueKind::kNumber:
    case ValueKind::kTag: {
      int width = row.kind == ValueKind::kTag ? 4 : row.width;
      // A trailing partial number is dropped: 5 bytes of US give 2 values.
      std::size_t count = v.size() / std::size_t(width);
      const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
      for (std::size_t i = 0; i < count && i < kMaxNumbersShown; ++i) {
        if (i) out += '\\';
        if (row.kind == ValueKind::kTag) {
          char buf[16];
          // An AT value is two little-endian 16-bit halves, group then element, printed as
          // (gggg,eeee).
          std::snprintf(buf, sizeof buf, "(%04x,%04x)", p[4 * i] | (p[4 * i + 1] << 8),
                        p[4 * i + 2] | (p[4 * i + 3] << 8));
          out += buf;
        } else {
          AppendNumber(out, p + i * std::size_t(width), row);
        }
      }
      if (count > kMaxNumbersShown) out += "\\...";
      return;
    }
    case ValueKind::kBinary: {
      const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
      char buf[4];
      for (std::size_t i = 0; i < v.size() && i < kMaxBytesShown; ++i) {
        // buf holds exactly a backslash, two hex digits and the NUL.
        std::snprintf(buf, sizeof buf, i ? "\\%02x" : "%02x", p[i]);
        out += buf;
      }
      if (v.size() > kMaxBytesShown) out += "\\...";
      return;
    }
    default: {
      std::string_view t = TrimPadding(v);
      out += '[';
      for (std::size_t i = 0; i < t.size() && i < kMaxTextShown; ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        // Control characters other than tab become '.', keeping each element on one line.
        out += (c < 0x20 && c != '\t') ? '.' : char(c);
      }
      if (t.size() > kMaxTextShown) out += "...";
      out += ']';
    }
  }
}

// Declared ahead because sequences recurse: each item is dumped at depth + 2.
void DumpText(std::string& out, DICOMObject& ds, int depth);

void DumpElementText(std::string& out, DatEl& el, int depth) {
  char head[64];
  const char* vr = el.ResolveVR();
  // Pixel data holding items is encapsulated: its items are fragments, listed by length instead of
  // being dumped as data sets.
  const bool isPixel = el.Group() == 0x7FE0 && el.Element() == 0x0010;
  std::snprintf(head, sizeof head, "(%04x,%04x) %-2s ", el.Group(), el.Element(),
                vr[0] ? vr : "--");
  out.append(std::size_t(depth) * 2, ' ');
  out += head;
  const DictEntry* d = LookupTag(el.Group(), el.Element());
  // A tag missing from the dictionary is labelled private when its group is odd, the groups DICOM
  // keeps for private elements.
  const char* name = d ? d->name : ((el.Group() & 1u) ? "private" : "unknown");
  char tail[48];
  if (el.Items()) {
    std::snprintf(tail, sizeof tail, "(%s #=%zu)", isPixel ? "fragments" : "sequence",
                  el.Items()->Count());
    out += tail;
    out += " # ";
    // Encapsulated pixel data shows "undefined" in place of a length.
    out += isPixel ? "undefined" : "";
    if (!isPixel) out += std::to_string(el.Length());
    out += ' ';
    out += name;
    out += '\n';
    std::size_t n = 0;
    for (auto& item : *el.Items()) {
      out.append(std::size_t(depth + 1) * 2, ' ');
      if (isPixel) {
        DatEl* frag = item->GetElement(0xFFFE, 0xE000);
        std::snprintf(tail, sizeof tail, "(fffe,e000) pi fragment %zu # %u\n", n++,
                      frag ? frag->Length() : 0u);
        out += tail;
      } else {
        std::snprintf(tail, sizeof tail, "(fffe,e000) na (item %zu)\n", n++);
        out += tail;
        DumpText(out, *item, depth + 2);
      }
    }
    return;
  }
  AppendValueText(out, el, vr);
  std::snprintf(tail, sizeof tail, " # %u ", el.Length());
  out += tail;
  out += name;
  out += '\n';
}

void DumpText(std::string& out, DICOMObject& ds, int depth) {
  // The walk uses a cursor kept in the data set, reset here so every element is visited.
  ds.Rewind();
  while (DatEl* el = ds.Next()) DumpElementText(out, *el, depth);
}

// ---------------------------------------------------------------- JSON model

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  // Each 3 bytes become 4 characters: bytes 4d 61 6e give "TWFu".
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // A leftover byte gives 2 characters plus "==", two leftover bytes give 3 plus "=", so the
  // output length is always a multiple of 4.
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t(p[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
}

// Splits a text value at backslashes (none for the VRs that may hold them).
template <typename F>
void ForEachComponent(std::string_view v, const char* vr, F f) {
  // LT, ST, UT and UR hold a single value, so a backslash in them is text, not a separator.
  bool single = (vr[0] == 'L' && vr[1] == 'T') || (vr[0] == 'S' && vr[1] == 'T') ||
                (vr[0] == 'U' && vr[1] == 'T') || (vr[0] == 'U' && vr[1] == 'R');
  if (single) {
    f(v);
    return;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = v.find('\\', start);
    // Empty components are kept: A, two backslashes, B gives A, an empty component, then B, and an
    // empty value gives one empty component.
    f(v.substr(start, sep == v.npos ? v.npos : sep - start));
    if (sep == v.npos) break;
    start = sep + 1;
  }
}

// Drops leading spaces, then trailing spaces and NULs.
std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ')) v.remove_prefix(1);
  return TrimPadding(v);
}

void DumpJson(std::string& out, DICOMObject& ds, bool skipMeta, const TextDecoder& text);

void AppendJsonValue(std::string& out, DatEl& el, const char* vr, const TextDecoder& text) {
  const VrRow& row = RowOf(vr);
  std::string_view v = ValueBytes(el);
  // Any element holding items other than pixel data is written as a sequence of nested data sets,
  // whatever its VR.
  if (row.kind == ValueKind::kSequence || (el.Items() && !(el.Group() == 0x7FE0))) {
    // An empty sequence gets no Value key at all.
    if (!el.Items() || el.Items()->IsEmpty()) return;
    out += ",\"Value\":[";
    bool first = true;
    for (auto& item : *el.Items()) {
      if (!first) out += ',';
      first = false;
      DumpJson(out, *item, false, text);
    }
    out += ']';
    return;
  }
  if (el.Items()) {
    // Encapsulated pixel data: the fragments as they stand in the stream.
    std::string raw;
    for (auto& item : *el.Items()) {
      DatEl* frag = item->GetElement(0xFFFE, 0xE000);
      std::uint32_t len = frag ? frag->Length() : 0;
      // Each fragment is written back with its item tag (fffe,e000) and 32-bit length,
      // little-endian, before its bytes, so the base64 covers the fragments as they stand in the
      // stream.
      const char head[8] = {char(0xFE),     char(0xFF),      0x00,           char(0xE0), char(len),
                            char(len >> 8), char(len >> 16), char(len >> 24)};
      raw.append(head, 8);
      if (frag) raw.append(ValueBytes(*frag));
    }
    out += ",\"InlineBinary\":\"";
    AppendBase64(out, raw);
    out += '"';
    return;
  }
  if (v.empty()) return;
  switch (row.kind) {
    case ValueKind::kBinary:
      out += ",\"InlineBinary\":\"";
      AppendBase64(out, v);
      out += '"';
      return;
    case ValueKind::kNumber:
    case ValueKind::kTag: {
      int width = row.kind == ValueKind::kTag ? 4 : row.width;
      const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
      out += ",\"Value\":[";
      // As in the text dump, a trailing partial number is dropped.
      for (std::size_t i = 0; i < v.size() / std::size_t(width); ++i) {
        if (i) out += ',';
        if (row.kind == ValueKind::kTag) {
          char buf[16];
          // Tags are written as eight upper-case hex digits, group then element.
          std::snprintf(buf, sizeof buf, "\"%04X%04X\"", p[4 * i] | (p[4 * i + 1] << 8),
                        p[4 * i + 2] | (p[4 * i + 3] << 8));
          out += buf;
        } else {
          std::string n;
          // For NaN or infinity AppendNumber's text contains 'n' or 'i', which finite %g output
          // never does; the check below relies on that.
          AppendNumber(n, p + i * std::size_t(width), row);
          // JSON has no NaN or infinity; such a value is written as text.
          if (n.find_first_of("ni") != std::string::npos)
            AppendJsonString(out, n);
          else
            out += n;
        }
      }
      out += ']';
      return;
    }
    default:
      break;
  }
  // JSON text is UTF-8: values are read in the data set's character set.
  const std::string utf8 = text.ToUtf8(TrimPadding(v));
  // A name of separators only ("^^^^") names nobody.
  auto blank = [&](std::string_view s) {
    // For person names the component and group separators also count as blank, so "^^^" or "==" is
    // treated as no name.
    return s.find_first_not_of(row.kind == ValueKind::kPersonName ? " ^=" : " ") == s.npos;
  };
  // A value that is blank after conversion gets no Value key.
  if (blank(utf8)) return;
  out += ",\"Value\":[";
  bool first = true;
  ForEachComponent(std::string_view(utf8), vr, [&](std::string_view c) {
    if (!first) out += ',';
    first = false;
    std::string_view t = Trim(c);
    if (row.kind == ValueKind::kPersonName) {
      if (blank(t)) {
        out += "null";
        return;
      }
      static constexpr const char* kGroups[] = {"Alphabetic", "Ideographic", "Phonetic"};
      out += '{';
      std::size_t start = 0;
      // At most three groups are read, split at '='; an empty group is skipped, so "=ABC" yields
      // only Ideographic.
      for (int g = 0; g < 3; ++g) {
        std::size_t sep = t.find('=', start);
        std::string_view part = t.substr(start, sep == t.npos ? t.npos : sep - start);
        if (!part.empty()) {
          // A comma goes before every group but the first written, found by checking whether the
          // last character is the opening brace.
          if (out.back() != '{') out += ',';
          out += '"';
          out += kGroups[g];
          out += "\":";
          AppendJsonString(out, part);
        }
        if (sep == t.npos) break;
        start = sep + 1;
      }
      out += '}';
    } else if (row.kind == ValueKind::kDecimal || row.kind == ValueKind::kInteger) {
      char* end = nullptr;
      std::string s(t);
      // DS and IS components are written unquoted only when strtod consumes all of them and the
      // result is finite, with a leading '+' dropped: "+1.5" gives 1.5, while "1.5x" stays the
      // string "1.5x".
      double d = std::strtod(s.c_str(), &end);
      if (s.empty())
        out += "null";
      else if (end && *end == '\0' && std::isfinite(d))
        out += s.front() == '+' ? s.substr(1) : s;
      else
        AppendJsonString(out, t);
    } else {
      if (t.empty())
        out += "null";
      else
        AppendJsonString(out, t);
    }
  });
  out += ']';
}

void DumpJson(std::string& out, DICOMObject& ds, bool skipMeta, const TextDecoder& inherited) {
  // An item may name its own character set; otherwise it inherits its parent's.
  std::unique_ptr<TextDecoder> own;
  if (const DatEl* cs = ds.GetElement(0x0008, 0x0005))
    own = std::make_unique<TextDecoder>(ValueBytes(*cs));
  // own lives while this data set's elements are written, so nested items receive it as their
  // inherited decoder.
  const TextDecoder& text = own ? *own : inherited;
  out += '{';
  bool first = true;
  ds.Rewind();
  while (DatEl* el = ds.Next()) {
    // File meta elements (group 0002) are left out only when skipMeta is set; nested items are
    // always called with false.
    if (skipMeta && el->Group() == 0x0002) continue;
    const char* vr = el->ResolveVR();
    // Items make a sequence whatever VR the file gave (an undefined-length UN).
    if (el->Items() && !(el->Group() == 0x7FE0 && el->Element() == 0x0010)) vr = "SQ";
    if (!first) out += ',';
    first = false;
    char head[40];
    std::snprintf(head, sizeof head, "\"%04X%04X\":{\"vr\":\"%s\"", el->Group(), el->Element(),
                  vr[0] ? vr : "UN");
    out += head;
    if (el->Tag() == 0x00080005)
      out += ",\"Value\":[\"ISO_IR 192\"]";  // what the UTF-8 text now is
    else
      AppendJsonValue(out, *el, vr, text);
    out += '}';
  }
  out += '}';
}

}  // namespace

void AppendJsonModel(std::string& out, DICOMObject& dataSet, bool skipMeta) {
  // The top level starts from a default TextDecoder, used until a data set's own (0008,0005)
  // replaces it.
  TextDecoder ascii;
  DumpJson(out, dataSet, skipMeta, ascii);
}

int Dump(const Args& args) {
  bool json = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else if (a.size() > 1 && a[0] == '-')
      return std::fprintf(stderr, "lumora-tool dump: unknown option %s\n", a.c_str()), kExitUsage;
    else
      files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: lumora-tool dump FILE... [--json]\n");
    return kExitUsage;
  }
  int status = kExitOk;
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    DicomCodec codec;
    // Each file gets its own codec, so LastError, NormaliseProblem and the transfer syntax
    // describe that file alone.
    std::unique_ptr<DICOMObject> ds = codec.ReadFile(path, false);
    if (!ds) {
      int why = codec.LastError();
      // The most specific reason is reported first: a normalisation problem, then an unsupported
      // syntax, not DICOM, a stream end after or before a transfer syntax was found, and otherwise
      // the bare code.
      if (!codec.NormaliseProblem().empty())
        std::fprintf(stderr, "%s: %s\n", codec.NormaliseProblem().c_str(), path.c_str());
      else if (why == rc::kUnsupportedSyntax)
        std::fprintf(
            stderr, "unsupported transfer syntax %s: %s\n",
            codec.TransferSyntaxUID().empty() ? "(none)" : codec.TransferSyntaxUID().c_str(),
            path.c_str());
      else if (why == rc::kNotDicom)
        std::fprintf(stderr, "not a DICOM file: %s\n", path.c_str());
      else if (why == rc::kStreamEnded && !codec.TransferSyntaxUID().empty())
        std::fprintf(stderr, "truncated or damaged data set (code %d): %s\n", why, path.c_str());
      else if (why == rc::kStreamEnded)
        std::fprintf(stderr, "cannot read file (%s): %s\n", std::strerror(errno), path.c_str());
      else
        std::fprintf(stderr, "damaged data set (code %d): %s\n", why, path.c_str());
      // A failed file sets status 2, but the remaining files are still dumped.
      status = kExitInput;
      continue;
    }
    out.clear();
    if (json) {
      // With several files the JSON objects form one array, opened with file 0 and closed with the
      // last file.
      if (files.size() > 1) out += i == 0 ? "[\n" : ",\n";
      AppendJsonModel(out, *ds, true);
      if (files.size() > 1 && i + 1 == files.size()) out += "\n]";
      out += '\n';
    } else {
      // Several text dumps are separated by a "# path" line.
      if (files.size() > 1) out += "# " + path + "\n";
      DumpText(out, *ds, 0);
    }
    // Each file's dump is written once it is built, and out is cleared for the next.
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  // A write error surfacing at the flush gives status 2 even when every file was read.
  if (std::fflush(stdout) != 0) return kExitInput;
  return status;
}

}  // namespace lumora::tool
