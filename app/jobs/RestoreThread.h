#pragma once
// The restore job: restores every disk of a stored backup chain to a host as a new disk, with
// or without a new VM around them (create-VM mode: RestoreVMX with a VM name). Started by the
// constructor; the creator waits with WaitFor and reads MainResultCode, MainErrorDesc and
// RestoreResult only after a wait answered true. The thread owns its host session; the
// readers of the job's disks are shared with the creator and used only by this thread while it
// runs. The host's certificate must carry the job's pinned thumbprint.
#include <cstdint>
#include <string>

#include "app/jobs/DiskJobResults.h"
#include "app/jobs/JobThread.h"
#include "foundation/AppLog.h"
#include "records/Progress.h"
#include "records/RestoreConfig.h"

class TVMWServer;

class TRestoreThread {
 public:
  // AAppLog may be nullptr; it and the callbacks must outlive the thread and be thread-safe.
  TRestoreThread(TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig,
                 TProgressCallbackFnc AProgressCallbackFnc,
                 TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback);
  ~TRestoreThread() = default;  // waits for the run

  bool WaitFor(int ATimeoutMs) { return FThread.WaitFor(ATimeoutMs); }
  void WaitFor() { FThread.WaitFor(); }

  TVMDiskRestoreResultArray RestoreResult;  // one per entry of RestoreConfig.DiskInfo
  std::string MainErrorDesc;
  std::int32_t MainResultCode = djrNotDone;  // djrNotDone running; djrDone, djrAborted, else the failing code

 private:
  void Execute();
  bool PrepareDisks(std::int64_t& AGrandTotal);
  bool RunOnHost(TVMWServer& AServer, std::int64_t AGrandTotal);
  // The disk's outcome into the main fields and the log; false when the run must end.
  bool DiskOutcome(std::size_t AIndex, const char* ACriticalText, const char* AErrorText, bool ALog);
  void LogMsg(TAppLogMsgType AKind, const std::string& AText);
  void Fail(std::int32_t ACode, const std::string& AText);

  TAppLog* AppLog;
  TRestoreConfig RestoreConfig;
  TProgressCallbackFnc ProgressCallbackFnc;
  TSetProgressCaptionCallbackFnc SetProgressCaptionCallback;
  std::string FVMFolder;  // "[datastore] name" in create-VM mode, else empty
  TJobThread FThread;     // last: joined before the fields above go
};
