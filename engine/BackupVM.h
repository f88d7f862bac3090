#pragma once
// Backing up one VM over a logged-on host session: snapshot, folder preparation (rotated or
// simple), free-space checks, the ".vmx"/".vmxf" copies, every selected disk, the OVF and
// backup-info files, and the snapshot's removal on every exit.
//
// Contract:
// - Runs on the thread that owns Server; never raises. The result is one of BackupVMResult.h's;
//   ErrorDesc is empty on success and names the reason otherwise.
// - On failure after the folder was prepared, the disk backup folder (and the backup folder)
//   get the "_WRONG" ending in rotated mode or with a sub-folder; a simple backup without a
//   sub-folder loses the files this run created instead. The rotation's action on the newest
//   full backup it set aside runs only once the new backup is complete.
// - The pause before the non-quiesced retry goes through the session's clock.
#include <cstdint>
#include <string>

#include "engine/BackupVMResult.h"
#include "foundation/DateTime.h"
#include "records/BackupDetails.h"
#include "records/BackupParams.h"
#include "records/Progress.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"

class TVMWServer;
class TRotatedBackupsList;

// Space the backup folders need beside the disks: before the copies, and again before the
// OVF and backup-info files.
inline constexpr std::int64_t BackupFolderReserveB = 20971520;
inline constexpr std::int64_t BackupFolderFinalReserveB = 10485760;
// Pause before a failed quiesced snapshot is tried again without quiescing.
inline constexpr std::uint32_t QuiesceRetryPauseMs = 5000;

// One VM's backup as the job asks for it, beside the job's own parameters. Lent to BackupVM
// for the call.
struct TBackupVMRequest {
  std::string DatacenterPathName;  // the VM's datacenter, for the ".vmx" copies
  // The VM's folder under the backups folders; empty: none (refused with rotation).
  std::string VMSubFolder;
  // Full backups on the transport medium whose local copies the rotation keeps; may be null.
  TRotatedBackupsList* ProtectedBackups = nullptr;
  TDateTime BackupDTM;  // the run's time: the snapshot's name and the backup's date
  TBackupType BackupType = bcktAutoDiff;
  TProgressCallbackFnc ProgressCallBack;  // may be empty
  // Asked while the host is read for the snapshot's disks and their areas; a stop there ends the
  // backup as aborted (the snapshot still removed). May be empty.
  TStopQueryFnc StopQuery{};  // braces: a request built by designation may leave it out
};

// What BackupVM made of the VM, filled as far as the backup got; the folders are set on every
// exit (empty when none was prepared).
struct TBackupVMOutput {
  std::string BackupFolder;      // where the backup-info file lies
  std::string DiskBackupFolder;  // the disks' folder; differs for a full backup kept in the full-backups folder
  TBackupDetails BackupDetails;
  std::uint32_t WarningsBits = 0;  // bvmw* bits; cleared first
};

TBackupVMResult BackupVM(TVMWServer& Server, const TVMBackupParams& VMBackupParams, TVMInfo& VMInfo,
                         const TBackupVMRequest& Request, TBackupVMOutput& Output, std::string& ErrorDesc);
