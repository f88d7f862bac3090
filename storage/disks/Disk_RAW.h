#pragma once
// Raw image writer: the disk's bytes in one file, nothing before or after them. The reader is
// in ReadDisk_RAW.h.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/FlatImage.h"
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
