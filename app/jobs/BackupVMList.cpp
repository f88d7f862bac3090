#include "app/jobs/BackupVMList.h"

#include <algorithm>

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
                       std::string& ErrorDesc) {
  AList.clear();
  for (const TBackupVM& vm : Config.BackupVM) {
    TVMBackupResult r;
    r.VM = vm;
    AList.push_back(std::move(r));
  }
  if (!Config.BackupAllVM) return true;
  TObjContentInfoList objects;
  if (!Server.GetVirtualMachines(objects, ErrorDesc)) return false;
  for (const auto& obj : objects) {
    if (!obj->PVMI) continue;
    const TVMInfo& vm = *obj->PVMI;
    const auto same = [&](const TDisabledVM& E) { return SameVMEntry(E, vm); };
    if (std::any_of(AList.begin(), AList.end(), [&](const TVMBackupResult& R) { return same(R.VM); }) ||
        std::any_of(Config.DisabledVM.begin(), Config.DisabledVM.end(), same))
      continue;
    AList.push_back(EntryOf(vm));
  }
  return true;
}
