#pragma once
// Where a new VM backup goes and what it contains: the rotation policy of a rotated backups
// folder (full, differential, incremental and month backups kept by count), the plain folder of
// a simple backup, and the full-backups folder kept in step with the backups folder.
//
// Contract:
// - Runs on the backup thread that owns the TVMWServer; it only logs through it (and, unless
//   AreaQueries are given, asks it for the snapshot's changed areas). Local folders only.
// - A failed listing of a folder deletes and renames nothing; the call fails instead.
// - A changed-area query that a stop ended (the caller's TVMWServer::TStopScope) fails the call
//   at once: a stopped differential or incremental backup never turns into a full one, nor
//   purges for one.
// - The newest valid full backup is never removed while the new backup may still fail: where
//   the purge would move it to a month backup or delete it, it stays (with its chain and its
//   full-backups copy) and the action comes back in TRotationFolderResult::Deferred, to be run
//   with ApplyDeferredRotation once the new backup has succeeded. A failed run simply drops it.
// - A purge deletes what rests on a backup, newest first, before the backup itself (and before a
//   full backup becomes a month backup); every run, whatever its kind, first treats backups whose
//   parent is missing or invalid as orphans. A purge stopped at any point leaves no backup under
//   a plain name, with its info file, whose chain cannot be opened; one left so by other means
//   is marked wrong or deleted by the next run.
//
// Use from the VM backup driver:
//   TRotationParams p;  p.BackupRootFolder = ...;  p.HistoryDaysFull = BR_Full;  ...
//   p.FullBackupsFolderAvailable = available;     // false: a full backup fails, nothing purged
//   TRotationFolderResult r;
//   if (!PrepareBackupRotationFolder(Server, p, VMInfo, &SnapshotRef, Files, r, Error)) -> code 5
//   ... back up into r.ResultFolder; on a no-space failure while r.Deferred.Pending():
//       Error = KeptBackupNoSpaceText(r.Deferred, Error)   (code 6)
//   ... after the backup-info file is saved:
//   ApplyDeferredRotation(Server, r.Deferred, FullBackupsFolderToSync, Error)   (log on false)
//   where FullBackupsFolderToSync is the expanded full-backups folder when it is available and
//   kept in step (AutoPurgeFullBackupsFolder), else empty.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/RotatedBackupInfo.h"
#include "foundation/DateTime.h"
#include "records/FileForBackup.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "vsphere/data/DataObject.h"

class TRotatedBackupsList;
class TVirtualIO;
class TVMWServer;

// The error text of a full backup whose full-backups folder cannot be used.
inline constexpr const char* FullBackupFolderNotAvailableText = "Folder for full backup is not available";

// How the rotation learns the disk areas of the new backup. Full: the allocated areas of every
// disk. Diff: the areas changed since the backup in ParentDir, filling the disks' parent fields.
// Unset members ask the host through the server.
struct TRotationAreaQueries {
  std::function<bool(const TFilesForBackup& Files, TChangedDiskAreasListArray& Areas, std::string& ErrorDesc)> Full;
  std::function<bool(const std::string& ParentDir, const std::string& RequiredParentFileExt, TFilesForBackup& Files,
                     TChangedDiskAreasListArray& Areas, std::string& ErrorDesc)>
      Diff;
};

// The host's answer to the Diff query: reads the one backup-info file of ParentDir (local) and
// hands the parent's VM and disks to Server.GetDiffBackupChangedAreas. A folder without a
// single readable file fails with "Load backup info fail : " and the reason, the disks left as
// they were. Runs on the thread that owns Server; raises only what that query raises.
bool GetParentChangedAreas(TVMWServer& Server, const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                           const std::string& ParentDir, const std::string& RequiredParentFileExt,
                           TFilesForBackup& DiffBackupFiles, TChangedDiskAreasListArray& DiffChangedAreas,
                           std::string& ErrorDesc);

