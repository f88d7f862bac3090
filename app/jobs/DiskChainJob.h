#pragma once
// The base of the restore and conversion jobs: each works through the disks of one stored
// backup chain on its own thread and leaves a main result and one result per disk.
//
// Contract:
// - The derived job calls Start as the last step of its constructor and WaitFor() first in its
//   destructor, so that the thread never meets a job that is half built or half gone.
// - The creator waits with WaitFor and reads MainResultCode, MainErrorDesc and Results only
//   after a wait answered true: the wait's lock orders every write of the thread before them.
// - The log and the callbacks must outlive the job and be thread-safe; the log may be nullptr.
//   Nothing raises out of the thread: an exception of the body becomes a critical failure.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/JobThread.h"
#include "foundation/AppLog.h"
#include "records/DiskJobResult.h"
#include "records/Progress.h"
#include "records/RestoreConfig.h"

template <class TDiskResult>
class TDiskChainJob {
 public:
  TDiskChainJob(const TDiskChainJob&) = delete;
  TDiskChainJob& operator=(const TDiskChainJob&) = delete;
  virtual ~TDiskChainJob() = default;

  bool WaitFor(int ATimeoutMs) { return FThread.WaitFor(ATimeoutMs); }
  void WaitFor() { FThread.WaitFor(); }

  // djrNotDone while running; djrDone, djrAborted, else the failing code.
  std::int32_t MainResultCode() const { return FMainResultCode; }
  const std::string& MainErrorDesc() const { return FMainErrorDesc; }
  // One per entry of the job's DiskInfo.
  const std::vector<TDiskResult>& Results() const { return FResults; }

 protected:
  TDiskChainJob(const char* ALogSource, TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig,
                TProgressCallbackFnc AProgressCallbackFnc, TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback)
      : AppLog(AAppLog),
        RestoreConfig(ARestoreConfig),
        ProgressCallbackFnc(std::move(AProgressCallbackFnc)),
        SetProgressCaptionCallback(std::move(ASetProgressCaptionCallback)),
        FResults(ARestoreConfig.DiskInfo.size()),
        FLogSource(ALogSource) {}

  void Start() {
    FThread.Start([this] { Run(); });
  }
  // The job's work; false when it ended early (its failure already recorded).
  virtual bool Execute() = 0;

  void LogMsg(TAppLogMsgType AKind, const std::string& AText) {
    if (AppLog) AppLog->LogMsg(AKind, FLogSource, AText);
  }
  void Fail(std::int32_t ACode, const std::string& AText) {
    FMainResultCode = ACode;
    FMainErrorDesc = AText;
    LogMsg(almtError, AText);
  }

  TAppLog* const AppLog;
  const TRestoreConfig RestoreConfig;
  const TProgressCallbackFnc ProgressCallbackFnc;
  const TSetProgressCaptionCallbackFnc SetProgressCaptionCallback;
  std::vector<TDiskResult> FResults;
  std::string FMainErrorDesc;
  std::int32_t FMainResultCode = djrNotDone;

 private:
  void Run() {
    try {
      if (!Execute()) return;
      if (FMainResultCode == djrNotDone) FMainResultCode = djrDone;
      LogMsg(almtUnknown, "");
    } catch (const std::exception& e) {
      Fail(djrCritical, e.what());
    } catch (...) {
      Fail(djrCritical, "Unknown Critical Error");
    }
  }

  const char* const FLogSource;
  TJobThread FThread;  // last: joined before the fields above go
};
