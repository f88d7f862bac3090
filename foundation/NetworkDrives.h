#pragma once
// Network filesystems mounted on this machine, as the run-log headers list them.
#include <string>
#include <string_view>
#include <vector>

// One network mount: where it is mounted, what it mounts and the user it was mounted as.
struct TNetPath {
  std::string Local;   // mount point
  std::string Remote;  // remote share or export, without any password
  std::string User;    // empty when the mount does not tell
};
using TNetPaths = std::vector<TNetPath>;

// Empties Paths, then adds every network mount of this process's mount table
// (/proc/self/mountinfo). True when at least one was found.
bool GetMappedNetworkDrives(TNetPaths& Paths);

// The same over the given text in the format of /proc/self/mountinfo.
bool ParseMappedNetworkDrives(std::string_view MountInfo, TNetPaths& Paths);
