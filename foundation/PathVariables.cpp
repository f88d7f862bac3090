/*
 * Replaces %NAME% variables in folder texts. ScanVariables does the parsing for the three kinds of
 * expansion, and each hands it a resolver that decides which names are known: user, computer and
 * drive label for ExpandDestFolder, user and computer for ExpandFolderVariables, the process
 * environment for ExpandEnvStrings. The text is scanned once from left to right, so a percent sign
 * inside an inserted value is not expanded again.
 */
#include "foundation/PathVariables.h"

#include <cstdlib>
#include <string_view>

#include "foundation/TextUtils.h"
#include "platform/SysInfo.h"

namespace {

constexpr char kDriveByLabel[] = "DRIVEBYLABEL:";
// Leaves out the terminating zero that sizeof counts; the label starts at this offset, 13.
constexpr size_t kDriveByLabelLen = sizeof(kDriveByLabel) - 1;

// An unset source gives an empty text, so its variable vanishes from the path instead of the call
// raising std::bad_function_call.
std::string Call(const std::function<std::string()>& f) { return f ? f() : std::string(); }

std::string MountPointOfLabel(const std::string& label, const TPathVariableSources& sources) {
  std::string value = "<*Drive \"" + label + "\" not found*>";
  if (label.empty() || !sources.MountedVolumes) return value;
  for (const TMountedVolume& v : sources.MountedVolumes())
    if (SameTextAscii(v.Label, label)) return v.MountPoint;
  return value;
}

// Resolves NAME into Value; false for a name the caller does not know.
using TResolver = std::function<bool(const std::string& Name, std::string& Value)>;

// Text up to a "%" is copied; "%NAME%" becomes the resolved value or stays; a lone "%" and the
// rest stay. A percent sign never serves two names.
// With mergeRoot, a value "/" (the root as mount point) followed by "/dir" gives "/dir".
std::string ScanVariables(const std::string& path, const TResolver& resolve, bool mergeRoot = false) {
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    const size_t open = path.find('%', pos);
    if (open == std::string::npos) {
      out.append(path, pos);
      break;
    }
    out.append(path, pos, open - pos);
    const size_t close = path.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(path, open);
      break;
    }
    // In "a%b%USERNAME%" the name is "b"; no resolver for folders knows it, so "%b%" is copied and
    // the scan goes on at "USERNAME%", whose single "%" is copied too.
    const std::string name = path.substr(open + 1, close - open - 1);
    std::string value;
    if (!name.empty() && resolve(name, value)) {
      // With "/" as the value, "%DRIVEBYLABEL:X%/Data" gives "/Data" instead of "//Data". When no
      // slash follows the variable, the "/" must stay, or the path would lose its root.
      if (mergeRoot && value == "/" && close + 1 < path.size() && path[close + 1] == '/') value.clear();
      out += value;
    } else {
      out.append(path, open, close - open + 1);
    }
    pos = close + 1;
  }
  return out;
}

bool ResolveNameVariable(const std::string& name, const TPathVariableSources& sources, std::string& value) {
  if (SameTextAscii(name, "USERNAME")) {
    value = Call(sources.UserName);
    return true;
  }
  if (SameTextAscii(name, "COMPUTERNAME")) {
    value = Call(sources.ComputerName);
    return true;
  }
  return false;
}

}  // namespace

TPathVariableSources SystemPathVariableSources() {
  return {GetUserNameStr, GetComputerNameStr, GetMountedVolumeLabels};
}

std::string ExpandDestFolder(const std::string& Path) { return ExpandDestFolder(Path, SystemPathVariableSources()); }

std::string ExpandDestFolder(const std::string& Path, const TPathVariableSources& Sources) {
  return ScanVariables(Path, [&](const std::string& name, std::string& value) {
    if (name.size() >= kDriveByLabelLen && SameTextAscii(std::string_view(name).substr(0, kDriveByLabelLen), kDriveByLabel)) {
      // An empty label, as in "%DRIVEBYLABEL:%", still counts as known and yields the marker.
      value = MountPointOfLabel(name.substr(kDriveByLabelLen), Sources);
      return true;
    }
    return ResolveNameVariable(name, Sources, value);
  }, true);
}

std::string ExpandFolderVariables(const std::string& Path) {
  return ExpandFolderVariables(Path, SystemPathVariableSources());
}

std::string ExpandFolderVariables(const std::string& Path, const TPathVariableSources& Sources) {
  return ScanVariables(Path, [&](const std::string& name, std::string& value) {
    return ResolveNameVariable(name, Sources, value);
  });
}

std::string ExpandEnvStrings(const std::string& S) {
  return ScanVariables(S, [](const std::string& name, std::string& value) {
    const char* v = std::getenv(name.c_str());
    // Only an unset variable stays as typed; one set to an empty text is replaced by nothing.
    if (v == nullptr) return false;
    value = v;
    return true;
  });
}
