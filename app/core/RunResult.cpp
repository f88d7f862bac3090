/*
 * Reduces the outcome of a finished run to what is shown and reported: a text, a message kind,
 * result bits and an exit status. For a backup, the per-VM results decide between all, some and
 * none, while the main code can override that with an abort or add the bit of a run-level failure.
 * The functions share no state and work from their arguments alone.
 */
#include "app/core/RunResult.h"

#include <cstdio>

#include "app/jobs/BackupRunResult.h"
#include "foundation/ByteSize.h"
#include "records/DiskJobResult.h"

namespace {

TLocText Same(std::string AText) { return {AText, AText}; }

// The bit a run-level code adds to a run that was not aborted.
std::uint32_t MainCodeBit(std::int32_t ACode) {
  switch (ACode) {
    case RunNoBackupsFolder:
    case RunFolderUnusable: return rcbUnaccFolder;
    case RunNoSpace: return rcbNoSpace;
    case CopyToTransportFailCode: return rcbCopyToTransportFail;
    case CopyToOffsiteFailCode: return rcbCopyToOffsiteFail;
    default: return 0;
  }
}

}  // namespace

TRunResult BackupRunResult(std::int32_t AMainResultCode, const TVMBackupResultArray& AResults,
                           std::size_t AConfiguredVMs) {
  std::size_t backedUp = 0;
  for (const TVMBackupResult& r : AResults)
    if (r.BackupResult == bvmrDone) ++backedUp;
  TRunResult result;
  // An abort is settled first: its bits tell only whether some VM was finished before it, and the
  // bit of a run-level code is not added.
  if (AMainResultCode == RunAborted) {
    result.Text = Same("ABORTED");
    result.Bits = rcbAborted | (backedUp > 0 ? rcbSomeBackuped : rcbNoneBackuped);
    result.Kind = lmtError;
    return result;
  }
  result.Bits = MainCodeBit(AMainResultCode);
  if (backedUp == 0) {
    result.Text = Same("NONE VM BACKUPED");
    result.Bits |= rcbNoneBackuped;
    result.Kind = lmtError;
    return result;
  }
  // Partial in two ways: a VM has a result other than done, or some configured VMs have no result.
  // With 3 configured and 2 results, both done, the run still counts as SOME.
  if (backedUp != AResults.size() || AResults.size() < AConfiguredVMs) {
    result.Text = Same("SOME VM BACKUPED");
    result.Bits |= rcbSomeBackuped;
    result.Kind = lmtWarning;
  } else {
    result.Text = Same("ALL VM BACKUPED");
    result.Kind = lmtInformation;
  }
  // Set before the copy check on purpose of the rule in the header: a failed copy turns the kind
  // into an error, yet the VMs were backed up and the run still counts as succeeded.
  result.Succeeded = true;
  const char* copyFail = AMainResultCode == CopyToTransportFailCode ? ", FAIL COPY BACKUP TO TRANSPORT MEDIUM"
                         : AMainResultCode == CopyToOffsiteFailCode ? ", FAIL COPY BACKUP TO OFFSITE STORAGE"
                                                                    : nullptr;
  if (copyFail) {
    result.Text.Orig += copyFail;
    result.Text.Loc += copyFail;
    result.Kind = lmtError;
  }
  return result;
}

TVMResultLine VMResultLine(std::size_t AIndex, const TVMBackupResult& AResult) {
  std::string text = "VM[" + std::to_string(AIndex + 1) + "] : " + AResult.VM.VMName + " : ";
  // Kind starts as lmtError, so the cases that set only the text, such as not processed or
  // aborted, report an error.
  TVMResultLine line;
  switch (AResult.BackupResult) {
    case bvmrDone:
      text += "OK, ";
      switch (AResult.BackupKind) {
        case bckkFull: text += "Full, "; break;
        case bckkDiff: text += "Differential, "; break;
        case bckkIncr: text += "Incremental, "; break;
        default: break;
      }
      text += FormatByteSize(AResult.BackupSize);
      line.Kind = lmtInformation;
      // The backup is still OK; the flag only adds a note and lowers the line from information to
      // warning.
      if (AResult.BackupWarnings & bvmwNonQuiescedSnapshot) {
        text += ", Non-Quiesced snapshot";
        line.Kind = lmtWarning;
      }
      break;
    case VMNotProcessed: text += "Not backuped"; break;
    case bvmrAborted: text += "Aborted"; break;
    default: text += AResult.BackupErrorDesc; break;
  }
  line.Text = Same(std::move(text));
  return line;
}

TLocText RestoreResultText(std::int32_t AMainResultCode) {
  return Same(AMainResultCode == djrDone ? "RESTORED" : AMainResultCode == djrAborted ? "ABORTED" : "FAILED");
}

TLocText ConversionResultText(std::int32_t AMainResultCode) {
  return Same(AMainResultCode == djrDone ? "CONVERTED" : AMainResultCode == djrAborted ? "ABORTED" : "FAILED");
}

TLocText TotalTimeText(TDateTime AStart, TDateTime AEnd) {
  const std::int64_t ms = AEnd.Ms() > AStart.Ms() ? AEnd.Ms() - AStart.Ms() : 0;
  // Hours are not wrapped at 24: 93907 s gives 26 h, then 307 s left over, shown as 26:05:07.
  const std::int64_t seconds = ms / TDateTime::MsPerSecond;
  char buf[64];
  std::snprintf(buf, sizeof buf, "Total Time %lld:%.2d:%.2d", static_cast<long long>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return Same(buf);
}

int ProcessExitStatus(std::uint32_t AResultCode) {
  int status = static_cast<int>(AResultCode & 0xFF);
  // Tests the full code, since the mask above has already dropped this bit from status.
  if (AResultCode & rcbCopyToOffsiteFail) status |= 64;
  return status;
}
