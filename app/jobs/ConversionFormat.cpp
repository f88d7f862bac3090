/*
 * Turns one disk's conversion settings into container options in two stages. The switch picks the
 * format, and the families that leave it by break then take the compression level, while those
 * that return inside it pay no heed to that setting.
 */
#include "app/jobs/ConversionFormat.h"

bool ChooseConversionFormat(const TDiskConversionSettings& ASettings, bool ACreateMountableEmptyDisk,
                            TVMDiskConversionResult& AResult) {
  TContainerOptions& options = AResult.Options;
  options = TContainerOptions{};
  options.MountableDisk = ACreateMountableEmptyDisk;
  const bool compressed = ASettings.Compression >= 1;
  switch (ASettings.DiskFileFormat) {
    case bffVMDK:
      // Compression is tested first: with Compression at 1, neither the 2 GB split nor
      // preallocation has a say in the format.
      if (compressed) options.Format = dfmVMDK_Compressed;
      else if (ASettings.LimitFileSizeTo2GB)
        options.Format = ASettings.Preallocated ? dfmVMDK_PreallocSplit : dfmVMDK_GrowableSplit;
      else options.Format = ASettings.Preallocated ? dfmVMDK_Prealloc : dfmVMDK_Growable;
      break;
    case bffVMDK_ESX:
      options.Format = ASettings.Preallocated ? dfmVMDK_Prealloc_ESX : dfmVMDK_Growable_ESX;
      return true;
    case bffVHD:
      options.Format = ASettings.Preallocated ? dfmVHD_Prealloc : dfmVHD_Growable;
      return true;
    case bffQCOW2:
      options.Format = dfmQCOW2;
      // Encryption is set for uncompressed images only, so Crypted and Compressed never come
      // together.
      if (!compressed && !ASettings.DiskEncryption.Password.empty()) {
        options.Crypted = true;
        options.Encryption = ASettings.DiskEncryption;
      }
      break;
    case bffRAW:
      options.Format = dfmRAW;
      options.MountableDisk = false;
      return true;
    default:
      return false;
  }
  if (compressed) {
    options.Compressed = true;
    options.CompressionLevel = ASettings.Compression;
  }
  return true;
}
