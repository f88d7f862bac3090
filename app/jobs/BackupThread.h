#pragma once
// One backup job run away from the window's thread: the job's settings turned into the
// engine's parameters, the host session, the list of VMs, each VM checked and backed up, and
// the copies to the transport medium or offsite storage after the last VM.
//
// Contract:
// - Runs as TBackupThread (JobThread.h) on its own copy of the job: its owner starts it after
//   construction, waits (WaitFor, in slices) and reads the results only once the run has
//   ended; the destructor waits for a run still going. It never frees itself.
// - Reaches its creator only through the application log (thread-safe), the two callbacks and
//   the stop query; an abort answer of either callback stops the run at the next VM or during
//   the copies, and the stop query also ends the reads of the host's inventory, of a VM and of
//   its changed areas between two answers (the run then ends aborted, the snapshot removed).
// - Connects only over the job's pinned certificate thumbprint when it has one; an unknown
//   certificate ends the run with RunFailed and "Connect fail : " naming the host's thumbprint.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/BackupRunResult.h"
#include "app/jobs/JobThread.h"
#include "app/jobs/VMBackupResult.h"
#include "foundation/AppLog.h"
#include "foundation/DateTime.h"
#include "records/BackupConfig.h"
#include "records/BackupParams.h"
#include "records/Progress.h"

class TVMWServer;
class TBackupCopies;

class TBackupJob {
 public:
  // AAppLog may be null (nothing logged); either callback and the stop query may be empty.
  TBackupJob(TAppLog* AAppLog, const TDateTime& ABackupDTM, TBackupType ABackupType,
             const TBackupConfig& ABackupConfig, TProgressCallbackFnc AProgressCallbackFnc,
             TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback, TStopQueryFnc AStopQuery = {});
  ~TBackupJob();
  TBackupJob(const TBackupJob&) = delete;
  TBackupJob& operator=(const TBackupJob&) = delete;

  // Valid once WaitFor has answered true.
  const TVMBackupResultArray& VMBackupResult() const { return FVMBackupResult; }
  TBackupRunResult MainResultCode() const { return static_cast<TBackupRunResult>(FMainResultCode); }
  const std::string& MainErrorDesc() const { return FMainErrorDesc; }

 protected:
  // The thread's body; raises nothing.
  void RunJob();

 private:
  void Run(TVMWServer& Server);
  void BackupVMs(TVMWServer& Server);
  TBackupVMResult BackupOneVM(TVMWServer& Server, TVMBackupResult& Entry);
  void ReportDone(TVMBackupResult& Entry, double AElapsedSec);
  void LogThreadMsg(TAppLogMsgType AKind, const std::string& AText);
  void FailRun(const std::string& AText);
  void AbortRun(const std::string& AText);

  TAppLog* AppLog;
  const TDateTime BackupDTM;
  const TBackupType BackupType;
  const TBackupConfig BackupConfig;
  const TProgressCallbackFnc ProgressCallbackFnc;
  const TSetProgressCaptionCallbackFnc SetProgressCaptionCallback;
  const TStopQueryFnc StopQuery;

  TVMBackupParams Params;
  std::unique_ptr<TBackupCopies> Copies;
  std::vector<std::string> TakenSubFolders;  // this run's VM sub-folders
  TVMBackupResultArray FVMBackupResult;
  std::int32_t FMainResultCode = RunStillGoing;  // a TBackupRunResult; in-out through the copies
  std::string FMainErrorDesc;
};

// The job on a thread of its own, started by its owner.
using TBackupThread = TJobOnThread<TBackupJob>;
