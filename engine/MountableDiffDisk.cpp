/*
 * Creates an empty child disk beside a container, linked to it by path, disk id and time stamp.
 * CreateEmptyMountableDiffDisk derives the child's name and format from the parent's, gives it a
 * new id and the current time, has the container factory create it and closes it at once without
 * writing any data. A failure before the factory call leaves ACreatedFiles unchanged.
 */
#include "engine/MountableDiffDisk.h"

#include <memory>

#include "storage/disks/DiskContainerFactory.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/VirtualDisk.h"

namespace {

// Position of the extension's dot in the file part of APath; npos when there is none.
std::size_t ExtensionDot(const std::string& APath) {
  const std::size_t slash = APath.find_last_of('/');
  const std::size_t dot = APath.find_last_of('.');
  // A dot in a folder name is no extension: "/a.b/disk" gives npos, "/a.b/disk.vhd" the last dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

}  // namespace

TDiskFileFormat MountableDiffDiskFormat(TDiskFileFormat AFileFormat) {
  switch (AFileFormat) {
    case dfmVMDK_Growable_ESX:
    case dfmVMDK_Prealloc_ESX: return dfmVMDK_Growable_ESX;
    case dfmVMDK_GrowableSplit:
    case dfmVMDK_Compressed:
    case dfmVMDK_StreamOptimized:
    case dfmVMDK_Prealloc:
    case dfmVMDK_PreallocSplit: return dfmVMDK_Growable;
    default: return AFileFormat;
  }
}

std::string MountableDiffDiskFileName(const std::string& AContainerFile) {
  const std::size_t dot = ExtensionDot(AContainerFile);
  // "/b/d.vmdk" becomes "/b/d_mount_me.vmdk", while "/b/d" becomes "/b/d_mount_me".
  if (dot == std::string::npos) return AContainerFile + "_mount_me";
  return AContainerFile.substr(0, dot) + "_mount_me" + AContainerFile.substr(dot);
}

bool CreateEmptyMountableDiffDisk(const std::string& AContainerFile, TDiskFileFormat AFileFormat,
                                  const TDiskMetaDatas& AMetaDatas, std::int64_t ADiskSizeB_x64,
                                  std::int32_t AClusterSizeB, const TGUID& AContainerGUID,
                                  std::uint32_t AContainerTimeStamp,
                                  std::vector<std::string>& ACreatedFiles, std::string& ErrorDesc) {
  ErrorDesc.clear();
  const std::string fileName = MountableDiffDiskFileName(AContainerFile);
  std::uint32_t timeStamp = 0;
  std::string error;
  if (!GetVHDTimeStamp(timeStamp, error)) {
    ErrorDesc = "Getting current timestamp fail : " + error;
    return false;
  }
  TGUID diskID;
  if (!CreateGUID(diskID)) {
    ErrorDesc = "Creating disk UUID fail";
    return false;
  }
  const std::size_t dot = ExtensionDot(AContainerFile);
  TDiskContainerParams params;
  params.FileName = fileName;
  params.DiskSizeB_x64 = ADiskSizeB_x64;
  params.ClusterSizeB = AClusterSizeB;
  params.MetaDatas = &AMetaDatas;
  params.DiskID = diskID;
  params.TimeStamp = timeStamp;
  params.ParentFileName = AContainerFile;
  // Passed without the dot, so "/b/d.vmdk" gives "vmdk".
  params.ParentFileFormat = dot == std::string::npos ? "" : AContainerFile.substr(dot + 1);
  params.ParentDiskID = AContainerGUID;
  params.ParentTimeStamp = AContainerTimeStamp;
  params.Options.Format = MountableDiffDiskFormat(AFileFormat);
  bool created = false;
  std::unique_ptr<TVirtualDisk> disk = CreateDiskContainer(params, created, ErrorDesc);
  if (!disk) return false;
  bool result = false;
  // The factory can return a disk object although creation failed. It is then not closed here, and
  // the result stays false.
  if (created) {
    TBackupFilesInfo files;
    result = disk->CloseDiskStream(files, ErrorDesc);
  }
  // Done whatever the outcome, so that the caller also learns of files a failed creation or close
  // left behind.
  disk->AppendDiskFiles(ACreatedFiles);
  return result;
}
