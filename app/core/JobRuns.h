#pragma once
// The window side of a backup, restore or conversion run: the run log, the Action page, the
// job thread started and waited for without freezing the window, the last worker lines drained,
// the totals and the result written, and the window back to idle on every exit. The window
// owns one TJobRuns and binds TRunWindow; it calls the entry points from its actions, its idle
// handler (an unattended backup) and the restore wizard.
//
// Window thread only. The entry points never raise: an exception ends the run through its
// guards, its text goes into the run log as an error and, for a run started from the window,
// into an error box. While a run is under way (the processing lock) every entry point returns
// at once and writes no log.
//
// From the run's start to its end SIGTERM, SIGINT and SIGHUP act as Stop (platform/
// StopSignals.h): the job aborts and cleans up, the run log ends with its result, an unattended
// run exits with the run's status and a window stays open; a second signal ends the process.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "app/core/BackupTypeChoice.h"
#include "app/core/RunWindow.h"
#include "foundation/PathVariables.h"
#include "records/BackupConfig.h"
#include "records/CommandLine.h"
#include "records/RestoreConfig.h"

// What one call did, for the window and for tests.
struct TRunOutcome {
  bool Started = false;      // false: another run held the processing lock
  std::string LogFileName;   // the main run log
  std::uint32_t ResultCode = 0;       // the run log's result code (backups)
  std::int32_t MainResultCode = -1;   // the job thread's; -1 when none reported
  bool Succeeded = false;    // a backup that backed up a VM and was not aborted
  std::string ErrorText;     // an exception that ended the run early
};

class TJobRuns {
 public:
  using TNowFnc = std::function<TDateTime()>;

  // ACommandLine: the program's command line (an unattended backup, its forced type, its extra
  // log). ALogsFolder receives the run logs. ANow dates logs, messages and the elapsed time.
  TJobRuns(TRunWindow& AWindow, TCommandLine ACommandLine, std::string ALogsFolder, TNowFnc ANow = {},
           TPathVariableSources ASources = SystemPathVariableSources());

  // ActBackupNowExecute: the type from the backup-type dialog when the job copies offsite
  // (APrompt shows it), then BackupVM from the window. Nothing when the user cancels.
  TRunOutcome BackupNow(const TBackupConfig& AConfig, const TBkpTypePrompt& APrompt) noexcept;
  // BackupVM. AFromWindow false is the idle handler's call (a null sender); with the command
  // line's backup command that is the unattended run, which sets the exit status and closes
  // the window at its end.
  TRunOutcome BackupVM(bool AFromWindow, TBackupType ABackupType, const TBackupConfig& AConfig) noexcept;
  // One restore or conversion the restore wizard has set up; AConfig's readers are used by the
  // job thread only while the call runs.
  TRunOutcome RestoreVM(const TRestoreConfig& AConfig) noexcept;
  TRunOutcome ConvertVM(const TRestoreConfig& AConfig) noexcept;

 private:
  struct TDiskJob;
  void RunBackupVM(bool AFromWindow, TBackupType AType, const TBackupConfig& AConfig, TRunOutcome& AOut);
  bool RunBackup(TLogFile& ALog, const TBackupConfig& C, TBackupType AType, TDateTime ABackupDTM,
                 const std::string& AExtraLogWarning, TRunOutcome& AOut);
  void RunDiskJob(const TDiskJob& AJob, const TRestoreConfig& AConfig, TRunOutcome& AOut);
  // The two guarded stages of a run's start and end on the Action page.
  void StartActionPage();
  void StopActionPage() noexcept;
  // A message in the grid and the run log.
  void Message(TLogFile& ALog, TLogMessageType AKind, const std::string& AOrig, const std::string& ALoc);
  std::unique_ptr<TLogFile> NewRunLog(TDateTime ADateTime, bool ATaskInfo, const std::string& ADescription) const;
  // Waits for AEnded; an exception in the wait asks the job to stop before it passes on.
  void WaitForJob(const std::function<bool()>& AEnded);
  TDateTime Now() const { return FNow(); }
  static std::string RunErrorText(std::exception_ptr AError);

  TRunWindow& W;
  TCommandLine FCommandLine;
  std::string FLogsFolder;
  TNowFnc FNow;
  TPathVariableSources FSources;
};
