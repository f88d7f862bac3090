#include "app/jobs/RestoreThread.h"

#include <exception>
#include <memory>
#include <set>
#include <vector>

#include "app/jobs/DiskChainPrep.h"
#include "engine/RestoreVM.h"
#include "engine/RestoreVMDisk.h"
#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/VMDisks.h"

namespace {
const char* const LogSource = "RestoreThread";

std::string DiskTitle(std::size_t AIndex, std::size_t ACount, const std::string& AName) {
  return "Disk " + std::to_string(AIndex + 1) + " of " + std::to_string(ACount) + " : " + AName;
}
std::string ShortDiskTitle(std::size_t AIndex, std::size_t ACount) {
  return "[" + std::to_string(AIndex + 1) + "/" + std::to_string(ACount) + "]";
}
}  // namespace

TRestoreThread::TRestoreThread(TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig,
                               TProgressCallbackFnc AProgressCallbackFnc,
                               TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback)
    : RestoreResult(ARestoreConfig.DiskInfo.size()),
      AppLog(AAppLog),
      RestoreConfig(ARestoreConfig),
      ProgressCallbackFnc(std::move(AProgressCallbackFnc)),
      SetProgressCaptionCallback(std::move(ASetProgressCaptionCallback)) {
  FThread.Start([this] { Execute(); });
}

void TRestoreThread::LogMsg(TAppLogMsgType AKind, const std::string& AText) {
  if (AppLog) AppLog->LogMsg(AKind, LogSource, AText);
}

void TRestoreThread::Fail(std::int32_t ACode, const std::string& AText) {
  MainResultCode = ACode;
  MainErrorDesc = AText;
  LogMsg(almtError, AText);
}

void TRestoreThread::Execute() {
  try {
    const bool createVM = RestoreConfig.RestoreVMX && !RestoreConfig.VMName.empty();
    if (createVM) {
      if (RestoreConfig.VMStorage.DSName.empty()) {
        Fail(djrCritical, "Undefined virtual machine storage");
        return;
      }
      FVMFolder = "[" + RestoreConfig.VMStorage.DSName + "] " + RestoreConfig.VMName;
    }
    std::int64_t grandTotal = 0;
    if (!PrepareDisks(grandTotal)) return;
    TVMWServer server(AppLog);
    const bool ended = !RunOnHost(server, grandTotal);
    std::string err;
    server.VixDisconnect(err);
    server.Disconnect(err);
    LogMsg(almtTrace, "*************************************");
    if (ended) return;
    if (MainResultCode == djrNotDone) MainResultCode = djrDone;
    LogMsg(almtUnknown, "");
  } catch (const std::exception& e) {
    Fail(djrCritical, e.what());
  } catch (...) {
    Fail(djrCritical, "Unknown Critical Error");
  }
}

bool TRestoreThread::PrepareDisks(std::int64_t& AGrandTotal) {
  LogMsg(almtInfo, "Started disks used space calculation");
  const TJobLogFnc log = [this](TAppLogMsgType k, const std::string& t) { LogMsg(k, t); };
  for (std::size_t i = 0; i < RestoreConfig.DiskInfo.size(); ++i) {
    const TRestoreDiskInfo& disk = RestoreConfig.DiskInfo[i];
    TVMDiskRestoreResult& result = RestoreResult[i];
    std::string err;
    if (disk.DestStorage.DSName.empty()) err = "Undefined disk storage";
    else if (disk.DestFolder.empty()) err = "Undefined disk folder";
    else if (disk.DestName.empty()) err = "Undefined disk name";
    if (!err.empty()) {
      Fail(djrCritical, err);
      return false;
    }
    if (disk.Disk.empty() || !disk.Disk.front()) err = "Source disk is not initialized";
    else {
      TReadVirtualDisk& top = *disk.Disk.front();
      result.SourceFileName = top.FileName;
      result.RestoredFileName = "[" + disk.DestStorage.DSName + "] " + disk.DestFolder + "/" +
                                WithoutFileExt(disk.DestName) + ".vmdk";
      // The upload asks the reader for each cluster's use itself; the list only measures.
      std::unique_ptr<TChangedDiskAreasList> used;
      if (PrepareStoredDisk(top, log, used, AGrandTotal, err)) continue;
    }
    result.RestoreResult = djrCritical;
    result.RestoreErrorDesc = err;
    Fail(djrCritical, err);
    return false;
  }
  LogMsg(almtInfo, "Disks used space calculated");
  return true;
}

