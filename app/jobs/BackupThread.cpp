/*
 * Runs one backup job from parameter building to final clean-up. RunJob prepares the parameters
 * and the copy handler, and Run connects to the server and builds the list of machines. BackupVMs
 * then takes these one by one through BackupOneVM, which checks a machine, picks its folder, backs
 * it up and queues the copy. FMainResultCode and FMainErrorDesc carry the outcome between the
 * steps, and any code other than RunStillGoing ends the machine loop. The copy phase follows once
 * Run has returned.
 */
#include "app/jobs/BackupThread.h"

#include <chrono>
#include <cstdio>

#include "app/jobs/BackupCopies.h"
#include "app/jobs/BackupParamsBuild.h"
#include "app/jobs/BackupVMList.h"
#include "app/jobs/ServerDetails.h"
#include "app/jobs/VMBackupCheck.h"
#include "app/jobs/VMSubFolder.h"
#include "engine/BackupVM.h"
#include "engine/RotatedBackupsList.h"
#include "foundation/ByteSize.h"
#include "foundation/Exception.h"
#include "foundation/FileUtils.h"
#include "vsphere/VMWServer.h"

namespace {

const char* const kLogSource = "BackupThread";

std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

// The texts end in a blank because the caller appends the size directly.
std::string SizeLine(TBackupKind AKind) {
  switch (AKind) {
    case bckkFull: return "Full backup size ";
    case bckkDiff: return "Differential backup size ";
    case bckkIncr: return "Incremental backup size ";
    default: return "Backup size ";
  }
}

}  // namespace

// Only stores its arguments; no connection is made until RunJob.
TBackupJob::TBackupJob(TAppLog* AAppLog, const TDateTime& ABackupDTM, TBackupType ABackupType,
                       const TBackupConfig& ABackupConfig, TProgressCallbackFnc AProgressCallbackFnc,
                       TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback, TStopQueryFnc AStopQuery)
    : AppLog(AAppLog),
      BackupDTM(ABackupDTM),
      BackupType(ABackupType),
      BackupConfig(ABackupConfig),
      ProgressCallbackFnc(std::move(AProgressCallbackFnc)),
      SetProgressCaptionCallback(std::move(ASetProgressCaptionCallback)),
      StopQuery(std::move(AStopQuery)) {}

// Defined here, where BackupCopies.h is included, so that TBackupCopies is a complete type when
// Copies is destroyed.
TBackupJob::~TBackupJob() = default;

void TBackupJob::LogThreadMsg(TAppLogMsgType AKind, const std::string& AText) {
  // The log may be null, in which case messages are dropped.
  if (AppLog) AppLog->LogMsg(AKind, kLogSource, AText);
}

void TBackupJob::FailRun(const std::string& AText) {
  FMainResultCode = RunFailed;
  FMainErrorDesc = AText;
  LogThreadMsg(almtError, AText);
}

// AText is kept as the run's error text, while the log gets a fixed line.
void TBackupJob::AbortRun(const std::string& AText) {
  FMainResultCode = RunAborted;
  FMainErrorDesc = AText;
  LogThreadMsg(almtError, "Backup aborted");
}

// Standard exceptions from the main part turn into a failed run, unless a more specific failure or
// abort was recorded first; that one is kept. An exception after RunDone, for instance in the copy
// phase, still makes the run fail.
void TBackupJob::RunJob() {
  try {
    std::string error;
    if (!BuildVMBackupParams(BackupConfig, Params, error)) {
      FailRun(error);
    } else {
      // Must exist before Run, because BackupOneVM uses it for purging and queueing.
      Copies = std::make_unique<TBackupCopies>(AppLog, BackupConfig, BackupType);
      {
        // The inner block destroys the server object before the copies are cleaned up.
        TVMWServer server(AppLog);
        Run(server);
        // Called after a failed or aborted Run as well, with the result so far. Run has
        // disconnected from the server by then.
        Copies->RunCopyPhase(FMainResultCode, FMainErrorDesc, ProgressCallbackFnc, SetProgressCaptionCallback);
      }
    }
  } catch (const std::exception& e) {
    // Nothing may escape the thread; the run ends failed.
    if (FMainResultCode == RunStillGoing || FMainResultCode == RunDone) FailRun("Backup fail : " + ExceptionText(e));
  }
  // Clean-up happens after success, failure and exceptions alike, but not when the parameters
  // could not be built, as Copies is then empty. It has its own try, so an exception here is
  // logged without replacing the run's result.
  if (Copies) {
    try {
      Copies->CleanUp(FMainResultCode, FMainErrorDesc);
    } catch (const std::exception& e) {
      LogThreadMsg(almtError, "Backup copies clean-up fail : " + ExceptionText(e));
    }
    Copies.reset();
  }
  // A job that reaches its end without a verdict counts as failed.
  if (FMainResultCode == RunStillGoing) FMainResultCode = RunFailed;
  LogThreadMsg(almtTrace, "*************************************");
}

