/*
 * Runs a backup from the window's call to the returned outcome. BackupNow settles the type,
 * BackupVM turns exceptions into text, RunBackupVM owns the lock, the logs and the start check,
 * and RunBackup drives the job thread and writes totals and result. Clean-up hangs on scope
 * guards, which run in reverse order of declaration, so moving a declaration changes the order of
 * the clean-up. The processing lock, tested at both entry points, keeps a second run from
 * starting.
 */
#include "app/core/JobRuns.h"

#include "app/core/InitErrorLog.h"
#include "app/core/RunResult.h"
#include "app/core/ScopeExit.h"
#include "app/jobs/BackupRunStart.h"
#include "app/jobs/BackupSettingsLog.h"
#include "app/jobs/BackupSettingsRows.h"
#include "app/jobs/BackupThread.h"
#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "foundation/FileUtils.h"
#include "foundation/Exception.h"
#include "foundation/RunLogFork.h"
#include "foundation/RunLogText.h"
#include "platform/FreeSpace.h"
#include "platform/StopSignals.h"

// Rethrows the stored exception to get its type back. AError must not be null; the callers here
// pass what they caught.
std::string TJobRuns::RunErrorText(std::exception_ptr AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception& e) {
    return ExceptionText(e);
  } catch (...) {
    return "Unknown exception";
  }
}

TJobRuns::TJobRuns(TRunWindow& AWindow, TCommandLine ACommandLine, std::string ALogsFolder, TNowFnc ANow,
                   TPathVariableSources ASources)
    : W(AWindow),
      FCommandLine(std::move(ACommandLine)),
      FLogsFolder(std::move(ALogsFolder)),
      FNow(ANow ? std::move(ANow) : TNowFnc(&TDateTime::Now)),
      FSources(std::move(ASources)) {}

std::unique_ptr<TLogFile> TJobRuns::NewRunLog(TDateTime ADateTime, bool ATaskInfo,
                                              const std::string& ADescription) const {
  std::unique_ptr<TLogFile> log = DefaultRunLogClass(ADateTime, true, ATaskInfo, ADescription);
  log->SetFileName(MakeRunLogFileName(FLogsFolder, ADateTime, log->GetDefaultExt()));
  return log;
}

void TJobRuns::Message(TLogFile& ALog, TLogMessageType AKind, const std::string& AOrig, const std::string& ALoc) {
  // One time for both, so the grid row and the log line can't differ.
  const TDateTime now = Now();
  W.AddRunLogRow(AKind, now, AOrig, ALoc);
  ALog.AddMessage(AKind, now, AOrig, ALoc);
}

void TJobRuns::WaitForJob(const std::function<bool()>& AEnded) {
  // A stop signal becomes the window's Stop: a paused worker wakes, the button shows it.
  bool signalStopped = false;
  // The flag sends Stop once, however often the window tests the condition. The result is still
  // AEnded's: after a signal the wait goes on until the job has really ended.
  const auto ended = [&] {
    if (!signalStopped && StopSignal() != 0) {
      signalStopped = true;
      W.StopCurrentAction();
    }
    return AEnded();
  };
  try {
    W.WaitUntil(ended);
  } catch (...) {
    // The thread is joined on the way out: it must not run its whole job first.
    TryStep([&] { W.StopCurrentAction(); });
    throw;
  }
}

void TJobRuns::StartActionPage() {
  // A printf-style format: 42 gives "BrontavexG2: 42%", the doubled sign printing as one.
  static const char* const kTitleFormat = "BrontavexG2: %d%%";
  static const char* const kTitleInitialization = "BrontavexG2: Initialization";
  W.ResetProgress();
  // Stop stays off while the settings are written; RunBackup and RunDiskJob turn it on just before
  // the job runs.
  W.SetStopEnabled(false);
  W.TitleProgress().StartTitleProgress(kTitleFormat);
  W.TitleProgress().ShowTitleProgressText(kTitleInitialization);
  W.ShowProgress(RunStartDisplay());
}

// Called from scope guards, possibly while an exception is unwinding, so it must not throw. The
// steps are wrapped one by one so that a failing one doesn't keep the later ones from running.
void TJobRuns::StopActionPage() noexcept {
  TryStep([&] { W.SetStopEnabled(false); });
  TryStep([&] { W.TitleProgress().StopTitleProgress(); });
  TryStep([&] { W.ShowProgress(RunEndDisplay()); });
}

// ---- Backup ----

