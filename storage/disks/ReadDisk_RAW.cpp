/*
 * Serves a flat file as a disk, where a cluster's file offset is simply its index times the
 * cluster size. OpenDisk_x64 must succeed first: it checks the sizes, records the file length and
 * allocates the one-cluster buffer. Cluster and sector reads both go through LoadCluster, which
 * fills that buffer on a miss, and then copy out of it. The buffer and its index are shared state
 * without a lock here, so reads on one object must not overlap.
 */
#include "storage/disks/ReadDisk_RAW.h"

#include <algorithm>
#include <cstring>

#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/VirtualDisk.h"

TReadVirtualDisk_RAW::~TReadVirtualDisk_RAW() { TReadVirtualDisk_RAW::Clear(); }

void TReadVirtualDisk_RAW::Clear() {
  std::string ignored;
  FDiskStream.Close(ignored);
  FFileSize_x64 = 0;
  // -1 marks the buffer as holding no cluster.
  FCurrClusterIndex_x64 = -1;
  FCurrClusterData.clear();
  TReadVirtualDisk::Clear();
}

// Forgets only the index; the buffer keeps its size, which LoadCluster relies on when it reads
// into it.
void TReadVirtualDisk_RAW::ClearCache() {
  FCurrClusterIndex_x64 = -1;
  CacheValidForRead = true;
}

TOpenReadDiskResult TReadVirtualDisk_RAW::OpenDisk_x64(const std::string& AFileName,
                                                       const std::string&,
                                                       std::string& AParentFileName,
                                                       std::string& ErrorDesc) {
  Clear();
  AParentFileName.clear();
  ErrorDesc.clear();
  // Sector reads copy from the cluster buffer, so a cluster must hold a whole number of sectors.
  if (ClusterSizeB <= 0 || ClusterSizeB % DiskSectorSize() != 0) {
    ErrorDesc = "Cluster size " + std::to_string(ClusterSizeB) +
                "B is not aligned to sector size " + std::to_string(DiskSectorSize()) + "B";
    return ordError;
  }
  std::string err;
  if (!FDiskStream.OpenRead(AFileName, err)) {
    ErrorDesc = "Open file fail : " + err;
    return ordError;
  }
  const std::int64_t size = FDiskStream.Size(err);
  if (size < 0) {
    ErrorDesc = "Open file fail : " + err;
  } else if (size < DiskSectorSize()) {
    ErrorDesc = "File size < " + std::to_string(DiskSectorSize()) + "B";
  } else if (size % DiskSectorSize() != 0) {
    // Whole sectors are required; a trailing partial cluster is served with zeros after the end.
    ErrorDesc = "Disk size is not aligned to sector";
  }
  // ErrorDesc was emptied above, so text here means a size check failed. The message is already
  // built, so Close may overwrite err.
  if (!ErrorDesc.empty()) {
    FDiskStream.Close(err);
    return ordError;
  }
  FFileSize_x64 = size;
  FCurrClusterData.assign(static_cast<std::size_t>(ClusterSizeB), 0);
  FileName = AFileName;
  return ordOK;
}

bool TReadVirtualDisk_RAW::SetParentDisk(TReadVirtualDisk*, std::string& ErrorDesc) {
  ErrorDesc = "Parent disk is not supported";
  return false;
}

bool TReadVirtualDisk_RAW::GetUsedAreas(TChangedDiskAreasList* UsedDiskAreasList,
                                        const TReadVDProgressCallBackFnc&,
                                        std::string& ErrorDesc) try {
  ErrorDesc.clear();
  if (!UsedDiskAreasList) {
    ErrorDesc = "Used areas not specified";
    return false;
  }
  UsedDiskAreasList->ClearAndSetClusterSize(ClusterSizeB);
  UsedDiskAreasList->AddClusterRange_x64(0, TotalClusters_x64());
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Makes the buffer hold the given cluster, reading the file only when another one is cached. With
// 4096-byte clusters and a 10240-byte file, cluster 2 starts at 8192, reads 2048 bytes and gets
// 2048 zeros; cluster 3 would start at 12288 and fails.
bool TReadVirtualDisk_RAW::LoadCluster(std::int64_t ClusterIndex_x64, std::string& ErrorDesc) {
  if (!CacheValidForRead) ClearCache();
  if (ClusterIndex_x64 == FCurrClusterIndex_x64) return true;
  if (!FDiskStream.IsOpen()) {
    ErrorDesc = "Disk is not opened";
    return false;
  }
  if (ClusterIndex_x64 < 0) {
    ErrorDesc = "Cluster out of range";
    return false;
  }
  const std::int64_t offset = ClusterIndex_x64 * ClusterSizeB;
  if (offset >= FFileSize_x64) {
    ErrorDesc = "Invalid block offset";
    return false;
  }
  const std::int64_t n = std::min<std::int64_t>(ClusterSizeB, FFileSize_x64 - offset);
  // Dropped before the read, since a failed read may leave the buffer partly overwritten; the
  // index is set again only once the contents are complete.
  FCurrClusterIndex_x64 = -1;
  if (!FDiskStream.Read(FCurrClusterData.data(), static_cast<std::size_t>(n), offset, ErrorDesc))
    return false;
  // Without this, a short last cluster would expose bytes of the previously cached one.
  std::memset(FCurrClusterData.data() + n, 0, static_cast<std::size_t>(ClusterSizeB - n));
  FCurrClusterIndex_x64 = ClusterIndex_x64;
  return true;
}

// PBuffer must have room for ClusterSizeB bytes, even for a partial last cluster. Both flags stay
// false even if the data is all zeros, because the contents are not inspected.
bool TReadVirtualDisk_RAW::ReadCluster_x64(TVirtualDiskThreadVars&, std::int64_t ClusterIndex_x64,
                                           std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                                           std::string& ErrorDesc) try {
  ErrorDesc.clear();
  IsUnused = false;
  IsZeroed = false;
  if (!LoadCluster(ClusterIndex_x64, ErrorDesc)) return false;
  std::memcpy(PBuffer, FCurrClusterData.data(), static_cast<std::size_t>(ClusterSizeB));
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TReadVirtualDisk_RAW::ReadSector_x64(TVirtualDiskThreadVars&, std::int64_t SectorIndex_x64,
                                          std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                                          std::string& ErrorDesc) try {
  IsUnused = false;
  IsZeroed = false;
  // Must precede the division, which truncates toward zero: with 8 sectors per cluster, sector -1
  // would give cluster 0 and remainder -1, a copy from before the buffer.
  if (SectorIndex_x64 < 0) {
    ErrorDesc = "Cluster out of range";
    return false;
  }
  if (!LoadCluster(SectorIndex_x64 / SectorsPerCluster, ErrorDesc)) return false;
  // With 8 sectors of 512 bytes per cluster, sector 13 lies in cluster 1 at remainder 5, so the
  // copy starts at byte 2560.
  std::memcpy(PBuffer,
              FCurrClusterData.data() +
                  (SectorIndex_x64 % SectorsPerCluster) * static_cast<std::int64_t>(DiskSectorSize()),
              static_cast<std::size_t>(DiskSectorSize()));
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Gives the same answer for each index without touching the file or the cache.
bool TReadVirtualDisk_RAW::GetSectorUsage_x64(std::int64_t, bool& IsUnused, bool& IsZeroed,
                                              std::string&) {
  IsUnused = false;
  IsZeroed = false;
  return true;
}
