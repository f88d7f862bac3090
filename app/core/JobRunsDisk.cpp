// The restore and conversion runs of TJobRuns: twins that differ in their texts, their settings
// rows, their thread and the conversion's total size.
#include <memory>

#include "app/core/JobRuns.h"
#include "app/core/RestoreRunSettings.h"
#include "app/core/RunResult.h"
#include "app/core/ScopeExit.h"
#include "app/jobs/ConvertThread.h"
#include "app/jobs/RestoreThread.h"
#include "foundation/Compare.h"
#include "records/DiskJobResult.h"
#include "foundation/ByteSize.h"
#include "platform/StopSignals.h"

// One kind of disk job.
struct TJobRuns::TDiskJob {
  const char* Description;  // of the run log
  const char* Name;         // the caption's action and the run log's section
  // Writes the settings to the log and passes rows to the sink, through which RunDiskJob shows
  // them in the window's grid.
  void (*WriteSettings)(const TRestoreConfig&, TLogFile&, const TSettingsRowSink&);
  TLocText (*ResultText)(std::int32_t);
  // Starts the thread, waits for it through AWait, reads its code (and the conversion's total
  // size line) and joins it.
  std::int32_t (*Run)(TRunWindow& AWindow, const TRestoreConfig& AConfig,
                      const std::function<void(const std::function<bool()>&)>& AWait, std::string& ATotalLine);
};

namespace {

// A restore has no total size, so the last parameter is left unnamed and the caller's string stays
// empty; RunDiskJob then writes no size line.
std::int32_t RunRestoreThread(TRunWindow& W, const TRestoreConfig& C,
                              const std::function<void(const std::function<bool()>&)>& AWait, std::string&) {
  TRestoreThread thread(&W.AppLog(), C, W.ProgressCallback(), W.CaptionCallback());
  thread.Start();
  // The wait comes in as a callback because WaitForJob is a private member that this free function
  // can't call. Stop signals are watched there.
  AWait([&] { return thread.WaitFor(0); });
  // Read while the thread object still exists; the value is copied out before its destructor runs.
  return thread.MainResultCode();
}

std::int32_t RunConvertThread(TRunWindow& W, const TRestoreConfig& C,
                              const std::function<void(const std::function<bool()>&)>& AWait,
                              std::string& ATotalLine) {
  TConvertThread thread(&W.AppLog(), C, W.ProgressCallback(), W.CaptionCallback());
  thread.Start();
  AWait([&] { return thread.WaitFor(0); });
  std::int64_t total = 0;
  // Read after the wait, when the results are complete. Only finished disks count: 10 and 20 done
  // and 5 failed give 30, and the sum saturates instead of overflowing.
  for (const TVMDiskConversionResult& r : thread.Results())
    if (r.ConversionResult == djrDone) total = AddSaturated(total, r.ResultDiskSize);
  ATotalLine = "Conversion total size " + FormatByteSizeDec(total, 2);
  return thread.MainResultCode();
}

}  // namespace

TRunOutcome TJobRuns::RestoreVM(const TRestoreConfig& AConfig) noexcept {
  // Holds just texts and function pointers and nothing of a particular run, so one constant table
  // serves all calls.
  static const TDiskJob job{"Restore V.M.", "Restore", &WriteRestoreSettings, &RestoreResultText, &RunRestoreThread};
  TRunOutcome out;
  // The outcome goes back with Started false and without a log name, before anything in the window
  // is touched.
  if (W.ProcessingLock()) return out;
  out.Started = true;
  RunDiskJob(job, AConfig, out);
  return out;
}

TRunOutcome TJobRuns::ConvertVM(const TRestoreConfig& AConfig) noexcept {
  static const TDiskJob job{"Convert V.M.", "Conversion", &WriteConversionSettings, &ConversionResultText,
                            &RunConvertThread};
  TRunOutcome out;
  if (W.ProcessingLock()) return out;
  out.Started = true;
  RunDiskJob(job, AConfig, out);
  return out;
}

