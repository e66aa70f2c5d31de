/*
 * Trims views in place; nothing is copied.
 */
#include "platform/TextUtil.h"

namespace lumora {

std::string_view Trim(std::string_view s) {
  // The explicit length 7 makes the trailing NUL part of the set.
  constexpr std::string_view kBlank{" \t\r\n\f\v\0", 7};
  const std::size_t first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

}  // namespace lumora