void TBackupJob::Run(TVMWServer& Server) {
  std::string error;
  // Must be set before Connect so that it is in place when the connection is made.
  Server.SetPinnedThumbprint(BackupConfig.vCenterThumbprint);
  if (!Server.Connect(BackupConfig.vCenterAddr, BackupConfig.vCenterUser, BackupConfig.vCenterPass, error)) {
    FailRun("Connect fail : " + error);
    return;
  }
  // Takes the error texts of the disconnect calls, so they cannot overwrite the error being
  // reported.
  std::string ignored;
  if (!Server.VixInit(error)) {
    FailRun("VixInit fail : " + error);
    // The connection is already open at this point and has to be closed before the early return.
    Server.Disconnect(ignored);
    return;
  }
  LogServerDetails(Server, [this](TAppLogMsgType k, const std::string& t) { LogThreadMsg(k, t); });
  bool listed = false, stopped = false;
  {
    // The stop query is tied to the server only while the list is built. StopTaken is read inside
    // the same block, before the scope object ends.
    const TVMWServer::TStopScope stop(Server, StopQuery);
    listed = BuildVMBackupList(Server, BackupConfig, FVMBackupResult, error,
                               [this](TAppLogMsgType k, const std::string& t) { LogThreadMsg(k, t); });
    stopped = Server.StopTaken();
  }
  // A list that failed because of a stop is an abort, not an error. A stop that did not keep the
  // list from completing is not acted on here; StopQuery is passed on to the later steps.
  if (!listed && stopped) {
    AbortRun("Aborted");
  } else if (!listed) {
    FailRun("Virtual Machines list initialization fail : " + error);
  } else if (FVMBackupResult.empty()) {
    FailRun("No Virtual Machines selected for backup");
  } else {
    try {
      BackupVMs(Server);
    } catch (...) {
      // Both disconnects are repeated here because the exception skips the normal ones below.
      // Rethrowing lets RunJob record the failure.
      Server.VixDisconnect(ignored);
      Server.Disconnect(ignored);
      throw;
    }
    Server.VixDisconnect(ignored);
  }
  Server.Disconnect(ignored);
}

// Handles the machines in list order and writes each outcome into its entry. An ordinary error
// lets the loop go on with the next machine; an abort or a critical error ends it.
void TBackupJob::BackupVMs(TVMWServer& Server) {
  for (std::size_t i = 0; i < FVMBackupResult.size(); ++i) {
    TVMBackupResult& entry = FVMBackupResult[i];
    const std::string& name = entry.VM.VMName;
    const std::string n = std::to_string(i + 1), count = std::to_string(FVMBackupResult.size());
    LogThreadMsg(almtUnknown, "");
    LogThreadMsg(almtInfo, "Started backup of " + Quoted(name));
    if (ProgressCallbackFnc) ProgressCallbackFnc({.Operation = poResetProgress, .Phase = ppInit});
    // The caption callback can set this flag, and the machine is then marked as aborted without
    // being started.
    bool aborted = false;
    if (SetProgressCaptionCallback)
      SetProgressCaptionCallback("VM " + n + " of " + count + " : " + name, "[" + n + "/" + count + "]", aborted);
    // A steady clock keeps the measured time right even if the system time is changed during the
    // backup.
    const auto start = std::chrono::steady_clock::now();
    entry.BackupResult = aborted ? bvmrAborted : BackupOneVM(Server, entry);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    switch (entry.BackupResult) {
      case bvmrDone:
        ReportDone(entry, elapsed.count());
        break;
      case bvmrAborted:
        if (entry.BackupErrorDesc.empty()) entry.BackupErrorDesc = "Aborted";
        AbortRun(entry.BackupErrorDesc);
        break;
      // These three results are critical: the machine's code and text become those of the whole
      // run, and the remaining machines are not tried.
      case bvmrError:
      case bvmrNoBackupsFolder:
      case bvmrFolderUnusable:
        if (entry.BackupErrorDesc.empty()) entry.BackupErrorDesc = "Unknown Critical Error";
        FMainResultCode = entry.BackupResult;
        FMainErrorDesc = entry.BackupErrorDesc;
        LogThreadMsg(almtError, "Backup of " + Quoted(name) + " fail with critical error : " + entry.BackupErrorDesc);
        break;
      // The run's own result stays untouched here, so the failure shows only in this entry and in
      // the log.
      default:
        if (entry.BackupErrorDesc.empty()) entry.BackupErrorDesc = "Unknown Error";
        LogThreadMsg(almtError, "Backup of " + Quoted(name) + " fail with error : " + entry.BackupErrorDesc);
        break;
    }
    if (FMainResultCode != RunStillGoing) break;
  }
  // RunDone means that the loop got through the list, not that all machines succeeded; the entries
  // hold the single results.
  if (FMainResultCode == RunStillGoing) FMainResultCode = RunDone;
  LogThreadMsg(almtUnknown, "");
}

