#pragma once
// Plain disk types shared by the container writers and readers, the VM records and the job
// records. Header only: no code here depends on a container implementation.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GUID.h"
#include "storage/crypto/DiskEncryption.h"

// Container family of a job or a converted disk.
enum TBackupFileFormat : std::uint8_t {
  bffUnknown,
  bffVMDK,
  bffVMDK_ESX,
  bffVHD,
  bffQCOW2,
  bffRAW,
};

// Container written for a backup or a conversion. Distinct from TBackupFileFormat (the family
// a job chooses): one family has several formats.
enum TDiskFileFormat : std::uint8_t {
  dfmVMDK_Growable,
  dfmVMDK_GrowableSplit,
  dfmVMDK_Compressed,
  dfmVMDK_StreamOptimized,
  dfmVMDK_Growable_ESX,
  dfmVMDK_Prealloc,
  dfmVMDK_PreallocSplit,
  dfmVMDK_Prealloc_ESX,
  dfmQCOW2,
  dfmVHD_Growable,
  dfmVHD_Prealloc,
  dfmRAW,
};

// One file produced by a writer and its size in bytes.
struct TBackupFileInfo {
  std::string FileName;
  std::int64_t FileSize_x64 = 0;
};
// All files of one written container, in creation order.
using TBackupFilesInfo = std::vector<TBackupFileInfo>;

// One metadata pair of a disk; both are byte strings.
struct TDiskMetaData {
  std::string Key;
  std::string Value;
};
using TDiskMetaDatas = std::vector<TDiskMetaData>;

// Container reader base; restore records hold reader chains by std::shared_ptr.
class TReadVirtualDisk;
