#pragma once
// The checks of the disk target dialog's OK: a datastore chosen, folder and file name made of
// allowed characters, a file name left, and no earlier disk of the restore with the same
// datastore, folder and name. Plain functions; none raises.
#include <string>
#include <vector>

#include "records/RestoreConfig.h"

// A disk target already chosen (the disks in front of the one being edited).
struct TExistingDiskInfo {
  std::string Storage;  // datastore name
  std::string Folder;
  std::string FileName;  // without extension
};

// The targets of the first ACount disks of ADisks (fewer when the array is shorter).
std::vector<TExistingDiskInfo> ExistingDisksOf(const TRestoreDisksArray& ADisks, int ACount);

// AName without the extension of its last component ("disk-1.vmdk" -> "disk-1", ".vmdk" -> "").
std::string FileNameWithoutExt(const std::string& AName);

// The OK checks in order; false with the error box's text. AHaveStorage: a datastore is chosen
// (ADSName its name). AFileName as typed, with or without extension.
bool CheckESXDiskTarget(bool AHaveStorage, const std::string& ADSName, const std::string& AFolder,
                        const std::string& AFileName, const std::vector<TExistingDiskInfo>& AExisting,
                        std::string& ErrorDesc);
