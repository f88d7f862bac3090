#pragma once
// The copies a rotated backup run carries away from its backups folder: full backups made as
// forced full backups go to the transport-medium folder (a local path, typically a removable
// disk), differential and incremental backups made as forced ones go online to the offsite
// differential storage. Copies keep each backup folder's path relative to its backups folder.
//
// Owned by one backup job thread and used only on it. At most one folder-copy thread runs per
// run; it starts with the first backup queued and copies while the next VMs are backed up. The
// copy state dies with the object: its destructor ends a copy still running (aborted) first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/BackupRunResult.h"
#include "engine/RotatedBackupsList.h"
#include "foundation/AppLog.h"
#include "records/BackupConfig.h"
#include "records/Progress.h"
#include "storage/vio/SyncFolderThread.h"
#include "storage/vio/VirtualIO.h"

class TBackupCopies {
 public:
  // AConfig holds the run's expanded folders; AAppLog may be null.
  TBackupCopies(TAppLog* AAppLog, const TBackupConfig& AConfig, TBackupType ABackupType);
  ~TBackupCopies();
  TBackupCopies(const TBackupCopies&) = delete;
  TBackupCopies& operator=(const TBackupCopies&) = delete;

  // Before a forced full backup of a VM: deletes the oldest full backups of the VM on the
  // transport medium (invalid ones first) down to the configured count and hands the rest to
  // AProtectedBackups, so the rotation keeps their local copies. Failures are warnings.
  void PurgeTransportMediumFolder(const std::string& AVMSubFolder, TRotatedBackupsList& AProtectedBackups);
  // After a VM's successful backup (ABackupFolder: its disk backup folder): queues it for the
  // transport medium or the offsite storage when the run's type and the backup's kind call for
  // it; offsite copies bring along earlier backups still missing there.
  void QueueBackupCopy(const std::string& ABackupFolder, const std::string& AVMSubFolder, TBackupKind ABackupKind);
  // The local differential and incremental backups missing offsite whose full backup is known
  // in transit or offsite, in copy order. Deletes offsite chains whose full backup is neither
  // in transit nor offsite nor local, but only when every listing succeeded (a storage without
  // the VM's sub-folder counts as listed, empty). Only valid full backups count as known, and a
  // chain with an invalid link counts as without its full backup. False when
  // nothing is known to be in transit or offsite, or the offsite storage cannot be opened.
  bool CollectOffsiteCopies(const std::string& AVMSubFolder, std::vector<std::string>& AFolders);

  // After the VM loop: closes the queue and waits for the copies in slices of 3000 ms with
  // progress; a run already failed (AMainResultCode, the run's code of BackupRunResult.h, not
  // RunDone) aborts them, and so does the progress callback's abort answer (RunAborted,
  // "Copying aborted").
  void RunCopyPhase(std::int32_t& AMainResultCode, std::string& AMainErrorDesc,
                    const TProgressCallbackFnc& AProgressCallbackFnc,
                    const TSetProgressCaptionCallbackFnc& ASetProgressCaptionCallback);
  // On every way out of a run: ends the copy thread and frees the copy state; a copy failure
  // becomes the run's code (CopyToTransportFailCode or CopyToOffsiteFailCode) while it is still
  // RunDone.
  void CleanUp(std::int32_t& AMainResultCode, std::string& AMainErrorDesc);

  bool HasCopyThread() const { return CopyThread != nullptr; }
  TBackupRunResult FailCode() const { return CopyFailCode; }
  const std::string& ErrorDesc() const { return CopyErrorDesc; }

 private:
  void LogThreadMsg(TAppLogMsgType AKind, const std::string& AText);
  bool QueueTransportCopy(const std::string& ABackupFolder, const std::string& ADesc);
  bool QueueOffsiteCopy(const std::string& ABackupFolder, const std::string& AVMSubFolder, const std::string& AWord,
                        const std::string& ADesc);
  // The callback's abort answer.
  bool ReportProgress(const TProgressCallbackFnc& AProgressCallbackFnc, TProgressPhase APhase,
                      const TSyncFolderProgressData& AData, const std::string& ADesc);

  TAppLog* AppLog;
  const TBackupConfig Config;
  const TBackupType BackupType;
  // The target outlives the thread that writes to it.
  std::unique_ptr<TVirtualIO> CopyTargetIO;
  std::unique_ptr<TSyncFolderThread> CopyThread;
  TBackupRunResult CopyFailCode = RunDone;  // RunDone: no copy failed
  std::string CopyErrorDesc;
  std::string CopyCaption;
};
