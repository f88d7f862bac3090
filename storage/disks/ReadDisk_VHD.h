#pragma once
// VHD reader of all three kinds (fixed, dynamic, differencing) with their parent chains. A
// block table whose entries name one block twice (or overlapping blocks) is refused at the open.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskFile.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VHD_Types.h"

class TChangedDiskAreasList;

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
