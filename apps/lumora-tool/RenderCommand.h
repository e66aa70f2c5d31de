// lumora-tool render: one viewer cell of an image painted into a PNG.
#pragma once

#include "apps/lumora-tool/Commands.h"

namespace lumora::tool {

int Render(const Args& args);

}  // namespace lumora::tool
