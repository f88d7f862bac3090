#pragma once
// Backup of one snapshot disk into a new container file: the disk is read through the disk
// library connection the VM backup made (TVMWServer::VixConnect on the snapshot) and fed into a
// threaded container writer, while the SOAP session is kept alive, the transfer rate held and
// progress reported.
//
// Runs on the job thread that owns Server; the writer runs its own threads. Files: before the
// container exists a failure leaves none; until it is closed a failure deletes its files; once
// closed they stay and are listed in CreatedFiles (the caller decides what happens to them on a
// later failure). Raises nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/DiskFileFormat.h"
#include "records/FileForBackup.h"
#include "records/Progress.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"
#include "storage/crypto/DiskEncryption.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "vsphere/VMWServer.h"

// Results of BackupVMDisk.
inline constexpr int BackupVMDiskDone = 0;
inline constexpr int BackupVMDiskAborted = 1;
inline constexpr int BackupVMDiskFailed = 3;

// Copies the clusters ChangedAreas lists (in its cluster size) of FileForBackup's snapshot disk
// into BackupFolder/<prefix><root disk name><id>.<ext>. A differential or incremental backup
// (any kind but full) needs its parent, ParentFolder/ParentFileName, and becomes a differencing
// container over it (referenced by that full path). FileForBackup's backup fields, files,
// metadata, used size and disk-library information are filled in. A CapacitykB_x64 that is no
// disk size (ValidDiskCapacitykB) fails before the disk is opened; a disk whose capacity the
// library reports differently from it fails. DownloadLimitBps_x64 of 0 or less sets no limit;
// the limit's waits go through Server.SleepFnc / TickCountFnc. GrandSavedBytes_x64 grows by the
// bytes read. Result: BackupVMDiskDone, BackupVMDiskAborted (the callback asked to stop;
// "Aborted") or BackupVMDiskFailed with ErrorDesc.
int BackupVMDisk(TVMWServer& Server, TBackupKind BackupKind, const std::string& BackupFolder,
                 const std::string& ParentFolder, const TVMInfo& VMInfo,
                 const std::string& BackupFileNamePrefix, const std::string& BackupFileNameID,
                 TFileForBackup& FileForBackup, const TChangedDiskAreasList& ChangedAreas,
                 TDiskFileFormat FileFormat, bool Compressed, std::int32_t CompressionLevel,
                 bool Crypted, const TDiskEncryption& DiskEncryption, bool CreateMountableEmptyDisk,
                 std::int64_t DownloadLimitBps_x64, const TProgressCallbackFnc& ProgressCallBack,
                 std::int64_t GrandTotalBytes_x64, std::int64_t& GrandSavedBytes_x64,
                 std::vector<std::string>& CreatedFiles, std::string& ErrorDesc);

// The average-rate limit of one disk: before each read the producer waits until the bytes done
// so far fit the limit since the start, in slices of at most SliceMs with a progress report
// (which may abort) after each full slice.
class TBackupRateLimit {
 public:
  static constexpr std::uint32_t SliceMs = 5000;
  using TSleepFnc = std::function<void(std::uint32_t AMilliseconds)>;
  using TTickFnc = std::function<std::uint32_t()>;
  // Called after each full slice; true asks to abort.
  using TReportFnc = std::function<bool()>;

  // ALimitBps 0 or less: no limit. The start is ATick() now.
  TBackupRateLimit(std::int64_t ALimitBps, TSleepFnc ASleep, TTickFnc ATick);
  // Waits as the limit requires for ADoneBytes; false when AReport asked to abort.
  bool Wait(std::int64_t ADoneBytes, const TReportFnc& AReport);

 private:
  std::int64_t FLimitBps;
  TSleepFnc FSleep;
  TTickFnc FTick;
  std::uint32_t FStartTick;
};
