#pragma once
// The VMs a backup run goes through, as result entries not processed yet.
#include <string>

#include "app/jobs/DiskChainPrep.h"
#include "app/jobs/VMBackupResult.h"
#include "records/BackupConfig.h"

class TVMWServer;

// One entry per configured VM, in order, each VM once from its first entry as the settings
// wizard reads the job (ALog gets a line for a VM named again, with how many entries were
// passed over); in all-VM mode then every other VM the host lists that matches neither an
// entry nor an excluded VM, with all its disks. False with ErrorDesc when the host's VM list
// cannot be read.
bool BuildVMBackupList(TVMWServer& Server, const TBackupConfig& Config, TVMBackupResultArray& AList,
                       std::string& ErrorDesc, const TJobLogFnc& ALog = {});
