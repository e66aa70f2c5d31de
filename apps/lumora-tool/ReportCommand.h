// lumora-tool report: a structured report rendered as the report window shows it.
#pragma once

#include "apps/lumora-tool/Commands.h"

namespace lumora::tool {

int Report(const Args& args);

}  // namespace lumora::tool
