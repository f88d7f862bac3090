/*
 * Restores the disks of a stored chain to a host, doing all local checks and measuring before a
 * session exists. Execute sets FVMFolder, and every later step reads it as the mode switch:
 * non-empty means disks are created first, a VM is built around them and the data follows; empty
 * means each disk is created and filled in one go. Each disk keeps its state in FResults at its
 * index in RestoreConfig.DiskInfo. PrepareDisks has to fill RestoredFileName there before the host
 * steps use it.
 */
#include "app/jobs/RestoreThread.h"

#include <memory>
#include <set>
#include <vector>

#include "app/jobs/DiskChainPrep.h"
#include "app/jobs/ServerDetails.h"
#include "engine/RestoreVM.h"
#include "engine/RestoreVMDisk.h"
#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/VMDisks.h"

namespace {
// AIndex counts from zero and the text from one: index 0 of 3 with the name "a.vmdk" gives "Disk 1
// of 3 : a.vmdk".
std::string DiskTitle(std::size_t AIndex, std::size_t ACount, const std::string& AName) {
  return "Disk " + std::to_string(AIndex + 1) + " of " + std::to_string(ACount) + " : " + AName;
}
// The same shift from zero to one: index 0 of 3 gives "[1/3]".
std::string ShortDiskTitle(std::size_t AIndex, std::size_t ACount) {
  return "[" + std::to_string(AIndex + 1) + "/" + std::to_string(ACount) + "]";
}
}  // namespace

TRestoreJob::TRestoreJob(TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig,
                         TProgressCallbackFnc AProgressCallbackFnc,
                         TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback)
    : TDiskChainJob("RestoreThread", AAppLog, ARestoreConfig, std::move(AProgressCallbackFnc),
                    std::move(ASetProgressCaptionCallback)) {}

bool TRestoreJob::Execute() {
  // Both are needed. With RestoreVMX set but no name, FVMFolder stays empty and the run restores
  // disks only.
  const bool createVM = RestoreConfig.RestoreVMX && !RestoreConfig.VMName.empty();
  if (createVM) {
    if (RestoreConfig.VMStorage.DSName.empty()) {
      Fail(djrCritical, "Undefined virtual machine storage");
      return false;
    }
    FVMFolder = "[" + RestoreConfig.VMStorage.DSName + "] " + RestoreConfig.VMName;
  }
  std::int64_t grandTotal = 0;
  // Runs before the server object exists, so a bad destination or an unreadable source ends the
  // job without a logon and with nothing changed on the host.
  if (!PrepareDisks(grandTotal)) return false;
  TVMWServer server(AppLog);
  // The answer is kept rather than returned at once, so that both disconnects below run on success
  // and on failure alike.
  const bool ended = !RunOnHost(server, grandTotal);
  std::string err;
  // Errors of the two disconnects land in err and are dropped: the job's outcome is already
  // recorded and must not change here.
  server.VixDisconnect(err);
  server.Disconnect(err);
  LogMsg(almtTrace, "*************************************");
  return !ended;
}

// Checks the disks in order and stops at the first bad one, so one unusable disk keeps the whole
// set from being restored. On success each result holds its source and target names, and
// AGrandTotal has been through every disk's measuring.
bool TRestoreJob::PrepareDisks(std::int64_t& AGrandTotal) {
  LogMsg(almtInfo, "Started disks used space calculation");
  const TJobLogFnc log = [this](TAppLogMsgType k, const std::string& t) { LogMsg(k, t); };
  for (std::size_t i = 0; i < RestoreConfig.DiskInfo.size(); ++i) {
    const TRestoreDiskInfo& disk = RestoreConfig.DiskInfo[i];
    TVMDiskRestoreResult& result = FResults[i];
    std::string err;
    if (disk.DestStorage.DSName.empty()) err = "Undefined disk storage";
    else if (disk.DestFolder.empty()) err = "Undefined disk folder";
    else if (disk.DestName.empty()) err = "Undefined disk name";
    if (!err.empty()) {
      Fail(djrCritical, err);
      return false;
    }
    // An empty list and a null first reader are both refused here, because CreateDisks and
    // UploadDisks later dereference front() without a check.
    if (disk.Disk.empty() || !disk.Disk.front()) err = "Source disk is not initialized";
    else {
      TReadVirtualDisk& top = *disk.Disk.front();
      result.SourceFileName = top.FileName;
      // With datastore "ds1", folder "web" and name "root.vmdk" this gives "[ds1] web/root.vmdk";
      // taking the extension off first keeps it from being doubled.
      result.RestoredFileName = "[" + disk.DestStorage.DSName + "] " + disk.DestFolder + "/" +
                                WithoutFileExt(disk.DestName) + ".vmdk";
      // The upload asks the reader for each cluster's use itself; the list only measures.
      std::unique_ptr<TChangedDiskAreasList> used;
      if (PrepareStoredDisk(top, log, used, AGrandTotal, err)) continue;
    }
    // Reached for a missing reader and for a failed measuring alike; the failure goes into the
    // disk's own result as well as the job's.
    result.RestoreResult = djrCritical;
    result.RestoreErrorDesc = err;
    Fail(djrCritical, err);
    return false;
  }
  LogMsg(almtInfo, "Disks used space calculated");
  return true;
}

