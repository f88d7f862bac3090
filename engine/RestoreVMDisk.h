#pragma once
// Restore of one stored disk chain into a new virtual disk on a host's datastore, in two steps
// the restore job thread may run apart: RestoreVMDisk_Create describes the new disk (and, when
// asked, has the host's virtual disk manager create it empty); RestoreVMDisk_Upload writes the
// chain's used clusters into it through the session's disk-library connection. RestoreVMDisk
// runs both for a restore without a new VM, then checks that the session survived.
//
// Contract:
// - Run on the thread that owns Server; nothing raises. The reader chain belongs to the caller
//   and is only read.
// - Results (TDiskJobResult): djrDone, djrAborted, djrCritical (connection lost and not
//   re-established), djrFailed (any other failure), djrNotCreated (the host refused to create
//   the disk). ErrorDesc is set on failure and not cleared beforehand.
// - A disk whose size is off the cluster grid is restored whole: its last cluster is written
//   only as far as the disk reaches. Sizes off the 1 KiB grid are refused (the host sizes new
//   disks in kB).
// - A created disk stays on the datastore when a later step fails.
#include <cstdint>
#include <string>

#include "records/DiskJobResult.h"
#include "records/FileForBackup.h"
#include "records/Progress.h"
#include "records/TransferTally.h"
#include "records/RecordEnums.h"
#include "records/RestoreTargets.h"
#include "records/VMInfo.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/ConfigSpec.h"

// Fills CreatedDiskInfo for DiskFullName ("[datastore] folder/name.vmdk"); with CreateDisk it
// first has the host create the disk file ("thick", "thin" or "eagerZeroedThick" from the
// stored disk, DiskFormat and what the storage supports). The adapter is the stored disk's in
// the virtual disk manager's spelling ("ide", "busLogic", "lsiLogic"; "busLogic" when unknown);
// a recorded adapter the manager does not offer ("pvscsi") is logged and made "lsiLogic".
// The creation reports through Tally's callback; Tally's bytes are left as they are.
TDiskJobResult RestoreVMDisk_Create(TVMWServer& Server, TReadVirtualDisk* SrcDisk, const TFileForBackup& DiskInfo,
                                    const std::string& DiskFullName, TRestoreDiskFormat DiskFormat,
                                    const TVMDisksInfo& VMConfigDisksInfo, const TRestoreStorage& RestoreStorage,
                                    bool CreateDisk, TVMVirtualDiskInfo& CreatedDiskInfo, const TTransferTally& Tally,
                                    std::string& ErrorDesc);

// Needs a read-write disk-library connection (VixConnect) at vcnsConnected or above and
// leaves it at vcnsConnected. Runs of used clusters go to the disk in one write each, at most
// 32 clusters, each written before the progress report that counts it; unused clusters are
// skipped. Tally's saved bytes grow by the disk's size.
TDiskJobResult RestoreVMDisk_Upload(TVMWServer& Server, TReadVirtualDisk* SrcDisk, const std::string& DiskFullName,
                                    TTransferTally& Tally, std::string& ErrorDesc);

// RestoreVMDisk_Create with CreateDisk, then RestoreVMDisk_Upload and the session check: a
// session the host ended is logged in again, and djrCritical when that fails.
TDiskJobResult RestoreVMDisk(TVMWServer& Server, TReadVirtualDisk* SrcDisk, const TFileForBackup& DiskInfo,
                             const std::string& DiskFullName, TRestoreDiskFormat DiskFormat,
                             const TVMDisksInfo& VMConfigDisksInfo, const TRestoreStorage& RestoreStorage,
                             TVMVirtualDiskInfo& CreatedDiskInfo, TTransferTally& Tally, std::string& ErrorDesc);
