#pragma once
// Progress reports of long operations and the answer that travels back with each.
#include <cstdint>
#include <functional>
#include <string>

enum TProgressOperation : std::uint8_t {
  poNone,
  poResetProgress,
  poWaitForTask,
  poCreateSnapshot,
  poRemoveSnapshot,
  poChangeConfig,
  poCreateVM,
  poBackup,
  poConvert,
  poRestore,
  poShutdownVM,
  poPowerOnVM,
  poCreateVirtualDisk,
  poSynchronizeFolders,
};

enum TProgressPhase : std::uint8_t { ppInit, ppStarted, ppRunning, ppDone, ppError };

// One report of a long operation. DonePerc is 0..100 of the current operation, Done/TotalBytes
// count the current item, GrandDone/GrandTotalBytes the whole job; Sender is the reporting
// object (may be null); the description names the item.
struct TProgressReport {
  const void* Sender = nullptr;
  TProgressOperation Operation = poNone;
  TProgressPhase Phase = ppInit;
  std::int32_t DonePerc = 0;
  std::int64_t DoneBytes = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t GrandDoneBytes = 0;
  std::int64_t GrandTotalBytes = 0;
  std::string ProgressDesc{};  // braces: a report built by designation may leave it out
};

// The callee's answer to a report. Abort asks the operation to stop at its next check; an
// operation keeps an abort it was once asked for. A callee that paces polling loops (the main
// window) also offers Pause: a loop that polls a host task waits there AMs before its next
// poll; the wait ends at once when the callee's Stop comes, and answers Abort afresh. Without
// it a loop keeps its own pace.
struct TProgressAnswer {
  bool Abort = false;
  std::function<bool(std::uint32_t AMs)> Pause{};
};

// Called by every long operation, on the operation's thread; an empty function means no
// callback. The callee answers at once.
using TProgressCallbackFnc = std::function<TProgressAnswer(const TProgressReport& AReport)>;

// Asked by an operation that waits for a peer's answers one after another (pages, pieces),
// between them, on the operation's thread: true asks it to stop there. The callee answers at
// once, changes nothing it shows, and keeps answering true once it has. An empty function
// never stops.
using TStopQueryFnc = std::function<bool()>;

// Names the VM or disk being processed (a long title, and a short one for the window title)
// and answers whether to abort. An empty function means no callback.
using TSetProgressCaptionCallbackFnc = std::function<void(
    const std::string& ALongVMTitle, const std::string& AShortVMTitle, bool& AAborted)>;