// Turns one disk's code into the job's outcome. The main fields are overwritten at each failure,
// so after several non-critical ones the last stands. Done and non-critical errors answer true,
// which lets UploadDisks go on with the next disk; an abort or a critical error answers false.
bool TRestoreJob::DiskOutcome(std::size_t AIndex, const char* ACriticalText, const char* AErrorText,
                                 bool ALog) {
  TVMDiskRestoreResult& result = FResults[AIndex];
  const std::int32_t code = result.RestoreResult;
  if (code == djrDone) return true;
  const std::string name = ExtractDSFileName(result.RestoredFileName);
  const bool critical = IsCriticalDiskJobResult(code);
  // A failure without a text gets a general one, so the main fields and the log line are not left
  // blank.
  if (result.RestoreErrorDesc.empty())
    result.RestoreErrorDesc = code == djrAborted ? "Aborted" : critical ? "Unknown Critical Error" : "Unknown Error";
  FMainResultCode = code;
  FMainErrorDesc = result.RestoreErrorDesc;
  // ALog silences the two error texts only; an abort is logged whatever it says.
  if (code == djrAborted) LogMsg(almtError, "Restore aborted");
  else if (ALog) LogMsg(almtError, FormatText(critical ? ACriticalText : AErrorText, name, result.RestoreErrorDesc));
  return code != djrAborted && !critical;
}

bool TRestoreJob::RunOnHost(TVMWServer& AServer, std::int64_t AGrandTotal) {
  TVMDisksInfo vmDisks;
  // The short circuit keeps the order: the stored configuration is read only with a session up,
  // and folders are made only once that configuration proved readable.
  if (!ConnectHost(AServer) || !ReadStoredVMDisks(vmDisks) || !MakeDiskFolders(AServer)) return false;
  // Stays empty when no VM is created, and UploadDisks then connects without naming one.
  std::string vmSpec;
  if (!FVMFolder.empty()) {
    TVMVirtualDiskInfoArray created;
    // The disks come first because CreateVM hands the descriptions gathered in created to
    // RestoreVM.
    if (!CreateDisks(AServer, vmDisks, created) || !CreateVM(AServer, created, vmSpec)) return false;
  }
  return UploadDisks(AServer, vmDisks, vmSpec, AGrandTotal);
}

bool TRestoreJob::ConnectHost(TVMWServer& AServer) {
  const TRestoreConfig& job = RestoreConfig;
  std::string err;
  // Has to be set before Connect, since it is during the logon that the host presents its
  // certificate.
  AServer.SetPinnedThumbprint(job.vCenterThumbprint);
  if (!AServer.Connect(job.vCenterAddr, job.vCenterUser, job.vCenterPass, err)) {
    Fail(djrCritical, "Connect fail : " + err);
    return false;
  }
  if (!AServer.VixInit(err)) {
    Fail(djrCritical, "VixInit fail : " + err);
    return false;
  }
  LogServerDetails(AServer, [this](TAppLogMsgType k, const std::string& t) { LogMsg(k, t); });
  return true;
}

// Rebuilds the disk layout from the configuration XML kept in the backup, not from the host, so it
// works when the original VM is gone. Both disk creation and the upload without a VM draw on it.
bool TRestoreJob::ReadStoredVMDisks(TVMDisksInfo& AVMDisks) {
  TDataObject config;
  if (!VMConfigInfoFromXML(RestoreConfig.BackupDetails.SnapshotVMConfigXML, config)) {
    Fail(djrCritical, "Virtual machine configuration backup is damaged");
    return false;
  }
  std::string err;
  if (!GetVMDisksInfo(&config, AVMDisks, err)) {
    Fail(djrCritical, "Extract disk info from VM config fail" + (err.empty() ? std::string() : " : " + err));
    return false;
  }
  return true;
}

