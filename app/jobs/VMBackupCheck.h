#pragma once
// What a backup run checks of one VM before the engine takes it: the session is still up,
// the VM is still the configured machine, its disks are chosen, and the program's own
// snapshots left by earlier runs are gone.
#include <cstdint>
#include <string>

#include "engine/BackupVMResult.h"
#include "foundation/AppLog.h"
#include "records/BackupConfig.h"
#include "records/Progress.h"
#include "records/VMInfo.h"

class TVMWServer;

// The engine's VM codes: bvmrDone when the VM may be backed up, with VMInfo
// (disks chosen) and the datacenter's path name; otherwise bvmrError when the session is lost,
// bvmrAborted when AStopQuery ended the reads of the VM and its host, else bvmrStepFailed, with
// ErrorDesc. Logs to AAppLog (may be null) as the backup thread. Left snapshots are removed
// whatever the stop says.
TBackupVMResult PrepareVMBackup(TVMWServer& Server, TAppLog* AAppLog, const TBackupVM& AVM,
                                const TProgressCallbackFnc& AProgressCallbackFnc, TVMInfo& VMInfo,
                                std::string& DatacenterPathName, std::string& ErrorDesc,
                                const TStopQueryFnc& AStopQuery = {});
