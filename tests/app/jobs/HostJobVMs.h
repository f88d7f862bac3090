#pragma once
// The test host's VMs as a backup job configures them.
#include <vector>

#include "records/BackupConfig.h"
#include "vsphere/VMWServer.h"

// Every VM a connected AServer lists, in its order; throws std::runtime_error with fewer than two.
std::vector<TVMInfo> HostVMs(TVMWServer& AServer);
// AVM as the job configures it: identity and every disk marked; all disks only with AAllDisks.
TBackupVM ConfiguredVM(const TVMInfo& AVM, bool AAllDisks);
