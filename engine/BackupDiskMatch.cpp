/*
 * Finds disks of one list that are missing from another by comparing keys made of each disk's
 * identifying fields. Both record types yield the same kind of key, so they can be matched with
 * each other. The search sorts pointers instead of records, and its result points into the wanted
 * list, which must outlive it.
 */
#include "engine/BackupDiskMatch.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "foundation/TextUtils.h"

namespace {

int CompareDisks(const TFileForBackup& A, const TFileForBackup& B) {
  // The flag is part of the match: equal keys with different flags are different disks.
  if (A.CanBackup != B.CanBackup) return A.CanBackup ? 1 : -1;
  return CompareDiskMatchKeys(DiskMatchKey(A), DiskMatchKey(B));
}

}  // namespace

TDiskMatchKey DiskMatchKey(const TFileForBackup& D) {
  return {D.CapacitykB_x64, D.DeviceKey, D.RootDiskFileName, D.DiskType, D.DiskUUID};
}

TDiskMatchKey DiskMatchKey(const TDiskIdentity& D) {
  return {D.CapacitykB_x64, D.DeviceKey, D.RootFileName, D.DiskType, D.DiskUUID};
}

int CompareDiskMatchKeys(const TDiskMatchKey& A, const TDiskMatchKey& B) {
  if (A.CapacitykB != B.CapacitykB) return A.CapacitykB < B.CapacitykB ? -1 : 1;
  if (A.DeviceKey != B.DeviceKey) return A.DeviceKey < B.DeviceKey ? -1 : 1;
  if (const int c = CompareTextAscii(A.Root, B.Root)) return c;
  if (const int c = CompareTextAscii(A.Type, B.Type)) return c;
  return CompareTextAscii(A.UUID, B.UUID);
}

const TFileForBackup* FirstDiskNotAmong(const TFilesForBackup& AHave, const TFilesForBackup& AWanted,
                                        std::uint64_t& ASteps) {
  // Comparing each wanted disk with every disk had took 96 s for a backup and its copy of
  // 20,000 disks each: the disks had are sorted once and searched.
  const auto less = [&ASteps](const TFileForBackup* A, const TFileForBackup* B) {
    // Counted inside the comparison, so sorting and searching both add to it.
    ++ASteps;
    return CompareDisks(*A, *B) < 0;
  };
  std::vector<const TFileForBackup*> had;
  had.reserve(AHave.size());
  for (const TFileForBackup& d : AHave) had.push_back(&d);
  // The search below relies on this order and must use the same comparison.
  std::sort(had.begin(), had.end(), less);
  for (const TFileForBackup& d : AWanted)
    if (!std::binary_search(had.begin(), had.end(), &d, less)) return &d;
  return nullptr;
}