bool TRestoreThread::DiskOutcome(std::size_t AIndex, const char* ACriticalText, const char* AErrorText,
                                 bool ALog) {
  TVMDiskRestoreResult& result = RestoreResult[AIndex];
  const std::int32_t code = result.RestoreResult;
  if (code == djrDone) return true;
  const std::string name = ExtractDSFileName(result.RestoredFileName);
  const bool critical = IsCriticalDiskJobResult(code);
  if (result.RestoreErrorDesc.empty())
    result.RestoreErrorDesc = code == djrAborted ? "Aborted" : critical ? "Unknown Critical Error" : "Unknown Error";
  MainResultCode = code;
  MainErrorDesc = result.RestoreErrorDesc;
  if (code == djrAborted) LogMsg(almtError, "Restore aborted");
  else if (ALog) LogMsg(almtError, FormatText(critical ? ACriticalText : AErrorText, name, result.RestoreErrorDesc));
  return code != djrAborted && !critical;
}

bool TRestoreThread::RunOnHost(TVMWServer& AServer, std::int64_t AGrandTotal) {
  const TRestoreConfig& job = RestoreConfig;
  std::string err;
  AServer.SetPinnedThumbprint(job.vCenterThumbprint);
  if (!AServer.Connect(job.vCenterAddr, job.vCenterUser, job.vCenterPass, err)) {
    Fail(djrCritical, "Connect fail : " + err);
    return false;
  }
  if (!AServer.VixInit(err)) {
    Fail(djrCritical, "VixInit fail : " + err);
    return false;
  }
  if (const TDataObject* about = AServer.ServiceContent() ? AServer.ServiceContent()->GetObject("about") : nullptr) {
    LogMsg(almtUnknown, "");
    LogMsg(almtInfo, "Server Details");
    static const std::pair<const char*, const char*> fields[] = {
        {"Name", "name"}, {"FullName", "fullName"}, {"Vendor", "vendor"}, {"Version", "version"},
        {"Build", "build"}, {"LocaleVersion", "localeVersion"}, {"LocaleBuild", "localeBuild"},
        {"OsType", "osType"}, {"ProductLineId", "productLineId"}, {"ApiType", "apiType"},
        {"ApiVersion", "apiVersion"}, {"LicenseProductName", "licenseProductName"},
        {"LicenseProductVersion", "licenseProductVersion"}};
    for (const auto& [label, field] : fields) LogMsg(almtInfo, std::string(label) + " : " + about->GetText(field));
  }

  TDataObject config;
  if (!VMConfigInfoFromXML(job.BackupDetails.SnapshotVMConfigXML, config)) {
    Fail(djrCritical, "Virtual machine configuration backup is damaged");
    return false;
  }
  TVMDisksInfo vmDisks;
  if (!GetVMDisksInfo(&config, vmDisks, err)) {
    Fail(djrCritical, "Extract disk info from VM config fail" + (err.empty() ? std::string() : " : " + err));
    return false;
  }

  // Disk folders: the host tells the spellings apart, so each is asked for as given.
  const bool createVM = !FVMFolder.empty();
  std::set<std::string> folders;
  for (const TRestoreDiskInfo& disk : job.DiskInfo) {
    const std::string folder = "[" + disk.DestStorage.DSName + "] " + disk.DestFolder;
    if ((createVM && SameTextAscii(folder, FVMFolder)) || folders.count(folder)) continue;
    const TManagedObjectReference dc{disk.DestStorage.DataCenterType, disk.DestStorage.DataCenterText};
    if (!AServer.MakeDirectory(folder, &dc, err)) {
      Fail(djrNotCreated, FormatText("Create disk directory \"%s\" fail : %s", folder, err));
      return false;
    }
    folders.insert(folder);
  }

  const std::size_t n = job.DiskInfo.size();
  std::string vmSpec;
  if (createVM) {
    TVMVirtualDiskInfoArray created;
    bool announced = false;
    for (std::size_t i = 0; i < n; ++i) {
      const TRestoreDiskInfo& disk = job.DiskInfo[i];
      TVMDiskRestoreResult& result = RestoreResult[i];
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
      if (aborted) result.RestoreResult = djrAborted;
      else
        result.RestoreResult = RestoreVMDisk_Create(AServer, disk.Disk.front().get(), disk.BackupInfo,
                                                    result.RestoredFileName, disk.DestFormat, vmDisks,
                                                    disk.DestStorage, separate, description,
                                                    ProgressCallbackFnc, result.RestoreErrorDesc);
      if (result.RestoreResult != djrDone) {
        // Any failed preparation ends the run: the VM would lack the disk.
        DiskOutcome(i, "Create disk \"%s\" fail with critical error : %s", "Create disk \"%s\" fail with error : %s",
                    separate);
        return false;
      }
      result.RestoreResult = djrNotDone;
      created.push_back(description);
      if (separate) LogMsg(almtInfo, FormatText("Disk \"%s\" created successfuly", name));
    }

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
    if (!RestoreVM(AServer, job.VMName, FVMFolder, job.BackupDetails, job.VMStorage, created,
                   job.RemoveNotRestoredDisksFromVMConfig, job.RemoveProblematicDevicesFromVMConfig,
                   ProgressCallbackFnc, vm, err)) {
      Fail(djrFailed, "Create virtual machine fail : " + err);
      return false;
    }
    LogMsg(almtInfo, "Virtual machine created successfuly");
    vmSpec = "moid=" + vm.Value;
    TVMInfo info;
    if (!AServer.GetVMInfoBasic(&vm, info, err)) {
      Fail(djrCritical, "Retrieving VM fail : " + err);
      return false;
    }
    const std::string madeIn = ExtractDSFilePath(info.VMPath);
    if (!SameTextAscii(madeIn, FVMFolder + "/"))
      LogMsg(almtWarning, FormatText("Note: Virtual machine is created in folder \"%s\"",
                                     ExcludeTrailingDSPathDelim(madeIn)));
  }

  // Read-write; the host may hand the data over nbdssl.
  if (!AServer.VixConnect(job.vCenterAddr, job.vCenterUser, job.vCenterPass, vmSpec, "", false, true,
                          AServer.SSLThumbprint(), err)) {
    Fail(djrCritical, "Vix connect fail : " + err);
    return false;
  }

  TTransferTally tally{ProgressCallbackFnc, AGrandTotal, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const TRestoreDiskInfo& disk = job.DiskInfo[i];
    TVMDiskRestoreResult& result = RestoreResult[i];
    const std::string name = ExtractDSFileName(result.RestoredFileName);
    TReadVirtualDisk* top = disk.Disk.front().get();
    LogMsg(almtUnknown, "");
    LogMsg(almtInfo, FormatText("Started restore of \"%s\" to \"%s\"", top->FileName, name));
    bool aborted = false;
    if (SetProgressCaptionCallback) SetProgressCaptionCallback(DiskTitle(i, n, name), ShortDiskTitle(i, n), aborted);
    const auto started = std::chrono::steady_clock::now();
    if (aborted) result.RestoreResult = djrAborted;
    else if (createVM)
      result.RestoreResult = RestoreVMDisk_Upload(AServer, top, result.RestoredFileName, tally, result.RestoreErrorDesc);
    else {
      TVMVirtualDiskInfo created;
      result.RestoreResult = RestoreVMDisk(AServer, top, disk.BackupInfo, result.RestoredFileName, disk.DestFormat,
                                           vmDisks, disk.DestStorage, created, tally, result.RestoreErrorDesc);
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
  bool ignored = false;
  if (SetProgressCaptionCallback) SetProgressCaptionCallback("Done", "Done", ignored);
  return true;
}
