#pragma once
// The offsite lookups of a forced backup type: the newest full backup of the offsite full
// storage, and the lowest number the next local backup may take so that its number follows
// every offsite copy and every protected backup.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/RotatedBackupInfo.h"
#include "records/BackupParams.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"

class TVMWServer;
class TRotatedBackupsList;

struct TOffsiteLookup {
  std::int32_t MinBackupNumber = 0;
  std::unique_ptr<TRotatedBackupInfo> NewestOffsiteFull;  // none when not found or not looked up
};

// Reads both offsite storages and judges the newest offsite full backup for BackupType.
// False with ErrorDesc (logged) when the VM must fail with code 2. A listing that failed is a
// failure: a number taken from half a listing could collide with an offsite copy.
bool LookupOffsiteBackups(TVMWServer& Server, const TVMBackupParams& Params, const std::string& VMSubFolder,
                          TRotatedBackupsList* ProtectedBackups, TBackupType BackupType, const TVMInfo& VMInfo,
                          TOffsiteLookup& Lookup, std::string& ErrorDesc);