struct TRotationParams {
  std::string BackupRootFolder;  // the rotated backups folder (local)
  std::string FolderNamePrefix = RotatedFolderNamePrefix;
  // The newest full backup of the offsite full-backups storage; only with the forced types.
  const TRotatedBackupInfo* POffsiteRBI = nullptr;
  std::int32_t AMinBackupNumber = 0;
  // Full backups that must survive the purge (copies on the transport medium and offsite).
  TRotatedBackupsList* ProtectedBackups = nullptr;
  TDateTime ADT;  // the run's date-time
  std::int32_t HistoryDaysFull = 0;      // BR_Full
  std::int32_t HistoryDaysDiffIncr = 0;  // BR_Diff
  std::int32_t HistoryDayOfMonth = 0;    // BR_MonthDay; 0: no month backups
  std::int32_t HistoryMonths = 0;        // BR_Months
  TBackupType BackupType = bcktAutoDiff;
  std::int64_t MaxDiffIncrBackupSizeValue = 0;
  TMaxDiffIncrBackupSizeUnit MaxDiffIncrBackupSizeUnit = mdbsuPercent;
  std::string RequiredParentFileExt;
  // Whether a full backup's disks can be written (the full-backups folder, when configured).
  bool FullBackupsFolderAvailable = true;
  // The storage of the local folders; null: LocalVirtualIO() (tests pass one with faults).
  TVirtualIO* LocalIO = nullptr;
};

enum TDeferredRotationAction : std::uint8_t { draNone, draMakeMonth, draDelete };

// What the purge left undone on the newest valid full backup.
struct TDeferredRotation {
  TDeferredRotationAction Action = draNone;
  TRotatedBackupInfo Kept;  // the kept backup as listed (no links); Kept.Folder names it
  std::string BackupRootFolder;
  std::string FolderNamePrefix;
  std::int32_t HistoryDayOfMonth = 0;
  std::int32_t HistoryMonths = 0;

  bool Pending() const { return Action != draNone; }
};

struct TRotationFolderResult {
  TChangedDiskAreasListArray ChangedAreas;  // one list per disk: the areas to copy
  TBackupKind BackupKind = bckkUnknown;
  std::string ResultFolder;      // the new backup folder, created and empty
  std::string FullBackupFolder;  // the backup the new one rests on; empty for a full backup
  std::string ResultFileNameID;
  TDeferredRotation Deferred;

  void Clear();
};

// Decides the kind, parent and number of the new backup, purges old backups and creates the
// new folder. On false ErrorDesc says why and Result is cleared.
bool PrepareBackupRotationFolder(TVMWServer& Server, const TRotationParams& Params, const TVMInfo& VMInfo,
                                 const TManagedObjectReference* SnapshotRef, TFilesForBackup& FilesForBackup,
                                 TRotationFolderResult& Result, std::string& ErrorDesc,
                                 const TRotationAreaQueries& AreaQueries = {});

// One simple backup per folder: ResultFolder is BackupFolder without trailing delimiter.
bool PrepareSimpleBackupFolder(TVMWServer& Server, const std::string& BackupFolder,
                               const std::string& ResultFileNameID, const TVMInfo& VMInfo,
                               const TManagedObjectReference* SnapshotRef, TFilesForBackup& FilesForBackup,
                               TChangedDiskAreasListArray& ChangedAreas, std::string& ResultFolder,
                               std::string& ErrorDesc, const TRotationAreaQueries& AreaQueries = {});

// Gives every full or month backup copy in FullBackupsFolder the name and validity of its
// backup in BackupsFolder, and deletes copies whose backup is gone. False, with nothing
// changed, when either folder could not be listed.
bool SynchronizeFullBackupsFolder(TVMWServer& Server, const std::string& BackupsFolder,
                                  const std::string& FullBackupsFolder, const std::string& FolderNamePrefix,
                                  bool DoRemoveEmptyFolders, bool DoRenameWrongFolders, std::string& ErrorDesc,
                                  TVirtualIO* LocalIO = nullptr);

// Runs the deferred action on the kept backup (month move, else deletion), then the month purge
// and the removal of the chains that cut, and, when FullBackupsFolderToSync is not empty,
// synchronises that folder. Call only after the new backup succeeded. True when nothing was
// pending; false when the backups folder could not be listed (then nothing changed).
bool ApplyDeferredRotation(TVMWServer& Server, const TDeferredRotation& Deferred,
                           const std::string& FullBackupsFolderToSync, std::string& ErrorDesc,
                           TVirtualIO* LocalIO = nullptr);

// A no-space error of the new backup, extended by the name of the backup kept beside it.
std::string KeptBackupNoSpaceText(const TDeferredRotation& Deferred, const std::string& ANoSpaceError);