// Disk folders: the host tells the spellings apart, so each is asked for as given.
bool TRestoreJob::MakeDiskFolders(TVMWServer& AServer) {
  const bool createVM = !FVMFolder.empty();
  std::set<std::string> folders;
  std::string err;
  for (const TRestoreDiskInfo& disk : RestoreConfig.DiskInfo) {
    const std::string folder = "[" + disk.DestStorage.DSName + "] " + disk.DestFolder;
    // In create-VM mode the VM's own folder is passed over, ignoring ASCII case: "[ds1] web" is
    // skipped when FVMFolder is "[ds1] Web". The set compares exactly, so several disks in one
    // folder cause a single request.
    if ((createVM && SameTextAscii(folder, FVMFolder)) || folders.count(folder)) continue;
    // The folder path names a datastore but no data center, so the reference goes along to tell
    // the host where to look.
    const TManagedObjectReference dc{disk.DestStorage.DataCenterType, disk.DestStorage.DataCenterText};
    if (!AServer.MakeDirectory(folder, &dc, err)) {
      Fail(djrNotCreated, FormatText("Create disk directory \"%s\" fail : %s", folder, err));
      return false;
    }
    folders.insert(folder);
  }
  return true;
}

// Create-VM mode: each disk described, and created unless it goes into the VM's own folder,
// which the VM's creation makes.
bool TRestoreJob::CreateDisks(TVMWServer& AServer, const TVMDisksInfo& AVMDisks,
                                 TVMVirtualDiskInfoArray& ACreated) {
  const std::size_t n = RestoreConfig.DiskInfo.size();
  const TTransferTally tally{ProgressCallbackFnc, 0, 0};  // creating a disk moves no data
  // The heading is logged once, ahead of the first disk with a folder of its own, and not at all
  // when every disk goes into the VM's folder.
  bool announced = false;
  for (std::size_t i = 0; i < n; ++i) {
    const TRestoreDiskInfo& disk = RestoreConfig.DiskInfo[i];
    TVMDiskRestoreResult& result = FResults[i];
    const bool separate = !SameTextAscii("[" + disk.DestStorage.DSName + "] " + disk.DestFolder, FVMFolder);
    if (separate && !announced) {
      LogMsg(almtUnknown, "");
      LogMsg(almtInfo, "Disks creation started");
      announced = true;
    }
    const std::string name = ExtractDSFileName(result.RestoredFileName);
    bool aborted = false;
    if (separate && SetProgressCaptionCallback)
      SetProgressCaptionCallback(DiskTitle(i, n, name), ShortDiskTitle(i, n), aborted);
    TVMVirtualDiskInfo description;
    // An abort becomes an ordinary result code, so it leaves through the same failure branch as a
    // failed creation.
    if (aborted) result.RestoreResult = djrAborted;
    else
      result.RestoreResult = RestoreVMDisk_Create(AServer, disk.Disk.front().get(), disk.BackupInfo,
                                                  result.RestoredFileName, disk.DestFormat, AVMDisks,
                                                  disk.DestStorage, separate, description, tally,
                                                  result.RestoreErrorDesc);
    if (result.RestoreResult != djrDone) {
      // Any failed preparation ends the run: the VM would lack the disk.
      DiskOutcome(i, "Create disk \"%s\" fail with critical error : %s", "Create disk \"%s\" fail with error : %s",
                  separate);
      return false;
    }
    // Creation is half the work. The code goes back to not done until UploadDisks has moved the
    // data, so a run that ends in between does not show an empty disk as restored.
    result.RestoreResult = djrNotDone;
    // Descriptions are added in the order of DiskInfo, and also for disks that were only
    // described.
    ACreated.push_back(description);
    if (separate) LogMsg(almtInfo, FormatText("Disk \"%s\" created successfuly", name));
  }
  return true;
}