void TBackupJob::ReportDone(TVMBackupResult& Entry, double AElapsedSec) {
  LogThreadMsg(almtInfo, "Backup of " + Quoted(Entry.VM.VMName) + " done successfuly");
  LogThreadMsg(almtInfo, "Backup folder " + Quoted(Entry.BackupFolder));
  if (Entry.BackupFolder != Entry.DiskBackupFolder)
    LogThreadMsg(almtInfo, "Full backup folder " + Quoted(Entry.DiskBackupFolder));
  // The size is taken from the files on disk and also stored in the entry.
  Entry.BackupSize = GetFilesSize(Entry.DiskBackupFolder, "*.*");
  LogThreadMsg(almtInfo, SizeLine(Entry.BackupKind) + FormatByteSize(Entry.BackupSize));
  // The cast drops the fraction: 3725.9 seconds become 3725 and print as 1:02:05. Hours are not
  // wrapped at a day, so 90000 seconds print as 25:00:00.
  const auto seconds = static_cast<long long>(AElapsedSec);
  char text[64];
  std::snprintf(text, sizeof text, "Backup Time %lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  LogThreadMsg(almtInfo, text);
}

// Standard exceptions become bvmrError, which BackupVMs treats as critical, so they end the run
// after this machine.
TBackupVMResult TBackupJob::BackupOneVM(TVMWServer& Server, TVMBackupResult& Entry) {
  // Cleared first, so that an early return leaves no values from before in the entry.
  Entry.BackupFolder.clear();
  Entry.DiskBackupFolder.clear();
  Entry.BackupKind = bckkUnknown;
  Entry.BackupErrorDesc.clear();
  Entry.BackupWarnings = 0;
  try {
    TVMInfo vm;
    std::string datacenter;
    const TBackupVMResult checked = PrepareVMBackup(Server, AppLog, Entry.VM, ProgressCallbackFnc, vm, datacenter,
                                                    Entry.BackupErrorDesc, StopQuery);
    // A machine that fails the check gets no folder and no purge. Its error text was handed to the
    // check to fill in.
    if (checked != bvmrDone) return checked;

    // TakenSubFolders is a member, so it carries over from one machine of the run to the next.
    const std::string subFolder =
        ChooseVMSubFolder(Params, Entry.VM.VMName, vm.VMSMBIOSID, vm.VMInstanceID, TakenSubFolders);
    TBackupVMOutput made;
    std::string error;
    TBackupVMResult code;
    {
      // The request below holds a pointer to this list, so it has to live until BackupVM has
      // returned.
      TRotatedBackupsList protectedBackups;
      // Runs before the backup, because the same list is then passed to BackupVM as the protected
      // backups.
      Copies->PurgeTransportMediumFolder(subFolder, protectedBackups);
      const TBackupVMRequest request{.DatacenterPathName = datacenter,
                                     .VMSubFolder = subFolder,
                                     .ProtectedBackups = &protectedBackups,
                                     .BackupDTM = BackupDTM,
                                     .BackupType = BackupType,
                                     .ProgressCallBack = ProgressCallbackFnc,
                                     .StopQuery = StopQuery};
      code = BackupVM(Server, Params, vm, request, made, error);
    }
    // Copied before the result is tested, so a failed backup also reports its folders, warnings
    // and kind.
    Entry.BackupFolder = made.BackupFolder;
    Entry.DiskBackupFolder = made.DiskBackupFolder;
    Entry.BackupWarnings = made.WarningsBits;
    Entry.BackupKind = made.BackupDetails.BackupKind;
    if (code != bvmrDone) {
      Entry.BackupErrorDesc = "Backup VM fail : " + error;
      return code;
    }
    LogThreadMsg(almtTrace, "BackupVM OK");
    // Reached only after a successful backup, so a failed one is never queued. The copy phase
    // itself is started later by RunJob.
    Copies->QueueBackupCopy(Entry.DiskBackupFolder, subFolder, Entry.BackupKind);
    return bvmrDone;
  } catch (const std::exception& e) {
    Entry.BackupErrorDesc = "Backup VM fail : " + ExceptionText(e);
    return bvmrError;
  }
}
