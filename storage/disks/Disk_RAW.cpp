/*
 * Writes a disk as a plain file by passing the work to a TFlatImage: creation sizes it, cluster
 * writes go straight through, and closing fills, sizes, syncs and closes it in that order.
 * Creation has to come first, because closing refuses when no file is open. Exceptions thrown in
 * these three calls are turned into a return value by FailWithException.
 */
#include "storage/disks/Disk_RAW.h"

#include <filesystem>

namespace {
std::string BareName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}
}  // namespace

TVirtualDisk_RAW::~TVirtualDisk_RAW() { TVirtualDisk_RAW::Clear(); }

void TVirtualDisk_RAW::Clear() {
  FImage.Abandon();
  TVirtualDisk::Clear();
}

bool TVirtualDisk_RAW::CreateNewDisk_x64(const std::string& AFileName,
                                         std::int64_t ADiskSizeB_x64, std::int32_t AClusterSizeB,
                                         std::string& ErrorDesc) try {
  Clear();
  // Clear leaves the name alone, so it is reset here; after a refused size AppendDiskFiles then
  // lists nothing.
  FFileName.clear();
  ErrorDesc.clear();
  if (AClusterSizeB <= 0 || ADiskSizeB_x64 < 0) {
    ErrorDesc = "Invalid disk or cluster size";
    return false;
  }
  FFileName = AFileName;
  if (!FImage.Create(AFileName, ADiskSizeB_x64, ADiskSizeB_x64, AClusterSizeB, ErrorDesc))
    return false;
  ClusterSizeB = AClusterSizeB;
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_RAW::WriteClusters_x64(TVirtualDiskThreadVars&, std::int64_t ClusterIndex_x64,
                                         const std::uint8_t* PBuffer, std::int32_t Count,
                                         std::string& ErrorDesc) try {
  return FImage.WriteClusters(ClusterIndex_x64, PBuffer, Count, ErrorDesc);
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_RAW::CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) try {
  BackupFiles.clear();
  ErrorDesc.clear();
  if (!FImage.File().IsOpen()) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  // One value serves as the final file length and as the size reported to the caller.
  const std::int64_t size = FImage.DiskSize();
  if (!FImage.FillToEnd(ErrorDesc) || !FImage.File().SetSize(size, ErrorDesc) ||
      !FImage.File().Sync(ErrorDesc) || !FImage.File().Close(ErrorDesc))
    return false;
  BackupFiles.push_back({BareName(FFileName), size});
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

void TVirtualDisk_RAW::AppendDiskFiles(std::vector<std::string>& ADiskFiles) {
  if (!FFileName.empty()) ADiskFiles.push_back(FFileName);
}
