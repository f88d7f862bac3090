#include "app/jobs/ConversionFormat.h"

bool ChooseConversionFormat(const TDiskConversionSettings& ASettings, bool ACreateMountableEmptyDisk,
                            TVMDiskConversionResult& AResult) {
  AResult.DiskCompressed = false;
  AResult.DiskCompressionLevel = 0;
  AResult.DiskCrypted = false;
  ClearDiskEncryption(AResult.DiskEncryption);
  AResult.DiskFileFormat = dfmVMDK_Growable;
  AResult.CreateMountableEmptyDisk = ACreateMountableEmptyDisk;
  const bool compressed = ASettings.Compression >= 1;
  switch (ASettings.DiskFileFormat) {
    case bffVMDK:
      if (compressed) AResult.DiskFileFormat = dfmVMDK_Compressed;
      else if (ASettings.LimitFileSizeTo2GB)
        AResult.DiskFileFormat = ASettings.Preallocated ? dfmVMDK_PreallocSplit : dfmVMDK_GrowableSplit;
      else AResult.DiskFileFormat = ASettings.Preallocated ? dfmVMDK_Prealloc : dfmVMDK_Growable;
      break;
    case bffVMDK_ESX:
      AResult.DiskFileFormat = ASettings.Preallocated ? dfmVMDK_Prealloc_ESX : dfmVMDK_Growable_ESX;
      return true;
    case bffVHD:
      AResult.DiskFileFormat = ASettings.Preallocated ? dfmVHD_Prealloc : dfmVHD_Growable;
      return true;
    case bffQCOW2:
      AResult.DiskFileFormat = dfmQCOW2;
      if (!compressed && !ASettings.DiskEncryption.Password.empty()) {
        AResult.DiskCrypted = true;
        AResult.DiskEncryption = ASettings.DiskEncryption;
      }
      break;
    case bffRAW:
      AResult.DiskFileFormat = dfmRAW;
      AResult.CreateMountableEmptyDisk = false;
      return true;
    default:
      return false;
  }
  if (compressed) {
    AResult.DiskCompressed = true;
    AResult.DiskCompressionLevel = ASettings.Compression;
  }
  return true;
}
