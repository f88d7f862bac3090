/*
 * Fills the run's work list in two passes over one identity index: the job's own entries first,
 * then, in all-VM mode, the host's VMs that match neither a listed nor an excluded entry. Job
 * entries keep their own disk settings, while VMs found on the host get every disk switched on.
 */
#include "app/jobs/BackupVMList.h"

#include <cstddef>
#include <vector>

#include "records/VMIdentity.h"
#include "vsphere/VMWServer.h"

namespace {

TVMBackupResult EntryOf(const TVMInfo& vm) {
  TVMBackupResult r;
  static_cast<TVMIdentity&>(r.VM) = vm;
  r.VM.BackupAllDisks = true;
  for (const TVMDiskInfo& d : vm.DisksInfo) {
    TBackupVMDisk disk;
    static_cast<TDiskIdentity&>(disk) = d;
    disk.DoBackup = true;
    r.VM.Disks.push_back(std::move(disk));
  }
  return r;
}

}  // namespace

bool BuildVMBackupList(TVMWServer& Server, const TBackupConfig& Config, TVMBackupResultArray& AList,
                       std::string& ErrorDesc, const TJobLogFnc& ALog) {
  AList.clear();
  // A VM is backed up once a run: each backup is a step of its rotation.
  TVMEntryIndex listed;
  // Grows in step with AList through the first loop, so the index Find returns fits both. A VM
  // named three times ends with 2 here and is logged as 3 entries.
  std::vector<std::size_t> passedOver;  // per entry of AList
  for (const TBackupVM& vm : Config.BackupVM) {
    if (const std::size_t first = listed.Find(vm); first != TVMEntryIndex::npos) {
      ++passedOver[first];
      continue;
    }
    listed.Add(vm, AList.size());
    TVMBackupResult r;
    r.VM = vm;
    AList.push_back(std::move(r));
    passedOver.push_back(0);
  }
  for (std::size_t i = 0; i < passedOver.size(); ++i)
    if (passedOver[i] > 0 && ALog)
      ALog(almtWarning, "The job names \"" + AList[i].VM.VMName + "\" in " + std::to_string(passedOver[i] + 1) +
                            " entries: it is backed up once, from the first, and the other " +
                            std::to_string(passedOver[i]) + " are passed over");
  if (!Config.BackupAllVM) return true;
  TObjContentInfoList objects;
  // On failure AList still holds the configured entries, so callers must go by the return value.
  if (!Server.GetVirtualMachines(objects, ErrorDesc)) return false;
  // Each host VM looks the job's entries up rather than comparing itself with each of them.
  TVMEntryIndex excluded;
  for (std::size_t i = 0; i < Config.DisabledVM.size(); ++i) excluded.Add(Config.DisabledVM[i], i);
  for (const auto& obj : objects) {
    if (!obj->PVMI) continue;
    const TVMInfo& vm = *obj->PVMI;
    if (listed.Find(vm) != TVMEntryIndex::npos || excluded.Find(vm) != TVMEntryIndex::npos) continue;
    // Indexed at once, so a VM the host lists twice gets one entry.
    listed.Add(vm, AList.size());
    AList.push_back(EntryOf(vm));
  }
  return true;
}
