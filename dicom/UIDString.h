// Fixed text holder for UIDs, AE titles and transfer-syntax names: at most 64
// characters, trailing spaces removed after every set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

class UIDString {
 public:
  static constexpr std::size_t kMax = 64;

  UIDString() = default;
  explicit UIDString(const char* text) { Set(text); }
  explicit UIDString(std::string_view text) { Set(text); }

  void Set(const char* text) { Set(std::string_view(text ? text : "")); }
  // Keeps at most 64 bytes; stops at an embedded NUL as the C text would.
  void Set(std::string_view text);
  void SetBytes(const std::uint8_t* bytes, std::size_t n);
  // Appends "." (when fewer than 64 characters are present) and the component,
  // never beyond 64 characters.
  void Append(std::string_view component);

  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, length_}; }
  std::uint32_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool operator==(const UIDString& o) const { return view() == o.view(); }

 private:
  void TrimTrailingSpaces();
  std::uint32_t length_ = 0;
  char text_[kMax + 1] = {};
};

}  // namespace lumora
