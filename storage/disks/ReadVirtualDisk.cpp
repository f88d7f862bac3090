/*
 * Builds whole-cluster reads and the scan for used clusters on top of the virtual sector calls
 * that each format supplies, and vets and locates parent images. Both operations refuse a
 * differencing disk with no parent, so the parent must be attached between opening and reading.
 * The two usage queries forward to each other here, so a format that overrides neither would
 * recurse without end.
 */
#include "storage/disks/ReadVirtualDisk.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/VirtualDiskThreadVars.h"

// SectorsPerCluster is computed from the parameter because FDiskSectorSize is declared later and
// is not yet set at that point. 65536-byte clusters of 512-byte sectors give 128; a sector size of
// 0 or less gives 0, which GetUsedAreas rejects before it divides.
TReadVirtualDisk::TReadVirtualDisk(std::int32_t AClusterSizeB, std::int32_t ADiskSectorSize)
    : VDThreadVarsObjectID(TVirtualDiskThreadVars::AcquireObjectID()),
      ClusterSizeB(AClusterSizeB),
      SectorsPerCluster(ADiskSectorSize > 0 ? AClusterSizeB / ADiskSectorSize : 0),
      FDiskSectorSize(ADiskSectorSize) {}

TReadVirtualDisk::~TReadVirtualDisk() {
  TVirtualDiskThreadVars::ReleaseObjectID(VDThreadVarsObjectID);
  VDThreadVarsObjectID = -1;
}

void TReadVirtualDisk::Clear() {
  FileName.clear();
  Parent = nullptr;
  CacheValidForRead = false;
}

std::string TReadVirtualDisk::GetOVFFormat() { return {}; }

// A size of 1,000,000 bytes with 65536-byte clusters gives 15 whole clusters and a remainder, so
// 16.
std::int64_t TReadVirtualDisk::TotalClusters_x64() {
  if (ClusterSizeB <= 0) return 0;
  const std::int64_t size = TotalSize_x64();
  // Rounded up without adding first: a raw image may be any size below 2^63.
  return size <= 0 ? 0 : size / ClusterSizeB + (size % ClusterSizeB != 0 ? 1 : 0);
}

bool TReadVirtualDisk::GetSectorUsage_x64(std::int64_t SectorIndex_x64, bool& IsUnused,
                                          bool& IsZeroed, std::string& ErrorDesc) {
  std::int64_t run = 0;
  return GetSectorsUsage_x64(SectorIndex_x64, 1, run, IsUnused, IsZeroed, ErrorDesc);
}

bool TReadVirtualDisk::CheckParentDisk(const TReadVirtualDisk* AParent, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!AParent) {
    ErrorDesc = "Parent disk is not specified";
    return false;
  }
  if (!IsDifferential()) {
    ErrorDesc = "Parent is not required (disk is not \"differencing disk\")";
    return false;
  }
  return true;
}

// Meeting this reader among the parent's ancestors means that attaching would close a loop. The
// link limit also ends the walk if the chain already loops without passing through this reader.
bool TReadVirtualDisk::CheckParentChain(const TReadVirtualDisk* AParent,
                                        std::string& ErrorDesc) const {
  const TReadVirtualDisk* p = AParent;
  for (int n = 0; p && n < MaxChainLinks; ++n, p = p->Parent)
    if (p == this) {
      ErrorDesc = "Parent chain is cyclic";
      return false;
    }
  return true;
}

bool TReadVirtualDisk::GetSectorsUsage_x64(std::int64_t SectorIndex_x64, std::int64_t,
                                           std::int64_t& RunSectors, bool& IsUnused,
                                           bool& IsZeroed, std::string& ErrorDesc) {
  RunSectors = 1;
  return GetSectorUsage_x64(SectorIndex_x64, IsUnused, IsZeroed, ErrorDesc);
}

