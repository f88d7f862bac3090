#include "engine/MountableDiffDisk.h"

#include <memory>

#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/Disk_VMDK.h"

std::string DiskFileFormatName(TDiskFileFormat Format) {
  switch (Format) {
    case dfmVMDK_Growable: return "dfmVMDK_Growable";
    case dfmVMDK_GrowableSplit: return "dfmVMDK_GrowableSplit";
    case dfmVMDK_Compressed: return "dfmVMDK_Compressed";
    case dfmVMDK_StreamOptimized: return "dfmVMDK_StreamOptimized";
    case dfmVMDK_Growable_ESX: return "dfmVMDK_Growable_ESX";
    case dfmVMDK_Prealloc: return "dfmVMDK_Prealloc";
    case dfmVMDK_PreallocSplit: return "dfmVMDK_PreallocSplit";
    case dfmVMDK_Prealloc_ESX: return "dfmVMDK_Prealloc_ESX";
    case dfmQCOW2: return "dfmQCOW2";
    case dfmVHD_Growable: return "dfmVHD_Growable";
    case dfmVHD_Prealloc: return "dfmVHD_Prealloc";
    case dfmRAW: return "dfmRAW";
  }
  return "Unknown";
}

namespace {

// Position of the extension's dot in the file part of APath; npos when there is none.
std::size_t ExtensionDot(const std::string& APath) {
  const std::size_t slash = APath.find_last_of('/');
  const std::size_t dot = APath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

}  // namespace

std::string MountableDiffDiskFileName(const std::string& AContainerFile) {
  const std::size_t dot = ExtensionDot(AContainerFile);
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
  const std::string parentFormat = dot == std::string::npos ? "" : AContainerFile.substr(dot + 1);

  std::unique_ptr<TVirtualDisk> disk;
  bool created = false;
  switch (AFileFormat) {
    case dfmVMDK_Growable:
    case dfmVMDK_GrowableSplit:
    case dfmVMDK_Compressed:
    case dfmVMDK_StreamOptimized:
    case dfmVMDK_Growable_ESX:
    case dfmVMDK_Prealloc:
    case dfmVMDK_PreallocSplit:
    case dfmVMDK_Prealloc_ESX: {
      const TVMDKKind kind = AFileFormat == dfmVMDK_Growable_ESX || AFileFormat == dfmVMDK_Prealloc_ESX
                                 ? vmdk_vmfsSparse
                                 : vmdk_monolithicSparse;
      auto vmdk = std::make_unique<TVirtualDisk_VMDK>();
      created = vmdk->CreateNewDisk_x64(fileName, ADiskSizeB_x64, AClusterSizeB, AMetaDatas, kind, 0,
                                        AContainerFile, nullptr, true, ErrorDesc);
      disk = std::move(vmdk);
      break;
    }
    case dfmQCOW2: {
      auto qcow2 = std::make_unique<TVirtualDisk_QCOW2>();
      created = qcow2->CreateNewDisk_x64(fileName, ADiskSizeB_x64, AClusterSizeB, true, false, 0, false,
                                         TDiskEncryption{}, diskID, timeStamp, AContainerFile, parentFormat,
                                         AContainerGUID, AContainerTimeStamp, nullptr, ErrorDesc);
      disk = std::move(qcow2);
      break;
    }
    case dfmVHD_Growable:
    case dfmVHD_Prealloc: {
      auto vhd = std::make_unique<TVirtualDisk_VHD>();
      created = vhd->CreateNewDisk_x64(fileName, ADiskSizeB_x64, AClusterSizeB, diskID, timeStamp, AContainerFile,
                                       AContainerGUID, AContainerTimeStamp, nullptr, ErrorDesc);
      disk = std::move(vhd);
      break;
    }
    case dfmRAW:
      ErrorDesc = "IMG (raw, sector-by-sector binary dump) not supports differential disks";
      return false;
    default:
      ErrorDesc = "Unsupported disk format \"" + DiskFileFormatName(AFileFormat) + "\"";
      return false;
  }
  bool result = false;
  if (created) {
    TBackupFilesInfo files;
    result = disk->CloseDiskStream(files, ErrorDesc);
  }
  disk->AppendDiskFiles(ACreatedFiles);
  return result;
}
