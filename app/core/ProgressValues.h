#pragma once
// The progress values of the running job as the workers last reported them: one progress
// event, or the state the window's progress display is made of. A plain value; no locking.
#include <cstdint>
#include <string>

#include "records/Progress.h"

struct TProgressValues {
  bool StopCurrentAction = false;
  TProgressOperation ProgressOperation = poNone;
  TProgressPhase ProgressPhase = ppInit;
  std::int32_t ProgressPerc = 0;
  std::int64_t ProgressDoneBytes = 0;
  std::int64_t ProgressTotalBytes = 0;
  std::int64_t ProgressGrandDoneBytes = 0;
  std::int64_t ProgressGrandTotalBytes = 0;
  std::string ProgressDesc;
  std::string ProgressLongVMTitle;  // shown once, then emptied
  std::string ProgressShortVMTitle;
  std::uint32_t ProgressLastTickCount = 0;
};
