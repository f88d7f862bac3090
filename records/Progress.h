#pragma once
// Progress reports of long operations and the abort request that travels back with them.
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

// Called by every long operation; an empty function means no callback. DonePerc is 0..100 of
// the current operation, Done/TotalBytes count the current item, GrandDone/GrandTotalBytes
// the whole job. Setting Aborted asks the operation to stop at its next check. The callee may
// block (the main window paces polling loops by waiting inside it).
using TProgressCallbackFnc = std::function<void(
    const void* Sender, TProgressOperation Operation, TProgressPhase Phase, std::int32_t DonePerc,
    std::int64_t DoneBytes, std::int64_t TotalBytes, std::int64_t GrandDoneBytes,
    std::int64_t GrandTotalBytes, const std::string& ProgressDesc, bool& Aborted)>;

// Names the VM or disk being processed (a long title, and a short one for the window title)
// and answers whether to abort. An empty function means no callback.
using TSetProgressCaptionCallbackFnc = std::function<void(
    const std::string& ALongVMTitle, const std::string& AShortVMTitle, bool& AAborted)>;
