#pragma once
// Whether the disks one list names are among those of a backup: the rotation asks it of a backup
// and its copy, and of a stored backup and the VM's disks now. Both lists may come from info
// files, which list up to 100,001 disks each. A function of its arguments; nothing raises but
// std::bad_alloc.
#include <cstdint>

#include "records/FileForBackup.h"

// The first disk of AWanted that AHave lacks, or null when AHave has each. A disk is one of
// AHave's when capacity, device key and backup flag are equal and the root file, type and uuid
// equal with ASCII case ignored. ASteps grows by the pairs of disks compared: some (n + m) log n
// for lists of n and m, whatever they hold.
const TFileForBackup* FirstDiskNotAmong(const TFilesForBackup& AHave, const TFilesForBackup& AWanted,
                                        std::uint64_t& ASteps);
