#include "app/jobs/BackupVMList.h"

#include <cstddef>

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
  // Each host VM looks the job's entries up rather than comparing itself with each of them.
  TVMEntryIndex listed, excluded;
  for (std::size_t i = 0; i < Config.BackupVM.size(); ++i) listed.Add(Config.BackupVM[i], i);
  for (std::size_t i = 0; i < Config.DisabledVM.size(); ++i) excluded.Add(Config.DisabledVM[i], i);
  for (const auto& obj : objects) {
    if (!obj->PVMI) continue;
    const TVMInfo& vm = *obj->PVMI;
    if (listed.Find(vm) != TVMEntryIndex::npos || excluded.Find(vm) != TVMEntryIndex::npos) continue;
    listed.Add(vm, AList.size());
    AList.push_back(EntryOf(vm));
  }
  return true;
}
