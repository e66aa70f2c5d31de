/*
 * Reads /proc/mounts into device, mount point and type entries and builds two lists of mount
 * points from them. RemovableMediaRoots keeps optical file systems, mounts below /media or
 * /run/media, and /dev devices whose sysfs entry is flagged removable, each mount point once and
 * in mount order. MountedVolumeRoots keeps every non-pseudo mount whose device is a path, each
 * once, sorted.
 */
#include "viewer/browser/BrowserDrives.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumora {

namespace fs = std::filesystem;

namespace {

// Kernel and virtual file systems that never hold a user's files.
constexpr std::array<std::string_view, 22> kPseudoTypes = {
    "proc",       "sysfs",      "devtmpfs", "devpts",  "tmpfs",   "cgroup",
    "cgroup2",    "securityfs", "pstore",   "debugfs", "tracefs", "mqueue",
    "hugetlbfs",  "configfs",   "fusectl",  "bpf",     "autofs",  "binfmt_misc",
    "rpc_pipefs", "nsfs",       "efivarfs", "overlay"};
constexpr std::array<std::string_view, 2> kOpticalTypes = {"iso9660", "udf"};
constexpr std::array<std::string_view, 2> kMediaFolders = {"/media/", "/run/media/"};

bool IsPseudo(const std::string& type) {
  return std::find(kPseudoTypes.begin(), kPseudoTypes.end(), type) != kPseudoTypes.end();
}

// /proc/mounts writes space, tab, newline and backslash as \040, \011, \012, \134.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash is decoded only when three octal digits follow; "\040" gives 0*64 + 4*8 + 0 =
    // 32, a space. Any other backslash is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() &&
        std::all_of(s.begin() + long(i) + 1, s.begin() + long(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<MountEntry> ParseMounts(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    MountEntry m;
    // Only the first three fields are used and a line with fewer is skipped; the type is kept as
    // written, without unescaping.
    if (!(fields >> m.device >> m.mountPoint >> m.type)) continue;
    m.device = Unescape(m.device);
    m.mountPoint = Unescape(m.mountPoint);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<MountEntry> RemovableMounts(const std::vector<MountEntry>& mounts,
                                        const std::function<bool(const std::string&)>& removable) {
  std::vector<MountEntry> out;
  for (const MountEntry& m : mounts) {
    if (IsPseudo(m.type)) continue;
    const bool optical =
        std::find(kOpticalTypes.begin(), kOpticalTypes.end(), m.type) != kOpticalTypes.end();
    const bool media =
        std::any_of(kMediaFolders.begin(), kMediaFolders.end(),
                    [&](std::string_view f) { return m.mountPoint.compare(0, f.size(), f) == 0; });
    // A device counts only when its path starts with /dev/ and a removable check was given and
    // says yes; /dev/sdb1 mounted as vfat on /mnt/usb is listed only then, while /dev/sr0 as
    // iso9660 is listed for its type alone.
    const bool device = m.device.compare(0, 5, "/dev/") == 0 && removable && removable(m.device);
    if (!optical && !media && !device) continue;
    // The same medium mounted twice is listed once.
    if (std::none_of(out.begin(), out.end(),
                     [&](const MountEntry& o) { return o.mountPoint == m.mountPoint; }))
      out.push_back(m);
  }
  return out;
}

// The device's real name selects its /sys/class/block entry, which is resolved to the real device
// folder; the flag is read from that folder or its parent, and the device is removable when the
// flag file starts with '1'. Any failure on the way gives false.
bool KernelSaysRemovable(const std::string& device) {
  std::error_code ec;
  const fs::path real = fs::canonical(device, ec);  // /dev/disk/by-label/... links
  if (ec) return false;
  const fs::path block = fs::path("/sys/class/block") / real.filename();
  if (!fs::exists(block, ec)) return false;
  fs::path dir = fs::canonical(block, ec);
  if (ec) return false;
  // A partition's folder sits inside its disk's folder, which holds "removable".
  for (int up = 0; up < 2 && !dir.empty(); ++up, dir = dir.parent_path()) {
    const fs::path flag = dir / "removable";
    if (fs::exists(flag, ec)) return ReadFile(flag.string()).rfind('1', 0) == 0;
  }
  return false;
}

std::vector<std::string> RemovableMediaRoots() {
  std::vector<std::string> roots;
  for (const MountEntry& m :
       RemovableMounts(ParseMounts(ReadFile("/proc/mounts")), KernelSaysRemovable))
    roots.push_back(m.mountPoint);
  return roots;
}

std::vector<std::string> MountedVolumeRoots() {
  std::vector<std::string> roots;
  for (const MountEntry& m : ParseMounts(ReadFile("/proc/mounts"))) {
    // Entries whose device is not an absolute path are left out, and a mount point mounted twice
    // is listed once.
    if (IsPseudo(m.type) || m.device.compare(0, 1, "/") != 0) continue;
    if (std::find(roots.begin(), roots.end(), m.mountPoint) == roots.end())
      roots.push_back(m.mountPoint);
  }
  std::sort(roots.begin(), roots.end());
  return roots;
}

}  // namespace lumora
