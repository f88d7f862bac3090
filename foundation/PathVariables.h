#pragma once
// Variables in destination folders: %USERNAME%, %COMPUTERNAME% and %DRIVEBYLABEL:label% (the
// mount point of the filesystem with that label). Any other %NAME% stays as typed; no shell
// is involved anywhere.
#include <functional>
#include <string>
#include <vector>

#include "platform/VolumeLabels.h"

// Where the values come from: the system by default, fixed tables in tests.
struct TPathVariableSources {
  std::function<std::string()> UserName;
  std::function<std::string()> ComputerName;
  std::function<std::vector<TMountedVolume>()> MountedVolumes;
};
TPathVariableSources SystemPathVariableSources();

// Replaces the user, computer and drive-label variables. A label that no mounted filesystem
// carries (letter case ignored) leaves the marker <*Drive "label" not found*>, which no valid
// path may hold, so the run's path check refuses the folder and names the label.
std::string ExpandDestFolder(const std::string& Path);
std::string ExpandDestFolder(const std::string& Path, const TPathVariableSources& Sources);

// Replaces the user and computer variables only.
std::string ExpandFolderVariables(const std::string& Path);
std::string ExpandFolderVariables(const std::string& Path, const TPathVariableSources& Sources);

// %NAME% replaced by the process environment's NAME (exact case); names not set stay.
std::string ExpandEnvStrings(const std::string& S);