// Neighbouring used clusters are gathered into one open run, which is added to the list when a gap
// follows or the scan ends. With 128 sectors per cluster, a used run of 300 sectors from sector 0
// gives clusters 0 to 2 and resumes at sector 384. After an error or abort the open run is
// dropped, but ranges already added stay.
bool TReadVirtualDisk::GetUsedAreas(TChangedDiskAreasList* UsedDiskAreasList,
                                    const TReadVDProgressCallBackFnc& ProgressCallBack,
                                    std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!UsedDiskAreasList) {
    ErrorDesc = "Used areas not specified";
    return false;
  }
  UsedDiskAreasList->ClearAndSetClusterSize(ClusterSizeB);
  if (IsDifferential() && !Parent) {
    ErrorDesc = "Disk parent is not specified";
    return false;
  }
  if (SectorsPerCluster <= 0) {
    ErrorDesc = "Invalid cluster size";
    return false;
  }
  bool ok = true;
  const std::int64_t sectors = TotalSize_x64() / DiskSectorSize();
  std::int32_t prevPercent = -1;
  // No cluster has index -1, so the first used cluster always starts a new run.
  std::int64_t runFirst = -1, runEnd = -1;  // open run of used clusters [runFirst, runEnd)
  std::int64_t i = 0;
  while (i < sectors) {
    if (ProgressCallBack) {
      // Reported only when the value changes; it stays below 100 because i is below sectors.
      const auto percent = static_cast<std::int32_t>(i * 100 / sectors);
      if (percent != prevPercent) {
        prevPercent = percent;
        bool aborted = false;
        try {
          ProgressCallBack(this, percent, aborted);
        } catch (...) {
          aborted = false;  // a failing callback does not stop the scan
        }
        if (aborted) {
          ErrorDesc = "Aborted";
          ok = false;
          break;
        }
      }
    }
    bool isUnused = false, isZeroed = false;
    std::int64_t run = 1;
    if (!GetSectorsUsage_x64(i, sectors - i, run, isUnused, isZeroed, ErrorDesc)) {
      ok = false;
      break;
    }
    if (isUnused) {
      // Advancing by at least one sector keeps the loop moving even if a format answers a run of
      // 0.
      i += std::max<std::int64_t>(run, 1);
      continue;
    }
    const std::int64_t c = i / SectorsPerCluster;
    if (c == runEnd) {
      ++runEnd;
    } else {
      if (runFirst >= 0) UsedDiskAreasList->AddClusterRange_x64(runFirst, runEnd - runFirst);
      runFirst = c;
      runEnd = c + 1;
    }
    // A used run may cover whole clusters beyond this one.
    const std::int64_t runLastCluster = (i + std::max<std::int64_t>(run, 1) - 1) / SectorsPerCluster;
    if (runLastCluster > c) runEnd = runLastCluster + 1;
    // One used sector marks its whole cluster, so the remaining sectors of that cluster need no
    // query.
    i = runEnd * SectorsPerCluster;
  }
  if (ok && runFirst >= 0) UsedDiskAreasList->AddClusterRange_x64(runFirst, runEnd - runFirst);
  // Caches are dropped along the whole chain, after a failed or aborted scan too.
  TReadVirtualDisk* r = this;
  for (int n = 0; r && n < MaxChainLinks; ++n, r = r->Parent) r->ClearCache();
  return ok;
}

// PBuffer must hold SectorsPerCluster whole sectors. On a disk of 130 sectors with 128 per
// cluster, cluster 1 reads sectors 128 and 129 and fills the other 126 with zeros.
bool TReadVirtualDisk::ReadCluster_x64(TVirtualDiskThreadVars& VDThreadVars,
                                       std::int64_t ClusterIndex_x64, std::uint8_t* PBuffer,
                                       bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (IsDifferential() && !Parent) {
    ErrorDesc = "Disk parent is not specified";
    return false;
  }
  IsUnused = true;
  IsZeroed = true;
  const std::int64_t sectors = TotalSize_x64() / DiskSectorSize();
  // Only a cluster of the disk gets the zero fill; for an index outside it, ReadSector_x64 decides
  // the outcome.
  const bool inDisk = ClusterIndex_x64 >= 0 && ClusterIndex_x64 < TotalClusters_x64();
  std::int64_t s = ClusterIndex_x64 * SectorsPerCluster;
  for (std::int32_t k = 0; k < SectorsPerCluster; ++k, ++s) {
    std::uint8_t* p = PBuffer + static_cast<std::size_t>(k) * DiskSectorSize();
    bool u = true, z = true;
    if (s >= sectors && inDisk) {
      std::memset(p, 0, static_cast<std::size_t>(DiskSectorSize()));
    } else if (!ReadSector_x64(VDThreadVars, s, p, u, z, ErrorDesc)) {
      return false;
    }
    IsUnused = IsUnused && u;
    IsZeroed = IsZeroed && z;
  }
  return true;
}

std::vector<std::string> TReadVirtualDisk::OpenedFiles() const {
  if (FileName.empty()) return {};
  return {FileName};
}

// FileName must already be set, since its folder is the base. For /vm/child.vhd, the hint
// ../base/p.vhd gives /base/p.vhd and then /vm/p.vhd; the hint p.vhd gives one candidate, as both
// forms match.
std::vector<std::string> TReadVirtualDisk::CandidatesFromParentName(
    const std::string& AParentFileName) const {
  if (AParentFileName.empty()) return {};
  const std::filesystem::path hint(AParentFileName);
  const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  std::vector<std::string> r;
  r.push_back(hint.is_absolute() ? hint.string() : (folder / hint).lexically_normal().string());
  const std::string beside = (folder / hint.filename()).string();
  if (hint.has_filename() && beside != r.front()) r.push_back(beside);
  return r;
}
