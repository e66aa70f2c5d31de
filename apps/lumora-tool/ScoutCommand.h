// lumora-tool scout: the reference line of each slice on a scout image, as the scout view
// draws it.
#pragma once

#include "apps/lumora-tool/Commands.h"

namespace lumora::tool {

int Scout(const Args& args);

}  // namespace lumora::tool
