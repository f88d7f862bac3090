#pragma once
// The config spec (VirtualMachineConfigSpec) of a new VM, built from a backed-up VM's configuration
// for the restore.
#include <cstdint>
#include <string>
#include <vector>

#include "vsphere/data/DataObject.h"

// One disk the restore puts into the new VM.
struct TVMVirtualDiskInfo {
  std::string OriginalFullFileName;  // base disk of its chain in the backed-up configuration
  std::string DataStoreText;         // target datastore reference: value
  std::string DataStoreType;         // and type
  std::string FullFileName;          // datastore path in the new VM
  std::int64_t CapacityKB = 0;
  std::string diskMode;
  bool split = false;
  bool writeThrough = false;  // unused: the old backing's write-through stays
  bool thinProvisioned = false;
  bool eagerlyScrub = false;
  bool Exists = false;  // attached, not created
};
using TVMVirtualDiskInfoArray = std::vector<TVMVirtualDiskInfo>;

namespace vim25::VirtualMachineConfigSpec {

// Fills ASpec (a VirtualMachineConfigSpec) from VMConfig, moving objects and the non-default
// devices out of VMConfig. A disk whose backing cannot be carried over (an unknown file backing
// class, no file name, no file backing) would make the host refuse the whole VM: it is left out
// like a removed disk and its file name (or label) is added to LeftOutDisks. False with
// ErrorText when VMConfig lacks what the new VM's config spec needs or a field is malformed.
bool InitFromVirtualMachineConfigInfo(TDataObject& ASpec, const std::string& NewVMName,
                                      const std::string& VMFolder, TDataObject& VMConfig,
                                      const TDataObject* VMConfigOption,
                                      const TVMVirtualDiskInfoArray& VMVirtualDisks,
                                      bool RemoveNotRestoredDisksFromVMConfig,
                                      bool RemoveProblematicDevicesFromVMConfig,
                                      std::vector<std::string>& LeftOutDisks, std::string& ErrorText);

}  // namespace vim25::VirtualMachineConfigSpec
