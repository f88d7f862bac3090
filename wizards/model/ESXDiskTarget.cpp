/*
 * Decides whether a datastore, folder and file name can be used for a restored disk. Earlier disks
 * are first reduced to plain records, the typed name loses its extension, and the checks then run
 * in a fixed order where the first failure sets the error text and ends the call.
 */
#include "wizards/model/ESXDiskTarget.h"

#include <cstdio>

#include "foundation/TextUtils.h"
#include "wizards/model/NameChars.h"

std::vector<TExistingDiskInfo> ExistingDisksOf(const TRestoreDisksArray& ADisks, int ACount) {
  std::vector<TExistingDiskInfo> out;
  for (int k = 0; k < ACount && k < static_cast<int>(ADisks.size()); ++k)
    out.push_back({ADisks[k].DestStorage.DSName, ADisks[k].DestFolder, ADisks[k].DestName});
  return out;
}

std::string FileNameWithoutExt(const std::string& AName) {
  const std::size_t dot = AName.find_last_of('.');
  const std::size_t sep = AName.find_last_of("/\\");
  // A dot in front of the last separator belongs to a folder: "dir.v1/disk" has its dot at 3 and
  // its separator at 6, so it comes back whole.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return AName;
  return AName.substr(0, dot);
}

bool CheckESXDiskTarget(bool AHaveStorage, const std::string& ADSName, const std::string& AFolder,
                        const std::string& AFileName, const std::vector<TExistingDiskInfo>& AExisting,
                        std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!AHaveStorage) {
    ErrorDesc = "None datastore is selected.";
    return false;
  }
  const std::string name = FileNameWithoutExt(AFileName);
  std::string bad;
  if (!CheckNameChars(AFolder, bad)) {
    ErrorDesc = InvalidNameCharText(bad, "Virtual Disk folder name");
    return false;
  }
  // A disk needs a name: an empty one or an extension alone would make "[ds] folder/.vmdk".
  if (name.empty()) {
    ErrorDesc = "Virtual Disk file name is not specified";
    return false;
  }
  if (!CheckNameChars(name, bad)) {
    ErrorDesc = InvalidNameCharText(bad, "Virtual Disk file name");
    return false;
  }
  // The position gives the disk number in the message, a match at k = 0 being disk #1, so
  // AExisting has to keep the disks' order.
  for (std::size_t k = 0; k < AExisting.size(); ++k) {
    const TExistingDiskInfo& e = AExisting[k];
    if (SameTextAscii(e.Storage, ADSName) && SameTextAscii(e.Folder, AFolder) && SameTextAscii(e.FileName, name)) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Specified datastore, folder and name is already used for disk #%d, please for this disk use "
                    "another name or folder or datastore",
                    static_cast<int>(k) + 1);
      ErrorDesc = text;
      return false;
    }
  }
  return true;
}
