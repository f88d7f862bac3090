#include "app/jobs/BackupVMList.h"

#include <algorithm>

#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "records/VMIdentity.h"
#include "vsphere/VMWServer.h"

namespace {

bool SameVMEntry(const TDisabledVM& A, const TVMInfo& B) {
  return SameTextAscii(A.Text, B.Text) && SameTextAscii(A.Type_, B.Type_) && SameTextAscii(A.VMName, B.VMName) &&
         SameVMPath(A.VMPath, B.VMPath) && IsSameVM(A.VMSMBIOSID, B.VMSMBIOSID, A.VMInstanceID, B.VMInstanceID);
}

TVMBackupResult EntryOf(const TVMInfo& vm) {
  TVMBackupResult r;
  r.VM.GuestName = vm.GuestName;
  r.VM.GuestDesc = vm.GuestDesc;
  r.VM.Text = vm.Text;
  r.VM.Type_ = vm.Type_;
  r.VM.VMName = vm.VMName;
  r.VM.VMPath = vm.VMPath;
  r.VM.VMSMBIOSID = vm.VMSMBIOSID;
  r.VM.VMInstanceID = vm.VMInstanceID;
  r.VM.BackupAllDisks = true;
  for (const TVMDiskInfo& d : vm.DisksInfo) {
    TBackupVMDisk disk;
    disk.FileName = d.FileName;
    disk.RootFileName = d.RootFileName;
    disk.CapacitykB_x64 = d.CapacitykB_x64;
    disk.DiskType = d.DiskType;
    disk.DeviceKey = d.DeviceKey;
    disk.DiskUUID = d.DiskUUID;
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
