/*
 * Maps the disk straight onto the file, so byte n of the disk is byte n of the file. Create sizes
 * the file and tries to reserve its space, WriteClusters fills it in whole clusters, and FillToEnd
 * settles what is left up to the disk end. They share FWrittenBytes, the high-water mark, and
 * FPreallocated, which decides whether WriteZerosUpTo must write a gap or may just move the mark
 * over it.
 */
#include "storage/disks/FlatImage.h"

#include <algorithm>

#include "storage/disks/VirtualDisk.h"

bool TFlatImage::Create(const std::string& AFileName, std::int64_t ADiskSize,
                        std::int64_t AFileSize, std::int32_t AClusterSize,
                        std::string& ErrorDesc) {
  FWrittenBytes = 0;
  FDiskSize = ADiskSize;
  FClusterSize = AClusterSize;
  std::string err;
  if (!FFile.Create(AFileName, err)) {
    ErrorDesc = "Create file fail : " + err;
    return false;
  }
  if (!FFile.SetSize(AFileSize, err)) {
    FFile.Discard();
    ErrorDesc = "Create file fail : " + err;
    return false;
  }
  FFile.SetWriteBehind(WriteBehindBytes);
  FPreallocated = FFile.Preallocate(AFileSize, err);
  // False with an empty error text means the space could not be reserved ahead. Creation goes on,
  // and gaps are later written as real zeros.
  if (!FPreallocated && !err.empty()) {
    FFile.Discard();
    ErrorDesc = "Create file fail : " + err;
    return false;
  }
  return true;
}

bool TFlatImage::WriteZerosUpTo(std::int64_t AOffset, std::string& ErrorDesc) {
  if (FWrittenBytes >= AOffset) return true;
  if (!FPreallocated && !FFile.WriteZeros(FWrittenBytes, AOffset - FWrittenBytes, ErrorDesc))
    return false;
  // On a preallocated file only the mark moves, because the gap already reads as zeros.
  FWrittenBytes = AOffset;
  return true;
}

bool TFlatImage::WriteClusters(std::int64_t AClusterIndex, const std::uint8_t* PBuffer,
                               std::int32_t Count, std::string& ErrorDesc) {
  if (!FFile.IsOpen() || FClusterSize <= 0) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  if (Count < 0 || Count % FClusterSize != 0) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  const std::int64_t offset = AClusterIndex * FClusterSize;
  // Only the last cluster of a disk whose size is not a whole number of clusters may reach
  // beyond the end, and only by less than one cluster.
  if (AClusterIndex < 0 || offset > FDiskSize || offset + Count >= FDiskSize + FClusterSize) {
    ErrorDesc = "Cluster is out of the file range";
    return false;
  }
  // With 65536-byte clusters and a disk of 1000000 bytes, cluster 15 starts at 983040, so only its
  // first 16960 bytes are written.
  const std::int64_t end = offset + std::min<std::int64_t>(Count, FDiskSize - offset);
  if (!WriteZerosUpTo(offset, ErrorDesc)) return false;
  // Runs of data clusters are written at once; zero clusters above the high-water mark of a
  // preallocated file are skipped (they already read as zeros).
  std::int64_t runStart = offset;
  for (std::int64_t at = offset; at < end;) {
    const std::int64_t next = std::min(at + FClusterSize, end);
    // Below the mark older data may be on file, so zeros there must be written to replace it.
    const bool skip = FPreallocated && at >= FWrittenBytes &&
                      TVirtualDisk::BufferIsZeroed(PBuffer + (at - offset),
                                                   static_cast<std::size_t>(next - at));
    if (skip) {
      if (runStart < at &&
          !FFile.Write(PBuffer + (runStart - offset), static_cast<std::size_t>(at - runStart),
                       runStart, ErrorDesc))
        return false;
      runStart = next;
    }
    at = next;
  }
  if (runStart < end &&
      !FFile.Write(PBuffer + (runStart - offset), static_cast<std::size_t>(end - runStart),
                   runStart, ErrorDesc))
    return false;
  FWrittenBytes = std::max(FWrittenBytes, end);
  return true;
}

bool TFlatImage::FillToEnd(std::string& ErrorDesc) { return WriteZerosUpTo(FDiskSize, ErrorDesc); }
