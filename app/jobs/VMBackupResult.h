#pragma once
// One VM of a backup run as the window reads it after the job thread has ended.
#include <cstdint>
#include <string>
#include <vector>

#include "records/BackupConfig.h"
#include "records/RecordEnums.h"

// BackupResult before the VM was reached.
inline constexpr std::int32_t VMNotProcessed = -1;

struct TVMBackupResult {
  TBackupVM VM;  // as configured, or as found in all-VM mode
  std::int64_t BackupSize = 0;  // bytes directly in DiskBackupFolder after success, else 0
  std::int32_t BackupResult = VMNotProcessed;  // once reached, the engine's TBackupVMResult code
  std::string BackupErrorDesc;
  std::uint32_t BackupWarnings = 0;  // the engine's warning bits
  std::string BackupFolder;  // where the backup-info file lies
  std::string DiskBackupFolder;  // differs for a full backup kept in the full-backups folder
  TBackupKind BackupKind = bckkUnknown;
};
using TVMBackupResultArray = std::vector<TVMBackupResult>;
