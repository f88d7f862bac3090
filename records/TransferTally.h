#pragma once
// The progress of one job across its items. Header only.
#include <cstdint>

#include "records/Progress.h"

// Where the job's reports go, the bytes of all its items and the bytes passed so far, which
// grow as each item is passed. Owned by the job's thread and lent to each item's job.
struct TTransferTally {
  TProgressCallbackFnc ProgressCallBack;
  std::int64_t GrandTotalBytes_x64 = 0;
  std::int64_t GrandSavedBytes_x64 = 0;
};
