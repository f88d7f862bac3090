#pragma once
// Holds the file and folder removals of a forked child at the kernel: a seccomp filter hands
// each unlink, unlinkat and rmdir call to a watcher thread before the call runs. Tests stop a
// deletion dead between two of its removals, or make one of them fail, whatever code makes the
// calls. For a child of TChildProcess's fork constructor only: the filter cannot be taken off
// and lasts for the rest of the process's life.
#include <functional>
#include <string>

struct TRemovalCall {
  std::string Call;  // "unlink", "unlinkat" or "rmdir"
  std::string Path;  // as passed; for unlinkat, relative to the folder the call names
  int Index = 0;     // of the held calls, counting from 0
};

// The answer for a held call: 0 lets it run, an errno value fails it with that value. It may
// also never return, which keeps the call (and its thread) waiting until the process dies.
using TRemovalDecision = std::function<int(const TRemovalCall&)>;

// From here on the removals made by the calling thread, and by the threads it starts later,
// wait for ADecide, which runs on a watcher thread of its own, one call at a time. Throws
// std::system_error when the kernel refuses the filter.
void HoldRemovals(TRemovalDecision ADecide);

// The decision of a child to be killed between removals: lets the removals before the one
// numbered AStopAt run, and holds that one for good after writing "stopped before ", the call
// and its path as a line to AOutputFd (see KilledAtEachPoint).
TRemovalDecision StopBeforeRemoval(int AStopAt, int AOutputFd);
