// Text values in the character set a data set names in (0008,0005), turned
// into UTF-8 for output that must be UTF-8 (JSON, the user interface).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lumora {

class TextDecoder {
 public:
  // The value of Specific Character Set as stored (backslash-separated terms).
  explicit TextDecoder(std::string_view specificCharacterSet = {});
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Always valid UTF-8: bytes the character set cannot explain are taken as
  // Latin-1, so nothing is dropped.
  std::string ToUtf8(std::string_view bytes) const;
  bool IsUtf8() const { return utf8_; }

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;
  bool utf8_ = false;
  bool ascii_ = true;
};

// Appends the Latin-1 reading of the bytes as UTF-8.
void AppendLatin1AsUtf8(std::string& out, std::string_view bytes);

}  // namespace lumora
