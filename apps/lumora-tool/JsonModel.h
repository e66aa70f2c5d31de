// The DICOM JSON model of a data set (PS3.18 F), as `lumora-tool dump --json`
// writes it; shared by the commands that print data sets.
#pragma once

#include <string>

#include "dicom/DICOMObject.h"

namespace lumora::tool {

// Appends the data set as one JSON object; the meta group is left out when
// skipMeta is set.
void AppendJsonModel(std::string& out, DICOMObject& dataSet, bool skipMeta);

}  // namespace lumora::tool
