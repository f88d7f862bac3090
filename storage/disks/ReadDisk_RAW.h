#pragma once
// Raw image reader: the disk's bytes in one file. No parent and no unused areas: every cluster
// counts as used.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskFile.h"
#include "storage/disks/ReadVirtualDisk.h"

class TReadVirtualDisk_RAW : public TReadVirtualDisk {
 public:
  explicit TReadVirtualDisk_RAW(std::int32_t AClusterSizeB) : TReadVirtualDisk(AClusterSizeB) {}
  ~TReadVirtualDisk_RAW() override;

  void Clear() override;
  void ClearCache() override;
  // The password is ignored; AParentFileName comes back empty.
  TOpenReadDiskResult OpenDisk_x64(const std::string& AFileName, const std::string& APassword,
                                   std::string& AParentFileName, std::string& ErrorDesc) override;
  bool SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) override;
  // The single range of all clusters; the callback is not called.
  bool GetUsedAreas(TChangedDiskAreasList* UsedDiskAreasList,
                    const TReadVDProgressCallBackFnc& ProgressCallBack,
                    std::string& ErrorDesc) override;
  bool ReadCluster_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                       std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                       std::string& ErrorDesc) override;
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64,
                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                      std::string& ErrorDesc) override;
  bool GetSectorUsage_x64(std::int64_t SectorIndex_x64, bool& IsUnused, bool& IsZeroed,
                          std::string& ErrorDesc) override;
  std::int64_t TotalSize_x64() override { return FFileSize_x64; }
  bool IsDifferential() override { return false; }
  std::string ClassName() const override { return "TReadVirtualDisk_RAW"; }

 private:
  bool LoadCluster(std::int64_t ClusterIndex_x64, std::string& ErrorDesc);
  TDiskFile FDiskStream;
  std::int64_t FFileSize_x64 = 0;
  std::int64_t FCurrClusterIndex_x64 = -1;
  std::vector<std::uint8_t> FCurrClusterData;
};
