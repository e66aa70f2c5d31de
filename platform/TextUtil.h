// Small text helpers shared by the settings reader, the toolkit and the viewer.
#pragma once

#include <string_view>

namespace lumora {

// The text without white space or NUL padding at either end. The view points
// into the argument: copy it before the argument goes away.
std::string_view Trim(std::string_view s);

}  // namespace lumora
