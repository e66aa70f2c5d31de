/*
 * Reads and writes the viewer's DICOM nodes and network identity in the settings file, checking
 * every value before it is kept. A node is one line of fields split at '|' and trimmed of spaces
 * and tabs; ParseNodeLine turns a line into a DicomNode and NodeLine turns it back. Reading skips
 * and logs bad node lines and puts defaults in place of a bad local AE title or store port.
 * Writing renumbers the nodes from 1 and deletes leftover lines.
 */
#include "viewer/settings/DicomNodes.h"

#include <algorithm>
#include <charconv>

#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

namespace lumora {

namespace {

constexpr std::string_view kNodes = "DicomNodes";
constexpr std::string_view kNetwork = "Network";
constexpr char kSeparator = '|';
constexpr int kMaxNodes = 999;

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every separator yields a field, empty ones included: "a||b" gives three parts and "a|" gives
// two. An empty line gives one empty part, which ParseNodeLine refuses by count.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = line.find(kSeparator);
    parts.push_back(Trimmed(line.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    line.remove_prefix(at + 1);
  }
}

std::string NodeKey(int n) {
  return "Node" + std::to_string(n);
}

}  // namespace

std::string AeTitleProblem(std::string_view ae) {
  // The length is tested before trimming, so leading or trailing spaces count toward the 16.
  if (ae.size() > 16) return "AE title longer than 16 characters";
  if (Trimmed(ae).empty()) return "AE title empty";
  for (char c : ae) {
    if (c == '\\') return "AE title with a backslash";
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return "AE title with a character other than printable ASCII";
  }
  return {};
}

std::string PortProblem(int port) {
  if (port < 1 || port > 65535) return "port not between 1 and 65535";
  return {};
}

std::string NodeProblem(const DicomNode& node) {
  const auto separated = [](const std::string& s) {
    return s.find(kSeparator) != std::string::npos;
  };
  // The checks run in this order and only the first problem found is reported; the port comes
  // last, and its empty result also means the whole node is acceptable.
  if (Trimmed(node.title).empty()) return "title empty";
  if (separated(node.title) || separated(node.host)) return "'|' in the title or host";
  if (std::string why = AeTitleProblem(node.aeTitle); !why.empty()) return why;
  if (Trimmed(node.host).empty()) return "host empty";
  if (std::any_of(node.host.begin(), node.host.end(),
                  [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; }))
    return "host with a space or control character";
  return PortProblem(node.port);
}

bool ParseNodeLine(std::string_view line, DicomNode& node, std::string& why) {
  const std::vector<std::string_view> parts = Split(line);
  if (parts.size() != 4 && parts.size() != 5) {
    why = "not title|AE title|host|port[|get]";
    return false;
  }
  DicomNode n;
  n.title = parts[0];
  n.aeTitle = parts[1];
  n.host = parts[2];
  const std::string_view port = parts[3];
  // from_chars accepts no leading '+' and, with the end check, no trailing text, so "104x" or ""
  // fail here. "-5" parses and is refused later by PortProblem.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n.port);
  if (ec != std::errc() || end != port.data() + port.size()) {
    why = "port not a number";
    return false;
  }
  // A four-field line keeps useGet at its default false, the same as an explicit "move".
  if (parts.size() == 5) {
    if (parts[4] != "get" && parts[4] != "move") {
      why = "retrieve not 'get' or 'move'";
      return false;
    }
    n.useGet = parts[4] == "get";
  }
  why = NodeProblem(n);
  if (!why.empty()) return false;
  // node is assigned only on success, so a failed line leaves the caller's node untouched.
  node = std::move(n);
  return true;
}

std::string NodeLine(const DicomNode& node) {
  std::string line = node.title + kSeparator + node.aeTitle + kSeparator + node.host + kSeparator +
                     std::to_string(node.port);
  // Only a C-GET node gets the fifth field; "move" is accepted on reading but never written.
  if (node.useGet) line += "|get";
  return line;
}

DicomNodeSettings ReadDicomNodes(const IniFile& ini) {
  DicomNodeSettings s;
  // The older single key of the local AE title still counts when the network one is absent.
  s.localAe = ini.ReadString(kNetwork, "LocalAE", ini.ReadString("Dicom", "LOCALAE", s.localAe));
  // An invalid title falls back to the struct's default, not to the older key's value.
  if (!AeTitleProblem(s.localAe).empty()) {
    DebugLogf("Local AE title ignored: %s", s.localAe.c_str());
    s.localAe = DicomNodeSettings{}.localAe;
  }
  s.storePort = ini.ReadInteger(kNetwork, "StorePort", s.storePort);
  if (!PortProblem(s.storePort).empty()) {
    DebugLogf("Store port ignored: %d", s.storePort);
    s.storePort = DicomNodeSettings{}.storePort;
  }
  s.timeoutSeconds = std::clamp(ini.ReadInteger(kNetwork, "Timeout", s.timeoutSeconds), 1, 3600);
  // Count is clamped to 0..999. A missing NodeN within that range is logged and skipped, so the
  // list may be shorter than Count.
  const int count = std::clamp(ini.ReadInteger(kNodes, "Count", 0), 0, kMaxNodes);
  for (int i = 1; i <= count; ++i) {
    const std::string key = NodeKey(i);
    if (!ini.HasKey(kNodes, key)) {
      DebugLogf("DICOM node %s missing in %s", key.c_str(), ini.Path().string().c_str());
      continue;
    }
    const std::string line = ini.ReadString(kNodes, key, "");
    DicomNode node;
    std::string why;
    if (ParseNodeLine(line, node, why))
      s.nodes.push_back(std::move(node));
    else
      DebugLogf("DICOM node %s ignored (%s): %s", key.c_str(), why.c_str(), line.c_str());
  }
  return s;
}

bool WriteDicomNodes(IniFile& ini, const DicomNodeSettings& s) {
  // The old count is read before Count is overwritten, because it tells which NodeN keys are now
  // stale.
  const int previous = std::clamp(ini.ReadInteger(kNodes, "Count", 0), 0, kMaxNodes);
  // The && chain stops at the first failed write and leaves the remaining keys as they were.
  bool ok = ini.WriteString(kNetwork, "LocalAE", s.localAe) &&
            ini.WriteInteger(kNetwork, "StorePort", s.storePort) &&
            ini.WriteInteger(kNetwork, "Timeout", s.timeoutSeconds) &&
            ini.WriteInteger(kNodes, "Count", int(s.nodes.size()));
  for (std::size_t i = 0; ok && i < s.nodes.size(); ++i)
    ok = ini.WriteString(kNodes, NodeKey(int(i) + 1), NodeLine(s.nodes[i]));
  // With 5 nodes stored before and 3 now, Node4 and Node5 are deleted.
  for (int i = int(s.nodes.size()) + 1; ok && i <= previous; ++i)
    ok = ini.DeleteKey(kNodes, NodeKey(i));
  if (!ok) DebugLogf("DICOM nodes not written: %s", ini.Path().string().c_str());
  return ok;
}

DicomNodeSettings LoadDicomNodes() {
  return ReadDicomNodes(IniFile(SettingsFolder() / "lumora.ini"));
}

bool SaveDicomNodes(const DicomNodeSettings& settings) {
  IniFile ini(SettingsFolder() / "lumora.ini");
  return WriteDicomNodes(ini, settings);
}

}  // namespace lumora
