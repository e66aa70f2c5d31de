// The DICOM nodes the viewer talks to and its own network identity, as the settings file
// keeps them:
//   [DicomNodes] Count=N, Node1=title|AE title|host|port[|get] ... NodeN=...
//   [Network]    LocalAE=, StorePort=, Timeout=
// A node line that does not parse is skipped and logged; the others still count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class IniFile;

struct DicomNode {
  std::string title;  // what the user sees; never sent
  std::string aeTitle;
  std::string host;
  int port = 104;
  bool useGet = false;  // retrieve with C-GET instead of C-MOVE
  bool operator==(const DicomNode&) const = default;
};

struct DicomNodeSettings {
  std::vector<DicomNode> nodes;
  std::string localAe = "LUMORA";
  int storePort = 11113;
  int timeoutSeconds = 30;
  bool operator==(const DicomNodeSettings&) const = default;
};

// Why a value is not acceptable, or "" when it is. An AE title has 1 to 16 characters,
// no backslash and no control character, and is not only spaces; a port is 1 to 65535.
// A title, AE title or host may not hold '|', the field separator of the node lines.
std::string AeTitleProblem(std::string_view aeTitle);
std::string PortProblem(int port);
std::string NodeProblem(const DicomNode& node);

// One node line ("title|AE|host|port[|get]"); false when it does not parse or a field is
// not acceptable (then `why` says what).
bool ParseNodeLine(std::string_view line, DicomNode& node, std::string& why);
std::string NodeLine(const DicomNode& node);

DicomNodeSettings ReadDicomNodes(const IniFile& ini);
// Writes every key, removing node lines beyond the new count; false when the file cannot
// be written.
bool WriteDicomNodes(IniFile& ini, const DicomNodeSettings& settings);

// The viewer's settings file, read now.
DicomNodeSettings LoadDicomNodes();
bool SaveDicomNodes(const DicomNodeSettings& settings);

}  // namespace lumora
