#pragma once
// VHD images: dynamic (also differencing when a parent is given) and fixed writers, and the
// reader of all three kinds with their parent chains. None transforms clusters.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskFile.h"
#include "storage/disks/FlatImage.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VHD_Types.h"
#include "storage/disks/VirtualDisk.h"

class TChangedDiskAreasList;

// Format identifier OVF descriptors use for VHD images.
inline constexpr const char* VHDOVFFormat = "http://go.microsoft.com/fwlink/?LinkId=137171";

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

class TReadVirtualDisk_VHD : public TReadVirtualDisk {
 public:
  explicit TReadVirtualDisk_VHD(std::int32_t AClusterSizeB) : TReadVirtualDisk(AClusterSizeB) {}
  ~TReadVirtualDisk_VHD() override;

  void Clear() override;
  void ClearCache() override;
  // The password is ignored. For a differencing disk AParentFileName is the best parent
  // reference: "\" read as "/", an absolute path as stored, a relative one joined to the
  // image's folder (ParentFileNameCandidates lists all of them).
  TOpenReadDiskResult OpenDisk_x64(const std::string& AFileName, const std::string& APassword,
                                   std::string& AParentFileName, std::string& ErrorDesc) override;
  // Accepts only a VHD reader with the recorded unique id, a last-write time within 6 seconds
  // of the recorded time stamp and the same size.
  bool SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) override;
  bool GetUsedAreas(TChangedDiskAreasList* UsedDiskAreasList,
                    const TReadVDProgressCallBackFnc& ProgressCallBack,
                    std::string& ErrorDesc) override;
  bool ReadCluster_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                       std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                       std::string& ErrorDesc) override;
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64,
                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                      std::string& ErrorDesc) override;
  bool GetSectorsUsage_x64(std::int64_t SectorIndex_x64, std::int64_t MaxSectors,
                           std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                           std::string& ErrorDesc) override;
  std::int64_t TotalSize_x64() override { return FFooter.CurrentSize_x64; }
  bool IsDifferential() override { return FFooter.DiskType == VHDDiskTypeDifferencing; }
  std::string GetOVFFormat() override { return VHDOVFFormat; }
  std::string ClassName() const override { return "TReadVirtualDisk_VHD"; }
  std::vector<std::string> ParentFileNameCandidates() const override { return FParentNames; }

  const TGUID& DiskID() const { return FDiskID; }
  std::uint32_t DiskTimeStamp() const { return FDiskTimeStamp; }
  const TGUID& ParentDiskID() const { return FParentDiskID; }
  std::uint32_t ParentTimeStamp() const { return FParentTimeStamp; }
  std::uint32_t DiskType() const { return FFooter.DiskType; }

 private:
  bool IsSparse() const {
    return FFooter.DiskType == VHDDiskTypeDynamic || FFooter.DiskType == VHDDiskTypeDifferencing;
  }
  // Loads the block's bitmap, and its sectors too when AWithData.
  bool LoadBlock(std::int64_t ABlock, bool AWithData, std::string& ErrorDesc);
  bool LoadFixedCluster(std::int64_t ACluster, std::string& ErrorDesc);
  void ReadParentNames(const std::string& AFileName);

  TDiskFile FDiskStream;
  TGUID FDiskID;
  std::uint32_t FDiskTimeStamp = 0;
  std::vector<std::string> FParentNames;
  TGUID FParentDiskID;
  std::uint32_t FParentTimeStamp = 0;
  std::int64_t FFileSize_x64 = 0;
  TVHD_Footer FFooter;
  TVHD_DynamicHeader FHeader;
  std::vector<std::uint32_t> FBATTable;
  std::int64_t FBlockSectors = 0;
  std::int64_t FBitmapBytes = 0;
  std::int64_t FCurrBATIndex = -1;
  bool FCurrBlockUsed = false;
  bool FCurrBlockHasData = false;
  std::vector<std::uint8_t> FCurrBlockBitmap;
  std::vector<std::uint8_t> FCurrBlockSectors;
};
