#pragma once
// Raw images: the disk's bytes in one file, nothing before or after them. No parent and no
// unused areas: every cluster counts as used.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/FlatImage.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VirtualDisk.h"

class TVirtualDisk_RAW : public TVirtualDisk {
 public:
  ~TVirtualDisk_RAW() override;
  // Creates the file (replacing one) at the full disk size, its space allocated where the file
  // system can do so ahead (a full disk then fails here).
  bool CreateNewDisk_x64(const std::string& AFileName, std::int64_t ADiskSizeB_x64,
                         std::int32_t AClusterSizeB, std::string& ErrorDesc);

  // An unfinished image is cut to zero bytes and closed.
  void Clear() override;
  // Clusters may come in any order; every byte below the highest one written has been written,
  // as data or as zeros. A cluster that crosses the disk end is cut at the end.
  bool WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                         const std::uint8_t* PBuffer, std::int32_t Count,
                         std::string& ErrorDesc) override;
  bool CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) override;
  void AppendDiskFiles(std::vector<std::string>& ADiskFiles) override;
  std::string ClassName() const override { return "TVirtualDisk_RAW"; }

  std::int64_t WrittenBytes() const { return FImage.WrittenBytes(); }

 private:
  TFlatImage FImage;
  std::string FFileName;
};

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
