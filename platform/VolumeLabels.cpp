/*
 * Pairs the label of each mounted block device with its mount point. GetMountedVolumeLabels reads
 * the mount table, drops what is no whole volume on a block device, and takes the label from
 * udev's links or, failing that, from the device itself. Device numbers join the two sources, so
 * different paths to one device still match.
 */
#include "platform/VolumeLabels.h"

#include <blkid/blkid.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <type_traits>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// mountinfo writes blank, tab, newline and backslash as "\ooo".
std::string DecodeOctal(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A first digit up to 3 keeps the value within a byte, as \377 is 255. \040 gives 0 * 64 + 4 *
    // 8 + 0 = 32, a blank; anything incomplete is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool DeviceOf(const std::string& path, dev_t& dev) {
  struct stat st {};
  // stat follows links, so a by-label link leads to its device node. Sources that are no block
  // device, such as tmpfs, fail here.
  if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  dev = st.st_rdev;
  return true;
}

// Labels udev published, by device number.
std::map<dev_t, std::string> UdevLabels() {
  std::map<dev_t, std::string> labels;
  std::error_code ec;
  // If the folder cannot be opened, ec ends the loop at once and the empty map sends every volume
  // to ProbeLabel.
  for (std::filesystem::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
    dev_t dev;
    if (DeviceOf(it->path().string(), dev)) labels.emplace(dev, DecodeUdevLabel(it->path().filename().string()));
  }
  return labels;
}

// Reads the label from the device itself; needs read access to it, so mostly for root.
std::string ProbeLabel(const std::string& device) {
  // The probe is freed on every return; value points into its data, so the label is copied while
  // the probe still lives.
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, decltype(&blkid_free_probe)> probe(
      blkid_new_probe_from_filename(device.c_str()), &blkid_free_probe);
  if (!probe) return {};
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL);
  const char* value = nullptr;
  size_t len = 0;
  // blkid_do_safeprobe returns 0 only for a clear result; nothing found, conflicting signatures
  // and errors all count as no label.
  if (blkid_do_safeprobe(probe.get()) != 0 || blkid_probe_lookup_value(probe.get(), "LABEL", &value, &len) != 0 ||
      value == nullptr)
    return {};
  std::string label(value, len);
  while (!label.empty() && label.back() == '\0') label.pop_back();
  return label;
}

bool IsOptical(const TMountInfoEntry& m) {
  // The type catches ISO images on loop devices, the source catches discs with another filesystem.
  // rfind from position 0 tests the prefix only.
  return m.FsType == "iso9660" || m.Source.rfind("/dev/sr", 0) == 0;
}

}  // namespace

std::vector<TMountInfoEntry> ParseMountInfo(const std::string& Text) {
  // Fields: id parent major:minor root mount-point options [optional...] - fstype source super-options
  std::vector<TMountInfoEntry> entries;
  std::istringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mountPoint, options, field;
    if (!(fields >> id >> parent >> devno >> root >> mountPoint >> options)) continue;
    // The number of optional fields varies, even down to none, so the "-" is the only sure mark
    // before the type.
    while (fields >> field && field != "-") {
    }
    TMountInfoEntry e;
    if (field != "-" || !(fields >> e.FsType >> e.Source)) continue;
    // Decoded only after splitting: a blank restored earlier would have cut "/mnt/My\040Disk" into
    // two fields.
    e.Root = DecodeOctal(root);
    e.MountPoint = DecodeOctal(mountPoint);
    e.FsType = DecodeOctal(e.FsType);
    e.Source = DecodeOctal(e.Source);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string DecodeUdevLabel(const std::string& Name) {
  std::string out;
  out.reserve(Name.size());
  for (size_t i = 0; i < Name.size(); ++i) {
    if (Name[i] == '\\' && i + 3 < Name.size() && Name[i + 1] == 'x' && HexValue(Name[i + 2]) >= 0 &&
        HexValue(Name[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(Name[i + 2]) * 16 + HexValue(Name[i + 3]));
      // Together with the loop's own step this passes the four characters of the escape:
      // "My\x20Disk" becomes "My Disk".
      i += 3;
    } else {
      out += Name[i];
    }
  }
  return out;
}

std::vector<TMountedVolume> GetMountedVolumeLabels() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  const std::map<dev_t, std::string> udev = UdevLabels();

  std::vector<TMountedVolume> volumes;
  for (const TMountInfoEntry& m : ParseMountInfo(text.str())) {
    dev_t dev;
    // A root other than "/" means that only a folder of the filesystem is mounted, as with a bind
    // mount. A volume mounted whole in two places is listed twice.
    if (m.Root != "/" || IsOptical(m) || !DeviceOf(m.Source, dev)) continue;
    auto it = udev.find(dev);
    std::string label = it != udev.end() ? it->second : ProbeLabel(m.Source);
    if (!label.empty()) volumes.push_back({std::move(label), m.MountPoint});
  }
  return volumes;
}