TRunOutcome TJobRuns::BackupNow(const TBackupConfig& AConfig, const TBkpTypePrompt& APrompt) noexcept {
  // Tested here as well as in BackupVM, so that no dialog opens during a run.
  if (W.ProcessingLock()) return {};
  std::optional<TBackupType> type;
  try {
    type = BackupNowType(AConfig, APrompt);
  } catch (...) {
    TryStep([&] { W.ShowErrorBox(RunErrorText(std::current_exception())); });
    return {};
  }
  if (!type) return {};
  return BackupVM(true, *type, AConfig);
}

TRunOutcome TJobRuns::BackupVM(bool AFromWindow, TBackupType ABackupType, const TBackupConfig& AConfig) noexcept {
  TRunOutcome out;
  if (W.ProcessingLock()) return out;
  out.Started = true;
  try {
    RunBackupVM(AFromWindow, ABackupType, AConfig, out);
  } catch (...) {
    out.ErrorText = RunErrorText(std::current_exception());
  }
  const bool commandLine = !AFromWindow && FCommandLine.CmdLineCommand == cmlcBackup;
  // RunBackupVM has returned, so its guards have already released the lock and freed the logs when
  // the box opens. An unattended run gets no box and leaves the text in the outcome.
  if (!out.ErrorText.empty() && !commandLine) TryStep([&] { W.ShowErrorBox(out.ErrorText); });
  return out;
}

void TJobRuns::RunBackupVM(bool AFromWindow, TBackupType AType, const TBackupConfig& AConfig, TRunOutcome& AOut) {
  // Goes last: a signal while the run log is written still lets the run write its result.
  const TStopSignals stopSignals;
  W.SetProcessingLock(true);
  // Runs last, also when anything before raised.
  TScopeExit unlock([&] {
    TryStep([&] { W.SetProcessingLock(false); });
    if (AFromWindow) TryStep([&] { W.ShowMainWindow(); });
  });
  W.RefreshSettingsOverview();

  const bool commandLine = !AFromWindow && FCommandLine.CmdLineCommand == cmlcBackup;
  std::string baseDesc = "Backup V.M.";
  if (commandLine)
    baseDesc = "CmdLine : Backup V.M., settings file : \"" + FCommandLine.CmdLineSettingsFileName + "\"";
  const std::string& locDesc = baseDesc;

  const TDateTime created = Now();
  std::unique_ptr<TLogFile> mainLog = NewRunLog(created, commandLine, locDesc);
  AOut.LogFileName = mainLog->FileName();
  std::string extraWarning;
  std::unique_ptr<TLogFile> extraLog;
  // The extra log can't report its own failure, so the warning is kept and written to the logs
  // later, with the run's messages or the start error.
  if (commandLine) extraLog = OpenExtraLogFile(created, true, baseDesc, FCommandLine, extraWarning);
  auto fork = std::make_unique<TLogFileFork>(std::vector<TLogFile*>{mainLog.get(), extraLog.get()});
  bool actionShown = false;
  TScopeExit finish([&] {
    if (actionShown) {
      TryStep([&] { W.SetCloseEnabled(true); });
      if (!AFromWindow) TryStep([&] { W.CloseActionPage(); });
    }
    // Read before the reset below, after which there is no fork to ask. The exit status is
    // likewise set before the window is told to close.
    AOut.ResultCode = fork->ResultCode();
    if (commandLine) TryStep([&] { W.SetExitStatus(ProcessExitStatus(fork->ResultCode())); });
    fork.reset();  // writes the footers
    if (commandLine) {
      // The window refuses to close while a run holds the lock.
      TryStep([&] { W.SetProcessingLock(false); });
      TryStep([&] { W.CloseMainWindow(); });
      // Taken again because the logs are still to be freed and listed; the unlock guard releases
      // it for good.
      TryStep([&] { W.SetProcessingLock(true); });
    }
    // The logs go after the fork, which points to them.
    extraLog.reset();
    mainLog.reset();
    TryStep([&] { W.RefreshLogList(); });
  });

  // The check gets a copy, so the caller's configuration stays as it was.
  TBackupConfig C = AConfig;
  const TBackupRunCheck check =
      PrepareBackupRun(C, AType, commandLine ? FCommandLine.CmdLineForcedBackupType : std::string(), FSources);
  if (!check.Passed) {
    // actionShown is still false here, so the finish guard leaves the Action page and the Close
    // button alone.
    Create_InitErrorLog(fork.get(), C, AType, check.OrigMsg, check.LocMsg, extraWarning);
    if (!commandLine) W.ShowErrorBox(check.BoxText);
    return;
  }
  W.SetCloseEnabled(false);
  // From here the finish guard must allow closing again, even if showing the page raises.
  actionShown = true;
  W.ClearRunLogView();
  W.ShowActionPage();
  AOut.Succeeded = RunBackup(*fork, C, AType, TruncToMinute(Now()), extraWarning, AOut);
}

