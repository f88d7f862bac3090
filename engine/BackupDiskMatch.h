#pragma once
// Whether the disks one list names are among those of a backup: the rotation asks it of a backup
// and its copy, and of a stored backup and the VM's disks now; the restore wizard matches a
// backup's disks with its stored configuration's. The lists may come from info files, which
// list up to 100,001 disks each. Functions of their arguments; nothing raises but
// std::bad_alloc.
#include <cstdint>
#include <string_view>

#include "records/DiskIdentity.h"
#include "records/FileForBackup.h"

// What two records of one disk agree on: capacity and device key, and root file, type and
// uuid with ASCII case ignored. Views into the record it is made of.
struct TDiskMatchKey {
  std::int64_t CapacitykB = 0;
  std::int32_t DeviceKey = 0;
  std::string_view Root, Type, UUID;
};
TDiskMatchKey DiskMatchKey(const TFileForBackup& ADisk);
TDiskMatchKey DiskMatchKey(const TDiskIdentity& ADisk);
// Negative, zero or positive; zero exactly when the records agree.
int CompareDiskMatchKeys(const TDiskMatchKey& A, const TDiskMatchKey& B);

// The first disk of AWanted that AHave lacks, or null when AHave has each. A disk is one of
// AHave's when their keys match and their backup flags are equal. ASteps grows by the pairs of
// disks compared: some (n + m) log n for lists of n and m, whatever they hold.
const TFileForBackup* FirstDiskNotAmong(const TFilesForBackup& AHave, const TFilesForBackup& AWanted,
                                        std::uint64_t& ASteps);
