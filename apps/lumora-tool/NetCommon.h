// What the network commands of lumora-tool share.
#pragma once

#include <string>

namespace lumora::tool {

// A decimal TCP port from 1 to 65535.
bool ValidPort(const std::string& port);
// The calling title: LOCALAE of section Dicom of lumora.ini, default "LUMORA"
// (a message when the setting is no valid title).
std::string LocalTitleFromSettings();

}  // namespace lumora::tool
