#pragma once
// What a restore or conversion job leaves per disk for the window to read after the job's
// thread has ended. Result codes (TDiskJobResult): djrNotDone not processed, djrDone, djrAborted,
// the critical ones (IsCriticalDiskJobResult: the run stopped), any other value an error of
// that disk only.
#include <cstdint>
#include <string>
#include <vector>

#include "records/DiskFileFormat.h"
#include "records/DiskJobResult.h"
#include "storage/disks/ContainerOptions.h"

struct TVMDiskRestoreResult {
  std::string SourceFileName;    // the chain's top container
  std::string RestoredFileName;  // datastore path of the new disk
  std::int32_t RestoreResult = djrNotDone;
  std::string RestoreErrorDesc;
};
using TVMDiskRestoreResultArray = std::vector<TVMDiskRestoreResult>;

struct TVMDiskConversionResult {
  std::string SourceFileName;
  std::string ResultFileName;        // the new container's main file
  std::int64_t ResultDiskSize = 0;   // bytes of every file produced
  std::string ResultDiskOVFFormat;
  std::int32_t ConversionResult = djrNotDone;
  std::string ConversionErrorDesc;
  TContainerOptions Options;  // the container written
};
using TVMDiskConversionResultArray = std::vector<TVMDiskConversionResult>;
