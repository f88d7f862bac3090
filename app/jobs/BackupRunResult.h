#pragma once
// A backup run's main result code: the run's own, the engine's code of a VM that ends the run
// as it is (its bvmrError is RunFailed) and, after a run that succeeded, the code of a failed copy to
// the transport medium or the offsite storage. The run log and the exit status read it.
#include <cstdint>

#include "engine/BackupVMResult.h"

enum TBackupRunResult : std::int32_t {
  RunStillGoing = -1,
  RunDone = bvmrDone,
  RunAborted = bvmrAborted,
  RunFailed = bvmrError,
  RunNoBackupsFolder = bvmrNoBackupsFolder,
  RunFolderUnusable = bvmrFolderUnusable,
  // Read as a main code by the run log, but the run goes on past a VM without space, so no run
  // ends with it.
  RunNoSpace = bvmrNoSpace,
  CopyToTransportFailCode = 7,
  CopyToOffsiteFailCode = 8,
};
