#pragma once
// What a finished backup, restore or conversion run reports: the result text of its run log
// with the message kind and result bits, the per-VM lines of a backup, the elapsed time and
// the process exit status of an unattended run. Pure functions; any thread; nothing raises
// except std::bad_alloc.
#include <cstdint>
#include <string>

#include "app/jobs/BackupSettingsTexts.h"
#include "app/jobs/VMBackupResult.h"
#include "foundation/DateTime.h"
#include "foundation/RunLog.h"

// The "Result" value of a run log.
struct TRunResult {
  TLocText Text;
  TLogMessageType Kind = lmtError;
  std::uint32_t Bits = 0;  // TResultCodeBit values, OR-ed; none for restores and conversions
  // A backup: at least one VM was backed up and the run was not aborted.
  bool Succeeded = false;
};

// The backup run's result from the thread's main result code (RunStillGoing when the thread
// never reported), its per-VM results and the number of VMs the job names.
TRunResult BackupRunResult(std::int32_t AMainResultCode, const TVMBackupResultArray& AResults,
                           std::size_t AConfiguredVMs);

// One VM's line in the "Result" sub-section: "VM[2] : web01 : OK, Full, 1.500 GB".
struct TVMResultLine {
  TLocText Text;
  TLogMessageType Kind = lmtError;
};
TVMResultLine VMResultLine(std::size_t AIndex, const TVMBackupResult& AResult);

// "RESTORED" for djrDone, "ABORTED" for djrAborted, else "FAILED" (also djrNotDone, a run that
// never reported).
TLocText RestoreResultText(std::int32_t AMainResultCode);
// "CONVERTED" for djrDone, "ABORTED" for djrAborted, else "FAILED".
TLocText ConversionResultText(std::int32_t AMainResultCode);

// "Total Time 26:05:07": hours counting whole days as 24, then minutes and seconds of the time
// from AStart to AEnd; a clock that went back counts as no time.
TLocText TotalTimeText(TDateTime AStart, TDateTime AEnd);

// The exit status of an unattended backup: the run log's result code in 8 bits. The low bits
// pass as they are; rcbCopyToOffsiteFail (256), which 8 bits cannot hold, is reported as the
// unassigned bit 64, so a failed offsite copy never exits 0.
int ProcessExitStatus(std::uint32_t AResultCode);
