#pragma once
// A VM's disks as its configuration describes them, and the few typed reads of devices and
// backings that the disk list and the restore spec need.
#include <string>
#include <string_view>

#include "records/VMInfo.h"
#include "vsphere/data/DataObject.h"

// The file backings the program carries over; Other for any other file backing.
enum class TDiskBackingKind { None, FlatVer1, FlatVer2, RawDiskMappingVer1, SparseVer1, SparseVer2, OtherFile, NotFile };

TDiskBackingKind DiskBackingKind(const TDataObject* ABacking);
bool IsVirtualDisk(const TDataObject& ADevice);
bool IsVirtualController(const TDataObject& ADevice);
// The device list of a VirtualMachineConfigInfo's hardware; throws EVimDataError without hardware.
std::vector<const TDataObject*> ConfigDevices(const TDataObject& AConfigInfo);

// Every disk with a carried-over file backing, in device order. False with ErrorText when the
// configuration or its hardware is missing, when a disk cannot be read (no partial list) or
// when no such disk exists. ConfigInfo may be nullptr.
bool GetVMDisksInfo(const TDataObject* ConfigInfo, TVMDisksInfo& Disks, std::string& ErrorText);
