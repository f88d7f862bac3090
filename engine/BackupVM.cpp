/*
 * Backs up one virtual machine as a chain of steps: snapshot, choice of disks, target folders, VMX
 * file, disk data, OVF file, info files and finally the rotation that had to wait for success. One
 * TBackupVMRun object holds the state of a call. A step that fails leaves its code and text in
 * Result and Error through Fail and ends Body early. Run then undoes what the flags mark as due,
 * whether Body returned or threw, and hands the folders, the error text and the result to the
 * caller.
 */
#include "engine/BackupVM.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/BackupFolderSpace.h"
#include "engine/BackupOVF.h"
#include "engine/BackupRotation.h"
#include "engine/BackupVMDisk.h"
#include "engine/BackupVMOffsite.h"
#include "engine/BackupVMX.h"
#include "engine/RotatedBackupsList.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "foundation/Exception.h"
#include "foundation/FileUtils.h"
#include "foundation/TextUtils.h"
#include "records/DiskFileFormat.h"
#include "storage/vio/VirtualIOLocal.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/DataXml.h"

namespace {

constexpr const char* LogSource = "BackupVM";

// A disk's failure or abort ends the VM's backup with the same code (BackupDisks).
static_assert(std::int32_t{djrAborted} == bvmrAborted && std::int32_t{djrFailed} == bvmrStepFailed);
// The assertion ties only the aborted and failed values, so this is for codes other than djrDone;
// BackupDisks calls it just for those.
TBackupVMResult DiskFailure(TDiskJobResult ACode) { return static_cast<TBackupVMResult>(ACode); }

// Zero-padded fields keep the width fixed: month 3 gives "03", and an ordinary stamp has 14
// digits. A time that cannot be decoded uses default parts, so the snapshot still gets a name.
std::string SnapshotStamp(const TDateTime& ADateTime) {
  TDateTimeParts p;
  if (!ADateTime.TryDecode(p)) p = TDateTimeParts{};
  char text[32];
  std::snprintf(text, sizeof text, "%.4d%.2d%.2d%.2d%.2d%.2d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
  return text;
}

// The trailing blank belongs to the word, as the caller puts "backup" straight after it; an
// unknown kind then leaves no double space.
std::string KindWord(TBackupKind AKind) {
  switch (AKind) {
    case bckkFull: return "full ";
    case bckkDiff: return "differential ";
    case bckkIncr: return "incremental ";
    default: return "";
  }
}

std::string KindLabel(TBackupKind AKind) {
  switch (AKind) {
    case bckkFull: return "Full backup";
    case bckkDiff: return "Differential backup";
    case bckkIncr: return "Incremental backup";
    default: return "Backup";
  }
}

// False with the system's reason when AFolder (never empty here) cannot be made or is no folder.
bool CreateFolder(const std::string& AFolder, std::string& AReason) {
  return LocalVirtualIO().ForceDirectories(AFolder, AReason);
}

// ": " + AReason after a text that names a folder failure; nothing without a reason.
std::string WithReason(std::string AText, const std::string& AReason) {
  AppendNonEmptyWithSep(AText, AReason, ": ");
  return AText;
}

// The ".vmx" owner may have made a copy read-only; the run's own files go regardless.
void DeleteCreatedFile(const std::string& AFile) {
  // lstat looks at the entry itself, so a symbolic link is not taken for a regular file and the
  // mode of its target stays untouched. The deletion is tried whatever lstat reports.
  struct stat st {};
  if (::lstat(AFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(AFile.c_str(), st.st_mode | S_IWUSR);
  DeleteFileForce(AFile);
}

// One call of BackupVM. Each clean-up flag is set by the step that makes its clean-up due, and
// Run undoes them innermost first whatever way the body left.
class TBackupVMRun {
 public:
  // Most members are references into the caller's objects, which must therefore outlive the run.
  // Details and WarningsBits write straight into AOutput.
  TBackupVMRun(TVMWServer& AServer, const TVMBackupParams& AParams, TVMInfo& AVMInfo,
               const TBackupVMRequest& ARequest, TBackupVMOutput& AOutput)
      : Server(AServer), Params(AParams), VMInfo(AVMInfo), DatacenterPathName(ARequest.DatacenterPathName),
        VMSubFolder(ARequest.VMSubFolder), ProtectedBackups(ARequest.ProtectedBackups),
        BackupDTM(ARequest.BackupDTM), BackupType(ARequest.BackupType), ProgressCallBack(ARequest.ProgressCallBack),
        StopQuery(ARequest.StopQuery), Details(AOutput.BackupDetails), WarningsBits(AOutput.WarningsBits) {}

  TBackupVMResult Run(std::string& ABackupFolder, std::string& ADiskBackupFolder, std::string& ErrorDesc);

 private:
  TBackupVMResult Body();
  bool PrepareFolders();
  bool PrepareRotatedFolder();
  bool CreateSnapshot();
  // Runs AStep in a stop scope; a failure the stop caused makes the result aborted.
  bool Abortable(const std::function<bool()>& AStep);
  void SelectDisks();
  bool CheckSpace(const std::string& AFolder, std::int64_t ABytes, bool AFull);
  bool CheckBothFolders(std::int64_t ABytes);
  bool BackupDisks();
  bool SaveInfoFiles();
  void CleanUpFolders();
  void RemoveSnapshot();
  // Sets the result and the error text; Log also writes it as an error.
  void Fail(TBackupVMResult ACode, const std::string& AText, bool ALog = true);
  void Log(TAppLogMsgType AType, const std::string& AText) { Server.LogMsgEx(AType, LogSource, AText); }
  TBackupKind Kind() const { return Details.BackupKind; }

  TVMWServer& Server;
  const TVMBackupParams& Params;
  TVMInfo& VMInfo;
  const std::string& DatacenterPathName;
  const std::string& VMSubFolder;
  TRotatedBackupsList* ProtectedBackups;
  const TDateTime BackupDTM;
  // A copy, not a reference: PrepareRotatedFolder may turn an automatic type into a forced one for
  // this run.
  TBackupType BackupType;
  const TProgressCallbackFnc& ProgressCallBack;
  const TStopQueryFnc& StopQuery;
  TBackupDetails& Details;
  std::uint32_t& WarningsBits;

  // Starts as a failure, so that an exception before the first Fail still ends as a failed step.
  // Body sets bvmrDone only after the info files are saved.
  TBackupVMResult Result = bvmrStepFailed;
  std::string Error;
  // The original form is what the details record and what tells whether such a folder is
  // configured; the expanded form is the path used on disk.
  std::string BackupsFolder, FullFolderOriginal, FullFolderExpanded;
  // The two folders are equal except for a rotated full backup with a full-backups folder: then
  // the disks go to DiskBackupFolder, and BackupFolder holds a second info file.
  std::string BackupFolder, DiskBackupFolder, FileNameID;
  TOffsiteLookup Offsite;
  std::string SnapshotName;
  TManagedObjectReference Snapshot;
  TFilesForBackup Files;
  TDataObject SnapshotConfig;
  // Parallel to Files: entry i describes the areas of Files[i]. Run frees the lists at the end.
  TChangedDiskAreasListArray ChangedAreas;
  // In order of creation, since CleanUpFolders deletes from the back.
  std::vector<std::string> CreatedFiles;
  TDeferredRotation Deferred;
  std::string SyncedFullFolder;  // the full-backups folder kept in step, when it is
  // Set only after the matching step has succeeded, so that Run does not undo something that was
  // not done.
  bool VixInitialised = false, SnapshotCreated = false, FolderCleanupDue = false;
};

void TBackupVMRun::Fail(TBackupVMResult ACode, const std::string& AText, bool ALog) {
  Result = ACode;
  Error = AText;
  if (ALog) Log(almtError, AText);
}

// Body reports through Result; the clean-up after it reads the flags and that result. The folders
// are handled first, then the snapshot, then the Vix connection, the reverse of how they were set
// up.
TBackupVMResult TBackupVMRun::Run(std::string& ABackupFolder, std::string& ADiskBackupFolder, std::string& ErrorDesc) {
  try {
    Result = Body();
  } catch (const std::exception& e) {
    // A code from an earlier Fail is kept. An exception after bvmrDone cannot leave the run
    // successful, so it becomes bvmrStepFailed.
    Fail(Result == bvmrDone ? bvmrStepFailed : Result, ExceptionText(e));
  }
  if (Result != bvmrDone && Error.empty()) Error = "Unknown Error";
  // A second try block, because the outcome is settled by now: an exception here ends the clean-up
  // and is logged, but does not replace Result or Error.
  try {
    if (FolderCleanupDue && Result != bvmrDone) CleanUpFolders();
    Files.clear();
    SnapshotConfig = TDataObject{};
    if (SnapshotCreated) RemoveSnapshot();
    if (VixInitialised) {
      std::string error;
      Server.VixDisconnectEx(vcnsInitialized, error);
    }
  } catch (const std::exception& e) {
    Log(almtError, "Clean-up fail : " + ExceptionText(e));
  }
  FreeChangedDiskAreasListArray(ChangedAreas);
  ABackupFolder = BackupFolder;
  ADiskBackupFolder = DiskBackupFolder;
  ErrorDesc = Result == bvmrDone ? std::string() : Error;
  return Result;
}

// Each early return hands back the Result that Fail left. Failures that the backup can live with,
// such as a lost VMX copy, are logged from the local error text and leave the member Error empty.
TBackupVMResult TBackupVMRun::Body() {
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    Fail(bvmrStepFailed, "VMInfo undefined", false);
    return Result;
  }
  // Only an explicitly requested type counts as forced; the automatic types skip the offsite
  // lookup below.
  const bool forced = BackupType == bcktFull || BackupType == bcktDiff || BackupType == bcktIncr;
  BackupsFolder = Params.BackupsFolder;
  FullFolderOriginal = Params.FullBackupsFolderOriginal;
  FullFolderExpanded = Params.FullBackupsFolderExpanded;
  if (!VMSubFolder.empty()) {
    // An unset folder must stay empty for the check below: adding "vm1" to it would give "/vm1",
    // which looks like a usable path.
    if (!BackupsFolder.empty()) BackupsFolder += '/' + VMSubFolder;
    AppendSubFolder(FullFolderOriginal, VMSubFolder);
    AppendSubFolder(FullFolderExpanded, VMSubFolder);
  } else if (Params.BackupsRotation) {
    // The job thread gives every VM of a rotated job its own sub-folder; without one, two VMs
    // would share (and purge) one rotation.
    Fail(bvmrStepFailed, "VM sub-folder for rotated backups not specified");
    return Result;
  }
  if (BackupsFolder.empty()) {
    Fail(bvmrNoBackupsFolder, "Undefined backups folder", false);
    return Result;
  }
  std::string reason;
  if (!CreateFolder(BackupsFolder, reason)) {
    Fail(bvmrFolderUnusable, WithReason("Can't prepare backups folder \"" + BackupsFolder + "\"", reason), false);
    return Result;
  }

  // Done before the snapshot, so that a failed lookup ends the run without having touched the
  // virtual machine. Offsite later sets the lowest backup number for the rotation.
  if (Params.BackupsRotation && !Params.OffsiteTransportPathOriginal.empty() && forced) {
    std::string error;
    if (!LookupOffsiteBackups(Server, Params, VMSubFolder, ProtectedBackups, BackupType, VMInfo, Offsite, error)) {
      Fail(bvmrError, error, false);
      return Result;
    }
  }

  std::string error;
  if (!Server.VixInit(error)) {
    Fail(bvmrError, "VixInit fail : " + error, false);
    return Result;
  }
  VixInitialised = true;

  if (!CreateSnapshot()) return Result;

  if (!Abortable([&] {
        if (Server.GetSnapshotFilesForBackup(&Snapshot, Files, SnapshotConfig, error)) return true;
        Fail(bvmrStepFailed, "Get snapshot files for backup fail : " + error, false);
        return false;
      }))
    return Result;
  // SelectDisks returns nothing; a non-empty Error is its sign of failure. That works because no
  // earlier step leaves text in Error and goes on.
  SelectDisks();
  if (!Error.empty()) return Result;

  Details = TBackupDetails{};
  Details.VMInfo = VMInfo;
  Details.SnapshotVMConfigXML = RemotableToXML(SnapshotConfig);
  // Stays unknown until the folder preparation picks a kind; the check after PrepareFolders
  // catches a preparation that succeeded without doing so.
  Details.BackupKind = bckkUnknown;
  Details.BackupDateTime = BackupDTM;
  Details.FullBackupsFolderOrig = FullFolderOriginal;
  Details.CheckDiskFilesOnLoad = true;
  Log(almtDebug, "BackupVM : VMConfig : " + Details.SnapshotVMConfigXML);

  // Opens the machine at the snapshot just taken. VMInfo.Text is the managed object ID, which is
  // why an empty one is refused at the start.
  if (!Server.VixConnect("moid=" + VMInfo.Text, Snapshot.Value, true, true, error)) {
    Fail(bvmrError, "Vix connect fail : " + error, false);
    return Result;
  }

  if (!Abortable([this] { return PrepareFolders(); })) return Result;
  if (Kind() == bckkUnknown) {
    Fail(bvmrStepFailed, "Unknown backup kind is selected");
    return Result;
  }
  // Set after the preparation, so that a failure up to here does not make CleanUpFolders rename
  // folders or delete files.
  FolderCleanupDue = true;

  // Asks just for the reserve, enough to begin with the small files; BackupDisks checks the room
  // for each disk before it is copied.
  if (!CheckBothFolders(BackupFolderReserveB)) return Result;

  if (BackupVMX(Server, VMInfo, DatacenterPathName, DiskBackupFolder, BackupFolder, CreatedFiles, error))
    Log(almtInfo, "Backup of VMX file  \"" + VMInfo.VMPath + "\" done successfully");
  else
    Log(almtError, "Backup of VMX file  \"" + VMInfo.VMPath + "\" fail : " + error);

  // The descriptor is fetched before the disks are copied and written after them. When fetching
  // fails, both texts are emptied, so the later step is skipped and the backup goes on; Params
  // decides how the failure is logged.
  std::string ovfDescriptor, ovfEnvironment;
  if (!GetOVFDescriptor(Server, Params.IfOVFDescRetrievingFail, Details.VMInfo, ovfDescriptor, ovfEnvironment,
                        error)) {
    ovfDescriptor.clear();
    ovfEnvironment.clear();
    Server.LogMsgExEx(Params.IfOVFDescRetrievingFail, almtError, LogSource, "Retrieve OVF descriptor fail : " + error);
  }

  if (!BackupDisks()) return Result;

  // Copying the disks can take long enough to lose the server connection, which the OVF step and
  // the snapshot removal in Run still need.
  bool reconnected = false;
  if (!Server.ReconnectIfDisconnected(reconnected, error)) {
    Fail(bvmrError, "Connection lost, reconnection fail : " + error);
    return Result;
  }
  if (reconnected) Log(almtInfo, "Connection lost, reconnected");

  // Checked again because the disks have used up space since; the OVF and info files are still to
  // come.
  if (!CheckBothFolders(BackupFolderFinalReserveB)) return Result;

  // Emptied before the details are saved; the fetched texts are held in the local strings.
  Details.VMInfo.OVFDesc.clear();
  Details.VMInfo.OVFEnv.clear();
  if (!ovfDescriptor.empty()) {
    if (BackupOVF(Server, Details.VMInfo, ovfDescriptor, ovfEnvironment, Files, &SnapshotConfig, DiskBackupFolder,
                  BackupFolder, CreatedFiles, error))
      Log(almtInfo, "OVF file saved successfully");
    else
      Log(almtError, "Saving OVF file fail : " + error);
  }

  if (!SaveInfoFiles()) return Result;
  // Set before the deferred rotation: the new backup is complete, so a rotation that reports
  // failure is logged as a warning and does not spoil the result.
  Result = bvmrDone;
  Error.clear();
  // The newest full backup the rotation set aside meets its fate only now that a new backup
  // stands in its place.
  if (Deferred.Pending() &&
      !ApplyDeferredRotation(Server, Deferred, SyncedFullFolder, error))
    Log(almtWarning, "Rotation of \"" + Deferred.Kept.FolderWithoutPath() + "\" fail : " + error);
  return Result;
}

// Goes through power-off, change tracking, snapshot and power-on. Only a failed power-off or a
// missing snapshot fails the step; trouble with tracking or power-on is logged and the run
// continues.
bool TBackupVMRun::CreateSnapshot() {
  bool wasRunning = false;
  std::string error;
  if (Params.PowerOffBeforeBackup) {
    Log(almtInfo, "Virtual machine powering off");
    if (!Server.VMPowerOff(VMInfo, ProgressCallBack, wasRunning, error)) {
      Fail(bvmrStepFailed, "Virtual machine \"PowerOff\" fail : " + error, false);
      return false;
    }
    if (wasRunning) Log(almtInfo, "Virtual machine \"PowerOff\" OK");
  }

  // Switched on before the snapshot, so that the snapshot is taken with tracking in place.
  if (VMInfo.changeTrackingSupported && !VMInfo.changeTrackingEnabled &&
      !Server.SetChangeTrackingEnabled(VMInfo, true, ProgressCallBack, error))
    Log(almtError, "Enable disk change tracking fail : " + error);

  SnapshotName = "QBrontavex_" + SnapshotStamp(BackupDTM);
  Log(almtInfo, "Creating snapshot \"" + SnapshotName + "\"");
  bool canRetry = false;
  bool created = Server.CreateSnapshot(VMInfo, SnapshotName, "", false, Params.QuiescedSnapshots, ProgressCallBack,
                                       Snapshot, canRetry, error);
  if (!created) {
    // One more try without quiescing, and only when quiescing was asked for and the server call
    // says a retry makes sense. With QuiescedSnapshots off, the first failure is final. The
    // warning bit tells the caller that the weaker kind was used.
    if (canRetry && Params.QuiescedSnapshots) {
      Log(almtWarning, "Create quiesced snapshot \"" + SnapshotName + "\" fail : " + error);
      Server.Clock().Sleep(QuiesceRetryPauseMs);
      Log(almtWarning, "Trying to create NON-QUIESCED snapshot \"" + SnapshotName + "\"");
      created = Server.CreateSnapshot(VMInfo, SnapshotName, "", false, false, ProgressCallBack, Snapshot, canRetry,
                                      error);
      if (created) WarningsBits |= bvmwNonQuiescedSnapshot;
    }
    if (!created) Fail(bvmrStepFailed, "Create snapshot \"" + SnapshotName + "\" fail : " + error, false);
  }

  // Comes before the check of created, so that a failed snapshot does not leave a machine switched
  // off that was running. Fail has already stored the snapshot's error, so reusing the error
  // variable loses nothing.
  if (Params.PowerOffBeforeBackup && wasRunning) {
    Log(almtInfo, "Virtual machine powering on");
    if (Server.VMPowerOn(VMInfo, ProgressCallBack, error))
      Log(almtInfo, "Virtual machine \"PowerOn\" OK");
    else
      Log(almtError, "Virtual machine \"PowerOn\" fail : " + error);
  }
  if (!created) return false;
  Log(almtInfo, "Create snapshot \"" + SnapshotName + "\" OK");
  SnapshotCreated = true;
  return true;
}

// The scope passes StopQuery to the server for the length of the step. If a stop was taken, the
// code set by the step's own Fail is replaced by bvmrAborted, while its error text stays.
bool TBackupVMRun::Abortable(const std::function<bool()>& AStep) {
  const TVMWServer::TStopScope scope(Server, StopQuery);
  if (AStep()) return true;
  if (Server.StopTaken()) Result = bvmrAborted;
  return false;
}

// Carries the choice made in VMInfo over to the snapshot's files and drops the rest. One chosen
// disk without a match fails the whole backup, as does an empty choice.
void TBackupVMRun::SelectDisks() {
  for (TFileForBackup& f : Files) f.DoBackup = false;
  for (const TVMDiskInfo& disk : VMInfo.DisksInfo) {
    if (!disk.DoBackup) continue;
    TFileForBackup* match = nullptr;
    // All properties must agree, not just the file name: a disk that grew from 40 GB to 50 GB
    // since VMInfo was read finds no match and is not backed up under outdated data.
    for (TFileForBackup& f : Files)
      if (f.CapacitykB_x64 == disk.CapacitykB_x64 && f.DeviceKey == disk.DeviceKey && f.CanBackup == disk.CanBackup &&
          SameTextAscii(f.RootDiskFileName, disk.RootFileName) && SameTextAscii(f.DiskType, disk.DiskType) &&
          SameTextAscii(f.DiskUUID, disk.DiskUUID)) {
        match = &f;
        break;
      }
    if (!match) {
      Fail(bvmrStepFailed, "Virtual machine disk not found in snapshot (\"" + disk.RootFileName + "\")");
      return;
    }
    match->DoBackup = true;
  }
  // Must happen before the folders are prepared, because the changed areas are worked out for the
  // files left here and later paired with them by index.
  std::erase_if(Files, [](const TFileForBackup& f) { return !f.DoBackup; });
  if (Files.empty()) Fail(bvmrStepFailed, "None virtual machine disk is selected for backup");
}

bool TBackupVMRun::PrepareFolders() {
  if (Params.BackupsRotation) return PrepareRotatedFolder();
  // Without rotation each backup is full and rests on no other, so the parent folder stays empty
  // and the full-backups folder that Body entered in the details is taken out again.
  Details.ParentFolder.clear();
  Details.BackupKind = bckkFull;
  Details.FullBackupsFolderOrig.clear();
  FileNameID.clear();
  std::string error;
  if (!PrepareSimpleBackupFolder(Server, BackupsFolder, FileNameID, VMInfo, &Snapshot, Files, ChangedAreas,
                                 BackupFolder, error)) {
    Fail(bvmrFolderUnusable, "Prepare backup folder fail : " + error);
    return false;
  }
  DiskBackupFolder = BackupFolder;
  return true;
}

// Settles in turn whether the full-backups folder is usable, which folder and kind the rotation
// gives, and where the disks go. With automatic purging of that folder, it is synchronized before
// and after the rotation has changed the backups folder.
bool TBackupVMRun::PrepareRotatedFolder() {
  const bool fullFolderConfigured = !FullFolderOriginal.empty();
  // Why the full-backups folder cannot be made, for every message that says it is not available.
  std::string fullFolderReason;
  // The order of the tests matters: CreateFolder must not get an empty path. If an earlier test
  // fails, the reason stays empty and the messages go without one.
  bool fullFolderAvailable = fullFolderConfigured && !FullFolderExpanded.empty() &&
                             IsValidPathChars(FullFolderExpanded) && CreateFolder(FullFolderExpanded, fullFolderReason);
  std::string error;
  // Counts as success when there is nothing to synchronize. ATidy stands for both removing empty
  // folders and renaming wrong ones.
  const auto synchronize = [&](bool ATidy) {
    if (!fullFolderAvailable || !Params.AutoPurgeFullBackupsFolder) return true;
    if (SynchronizeFullBackupsFolder(Server, BackupsFolder, FullFolderExpanded, RotatedFolderNamePrefix, ATidy, ATidy,
                                     error))
      return true;
    Fail(bvmrError, "Full backups folder synchronization fail : " + (error.empty() ? "Unknown Error" : error));
    return false;
  };
  if (fullFolderConfigured) {
    // Only the automatic types give way to a backup that needs no full-backups folder. A requested
    // full backup keeps its type and fails later if the folder is still missing.
    if (!fullFolderAvailable && Params.FBFolderNotAvailAct == fbfnaaCreateDiff) {
      if (BackupType == bcktAutoDiff) {
        BackupType = bcktDiff;
        Log(almtInfo,
            WithReason("Forced differential backup (because full backups folder is not available)", fullFolderReason));
      } else if (BackupType == bcktAutoIncr) {
        BackupType = bcktIncr;
        Log(almtInfo,
            WithReason("Forced incremental backup (because full backups folder is not available)", fullFolderReason));
      }
    }
    if (!synchronize(true)) return false;
  }

  TRotationParams request;
  request.BackupRootFolder = BackupsFolder;
  request.FolderNamePrefix = RotatedFolderNamePrefix;
  // A plain pointer into Offsite, which owns the record and, as a member of the run, outlives the
  // call.
  request.POffsiteRBI = Offsite.NewestOffsiteFull.get();
  // The new backup is numbered above the offsite ones: a MinBackupNumber of 12 asks for at least
  // 13.
  request.AMinBackupNumber = Offsite.MinBackupNumber + 1;
  request.ProtectedBackups = ProtectedBackups;
  request.ADT = BackupDTM;
  request.HistoryDaysFull = Params.BR_Full;
  request.HistoryDaysDiffIncr = Params.BR_Diff;
  request.HistoryDayOfMonth = Params.BR_MonthDay;
  request.HistoryMonths = Params.BR_Months;
  request.BackupType = BackupType;
  request.MaxDiffIncrBackupSizeValue = Params.MaxDiffSizeValue;
  request.MaxDiffIncrBackupSizeUnit = Params.MaxDiffSizeUnit;
  request.RequiredParentFileExt = DiskFileFormatExt(Params.FullFileFormat);
  // No configured folder counts as available, as full backups then stay in the backups folder and
  // nothing is missing.
  request.FullBackupsFolderAvailable = !fullFolderConfigured || fullFolderAvailable;
  TRotationFolderResult rotation;
  if (!PrepareBackupRotationFolder(Server, request, VMInfo, &Snapshot, Files, rotation, error)) {
    // The folder's reason is added only when the error is exactly the shared text, so that text
    // must be passed on unaltered by the preparation.
    Fail(bvmrFolderUnusable, error == FullBackupFolderNotAvailableText
                                 ? WithReason(error, fullFolderReason)
                                 : "Prepare backup rotation folder fail : " + error);
    return false;
  }
  ChangedAreas = std::move(rotation.ChangedAreas);
  BackupFolder = rotation.ResultFolder;
  FileNameID = rotation.ResultFileNameID;
  Deferred = std::move(rotation.Deferred);
  Details.BackupKind = rotation.BackupKind;
  Details.ParentFolder = rotation.FullBackupFolder;
  DiskBackupFolder = BackupFolder;
  if (!fullFolderConfigured) return true;
  // No tidying this time: the folder just prepared may still be empty and could be removed as
  // such.
  if (!synchronize(false)) return false;
  if (fullFolderAvailable && Params.AutoPurgeFullBackupsFolder) SyncedFullFolder = FullFolderExpanded;
  if (Kind() != bckkFull) return true;
  if (fullFolderAvailable) {
    // Both folders end in the same name, since SynchronizeFullBackupsFolder compares a copy with
    // its backup by that last part.
    DiskBackupFolder = FullFolderExpanded + '/' + LastPathComponent(BackupFolder);
    // The parent was usable, but this folder may still fail; reusing the flag sends that case into
    // the branch below.
    fullFolderAvailable = CreateFolder(DiskBackupFolder, fullFolderReason);
  }
  if (!fullFolderAvailable) {
    Fail(bvmrFolderUnusable, WithReason(FullBackupFolderNotAvailableText, fullFolderReason));
    // FolderCleanupDue is not set yet, so the new folder is removed here. The emptied paths and
    // the reset Deferred keep later steps from acting on a backup that does not exist.
    DeleteFolderTree(BackupFolder);
    BackupFolder.clear();
    DiskBackupFolder.clear();
    Deferred = TDeferredRotation{};
    return false;
  }
  return true;
}

bool TBackupVMRun::CheckSpace(const std::string& AFolder, std::int64_t ABytes, bool AFull) {
  std::int32_t code = -1;
  std::string error;
  if (CheckBackupFolderFreeSpace(AFolder, ABytes, AFull, code, error)) return true;
  // Space the rotation would have freed is still taken by the backup it keeps until this one
  // has succeeded: say so, as that backup is why the space lacks.
  if (code == bvmrNoSpace && Deferred.Pending()) error = KeptBackupNoSpaceText(Deferred, error);
  Fail(static_cast<TBackupVMResult>(code), error);
  return false;
}

// With one common folder the check runs once; the separate disk folder is checked first and marked
// as the full-backups folder for the error.
bool TBackupVMRun::CheckBothFolders(std::int64_t ABytes) {
  if (DiskBackupFolder != BackupFolder && !CheckSpace(DiskBackupFolder, ABytes, true)) return false;
  return CheckSpace(BackupFolder, ABytes, false);
}

bool TBackupVMRun::BackupDisks() {
  // A backup without a parent folder holds complete disks, so it takes the settings for full
  // backups whatever its kind says.
  const bool full = Kind() == bckkFull || Details.ParentFolder.empty();
  TContainerOptions options;
  options.Format = full ? Params.FullFileFormat : Params.DiffFileFormat;
  options.Compressed = full ? Params.FullCompressed : Params.DiffCompressed;
  options.CompressionLevel = full ? Params.FullCompressionLevel : Params.DiffCompressionLevel;
  options.Crypted = full ? Params.FullCrypted : Params.DiffCrypted;
  options.Encryption = full ? Params.FullDiskEnc : Params.DiffDiskEnc;
  options.MountableDisk = Params.CreateMountableEmptyDisk;
  const std::int64_t limit = full ? Params.FullTransferLimitBps_x64 : Params.DiffTransferLimitBps_x64;

  // The grand total is summed before the first disk starts, so that progress is measured against
  // the whole job.
  TTransferTally tally{ProgressCallBack, 0, 0};
  // Held at the 64-bit range: the disks' sizes come from the host, one may be up to 2^63 B.
  for (const auto& areas : ChangedAreas)
    tally.GrandTotalBytes_x64 = AddSaturated(tally.GrandTotalBytes_x64, areas->TotalSize_x64());
  const bool separate = DiskBackupFolder != BackupFolder;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    TFileForBackup& file = Files[i];
    const TChangedDiskAreasList& areas = *ChangedAreas[i];
    const std::int64_t size = areas.TotalSize_x64();
    // Asks for this disk alone plus the reserve, as earlier disks already occupy their space: for
    // disks of 10 GB and 30 GB the second check needs 30 GB plus the reserve.
    if (!CheckSpace(DiskBackupFolder, AddSaturated(size, BackupFolderReserveB), separate)) return false;
    Log(almtInfo, "Started " + KindWord(Kind()) + "backup of VM Disk \"" + file.RootDiskFileName + "\" (" +
                      FormatByteSizeDec(size, 2) + ")");
    std::string error;
    const TDiskJobResult code =
        BackupVMDisk(Server, Kind(), DiskBackupFolder, Details.ParentFolder, VMInfo, std::to_string(i + 1) + "#",
                     FileNameID, file, areas, options, limit, tally, CreatedFiles, error);
    const std::string what = KindLabel(Kind()) + " of VM Disk \"" + file.RootDiskFileName + "\"";
    // The first disk that fails ends the loop; disks already copied are left to the clean-up in
    // Run.
    if (code != djrDone) {
      Fail(DiskFailure(code), what + " fail : " + error);
      return false;
    }
    Log(almtInfo, what + " done successfully");
  }
  return true;
}

bool TBackupVMRun::SaveInfoFiles() {
  const std::string name = "Brontavex" + FileNameID + ".bin";
  const std::string path = DiskBackupFolder + '/' + name;
  // Listed before it is written, so that a half-written info file is cleaned up too.
  CreatedFiles.push_back(path);
  Details.CheckDiskFilesOnLoad = true;
  std::string error;
  if (!TBackupInfo::SaveBackupInfo(DiskBackupFolder, path, Files, Details, error)) {
    Fail(bvmrError, "Save backup info \"" + path + "\" fail : " + error);
    return false;
  }
  if (DiskBackupFolder == BackupFolder) return true;
  const std::string copy = BackupFolder + '/' + name;
  CreatedFiles.push_back(copy);
  TBackupDetails details = Details;
  // The disk files are not beside this second info file, so loading it must not look for them. The
  // change is made on a copy to leave the caller's details as they are.
  details.CheckDiskFilesOnLoad = false;
  if (!TBackupInfo::SaveBackupInfo("", copy, Files, details, error)) {
    Fail(bvmrError, "Save backup info \"" + copy + "\" fail : " + error);
    return false;
  }
  return true;
}

// A folder that belongs to this backup alone is kept and marked by its name. Without rotation and
// sub-folder, just the files this run created are deleted and the folder stays.
void TBackupVMRun::CleanUpFolders() {
  if (DiskBackupFolder.empty()) return;
  if (Params.BackupsRotation || !VMSubFolder.empty()) {
    TVirtualIOWindows& io = LocalVirtualIO();
    for (const std::string* folder : {&DiskBackupFolder, &BackupFolder}) {
      // Comparing the pointers recognises the second turn; it stops when both paths are the same,
      // as that folder has already been renamed.
      if (folder == &BackupFolder && (BackupFolder.empty() || BackupFolder == DiskBackupFolder)) break;
      // A folder already marked is left alone, so the ending is not added twice.
      if (TextEndsWith("_WRONG", *folder)) continue;
      if (!io.RenameDir(*folder, *folder + "_WRONG")) Log(almtWarning, "Can't rename \"" + *folder + "\" to _WRONG");
    }
    return;
  }
  // Newest first: the info file, written last, goes before the files it describes.
  for (auto file = CreatedFiles.rbegin(); file != CreatedFiles.rend(); ++file) DeleteCreatedFile(*file);
}

// A snapshot that cannot be removed leaves a warning in the log and does not change the backup's
// result.
void TBackupVMRun::RemoveSnapshot() {
  Log(almtInfo, "Removing snapshot \"" + SnapshotName + "\"");
  std::string error;
  if (Server.RemoveSnapshot(&Snapshot, false, true, ProgressCallBack, error))
    Log(almtInfo, "Remove snapshot \"" + SnapshotName + "\" OK");
  else
    Log(almtWarning, "Remove snapshot \"" + SnapshotName + "\" fail : " + error);
}

}  // namespace

TBackupVMResult BackupVM(TVMWServer& Server, const TVMBackupParams& VMBackupParams, TVMInfo& VMInfo,
                         const TBackupVMRequest& Request, TBackupVMOutput& Output, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // Cleared here because the run only adds bits to it.
  Output.WarningsBits = 0;
  TBackupVMRun run(Server, VMBackupParams, VMInfo, Request, Output);
  return run.Run(Output.BackupFolder, Output.DiskBackupFolder, ErrorDesc);
}