// The shared course of both runs. It catches what its stages raise, since RestoreVM and ConvertVM
// are noexcept and an escaping exception would end the program.
void TJobRuns::RunDiskJob(const TDiskJob& AJob, const TRestoreConfig& AConfig, TRunOutcome& AOut) {
  // Declared outside the try block, so it outlives the guards: a signal during clean-up is still
  // handled as part of the run.
  const TStopSignals stopSignals;
  try {
    W.SetProcessingLock(true);
    // The guards run bottom-up: the idle Action page, the run log freed and listed, the lock.
    TScopeExit unlock([&] {
      TryStep([&] { W.SetProcessingLock(false); });
      TryStep([&] { W.ShowMainWindow(); });
    });
    std::unique_ptr<TLogFile> log = NewRunLog(Now(), false, AJob.Description);
    AOut.LogFileName = log->FileName();
    TScopeExit freeLog([&] {
      log.reset();  // writes the footer
      TryStep([&] { W.RefreshLogList(); });
    });
    bool pageShown = false;
    // Declared after freeLog so that it runs first. pageShown keeps it from stopping an Action
    // page whose start did not complete.
    TScopeExit idle([&] {
      TryStep([&] { W.SetCloseEnabled(true); });
      if (pageShown) StopActionPage();
      TryStep([&] { W.RestoreAppCaption(); });
    });

    W.SetAppCaptionAction(AJob.Name);
    StartActionPage();
    pageShown = true;
    W.SetCloseEnabled(false);
    W.ClearRunLogView();
    W.ShowActionPage();

    log->OpenSection(AJob.Name, AJob.Name);
    TScopeExit closeSection([&] { log->CloseCurrentSection(); });
    log->OpenSubSection("Settings", "Settings");
    {
      // Closes the subsection at the end of this block, before "Messages" opens, and also when
      // writing the settings raises.
      TScopeExit closeSettings([&] { log->CloseCurrentSubSection(); });
      AJob.WriteSettings(AConfig, *log, [&](const TLocText& ARow) {
        W.AddRunLogRow(lmtUnknown, {}, ARow.Orig, ARow.Loc);
      });
    }
    W.AddRunLogRow(lmtUnknown, {}, "", "");

    log->OpenSubSection("Messages", "Messages");
    // Stays -1 when the job raises before giving a code, and the result text and the final grid
    // row are then made from -1.
    std::int32_t code = -1;
    std::exception_ptr failure;
    try {
      const TDateTime start = Now();
      W.SetStopEnabled(true);
      W.SetCurrLogFile(log.get());
      TScopeExit detach([&] { W.SetCurrLogFile(nullptr); });
      std::string totalLine;
      code = AJob.Run(W, AConfig, [&](const std::function<bool()>& AEnded) { WaitForJob(AEnded); }, totalLine);
      W.DrainAppLog();
      // Detached by hand once the worker's lines are drained, as the messages below go to the log
      // directly. The guard covers the paths where something raises first.
      detach.Run();
      if (!totalLine.empty()) Message(*log, lmtInformation, totalLine, totalLine);
      const TLocText time = TotalTimeText(start, Now());
      Message(*log, lmtInformation, time.Orig, time.Loc);
    } catch (...) {
      // Unlike RunBackup, this does not rethrow: the Result section follows as usual, and the text
      // kept in ErrorText brings up the box at the end.
      failure = std::current_exception();
      AOut.ErrorText = RunErrorText(failure);
      TryStep([&] { Message(*log, lmtError, AOut.ErrorText, AOut.ErrorText); });
    }
    log->CloseCurrentSubSection();
    AOut.MainResultCode = code;

    log->OpenSubSection("Result", "Result");
    TScopeExit closeResult([&] { log->CloseCurrentSubSection(); });
    const TLocText result = AJob.ResultText(code);
    log->AddLocValue("Result", "Result", result.Orig, result.Loc);
    W.AddRunLogRow(code == djrDone ? lmtInformation : lmtError, Now(), result.Orig, result.Loc);
  } catch (...) {
    // The first error wins: a later failure, such as one while writing the result, doesn't replace
    // the job's own text.
    if (AOut.ErrorText.empty()) AOut.ErrorText = RunErrorText(std::current_exception());
  }
  // Outside the try block, so the guards have run: the page is idle, the log is freed and the lock
  // is released before the user has to answer the box.
  if (!AOut.ErrorText.empty()) TryStep([&] { W.ShowErrorBox(AOut.ErrorText); });
}
