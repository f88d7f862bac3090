#pragma once
// The base of the restore and conversion jobs: each works through the disks of one stored
// backup chain and leaves a main result and one result per disk.
//
// Contract:
// - A job runs on a thread of its own as TJobOnThread (JobThread.h): its owner starts it after
//   construction, waits with WaitFor and reads MainResultCode, MainErrorDesc and Results only
//   after a wait answered true.
// - The log and the callbacks must outlive the job and be thread-safe; the log may be nullptr.
//   Nothing raises out of RunJob: an exception of the body becomes a critical failure.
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

  // The thread's body: Execute, its exceptions turned into a critical failure.
  void RunJob() {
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
  const char* const FLogSource;
};
