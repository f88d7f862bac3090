#pragma once
// Container written for a backup or a conversion. Distinct from TBackupFileFormat (the family
// a job chooses): one family has several formats.
#include <cstdint>
#include <string>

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

// File extension of a format, without the dot: "vmdk", "qcow2", "vhd", "img"; empty for a
// value outside the enumeration.
std::string DiskFileFormatExt(TDiskFileFormat Format);
