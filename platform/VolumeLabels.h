#pragma once
// Labels of the mounted filesystems, so a destination folder can name a disk by its label
// wherever the system mounted it.
#include <string>
#include <vector>

struct TMountedVolume {
  std::string Label;
  std::string MountPoint;  // as mounted, no trailing delimiter except for "/"
};

// Mounted block-device filesystems that carry a label, in mount-table order; only mounts of a
// filesystem's root count, optical media are left out. Labels come from /dev/disk/by-label,
// or from probing the device when udev does not list it.
std::vector<TMountedVolume> GetMountedVolumeLabels();

// One line of /proc/self/mountinfo, octal escapes decoded.
struct TMountInfoEntry {
  std::string Root;        // the filesystem's folder mounted here ("/" for its root)
  std::string MountPoint;
  std::string FsType;
  std::string Source;      // e.g. /dev/sdb1
};
std::vector<TMountInfoEntry> ParseMountInfo(const std::string& Text);

// Name of a /dev/disk/by-label entry back to the label (udev writes "\xNN" for unsafe bytes).
std::string DecodeUdevLabel(const std::string& Name);
