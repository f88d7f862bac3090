#pragma once
// What a restore or conversion job leaves per disk for the window to read after the job's
// thread has ended. Result codes: -1 not processed, 0 success, 1 aborted, 2, 4 and 5 critical
// (the run stopped), any other value an error of that disk only.
#include <cstdint>
#include <string>
#include <vector>

#include "records/DiskFileFormat.h"
#include "storage/crypto/DiskEncryption.h"

struct TVMDiskRestoreResult {
  std::string SourceFileName;    // the chain's top container
  std::string RestoredFileName;  // datastore path of the new disk
  std::int32_t RestoreResult = -1;
  std::string RestoreErrorDesc;
};
using TVMDiskRestoreResultArray = std::vector<TVMDiskRestoreResult>;

struct TVMDiskConversionResult {
  std::string SourceFileName;
  std::string ResultFileName;        // the new container's main file
  std::int64_t ResultDiskSize = 0;   // bytes of every file produced
  std::string ResultDiskOVFFormat;
  std::int32_t ConversionResult = -1;
  std::string ConversionErrorDesc;
  bool DiskCompressed = false;
  std::int32_t DiskCompressionLevel = 0;
  bool DiskCrypted = false;
  TDiskEncryption DiskEncryption;
  TDiskFileFormat DiskFileFormat = dfmVMDK_Growable;
  bool CreateMountableEmptyDisk = false;
};
using TVMDiskConversionResultArray = std::vector<TVMDiskConversionResult>;
