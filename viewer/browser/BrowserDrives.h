// The drive lists of the study browser: the mounted removable and optical media a patient
// disc can be on, and every mounted volume for the file import page.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct MountEntry {
  std::string device;      // e.g. /dev/sr0
  std::string mountPoint;  // octal escapes of /proc/mounts undone
  std::string type;        // file-system type
};

// The lines of /proc/mounts (or /etc/mtab) as entries; malformed lines are skipped.
std::vector<MountEntry> ParseMounts(std::string_view text);

// Mounts that are a patient disc's possible place: optical file systems (iso9660, udf),
// devices the kernel reports removable, and anything mounted below /media or /run/media.
// `removable` answers for a device path ("/dev/sdb1"); pseudo file systems never count.
std::vector<MountEntry> RemovableMounts(const std::vector<MountEntry>& mounts,
                                        const std::function<bool(const std::string&)>& removable);

// Whether the block device behind a device path is removable, from /sys/class/block
// (a partition asks its disk).
bool KernelSaysRemovable(const std::string& device);

// The mount points of the removable and optical media mounted now.
std::vector<std::string> RemovableMediaRoots();
// Every mounted volume a user can read files from (pseudo file systems left out).
std::vector<std::string> MountedVolumeRoots();

}  // namespace lumora
