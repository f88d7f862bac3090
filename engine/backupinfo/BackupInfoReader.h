#pragma once
// Parsing of a backup-info file's bytes, before any validation. Indexed entries (disks, their
// content files and metadata pairs) are kept by the index the file gives them, so nothing is
// sized by a number read from the file; the checker rebuilds the lists from index 0.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "records/BackupDetails.h"
#include "records/FileForBackup.h"

struct TParsedBackupDisk {
  TFileForBackup Disk;  // Files and MetaDatas stay empty here
  std::map<std::int32_t, TBackupFileInfo> Files;
  std::map<std::int32_t, TDiskMetaData> MetaDatas;
};

struct TParsedBackupInfo {
  TBackupDetails Details;
  std::map<std::int32_t, TParsedBackupDisk> Disks;
};

// False with "Empty file" or "Invalid file header"; unknown keys are skipped and a later pair
// overwrites an earlier one.
bool ParseBackupInfo(std::string_view AData, TParsedBackupInfo& AInfo, std::string& ErrorDesc);
