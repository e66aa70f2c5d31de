#include "dicom/CharacterSet.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace lumora {

namespace {

struct Term {
  std::string_view dicom;
  const char* iconvName;
};

// Defined terms of Specific Character Set and the converter that reads them.
// The ISO 2022 forms with code extensions are read by the converter of the
// family that understands their escape sequences.
constexpr Term kTerms[] = {
    {"ISO_IR 100", "ISO-8859-1"},
    {"ISO 2022 IR 100", "ISO-8859-1"},
    {"ISO_IR 101", "ISO-8859-2"},
    {"ISO 2022 IR 101", "ISO-8859-2"},
    {"ISO_IR 109", "ISO-8859-3"},
    {"ISO 2022 IR 109", "ISO-8859-3"},
    {"ISO_IR 110", "ISO-8859-4"},
    {"ISO 2022 IR 110", "ISO-8859-4"},
    {"ISO_IR 144", "ISO-8859-5"},
    {"ISO 2022 IR 144", "ISO-8859-5"},
    {"ISO_IR 127", "ISO-8859-6"},
    {"ISO 2022 IR 127", "ISO-8859-6"},
    {"ISO_IR 126", "ISO-8859-7"},
    {"ISO 2022 IR 126", "ISO-8859-7"},
    {"ISO_IR 138", "ISO-8859-8"},
    {"ISO 2022 IR 138", "ISO-8859-8"},
    {"ISO_IR 148", "ISO-8859-9"},
    {"ISO 2022 IR 148", "ISO-8859-9"},
    {"ISO_IR 203", "ISO-8859-15"},
    {"ISO 2022 IR 203", "ISO-8859-15"},
    {"ISO_IR 166", "TIS-620"},
    {"ISO 2022 IR 166", "TIS-620"},
    {"ISO_IR 13", "SHIFT_JIS"},
    {"ISO 2022 IR 13", "SHIFT_JIS"},
    {"ISO 2022 IR 87", "ISO-2022-JP-2"},
    {"ISO 2022 IR 159", "ISO-2022-JP-2"},
    {"ISO 2022 IR 149", "EUC-KR"},
    {"ISO 2022 IR 58", "GB2312"},
    {"GB18030", "GB18030"},
    {"GBK", "GBK"},
    {"ISO_IR 192", "UTF-8"},
};

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Escape sequences of ISO 2022 code extensions that a single-family converter
// does not expect (Korean and Chinese designations); removed before reading.
std::string StripDesignations(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\x1b' && i + 3 < in.size() && in[i + 1] == '$' && in[i + 2] == ')' &&
        (in[i + 3] == 'C' || in[i + 3] == 'A')) {
      i += 3;
      continue;
    }
    if (in[i] == '\x1b' && i + 2 < in.size() && in[i + 1] == '(' &&
        (in[i + 2] == 'B' || in[i + 2] == 'J')) {  // back to ASCII
      i += 2;
      continue;
    }
    out += in[i];
  }
  return out;
}

}  // namespace

struct TextDecoder::Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  bool stripDesignations = false;
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

void AppendLatin1AsUtf8(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
}

TextDecoder::TextDecoder(std::string_view charset) {
  // The term that matters is the last non-empty one that names a converter
  // (the first is often empty: the default repertoire plus extensions).
  const char* chosen = nullptr;
  bool iso2022 = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = charset.find('\\', start);
    std::string_view term =
        TrimSpaces(charset.substr(start, sep == charset.npos ? charset.npos : sep - start));
    for (const Term& t : kTerms)
      if (t.dicom == term) {
        chosen = t.iconvName;
        iso2022 = term.substr(0, 8) == "ISO 2022";
      }
    if (sep == charset.npos) break;
    start = sep + 1;
  }
  if (!chosen) return;
  ascii_ = false;
  if (std::string_view(chosen) == "UTF-8") {
    utf8_ = true;
    return;
  }
  converter_ = std::make_unique<Converter>();
  converter_->cd = iconv_open("UTF-8", chosen);
  converter_->stripDesignations = iso2022;
}

TextDecoder::~TextDecoder() = default;

std::string TextDecoder::ToUtf8(std::string_view bytes) const {
  std::string out;
  bool plain = true;
  for (unsigned char c : bytes)
    if (c >= 0x80 || c == 0x1b) plain = false;
  if (plain) return std::string(bytes);
  if (utf8_ || !converter_ || converter_->cd == reinterpret_cast<iconv_t>(-1)) {
    if (utf8_) {
      // Keep valid UTF-8 as it is; a stray byte is read as Latin-1.
      std::size_t i = 0;
      while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + std::size_t(n) <= bytes.size();
        for (int k = 1; ok && k < n; ++k)
          ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok) {
          out.append(bytes.substr(i, std::size_t(n)));
          i += std::size_t(n);
        } else {
          AppendLatin1AsUtf8(out, bytes.substr(i, 1));
          ++i;
        }
      }
      return out;
    }
    AppendLatin1AsUtf8(out, bytes);
    return out;
  }
  std::string input = converter_->stripDesignations ? StripDesignations(bytes) : std::string(bytes);
  iconv(converter_->cd, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buffer(input.size() * 4 + 16);
  char* in = input.data();
  std::size_t inLeft = input.size();
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    std::size_t r = iconv(converter_->cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: take one byte as Latin-1, go on.
      AppendLatin1AsUtf8(out, std::string_view(in, 1));
      ++in;
      --inLeft;
      iconv(converter_->cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace lumora
