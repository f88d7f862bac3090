/*
 * Builds the list of a VM's disks from its configuration. GetVMDisksInfo takes the hardware's
 * devices from ConfigDevices, keeps the virtual disks whose backing DiskBackingKind recognises,
 * and has ReadDisk fill one record for each. ReadDisk reports bad data by throwing, and
 * GetVMDisksInfo turns that into false with an error text and an empty list.
 */
#include "vsphere/data/VMDisks.h"

#include "foundation/Exception.h"
#include "records/DiskCapacity.h"

namespace {

// Backing chains are a few snapshots deep; the bound only stops a hostile text.
constexpr int kMaxParentChain = 1000;

struct TBackingName {
  const char* Type;
  TDiskBackingKind Kind;
};

// Tried from top to bottom with IsA; the first match decides the kind.
constexpr TBackingName kBackings[] = {
    {"VirtualDiskFlatVer1BackingInfo", TDiskBackingKind::FlatVer1},
    {"VirtualDiskFlatVer2BackingInfo", TDiskBackingKind::FlatVer2},
    {"VirtualDiskRawDiskMappingVer1BackingInfo", TDiskBackingKind::RawDiskMappingVer1},
    {"VirtualDiskSparseVer1BackingInfo", TDiskBackingKind::SparseVer1},
    {"VirtualDiskSparseVer2BackingInfo", TDiskBackingKind::SparseVer2},
};

void ReadDisk(const TDataObject& ADevice, const TDataObject& ABacking, TDiskBackingKind AKind, TVMDiskInfo& ADisk) {
  ADisk.FileName = ABacking.GetText("fileName");
  // A starting value: a disk without parents is its own root, and the walk at the end replaces it
  // otherwise.
  ADisk.RootFileName = ADisk.FileName;
  ADisk.CapacitykB_x64 = ADevice.RequiredInt("capacityInKB");
  // No disk has a negative size or one whose bytes pass 64 bits; every later size counts bytes.
  // A size of 0 is refused where a disk is backed up, not in a listing.
  if (ADisk.CapacitykB_x64 != 0 && !ValidDiskCapacitykB(ADisk.CapacitykB_x64))
    throw EVimDataError(InvalidDiskCapacityText(ADisk.FileName, ADisk.CapacitykB_x64));
  ADisk.DiskType = ABacking.TypeName();
  ADisk.DeviceKey = static_cast<std::int32_t>(ADevice.RequiredInt("key"));
  // Raw disk mappings of this kind are listed but marked as not fit for backup.
  ADisk.CanBackup = AKind != TDiskBackingKind::RawDiskMappingVer1;
  switch (AKind) {
    case TDiskBackingKind::FlatVer2:
      ADisk.ThinProvisioned = ABacking.GetBool("thinProvisioned");
      ADisk.EagerlyScrub = ABacking.GetBool("eagerlyScrub");
      // FlatVer2 also needs the change ID and UUID read below, so it runs on into the SparseVer2
      // case.
      [[fallthrough]];
    case TDiskBackingKind::SparseVer2:
      ADisk.ChangeIDAvail = true;
      ADisk.ChangeID = ABacking.GetText("changeId");
      ADisk.DiskUUID = ABacking.GetText("uuid");
      break;
    case TDiskBackingKind::RawDiskMappingVer1:
      ADisk.ChangeIDAvail = true;
      ADisk.ChangeID = ABacking.GetText("changeId");
      ADisk.DiskUUID = ABacking.GetText("uuid");
      ADisk.DiskMode = ABacking.GetText("diskMode");
      break;
    // FlatVer1 and SparseVer1 land here and get no change ID or UUID.
    default:
      break;
  }
  if (AKind != TDiskBackingKind::RawDiskMappingVer1) {
    ADisk.SplittedTo2GBFiles = ABacking.GetBool("split");
    ADisk.WriteThrough = ABacking.GetBool("writeThrough");
    ADisk.DiskMode = ABacking.GetText("diskMode");
  }
  int depth = 0;
  // Each parent with a file name overwrites the last, so the furthest named one wins: c.vmdk with
  // parent b.vmdk, whose parent is a.vmdk, gives a.vmdk. A parent without a name is passed over.
  for (const TDataObject* parent = ABacking.GetObject("parent"); parent; parent = parent->GetObject("parent")) {
    if (++depth > kMaxParentChain) throw EVimDataError(ABacking.TypeName() + ".parent chain too long");
    if (!parent->GetText("fileName").empty()) ADisk.RootFileName = parent->GetText("fileName");
  }
}

}  // namespace

TDiskBackingKind DiskBackingKind(const TDataObject* ABacking) {
  if (!ABacking) return TDiskBackingKind::None;
  for (const TBackingName& b : kBackings)
    if (ABacking->IsA(b.Type)) return b.Kind;
  // Reached only when no listed kind matched, so OtherFile means a file backing outside the table.
  return ABacking->IsA("VirtualDeviceFileBackingInfo") ? TDiskBackingKind::OtherFile : TDiskBackingKind::NotFile;
}

bool IsVirtualDisk(const TDataObject& ADevice) { return ADevice.IsA("VirtualDisk"); }

bool IsVirtualController(const TDataObject& ADevice) { return ADevice.IsA("VirtualController"); }

// The returned pointers are not owned, so AConfigInfo must outlive them. Device entries that hold
// no object are left out.
std::vector<const TDataObject*> ConfigDevices(const TDataObject& AConfigInfo) {
  const TDataObject* hardware = AConfigInfo.GetObject("hardware");
  if (!hardware) throw EVimDataError("VirtualMachineConfigInfo.hardware not assigned");
  std::vector<const TDataObject*> devices;
  for (const TDataValue* v : hardware->GetAll("device"))
    if (v->Object()) devices.push_back(v->Object());
  return devices;
}

bool GetVMDisksInfo(const TDataObject* ConfigInfo, TVMDisksInfo& Disks, std::string& ErrorText) {
  ErrorText.clear();
  Disks.clear();
  if (!ConfigInfo) {
    ErrorText = "VirtualMachineConfigInfo not assigned";
    return false;
  }
  // Tested ahead of ConfigDevices, which would throw for the same condition.
  if (!ConfigInfo->GetObject("hardware")) {
    ErrorText = "VirtualMachineConfigInfo.hardware not assigned";
    return false;
  }
  try {
    for (const TDataObject* device : ConfigDevices(*ConfigInfo)) {
      if (!IsVirtualDisk(*device)) continue;
      const TDataObject* backing = device->GetObject("backing");
      TDiskBackingKind kind = DiskBackingKind(backing);
      // A disk with such a backing is skipped, not treated as an error. A null backing gives None,
      // so this test also keeps the dereference below from meeting a null pointer.
      if (kind == TDiskBackingKind::None || kind == TDiskBackingKind::OtherFile || kind == TDiskBackingKind::NotFile)
        continue;
      TVMDiskInfo disk;
      ReadDisk(*device, *backing, kind, disk);
      Disks.push_back(std::move(disk));
    }
  } catch (const std::exception& e) {
    // A backup must never skip a disk silently: one unreadable disk fails the whole list.
    ErrorText = ExceptionText(e);
    // Drops the disks already read: if the third of three fails, the first two go as well, so
    // false always comes with an empty list.
    Disks.clear();
    return false;
  }
  // A VM whose disks were all skipped above ends here just like one without disks.
  if (Disks.empty()) {
    ErrorText = "No supported virtual disk in VirtualMachineConfigInfo";
    return false;
  }
  return true;
}
