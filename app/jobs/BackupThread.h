#pragma once
// One backup job run away from the window's thread: the job's settings turned into the
// engine's parameters, the host session, the list of VMs, each VM checked and backed up, and
// the copies to the transport medium or offsite storage after the last VM.
//
// Contract:
// - Runs as TBackupThread (JobThread.h) on its own copy of the job: its owner starts it after
//   construction, waits (WaitFor, in slices) and reads the results only once the run has
//   ended; the destructor waits for a run still going. It never frees itself.
// - Reaches its creator only through the application log (thread-safe) and the two callbacks;
//   an abort answer of either stops the run at the next VM or during the copies.
// - Connects only over the job's pinned certificate thumbprint when it has one; an unknown
//   certificate ends the run with RunFailed and "Connect fail : " naming the host's thumbprint.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/JobThread.h"
#include "app/jobs/VMBackupResult.h"
#include "engine/BackupVM.h"
#include "foundation/AppLog.h"
#include "foundation/DateTime.h"
#include "records/BackupConfig.h"
#include "records/BackupParams.h"
#include "records/Progress.h"

class TVMWServer;
class TBackupCopies;

// MainResultCode values: the run's own, the engine's codes of a VM that ends the run (its
// bvmrError is RunFailed) and, after a run that succeeded, the copy codes CopyToTransportFailCode
// and CopyToOffsiteFailCode (BackupCopies.h). VM results are the engine's TBackupVMResult codes.
inline constexpr std::int32_t RunStillGoing = -1;
inline constexpr std::int32_t RunDone = 0;
inline constexpr std::int32_t RunAborted = 1;
inline constexpr std::int32_t RunFailed = 2;
inline constexpr std::int32_t RunNoBackupsFolder = bvmrNoBackupsFolder;
inline constexpr std::int32_t RunFolderUnusable = bvmrFolderUnusable;
// Read as a main code by the run log, but the run goes on past a VM without space, so no run
// ends with it.
inline constexpr std::int32_t RunNoSpace = bvmrNoSpace;
static_assert(RunDone == bvmrDone && RunAborted == bvmrAborted && RunFailed == bvmrError,
              "a VM's result becomes the run's code as it is");

class TBackupJob {
 public:
  // AAppLog may be null (nothing logged); either callback may be empty.
  TBackupJob(TAppLog* AAppLog, const TDateTime& ABackupDTM, TBackupType ABackupType,
             const TBackupConfig& ABackupConfig, TProgressCallbackFnc AProgressCallbackFnc,
             TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback);
  ~TBackupJob();
  TBackupJob(const TBackupJob&) = delete;
  TBackupJob& operator=(const TBackupJob&) = delete;

  // Valid once WaitFor has answered true.
  const TVMBackupResultArray& VMBackupResult() const { return FVMBackupResult; }
  std::int32_t MainResultCode() const { return FMainResultCode; }
  const std::string& MainErrorDesc() const { return FMainErrorDesc; }

 protected:
  // The thread's body; raises nothing.
  void RunJob();

 private:
  void Run(TVMWServer& Server);
  void BackupVMs(TVMWServer& Server);
  std::int32_t BackupOneVM(TVMWServer& Server, TVMBackupResult& Entry);
  void ReportDone(TVMBackupResult& Entry, double AElapsedSec);
  void LogThreadMsg(TAppLogMsgType AKind, const std::string& AText);
  void FailRun(const std::string& AText);

  TAppLog* AppLog;
  const TDateTime BackupDTM;
  const TBackupType BackupType;
  const TBackupConfig BackupConfig;
  const TProgressCallbackFnc ProgressCallbackFnc;
  const TSetProgressCaptionCallbackFnc SetProgressCaptionCallback;

  TVMBackupParams Params;
  std::unique_ptr<TBackupCopies> Copies;
  std::vector<std::string> TakenSubFolders;  // this run's VM sub-folders
  TVMBackupResultArray FVMBackupResult;
  std::int32_t FMainResultCode = RunStillGoing;
  std::string FMainErrorDesc;
};

// The job on a thread of its own, started by its owner.
using TBackupThread = TJobOnThread<TBackupJob>;
