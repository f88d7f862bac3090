#pragma once
// What names a virtual disk of a VM, in every record of one. A value record; a
// value-initialised record is the cleared state.
#include <cstdint>
#include <string>

struct TDiskIdentity {
  std::string FileName;      // datastore path of the current file ("[ds] dir/file.vmdk")
  std::string RootFileName;  // datastore path of the backing chain's root
  std::int64_t CapacitykB_x64 = 0;
  std::string DiskType;  // the backing's class name in the vSphere binding
  std::int32_t DeviceKey = 0;
  std::string DiskUUID;
};
