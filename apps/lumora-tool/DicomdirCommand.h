// lumora-tool dicomdir: the study browser's tables of a DICOMDIR, tab-separated.
#pragma once

#include "apps/lumora-tool/Commands.h"

namespace lumora::tool {

// dicomdir PATH [--patient-name P] [--patient-id I] [--date-from D] [--date-to D]
//               [--modalities CT\MR] [--no-icons] [--all]
int Dicomdir(const Args& args);

}  // namespace lumora::tool
