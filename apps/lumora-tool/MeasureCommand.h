// lumora-tool measure: the values the viewer's measurement labels show, for shapes given in
// image pixel coordinates.
#pragma once

#include "apps/lumora-tool/Commands.h"

namespace lumora::tool {

int Measure(const Args& args);

}  // namespace lumora::tool