bool TJobRuns::RunBackup(TLogFile& ALog, const TBackupConfig& C, TBackupType AType, TDateTime ABackupDTM,
                         const std::string& AExtraLogWarning, TRunOutcome& AOut) {
  TScopeExit idle([&] { StopActionPage(); });
  StartActionPage();
  const char* section = C.BackupsRotation ? "Backups Rotation" : "Simple Backup";
  ALog.OpenSection(section, section);
  TScopeExit closeSection([&] { ALog.CloseCurrentSection(); });
  AddSettingsToLog(&ALog, C, AType);

  // Stays -1 if an exception comes before the thread's code is read; BackupRunResult is given that
  // value too.
  std::int32_t mainCode = -1;
  TVMBackupResultArray results;
  ALog.OpenSubSection("Messages", "Messages");
  // The exception is held back so that the Result section is still written, and is rethrown at the
  // end. BackupVM then reports it, and Succeeded stays false because its assignment is skipped.
  std::exception_ptr failure;
  try {
    for (const TLocText& row : BackupSettingsSummaryRows(C, AType)) W.AddRunLogRow(lmtUnknown, {}, row.Orig, row.Loc);
    if (!AExtraLogWarning.empty()) Message(ALog, lmtWarning, AExtraLogWarning, AExtraLogWarning);
    const TDateTime start = Now();
    W.SetStopEnabled(true);
    W.SetCurrLogFile(&ALog);
    TScopeExit detach([&] { W.SetCurrLogFile(nullptr); });
    {
      TBackupThread thread(&W.AppLog(), ABackupDTM, AType, C, W.ProgressCallback(), W.CaptionCallback(),
                           W.StopQuery());
      thread.Start();
      // WaitFor(0) asks without blocking, which leaves the waiting to the window.
      WaitForJob([&] { return thread.WaitFor(0); });
      mainCode = thread.MainResultCode();
      results = thread.VMBackupResult();
    }
    // The job has ended and its thread object is gone, so the drain can pick up its last lines
    // while ALog is still the window's current log.
    W.DrainAppLog();
    detach.Run();

    std::int64_t totalSize = 0;
    // Only finished machines count: sizes 5 and 7 done and 3 not done give 12. The addition
    // saturates instead of overflowing.
    for (const TVMBackupResult& r : results)
      if (r.BackupResult == bvmrDone) totalSize = AddSaturated(totalSize, r.BackupSize);
    std::int64_t free = 0;
    // A folder whose free space can't be read just gets no line; the run's result doesn't depend
    // on it.
    if (GetFolderFreeSpace(C.BackupsFolder.Expanded, free)) {
      const std::string text = "Free space in backups folder: " + FormatByteSize(free);
      Message(ALog, lmtInformation, text, text);
    }
    const TDestFolder& full = C.FullBackupsFolder;
    if (C.BackupsRotation && !full.Original.empty() && !full.Expanded.empty() && IsValidPathChars(full.Expanded) &&
        GetFolderFreeSpace(full.Expanded, free)) {
      const std::string text = "Free space in full backups folder: " + FormatByteSize(free);
      Message(ALog, lmtInformation, text, text);
    }
    const std::string sizeText = "Backup total size " + FormatByteSize(totalSize);
    Message(ALog, lmtInformation, sizeText, sizeText);
    const TLocText time = TotalTimeText(start, Now());
    Message(ALog, lmtInformation, time.Orig, time.Loc);
  } catch (...) {
    failure = std::current_exception();
    AOut.ErrorText = RunErrorText(failure);
    TryStep([&] { Message(ALog, lmtError, AOut.ErrorText, AOut.ErrorText); });
  }
  ALog.CloseCurrentSubSection();
  AOut.MainResultCode = mainCode;

  ALog.OpenSubSection("Result", "Result");
  TScopeExit closeResult([&] { ALog.CloseCurrentSubSection(); });
  TryStep([&] {
    W.AddRunLogRow(lmtUnknown, {}, "", "");
    for (std::size_t i = 0; i < results.size(); ++i) {
      const TVMResultLine line = VMResultLine(i, results[i]);
      Message(ALog, line.Kind, line.Text.Orig, line.Text.Loc);
    }
  });
  const TRunResult result = BackupRunResult(mainCode, results, C.BackupVM.size());
  ALog.AddLocValue("Result", "Result", result.Text.Orig, result.Text.Loc);
  // Adds to the bits already in the log instead of replacing them: 1 combined with 4 gives 5.
  ALog.SetResultCode(ALog.ResultCode() | result.Bits);
  W.AddRunLogRow(result.Kind, Now(), result.Text.Orig, result.Text.Loc);
  if (failure) std::rethrow_exception(failure);
  return result.Succeeded;
}
