#pragma once
// VHD images: dynamic (also differencing when a parent is given) and fixed writers; the reader
// is in ReadDisk_VHD.h. Neither writer transforms clusters.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskFile.h"
#include "storage/disks/FlatImage.h"
#include "storage/disks/VHD_Types.h"
#include "storage/disks/VirtualDisk.h"

class TChangedDiskAreasList;

// Dynamic or differencing image, written in one forward pass: footer copy, dynamic header,
// parent locators, BAT, then 2 MiB blocks in ascending order, then the footer.
class TVirtualDisk_VHD : public TVirtualDisk {
 public:
  ~TVirtualDisk_VHD() override;
  // A non-empty AParentFileName makes a differencing disk, which stores zero clusters (they
  // hide the parent's data); a dynamic disk leaves them unallocated. The used-areas list (may
  // be null, sorted) only sizes the initial file.
  bool CreateNewDisk_x64(const std::string& AFileName, std::int64_t ADiskSizeB_x64,
                         std::int32_t AClusterSizeB, const TGUID& ADiskID,
                         std::uint32_t ADiskTimeStamp, const std::string& AParentFileName,
                         const TGUID& AParentDiskID, std::uint32_t AParentTimeStamp,
                         const TChangedDiskAreasList* AUsedDiskAreasList, std::string& ErrorDesc);

  // An unfinished image is cut to zero bytes and closed.
  void Clear() override;
  // Ascending clusters only ("Cluster is already written" otherwise).
  bool WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                         const std::uint8_t* PBuffer, std::int32_t Count,
                         std::string& ErrorDesc) override;
  bool CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) override;
  void AppendDiskFiles(std::vector<std::string>& ADiskFiles) override;
  std::string GetOVFFormat() override { return VHDOVFFormat; }
  std::string ClassName() const override { return "TVirtualDisk_VHD"; }

 private:
  bool CreateDiskStream(std::int64_t AEstimatedBlocks, std::string& ErrorDesc);
  bool StoreCurrDataBlock(std::string& ErrorDesc);
  bool StoreWholeBlock(std::int64_t ABlock, const std::uint8_t* AData, std::string& ErrorDesc);
  std::string BeyondBlockTableText() const;
  bool IsDifferencing() const { return !FParentFileName.empty(); }

  TDiskFile FDiskStream;
  std::int64_t FDiskSizeB_x64 = 0;
  std::string FFileName;
  TGUID FDiskID;
  std::uint32_t FDiskTimeStamp = 0;
  std::string FParentFileName;
  TGUID FParentDiskID;
  std::uint32_t FParentTmStamp = 0;
  std::int32_t FSectorsPerCluster = 0;
  TVHD_Footer FFooter;
  TVHD_DynamicHeader FHeader;
  std::vector<std::uint32_t> FBATTable;
  std::int64_t FCurrBATIndex = -1;
  bool FCurrBlockDirty = false;
  std::vector<std::uint8_t> FCurrDataBlock;  // bitmap sector, then the block's sectors
  std::int64_t FLastWritenClusterIndex_x64 = -1;
  std::int64_t FNextBlockOffset = 0;
};

// Fixed image: the disk's bytes followed by the footer.
class TVirtualDisk_VHDFlat : public TVirtualDisk {
 public:
  ~TVirtualDisk_VHDFlat() override;
  bool CreateNewDisk_x64(const std::string& AFileName, std::int64_t ADiskSizeB_x64,
                         std::int32_t AClusterSizeB, const TGUID& ADiskID,
                         std::uint32_t ADiskTimeStamp, std::string& ErrorDesc);

  void Clear() override;
  // Any order; skipped ranges are written as zeros. A cluster that crosses the disk end is cut
  // at the end.
  bool WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                         const std::uint8_t* PBuffer, std::int32_t Count,
                         std::string& ErrorDesc) override;
  bool CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) override;
  void AppendDiskFiles(std::vector<std::string>& ADiskFiles) override;
  std::string GetOVFFormat() override { return VHDOVFFormat; }
  std::string ClassName() const override { return "TVirtualDisk_VHDFlat"; }

 private:
  TFlatImage FImage;
  std::string FFileName;
  TVHD_Footer FFooter;
};
