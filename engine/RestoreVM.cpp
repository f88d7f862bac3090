/*
 * Builds a creation request for a new VM from the stored configuration and waits for the host to
 * carry it out. RestoreVM parses the configuration, asks the host for its configuration option,
 * has the spec builder combine both with the restored disks, and calls CreateVM_Task. The steps
 * sit in one lambda, so that each early return and each exception passes through the same closing
 * progress report. The phase and percent variables are shared with the task wait, which is how
 * that report knows whether an end was already announced.
 */
#include "engine/RestoreVM.h"

#include <optional>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/VMDisks.h"

namespace {

// An empty text means the reference is not known; callers then pass a null pointer or leave the
// field out.
std::optional<TManagedObjectReference> RefOf(const std::string& AType, const std::string& AText) {
  if (AText.empty()) return std::nullopt;
  return TManagedObjectReference{AType, AText};
}

// Files of the backed-up VM that the new VM would take over: disks no restored disk stands for.
std::vector<std::string> NotRestoredDiskFiles(const TDataObject& AConfig, const TVMVirtualDiskInfoArray& ADisks) {
  TVMDisksInfo disks;
  std::string ignored;
  std::vector<std::string> files;
  // The list only feeds warnings, so a configuration whose disks cannot be read gives no warnings
  // instead of an error.
  if (!GetVMDisksInfo(&AConfig, disks, ignored)) return files;
  for (const TVMDiskInfo& d : disks) {
    bool restored = false;
    // A name match alone is not enough: an entry without a FullFileName has no restored file to
    // stand for the disk. Matching uses the root file of the chain, but the file reported is the
    // one the VM currently uses.
    for (const TVMVirtualDiskInfo& r : ADisks)
      restored = restored || (SameTextAscii(r.OriginalFullFileName, d.RootFileName) && !r.FullFileName.empty());
    if (!restored) files.push_back(d.FileName);
  }
  return files;
}

}  // namespace

bool VMConfigInfoFromXML(const std::string& XMLText, TDataObject& VMConfig) {
  VMConfig = TDataObject();
  try {
    std::optional<TDataObject> parsed = XMLToRemotable(XMLText);
    // Well-formed text holding another object type is refused here, while VMConfig is still empty.
    if (!parsed || parsed->TypeName() != "VirtualMachineConfigInfo") return false;
    VMConfig = std::move(*parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RestoreVM(TVMWServer& Server, const std::string& NewVMName, const std::string& VMFolder,
               const TBackupDetails& BackupDetails, const TRestoreStorage& RestoreStorage,
               const TVMVirtualDiskInfoArray& CreatedDisksInfo, bool RemoveNotRestoredDisksFromVMConfig,
               bool RemoveProblematicDevicesFromVMConfig, const TProgressCallbackFnc& ProgressCallBack,
               TManagedObjectReference& ResultVMRef, std::string& ErrorDesc) {
  ErrorDesc.clear();
  ResultVMRef = {};
  bool aborted = false;  // the creation is never cancelled
  // Updated by WaitForTaskFinish; the closing report below depends on it.
  TProgressPhase phase = ppStarted;
  std::int32_t percent = 0;
  const auto report = [&](TProgressPhase APhase, std::int32_t APercent) {
    if (!ProgressCallBack) return;
    if (ProgressCallBack({.Sender = &Server, .Operation = poCreateVM, .Phase = APhase, .DonePerc = APercent}).Abort)
      aborted = true;
  };
  report(ppStarted, 0);
  const auto run = [&]() -> bool {
    if (!Server.Connected() || !Server.ServiceContent() || !Server.RIO()) {
      ErrorDesc = "Not connected";
      return false;
    }
    TDataObject config;
    if (!VMConfigInfoFromXML(BackupDetails.SnapshotVMConfigXML, config)) {
      ErrorDesc = "Virtual machine configuration backup is damaged";
      return false;
    }
    const std::optional<TManagedObjectReference> host = RefOf(RestoreStorage.HostType, RestoreStorage.HostText);
    const std::optional<TManagedObjectReference> browser =
        RefOf(RestoreStorage.EnvBrowserType, RestoreStorage.EnvBrowserText);
    TDataObject option;
    // Having no option is not an error: the spec builder then gets a null pointer and works
    // without it.
    const bool haveOption = Server.GetVMConfigOption(config.GetText("version"), browser ? &*browser : nullptr,
                                                     host ? &*host : nullptr, option);
    // When such disks are to be removed, none of their files is taken over and there is nothing to
    // warn about.
    if (!RemoveNotRestoredDisksFromVMConfig)
      for (const std::string& file : NotRestoredDiskFiles(config, CreatedDisksInfo))
        Server.LogMsg(almtWarning, "Disk \"" + file +
                                       "\" is not restored: the new virtual machine uses this file of the "
                                       "backed-up virtual machine");
    TDataObject spec("VirtualMachineConfigSpec");
    std::vector<std::string> leftOut;
    if (!vim25::VirtualMachineConfigSpec::InitFromVirtualMachineConfigInfo(
            spec, NewVMName, VMFolder, config, haveOption ? &option : nullptr, CreatedDisksInfo,
            RemoveNotRestoredDisksFromVMConfig, RemoveProblematicDevicesFromVMConfig, leftOut, ErrorDesc))
      return false;
    for (const std::string& disk : leftOut)
      Server.LogMsg(almtWarning, "Disk \"" + disk + "\" is left out of the new virtual machine: its backing "
                                                    "cannot be carried over");
    // CreateVM_Task is a method of the VM folder, hence "_this". The host is optional in that call
    // and is left out when the storage record names none.
    TDataObject request;
    request.Set("_this", TManagedObjectReference{RestoreStorage.VMFolderType, RestoreStorage.VMFolderText});
    request.Set("config", std::move(spec));
    request.Set("pool", TManagedObjectReference{RestoreStorage.RPType, RestoreStorage.RPText});
    if (host) request.Set("host", *host);
    const TDataObject answer = Server.RIO()->Call("CreateVM_Task", request);
    const TManagedObjectReference* task = answer.GetReference("returnval");
    // Caught below and turned into ErrorDesc, like the exceptions of the call itself.
    if (!task) throw EVimDataError("CreateVM_Task returned no task");
    if (Server.WaitForTaskFinish("CreateVM", task, false, ProgressCallBack, poCreateVM, phase, percent, aborted,
                                 &ResultVMRef))
      return true;
    ErrorDesc = "Create virtual machine fail";
    return false;
  };
  bool result = false;
  try {
    result = run();
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
  }
  // A failure before the task wait leaves phase at ppStarted, so the end is announced here, with 0
  // percent. ppDone only closes the operation; success is told by the return value.
  if (phase != ppDone && phase != ppError) report(ppDone, percent);
  return result;
}

int CreateVM(TVMWServer&, const TVMInfo&, const TProgressCallbackFnc&, std::string& ErrorDesc) {
  ErrorDesc.clear();
  return 3;
}