// Builds the VM from the stored configuration and the descriptions in ACreated, gives its id to
// the upload through AVMSpec, then asks the host where the VM really went.
bool TRestoreJob::CreateVM(TVMWServer& AServer, const TVMVirtualDiskInfoArray& ACreated, std::string& AVMSpec) {
  const TRestoreConfig& job = RestoreConfig;
  bool ignored = false;
  if (SetProgressCaptionCallback)
    SetProgressCaptionCallback("Virtual machine \"" + job.VMName + "\"", job.VMName, ignored);
  LogMsg(almtUnknown, "");
  LogMsg(almtInfo, "Virtual machine creation started");
  if (job.NotRestoredDisksCount > 0 && job.RemoveNotRestoredDisksFromVMConfig)
    LogMsg(almtInfo, "\"Not restored disks\" will be removed from virtual machine configuration");
  if (job.RemoveProblematicDevicesFromVMConfig)
    LogMsg(almtInfo,
           "Problematic devices (such as CD-ROM, Floppy,...) will be removed from virtual machine configuration");
  TManagedObjectReference vm;
  std::string err;
  if (!RestoreVM(AServer, job.VMName, FVMFolder, job.BackupDetails, job.VMStorage, ACreated,
                 job.RemoveNotRestoredDisksFromVMConfig, job.RemoveProblematicDevicesFromVMConfig,
                 ProgressCallbackFnc, vm, err)) {
    Fail(djrFailed, "Create virtual machine fail : " + err);
    return false;
  }
  LogMsg(almtInfo, "Virtual machine created successfuly");
  // The disk library finds a VM by its managed object id in this form: the value "vm-42" becomes
  // "moid=vm-42".
  AVMSpec = "moid=" + vm.Value;
  TVMInfo info;
  if (!AServer.GetVMInfoBasic(&vm, info, err)) {
    Fail(djrCritical, "Retrieving VM fail : " + err);
    return false;
  }
  const std::string madeIn = ExtractDSFilePath(info.VMPath);
  // The extracted path ends in a slash, hence the one added to FVMFolder. If the host chose "[ds1]
  // web_1/" instead of "[ds1] web/", the run only warns and goes on.
  if (!SameTextAscii(madeIn, FVMFolder + "/"))
    LogMsg(almtWarning, FormatText("Note: Virtual machine is created in folder \"%s\"",
                                   ExcludeTrailingDSPathDelim(madeIn)));
  return true;
}

// Moves the data of each disk in turn. The outcome true means the run reached its end, not that
// every disk succeeded: non-critical failures stay in the disk results and the main fields.
bool TRestoreJob::UploadDisks(TVMWServer& AServer, const TVMDisksInfo& AVMDisks, const std::string& AVMSpec,
                                 std::int64_t AGrandTotal) {
  const TRestoreConfig& job = RestoreConfig;
  const bool createVM = !FVMFolder.empty();
  std::string err;
  // Read-write; the host may hand the data over nbdssl.
  if (!AServer.VixConnect(job.vCenterAddr, job.vCenterUser, job.vCenterPass, AVMSpec, "", false, true,
                          AServer.SSLThumbprint(), err)) {
    Fail(djrCritical, "Vix connect fail : " + err);
    return false;
  }

  const std::size_t n = job.DiskInfo.size();
  // One tally serves all disks, so its total is that of the whole run and not of a single disk.
  TTransferTally tally{ProgressCallbackFnc, AGrandTotal, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const TRestoreDiskInfo& disk = job.DiskInfo[i];
    TVMDiskRestoreResult& result = FResults[i];
    const std::string name = ExtractDSFileName(result.RestoredFileName);
    TReadVirtualDisk* top = disk.Disk.front().get();
    LogMsg(almtUnknown, "");
    LogMsg(almtInfo, FormatText("Started restore of \"%s\" to \"%s\"", top->FileName, name));
    bool aborted = false;
    if (SetProgressCaptionCallback) SetProgressCaptionCallback(DiskTitle(i, n, name), ShortDiskTitle(i, n), aborted);
    const auto started = std::chrono::steady_clock::now();
    // In create-VM mode the disk files exist by now and take only data; otherwise RestoreVMDisk
    // also creates the file, which is why it needs the format, the storage and the stored layout.
    if (aborted) result.RestoreResult = djrAborted;
    else if (createVM)
      result.RestoreResult = RestoreVMDisk_Upload(AServer, top, result.RestoredFileName, tally, result.RestoreErrorDesc);
    else {
      // RestoreVMDisk hands back a description, which is dropped here because no VM is built from
      // it.
      TVMVirtualDiskInfo created;
      result.RestoreResult = RestoreVMDisk(AServer, top, disk.BackupInfo, result.RestoredFileName, disk.DestFormat,
                                           AVMDisks, disk.DestStorage, created, tally, result.RestoreErrorDesc);
    }
    if (result.RestoreResult != djrDone) {
      if (!DiskOutcome(i, "Restore of \"%s\" fail with critical error : %s", "Restore of \"%s\" fail with error : %s",
                       true))
        return false;
      continue;
    }
    LogMsg(almtInfo, FormatText("Restore of \"%s\" done successfuly", name));
    LogMsg(almtInfo, FormatText("Restored disk file \"%s\"", result.RestoredFileName));
    LogMsg(almtInfo, "Restore time " + FormatElapsedTime(std::chrono::steady_clock::now() - started));
  }
  // All disks are through, so an abort asked for at this last caption has nothing left to stop.
  bool ignored = false;
  if (SetProgressCaptionCallback) SetProgressCaptionCallback("Done", "Done", ignored);
  return true;
}
