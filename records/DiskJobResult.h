#pragma once
// Result codes of the disk jobs (BackupVMDisk, ConvertVMDisk, RestoreVMDisk and its steps), of
// their per-disk results and of the restore and conversion threads. Header only.
#include <cstdint>

enum TDiskJobResult : std::int32_t {
  djrNotDone = -1,          // not processed yet, or the job thread still runs
  djrDone = 0,
  djrAborted = 1,           // the progress callback asked to stop
  djrCritical = 2,          // the run cannot go on: a setting is wrong, the host connection is lost
  djrFailed = 3,            // this disk failed; the run goes on
  djrNoFolder = 4,          // critical: a destination folder is missing
  djrNotCreated = 5,        // critical: the host refused to create a disk or folder
};

// Whether a result ends the whole run (2, 4 and 5).
inline bool IsCriticalDiskJobResult(std::int32_t AResult) {
  return AResult == djrCritical || AResult == djrNoFolder || AResult == djrNotCreated;
}
