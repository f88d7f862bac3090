#pragma once
// Backing up one VM over a logged-on host session: snapshot, folder preparation (rotated or
// simple), free-space checks, the ".vmx"/".vmxf" copies, every selected disk, the OVF and
// backup-info files, and the snapshot's removal on every exit.
//
// Contract:
// - Runs on the thread that owns Server; never raises. The result is one of the codes below;
//   ErrorDesc is empty on success and names the reason otherwise.
// - On failure after the folder was prepared, the disk backup folder (and the backup folder)
//   get the "_WRONG" ending in rotated mode or with a sub-folder; a simple backup without a
//   sub-folder loses the files this run created instead. The rotation's action on the newest
//   full backup it set aside runs only once the new backup is complete.
// - The pause before the non-quiesced retry goes through Server.SleepFnc when set.
#include <cstdint>
#include <string>

#include "foundation/DateTime.h"
#include "records/BackupDetails.h"
#include "records/BackupParams.h"
#include "records/Progress.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"

class TVMWServer;
class TRotatedBackupsList;

enum TBackupVMResult : std::int32_t {
  bvmrDone = 0,
  bvmrAborted = 1,
  bvmrError = 2,
  bvmrStepFailed = 3,
  bvmrNoBackupsFolder = 4,
  bvmrFolderUnusable = 5,
  bvmrNoSpace = 6,
};

// Warning bits of BackupVM.
inline constexpr std::uint32_t bvmwNonQuiescedSnapshot = 8;

// Space the backup folders need beside the disks: before the copies, and again before the
// OVF and backup-info files.
inline constexpr std::int64_t BackupFolderReserveB = 20971520;
inline constexpr std::int64_t BackupFolderFinalReserveB = 10485760;
// Pause before a failed quiesced snapshot is tried again without quiescing.
inline constexpr std::uint32_t QuiesceRetryPauseMs = 5000;

std::int32_t BackupVM(TVMWServer& Server, const TVMBackupParams& VMBackupParams, TVMInfo& VMInfo,
                      const std::string& DatacenterPathName, const std::string& VMSubFolder,
                      TRotatedBackupsList* ProtectedBackups, const TDateTime& BackupDTM, TBackupType BackupType,
                      const TProgressCallbackFnc& ProgressCallBack, std::string& BackupFolder,
                      std::string& DiskBackupFolder, TBackupDetails& BackupDetails, std::string& ErrorDesc,
                      std::uint32_t& WarningsBits);
