/*
 * Turns the VMs of a connected test host into the records a backup job holds: HostVMs fetches them
 * and ConfiguredVM copies one into a TBackupVM. A failed listing is thrown with the server's error
 * text.
 */
#include "tests/app/jobs/HostJobVMs.h"

#include <stdexcept>

std::vector<TVMInfo> HostVMs(TVMWServer& AServer) {
  TObjContentInfoList objects;
  std::string error;
  if (!AServer.GetVirtualMachines(objects, error)) throw std::runtime_error(error);
  std::vector<TVMInfo> vms;
  for (const auto& o : objects)
    if (o->PVMI) vms.push_back(*o->PVMI);
  // Counted after objects without VM info were skipped, so two listed objects may still be too
  // few.
  if (vms.size() < 2) throw std::runtime_error("the test host needs two VMs");
  return vms;
}

TBackupVM ConfiguredVM(const TVMInfo& AVM, bool AAllDisks) {
  TBackupVM vm;
  vm.GuestName = AVM.GuestName;
  vm.Text = AVM.Text;
  vm.Type_ = AVM.Type_;
  vm.VMName = AVM.VMName;
  vm.VMPath = AVM.VMPath;
  vm.VMSMBIOSID = AVM.VMSMBIOSID;
  vm.VMInstanceID = AVM.VMInstanceID;
  vm.BackupAllDisks = AAllDisks;
  for (const TVMDiskInfo& d : AVM.DisksInfo) {
    TBackupVMDisk disk;
    disk.FileName = d.FileName;
    disk.RootFileName = d.RootFileName;
    disk.DiskUUID = d.DiskUUID;
    // What the settings wizard records, so the job passes the settings check.
    disk.DiskType = d.DiskType;
    disk.DeviceKey = d.DeviceKey;
    disk.CapacitykB_x64 = d.CapacitykB_x64;
    // Marked whatever AAllDisks says; that flag only sets BackupAllDisks.
    disk.DoBackup = true;
    vm.Disks.push_back(disk);
  }
  return vm;
}
