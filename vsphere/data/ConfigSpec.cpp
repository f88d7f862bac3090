/*
 * Turns the configuration of a backed-up VM into the spec that creates a new one. Fill copies or
 * moves the general settings, then walks the devices: default ones go back into VMConfig, the
 * others become "add" entries with negative keys, and PrepareDisk rebuilds the backing of disks.
 * LinkKeys runs last, because it needs the whole set of entries and removed keys to mend the
 * references between devices. Missing or malformed numbers raise an exception on the way, which
 * the public function turns into false and a text.
 */
#include "vsphere/data/ConfigSpec.h"

#include <cstdlib>

#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "vsphere/data/VMDisks.h"

namespace {

// The flat disk backings the target host offers. Both may be set; PrepareDisk then takes version
// 2.
struct TBackingOptions {
  bool FlatVer1 = false;
  bool FlatVer2 = false;
};

TBackingOptions FindBackingOptions(const TDataObject* AConfigOption) {
  TBackingOptions found;
  const TDataObject* hardware = AConfigOption ? AConfigOption->GetObject("hardwareOptions") : nullptr;
  // Without hardware options both flags stay false, and PrepareDisk keeps the class of the old
  // backing.
  if (!hardware) return found;
  for (const TDataValue* option : hardware->GetAll("virtualDeviceOption")) {
    if (!option->Object() || !option->Object()->IsA("VirtualDiskOption")) continue;
    for (const TDataValue* backing : option->Object()->GetAll("backingOption")) {
      if (!backing->Object()) continue;
      if (backing->Object()->TypeName() == "VirtualDiskFlatVer1BackingOption") found.FlatVer1 = true;
      if (backing->Object()->TypeName() == "VirtualDiskFlatVer2BackingOption") found.FlatVer2 = true;
    }
  }
  return found;
}

// Tells the devices that are not put into the spec. With a config option, a device is a default
// one when class and key both equal those of a listed default device, such as a
// VirtualIDEController with key 200 on both sides. Without the option, a fixed list of classes
// decides and the key plays no part.
bool IsDefaultDevice(const TDataObject& ADevice, const TDataObject* AConfigOption) {
  if (AConfigOption) {
    // A video card goes into the spec even if the option lists it as a default device, so its
    // settings reach the new VM.
    if (ADevice.TypeName() == "VirtualMachineVideoCard") return false;
    for (const TDataValue* d : AConfigOption->GetAll("defaultDevice"))
      if (d->Object() && d->Object()->TypeName() == ADevice.TypeName() && d->Object()->Has("key") &&
          d->Object()->GetInt("key") == ADevice.GetInt("key"))
        return true;
    return false;
  }
  for (const char* type : {"VirtualIDEController", "VirtualPS2Controller", "VirtualPCIController",
                           "VirtualSIOController", "VirtualKeyboard", "VirtualMachineVMCIDevice",
                           "VirtualPointingDevice"})
    if (ADevice.IsA(type)) return true;
  return false;
}

// Fields of the old backing that belong to the old disk files, by backing kind.
std::vector<const char*> FieldsToClear(TDiskBackingKind AKind) {
  switch (AKind) {
    case TDiskBackingKind::FlatVer1: return {"parent", "contentId"};
    case TDiskBackingKind::FlatVer2:
    case TDiskBackingKind::RawDiskMappingVer1: return {"parent", "uuid", "contentId", "changeId"};
    case TDiskBackingKind::SparseVer1: return {"parent", "spaceUsedInKB", "contentId"};
    case TDiskBackingKind::SparseVer2: return {"parent", "spaceUsedInKB", "uuid", "contentId", "changeId"};
    // PrepareDisk returns before asking for NotFile and OtherFile, and has turned None into
    // NotFile.
    default: return {};
  }
}

// Finds a name to report for a disk: its file, else its label, else its key. Fill has already
// changed the sign of a positive key, so key 2000 reads "disk -2000".
std::string DiskName(const TDataObject& ADevice, const std::string& AFileName) {
  if (!AFileName.empty()) return AFileName;
  const TDataObject* info = ADevice.GetObject("deviceInfo");
  if (info && !info->GetText("label").empty()) return info->GetText("label");
  return "disk " + ADevice.GetText("key");
}

// What Fill does with a disk: Remove keeps it out of the spec, LeftOut also puts Name on the
// caller's list. A disk that is merely not restored has Remove without LeftOut.
struct TDiskOutcome {
  bool Remove = false;
  bool LeftOut = false;
  std::string Name;
};

// The disk's backing rebuilt for the new VM (step d of the device walk).
TDiskOutcome PrepareDisk(TDataObject& ADevice, TDataObject& ADeviceSpec, const TBackingOptions& AOptions,
                         const TVMVirtualDiskInfoArray& ADisks, bool ARemoveNotRestored) {
  TDataObject* backing = ADevice.GetObject("backing");
  TDiskBackingKind kind = DiskBackingKind(backing);
  if (kind == TDiskBackingKind::None) kind = TDiskBackingKind::NotFile;
  std::string fileName;
  if (kind != TDiskBackingKind::NotFile) {
    fileName = backing->GetText("fileName");
    // The old datastore reference goes in any case; a new one is set at the end, once the disk's
    // target is known.
    backing->Remove("datastore");
    // Follows the snapshot chain to its base disk, since the restore list names disks by that
    // file. The last non-empty name wins: "vm-000002.vmdk" with parent "vm-000001.vmdk" and its
    // parent "vm.vmdk" gives "vm.vmdk". This must come before FieldsToClear drops "parent". At
    // most 1000 parents are visited.
    int depth = 0;
    for (const TDataObject* p = backing->GetObject("parent"); p && depth < 1000; p = p->GetObject("parent"), ++depth)
      if (!p->GetText("fileName").empty()) fileName = p->GetText("fileName");
  }
  // Without a backing the host refuses the whole VM, so such a disk is left out instead.
  if (kind == TDiskBackingKind::NotFile || kind == TDiskBackingKind::OtherFile || fileName.empty()) {
    ADevice.Remove("backing");
    return {true, true, DiskName(ADevice, fileName)};
  }
  // Read now, because the old backing may be replaced below. A raw disk mapping counts as false.
  bool writeThrough = kind != TDiskBackingKind::RawDiskMappingVer1 && backing->GetBool("writeThrough");
  for (const char* field : FieldsToClear(kind)) backing->Remove(field);

  const TVMVirtualDiskInfo* entry = nullptr;
  for (const TVMVirtualDiskInfo& d : ADisks)
    if (SameTextAscii(d.OriginalFullFileName, fileName)) {
      entry = &d;
      break;
    }
  // A disk not in the list is removed or, if the caller wants to keep such disks, stays with its
  // old file name, less the fields cleared above.
  if (!entry) return {ARemoveNotRestored, false, fileName};

  if (AOptions.FlatVer2 || AOptions.FlatVer1) {
    TDataObject fresh(AOptions.FlatVer2 ? "VirtualDiskFlatVer2BackingInfo" : "VirtualDiskFlatVer1BackingInfo");
    // An empty name holds the first place in the backing; the later SetText replaces it there
    // without moving the field.
    fresh.SetText("fileName", "");
    fresh.SetText("diskMode", entry->diskMode);
    fresh.SetBool("writeThrough", writeThrough);
    // Layout and provisioning are given only for a disk the host has to create; an existing one
    // already has its own.
    if (!entry->Exists) {
      fresh.SetBool("split", entry->split);
      if (AOptions.FlatVer2) {
        fresh.SetBool("thinProvisioned", entry->thinProvisioned);
        fresh.SetBool("eagerlyScrub", entry->eagerlyScrub);
      }
    }
    ADevice.Set("backing", std::move(fresh));
    // Set has replaced the old backing object, so the pointer must be fetched anew.
    backing = ADevice.GetObject("backing");
  }
  ADevice.SetInt("capacityInKB", entry->CapacityKB);
  if (!entry->Exists) ADeviceSpec.SetText("fileOperation", "create");
  // An entry without a target path is handled like a disk that was not restored.
  if (entry->FullFileName.empty()) return {ARemoveNotRestored, false, fileName};
  backing->SetText("fileName", entry->FullFileName);
  backing->Set("datastore", TManagedObjectReference{entry->DataStoreType, entry->DataStoreText});
  return {false, false, fileName};
}

// Repairs the references between devices after Fill has negated their keys. If controller 1000 is
// now -1000, a disk with controllerKey 1000 gets -1000. A disk on a default controller such as
// 200, which has no entry in the spec, keeps 200, as no entry carries that key with the other
// sign.
void LinkKeys(TDataObject& ASpec, const std::vector<std::int64_t>& ARemovedKeys) {
  std::vector<TDataObject*> devices;
  for (TDataValue* v : ASpec.GetAll("deviceChange"))
    devices.push_back(v->Object() ? v->Object()->GetObject("device") : nullptr);
  // A null device gets 0 only to keep both vectors in step; renumbered skips it by its pointer.
  std::vector<std::int64_t> keys;
  for (TDataObject* d : devices) keys.push_back(d ? d->GetInt("key") : 0);
  // The key of another spec's device that differs from AKey only in sign; AKey when none.
  auto renumbered = [&](std::size_t ASelf, std::int64_t AKey) {
    for (std::size_t j = 0; j < devices.size(); ++j)
      if (j != ASelf && devices[j] && std::llabs(keys[j]) == std::llabs(AKey) && keys[j] != AKey) return keys[j];
    return AKey;
  };
  for (std::size_t i = 0; i < devices.size(); ++i) {
    TDataObject* device = devices[i];
    if (!device) continue;
    if (device->Has("controllerKey")) {
      std::int64_t controller = device->GetInt("controllerKey");
      std::int64_t linked = renumbered(i, controller);
      if (linked != controller) device->SetInt("controllerKey", linked);
    }
    // Controllers also list the keys of what is attached to them, so that side has to follow too.
    if (!IsVirtualController(*device)) continue;
    bool changed = false;
    std::vector<TDataValue> attached;
    for (const TDataValue* v : device->GetAll("device")) {
      std::int64_t key = v->Int();
      bool removed = false;
      // Removed keys were recorded after negation while the list still has the old ones, hence the
      // comparison without sign. With 2001 removed and 2000 now -2000, the list 2000, 2001 becomes
      // -2000.
      for (std::int64_t r : ARemovedKeys) removed = removed || std::llabs(r) == std::llabs(key);
      if (removed) {
        changed = true;
        continue;
      }
      std::int64_t linked = renumbered(i, key);
      changed = changed || linked != key;
      attached.emplace_back(std::to_string(linked));
    }
    // If nothing is left attached, the empty array takes the field away.
    if (changed) device->SetArray("device", std::move(attached));
  }
}

// Fills the spec and uses up VMConfig on the way. An exception leaves both half done: fields moved
// before it are already gone from VMConfig.
void Fill(TDataObject& ASpec, const std::string& NewVMName, const std::string& VMFolder, TDataObject& VMConfig,
          const TDataObject* VMConfigOption, const TVMVirtualDiskInfoArray& VMVirtualDisks, bool RemoveNotRestored,
          bool RemoveProblematic, std::vector<std::string>& LeftOutDisks) {
  TDataObject* hardware = VMConfig.GetObject("hardware");
  if (!hardware) throw EVimDataError("VirtualMachineConfigInfo.hardware not assigned");
  auto copy = [&](const char* AName) {
    if (const TDataValue* v = VMConfig.Get(AName)) ASpec.Set(AName, *v);
  };
  // Unlike copy, this takes the field out of VMConfig and may store it under another name. Both
  // skip a field that is absent.
  auto move = [&](const char* AFrom, const char* ATo) {
    if (VMConfig.Has(AFrom)) ASpec.Set(ATo, VMConfig.Take(AFrom));
  };
  // Skips a field that is present but empty, which copy would pass on.
  auto copyText = [&](const char* AName) {
    if (!VMConfig.GetText(AName).empty()) ASpec.SetText(AName, VMConfig.GetText(AName));
  };
  copyText("alternateGuestName");
  copy("annotation");
  move("bootOptions", "bootOptions");
  copy("changeTrackingEnabled");
  move("consolePreferences", "consolePreferences");
  move("cpuAllocation", "cpuAllocation");
  copy("cpuHotAddEnabled");
  copy("cpuHotRemoveEnabled");
  TDataObject files("VirtualMachineFileInfo");
  // With folder "[ds1] web" and name "web" the path is "[ds1] web/web.vmx".
  files.SetText("vmPathName", VMFolder + "/" + NewVMName + ".vmx");
  files.SetText("snapshotDirectory", VMFolder);
  files.SetText("suspendDirectory", VMFolder);
  files.SetText("logDirectory", VMFolder);
  ASpec.Set("files", std::move(files));
  copy("firmware");
  move("flags", "flags");
  copy("guestAutoLockEnabled");
  copyText("guestId");
  copy("maxMksConnections");
  move("memoryAllocation", "memoryAllocation");
  copy("memoryHotAddEnabled");
  ASpec.SetInt("memoryMB", hardware->RequiredInt("memoryMB"));
  copy("memoryReservationLockedToMax");
  ASpec.SetText("name", NewVMName);
  move("networkShaper", "networkShaper");
  if (hardware->Has("numCoresPerSocket")) ASpec.Set("numCoresPerSocket", *hardware->Get("numCoresPerSocket"));
  // The count is called numCPU in the hardware but numCPUs in the spec.
  ASpec.SetInt("numCPUs", hardware->RequiredInt("numCPU"));
  move("defaultPowerOps", "powerOpInfo");
  move("tools", "tools");
  copy("vAssertsEnabled");
  copyText("version");
  for (const char* name : {"virtualICH7MPresent", "virtualSMCPresent"})
    if (hardware->Has(name)) ASpec.Set(name, *hardware->Get(name));
  // Entries the caller's spec already had would otherwise mix with the new ones and take part in
  // the key linking.
  ASpec.Remove("deviceChange");

  TBackingOptions options = FindBackingOptions(VMConfigOption);
  std::vector<TDataValue> kept;
  std::vector<std::int64_t> removedKeys;
  std::vector<TDataValue> devices;
  // The devices are taken out first, so each can be moved either into the spec or back into the
  // hardware.
  for (TDataValue* v : hardware->GetAll("device")) devices.push_back(std::move(*v));
  hardware->Remove("device");
  for (TDataValue& value : devices) {
    if (!value.Object()) continue;
    TDataObject& device = *value.Object();
    if (IsDefaultDevice(device, VMConfigOption)) {
      kept.push_back(std::move(value));
      continue;
    }
    TDataObject deviceSpec("VirtualDeviceConfigSpec");
    deviceSpec.SetText("operation", "add");
    std::int64_t key = device.RequiredInt("key");
    // Negative keys mark devices still to be created, and the host assigns the real ones: 2000
    // becomes -2000. A key of 0 or below stays as it is.
    if (key > 0) {
      key = -key;
      device.SetInt("key", key);
    }
    // The summary is the host's description of the old device; the label stays.
    if (TDataObject* info = device.GetObject("deviceInfo")) info->SetText("summary", "");
    bool remove = RemoveProblematic && (device.IsA("VirtualCdrom") || device.IsA("VirtualFloppy"));
    TDataObject* backing = device.GetObject("backing");
    if (!remove && device.Has("backing")) {
      // An image file of the old VM is swapped for a remote device without a name, so the spec no
      // longer refers to that file. The floppy branch does the same.
      if (device.IsA("VirtualCdrom") && backing && backing->IsA("VirtualCdromIsoBackingInfo")) {
        TDataObject empty("VirtualCdromRemotePassthroughBackingInfo");
        empty.SetText("deviceName", "");
        empty.SetBool("exclusive", false);
        device.Set("backing", std::move(empty));
      } else if (device.IsA("VirtualFloppy") && backing && backing->IsA("VirtualFloppyImageBackingInfo")) {
        TDataObject empty("VirtualFloppyRemoteDeviceBackingInfo");
        empty.SetText("deviceName", "");
        device.Set("backing", std::move(empty));
      } else if (IsVirtualDisk(device)) {
        TDiskOutcome outcome = PrepareDisk(device, deviceSpec, options, VMVirtualDisks, RemoveNotRestored);
        remove = outcome.Remove;
        if (outcome.LeftOut) LeftOutDisks.push_back(outcome.Name);
      }
    }
    if (remove) {
      // LinkKeys needs the key to strike this device from its controller's list.
      removedKeys.push_back(key);
      continue;
    }
    deviceSpec.Set("device", std::move(value));
    ASpec.Add("deviceChange", std::move(deviceSpec));
  }
  // VMConfig ends up with just the default devices, their keys unchanged.
  hardware->SetArray("device", std::move(kept));
  LinkKeys(ASpec, removedKeys);
}

}  // namespace

namespace vim25::VirtualMachineConfigSpec {

// Both outputs are cleared first, so they tell of this call alone. After a failure LeftOutDisks
// may still hold the disks met before the exception.
bool InitFromVirtualMachineConfigInfo(TDataObject& ASpec, const std::string& NewVMName, const std::string& VMFolder,
                                      TDataObject& VMConfig, const TDataObject* VMConfigOption,
                                      const TVMVirtualDiskInfoArray& VMVirtualDisks,
                                      bool RemoveNotRestoredDisksFromVMConfig,
                                      bool RemoveProblematicDevicesFromVMConfig,
                                      std::vector<std::string>& LeftOutDisks, std::string& ErrorText) {
  ErrorText.clear();
  LeftOutDisks.clear();
  try {
    Fill(ASpec, NewVMName, VMFolder, VMConfig, VMConfigOption, VMVirtualDisks, RemoveNotRestoredDisksFromVMConfig,
         RemoveProblematicDevicesFromVMConfig, LeftOutDisks);
    return true;
  } catch (const std::exception& e) {
    ErrorText = ExceptionText(e);
    return false;
  }
}

}  // namespace vim25::VirtualMachineConfigSpec
