/*
 * Keeps UID text in a 65-byte buffer that always ends in NUL, with length_ counting the characters
 * in use. Set and SetBytes both clear the buffer, copy at most 64 bytes and strip trailing spaces.
 */
#include "dicom/UIDString.h"

#include <cstring>

namespace lumora {

void UIDString::Set(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && n < kMax && text[n] != '\0') ++n;
  std::memset(text_, 0, sizeof text_);
  std::memcpy(text_, text.data(), n);
  length_ = static_cast<std::uint32_t>(n);
  TrimTrailingSpaces();
}

void UIDString::SetBytes(const std::uint8_t* bytes, std::size_t n) {
  if (n > kMax) n = kMax;
  std::memset(text_, 0, sizeof text_);
  if (n) std::memcpy(text_, bytes, n);
  // strlen stops at the first NUL among the copied bytes. It cannot run past the buffer, because
  // text_[64] is never written here.
  length_ = static_cast<std::uint32_t>(std::strlen(text_));
  TrimTrailingSpaces();
}

void UIDString::Append(std::string_view component) {
  if (length_ < kMax) text_[length_++] = '.';
  for (char c : component) {
    if (length_ >= kMax) break;
    text_[length_++] = c;
  }
  text_[length_] = '\0';
}

void UIDString::TrimTrailingSpaces() {
  while (length_ > 0 && text_[length_ - 1] == ' ') text_[--length_] = '\0';
}

}  // namespace lumora
