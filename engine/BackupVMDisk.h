#pragma once
// Backup of one snapshot disk into a new container file: the disk is opened and read through
// the session's disk-library connection (Server.Vix(), connected by the VM backup on the
// snapshot) and its clusters go through FeedClusters like a conversion's; per buffer the SOAP
// session is kept alive, the transfer rate held, progress reported and an abort honoured.
//
// Runs on the job thread that owns Server; the writer runs its own threads. The disk is closed
// again (the connection back at vcnsConnected) on every exit. Files: before the
// container exists a failure leaves none; until it is closed a failure deletes its files; once
// closed they stay and are listed in CreatedFiles (the caller decides what happens to them on a
// later failure). Raises nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/DiskFileFormat.h"
#include "records/DiskJobResult.h"
#include "records/FileForBackup.h"
#include "records/Progress.h"
#include "records/TransferTally.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ContainerOptions.h"
#include "vsphere/VMWServer.h"

// Copies the clusters ChangedAreas lists (in its cluster size) of FileForBackup's snapshot disk
// into BackupFolder/<prefix><root disk name><id>.<ext>. A differential or incremental backup
// (any kind but full) needs its parent, ParentFolder/ParentFileName, and becomes a differencing
// container over it (referenced by that full path). Options: the container (a raw image is
// refused) and the mountable disk. FileForBackup's backup fields, files, metadata, used size
// and disk-library information are filled in. A CapacitykB_x64 that is no disk size
// (ValidDiskCapacitykB) fails before the disk is opened; a disk whose capacity the library
// reports differently from it fails. DownloadLimitBps_x64 of 0 or less sets no limit; the
// limit's waits go through the session's clock. Tally's saved bytes grow by the
// bytes read. Result: djrDone, djrAborted (the callback asked to stop; "Aborted") or djrFailed
// with ErrorDesc.
TDiskJobResult BackupVMDisk(TVMWServer& Server, TBackupKind BackupKind, const std::string& BackupFolder,
                            const std::string& ParentFolder, const TVMInfo& VMInfo,
                            const std::string& BackupFileNamePrefix, const std::string& BackupFileNameID,
                            TFileForBackup& FileForBackup, const TChangedDiskAreasList& ChangedAreas,
                            const TContainerOptions& Options, std::int64_t DownloadLimitBps_x64,
                            TTransferTally& Tally, std::vector<std::string>& CreatedFiles, std::string& ErrorDesc);

// The average-rate limit of one disk: before each read the producer waits until the bytes done
// so far fit the limit since the start, in slices of at most SliceMs with a progress report
// (which may abort) after each full slice.
class TBackupRateLimit {
 public:
  static constexpr std::uint32_t SliceMs = 5000;
  // Called after each full slice; true asks to abort.
  using TReportFnc = std::function<bool()>;

  // ALimitBps 0 or less: no limit. The start is AClock's tick now; AClock outlives the limit.
  TBackupRateLimit(std::int64_t ALimitBps, TClock& AClock);
  // Waits as the limit requires for ADoneBytes; false when AReport asked to abort.
  bool Wait(std::int64_t ADoneBytes, const TReportFnc& AReport);

 private:
  std::int64_t FLimitBps;
  TClock& FClock;
  std::uint32_t FStartTick;
};
