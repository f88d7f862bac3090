#pragma once
// The data area shared by raw images and fixed VHDs: the disk's bytes from offset 0, written
// in any order, every byte below the highest one written present as data or zeros, the rest
// zero-filled when the image is finished.
#include <cstdint>
#include <string>

#include "storage/disks/DiskFile.h"

class TFlatImage {
 public:
  static constexpr std::int64_t WriteBehindBytes = 16 << 20;
  // Creates the file at AFileSize bytes (the disk and any trailer) and allocates its space
  // where the file system can do so ahead (a full disk fails here, and the file is removed).
  // Errors: "Create file fail : " + the reason.
  bool Create(const std::string& AFileName, std::int64_t ADiskSize, std::int64_t AFileSize,
              std::int32_t AClusterSize, std::string& ErrorDesc);
  // Count bytes of whole clusters from AClusterIndex; the last cluster of a disk that is not a
  // whole number of clusters is cut at the disk end.
  bool WriteClusters(std::int64_t AClusterIndex, const std::uint8_t* PBuffer, std::int32_t Count,
                     std::string& ErrorDesc);
  // Zeros from the high-water mark to the disk end (unless the space reads as zeros already).
  bool FillToEnd(std::string& ErrorDesc);

  TDiskFile& File() { return FFile; }
  std::int64_t WrittenBytes() const { return FWrittenBytes; }
  std::int64_t DiskSize() const { return FDiskSize; }
  void Abandon() {
    FFile.Abandon();
    FWrittenBytes = 0;
    FDiskSize = 0;
  }

 private:
  bool WriteZerosUpTo(std::int64_t AOffset, std::string& ErrorDesc);

  TDiskFile FFile;
  std::int64_t FDiskSize = 0;
  std::int32_t FClusterSize = 0;
  std::int64_t FWrittenBytes = 0;
  // Allocated space reads as zeros, so zero ranges above the high-water mark are not written.
  bool FPreallocated = false;
};
