/*
 * Restores the fixture's VM configuration into a config spec and checks which devices are added,
 * which stay with the host and how disks get their files. Restore hands
 * InitFromVirtualMachineConfigInfo a freshly read configuration, because the call moves parts of
 * it into the spec; the tests then look at both sides. A device in the spec carries its old key
 * negated, so a positive controller key points to a device that stays in the configuration and a
 * negative one to a device of the same spec.
 */
#include <gtest/gtest.h>

#include "VimFixtures.h"
#include "vsphere/data/ConfigSpec.h"

using vim25::VirtualMachineConfigSpec::InitFromVirtualMachineConfigInfo;

namespace {

// A class and a key are enough for a device to be recognised as one of the host's defaults.
TDataObject Typed(const char* AType, int AKey) {
  TDataObject o(AType);
  o.SetInt("key", AKey);
  return o;
}

// A host's option for the fixture's hardware version: the defaults it creates itself and the
// disk backings it offers.
TDataObject ConfigOption(bool AFlatVer2) {
  TDataObject option("VirtualMachineConfigOption");
  TDataObject hardware("VirtualHardwareOption");
  TDataObject diskOption("VirtualDiskOption");
  // Only the flat backing varies with the parameter; the sparse one is offered either way.
  diskOption.Add("backingOption", TDataObject(AFlatVer2 ? "VirtualDiskFlatVer2BackingOption"
                                                          : "VirtualDiskFlatVer1BackingOption"));
  diskOption.Add("backingOption", TDataObject("VirtualDiskSparseVer2BackingOption"));
  hardware.Add("virtualDeviceOption", TDataObject("VirtualIDEControllerOption"));
  hardware.Add("virtualDeviceOption", std::move(diskOption));
  option.Set("hardwareOptions", std::move(hardware));
  // The two IDE controllers are listed with their own keys, since a default is matched by class
  // and key together. The video card 500 is listed too, although it goes into the spec regardless.
  for (auto [type, key] : {std::pair{"VirtualIDEController", 200}, {"VirtualIDEController", 201},
                           {"VirtualPS2Controller", 300}, {"VirtualPCIController", 100},
                           {"VirtualSIOController", 400}, {"VirtualKeyboard", 600},
                           {"VirtualPointingDevice", 700}, {"VirtualMachineVideoCard", 500},
                           {"VirtualMachineVMCIDevice", 12000}})
    option.Add("defaultDevice", Typed(type, key));
  return option;
}

// What one run of the conversion produces. The configuration is kept next to the spec, since the
// tests also check what was moved out of it.
struct TResult {
  bool Ok = false;
  TDataObject Spec{"VirtualMachineConfigSpec"};
  TDataObject Config;
  std::vector<std::string> LeftOut;
  std::string Error;

  // The device spec whose device has key AKey (negated keys as the spec holds them).
  const TDataObject* DeviceSpec(int AKey) const {
    // The pointer returned points into Spec, so it is good only while this result lives. Each
    // entry is expected to hold a device.
    for (const TDataValue* v : Spec.GetAll("deviceChange"))
      if (v->Object()->GetObject("device")->GetInt("key") == AKey) return v->Object();
    return nullptr;
  }
  const TDataObject* Device(int AKey) const {
    const TDataObject* s = DeviceSpec(AKey);
    return s ? s->GetObject("device") : nullptr;
  }
  // AController must not be null, so callers pass a controller that the spec is known to hold.
  std::vector<std::int64_t> Keys(const TDataObject* AController) const {
    std::vector<std::int64_t> keys;
    for (const TDataValue* v : AController->GetAll("device")) keys.push_back(v->Int());
    return keys;
  }
};

// The mode differs from the "persistent" of the fixture's first disk, so a test can tell whether
// the old or the new value reached the backing.
TVMVirtualDiskInfo DiskEntry(const char* AOriginal, const char* AFull, bool AExists) {
  TVMVirtualDiskInfo d;
  d.OriginalFullFileName = AOriginal;
  d.FullFileName = AFull;
  d.DataStoreText = "datastore-9";
  d.DataStoreType = "Datastore";
  d.CapacityKB = 30000000;
  d.diskMode = "independent_nonpersistent";
  d.split = true;
  d.thinProvisioned = true;
  d.eagerlyScrub = false;
  d.Exists = AExists;
  return d;
}

// The configuration is read anew for each call, since a run moves objects out of it and a second
// run on the same one would find them gone.
TResult Restore(const TDataObject* AOption, const TVMVirtualDiskInfoArray& ADisks, bool ARemoveNotRestored,
            bool ARemoveProblematic) {
  TResult r;
  r.Config = FixtureConfig();
  r.Ok = InitFromVirtualMachineConfigInfo(r.Spec, "web", "[ds1] new", r.Config, AOption, ADisks, ARemoveNotRestored,
                                          ARemoveProblematic, r.LeftOut, r.Error);
  return r;
}

// The names differ from the fixture's in letter case and must match all the same: "[localds_0]
// WEB/web.vmdk" selects disk 2000, whose chain ends at "[LocalDS_0] web/web.vmdk". The first
// target file is still to be created, the second exists and is only attached.
const TVMVirtualDiskInfoArray kChosenDisks = {
    // The snapshot chain's base disk names the disk, not its newest delta file.
    DiskEntry("[localds_0] WEB/web.vmdk", "[ds1] new/web.vmdk", false),
    DiskEntry("[LocalDS_0] web/data.vmdk", "[ds1] new/data.vmdk", true),
};

}  // namespace

TEST(ConfigSpec, VMSettingsAreCopiedOrMoved) {
  TDataObject option = ConfigOption(true);
  TResult r = Restore(&option, kChosenDisks, true, false);
  ASSERT_TRUE(r.Ok) << r.Error;
  const TDataObject* files = r.Spec.GetObject("files");
  ASSERT_NE(files, nullptr);
  // The folder "[ds1] new" and the name "web" are joined into the path of the .vmx file; the three
  // directories below get the folder alone.
  EXPECT_EQ(files->GetText("vmPathName"), "[ds1] new/web.vmx");
  for (const char* dir : {"snapshotDirectory", "suspendDirectory", "logDirectory"})
    EXPECT_EQ(files->GetText(dir), "[ds1] new") << dir;
  EXPECT_EQ(r.Spec.GetText("name"), "web");
  EXPECT_EQ(r.Spec.GetInt("numCPUs"), 2);
  EXPECT_EQ(r.Spec.GetInt("numCoresPerSocket"), 1);
  EXPECT_EQ(r.Spec.GetInt("memoryMB"), 2048);
  EXPECT_EQ(r.Spec.GetText("guestId"), "ubuntu64Guest");
  EXPECT_EQ(r.Spec.GetText("version"), "vmx-13");
  EXPECT_EQ(r.Spec.GetText("annotation"), r.Config.GetText("annotation"));
  EXPECT_TRUE(r.Spec.GetBool("changeTrackingEnabled"));
  // The default passed is true, so this fails if the field is missing as well as if it is true.
  EXPECT_FALSE(r.Spec.GetBool("virtualSMCPresent", true));
  EXPECT_FALSE(r.Spec.Has("alternateGuestName"));  // empty in the configuration
  EXPECT_FALSE(r.Spec.Has("uuid"));
  for (auto [from, to] : {std::pair{"defaultPowerOps", "powerOpInfo"}, {"tools", "tools"}, {"flags", "flags"},
                          {"cpuAllocation", "cpuAllocation"}, {"bootOptions", "bootOptions"}}) {
    // The object must be in the spec and gone from the configuration; a mere copy would pass the
    // first check only.
    EXPECT_TRUE(r.Spec.GetObject(to)) << to;
    EXPECT_FALSE(r.Config.Has(from)) << from << " was not moved";
  }
  // The host gets the spec in element order, with types on polymorphic elements.
  pugi::xml_document doc;
  // Goes from Root through the type element down to _this.
  pugi::xml_node self = ParseFixture(doc, RemotableToXML(r.Spec)).first_child().first_child();
  int checked = 0;
  ExpectTableOrder(self, "VirtualMachineConfigSpec", "_this", checked);
  // The walk returns silently at a type it does not know, so without this count it could check
  // nothing and still pass.
  EXPECT_GT(checked, 100);
}

TEST(ConfigSpec, DevicesAreAddedWithNegatedKeysAndLinkedControllers) {
  TDataObject option = ConfigOption(true);
  TResult r = Restore(&option, kChosenDisks, true, false);
  ASSERT_TRUE(r.Ok) << r.Error;
  std::vector<std::int64_t> added;
  for (const TDataValue* v : r.Spec.GetAll("deviceChange")) {
    EXPECT_EQ(v->Object()->GetText("operation"), "add");
    added.push_back(v->Object()->GetObject("device")->GetInt("key"));
  }
  // The video card is always added; the raw mapping was not chosen and the space-efficient
  // sparse disk cannot be carried over.
  EXPECT_EQ(added, (std::vector<std::int64_t>{-500, -1000, -2000, -2001, -3000, -8000, -4000}));
  // The raw mapping is not in this list because it was dropped by choice; only the disk that
  // cannot be carried over is named.
  EXPECT_EQ(r.LeftOut, std::vector<std::string>{"[LocalDS_0] web/se.vmdk"});
  // Default devices stay in the configuration, in their order.
  std::vector<std::int64_t> kept;
  // This accounts for the fixture's 17 devices: 8 are kept here, 7 were added above, and two disks
  // were dropped.
  for (const TDataValue* v : r.Config.GetObject("hardware")->GetAll("device")) kept.push_back(v->Object()->GetInt("key"));
  EXPECT_EQ(kept, (std::vector<std::int64_t>{200, 201, 300, 100, 400, 600, 700, 12000}));

  const TDataObject* scsi = r.Device(-1000);
  EXPECT_EQ(scsi->GetInt("controllerKey"), 100);  // the PCI controller stays a default device
  // The controller's own device list must agree with the spec: its keys are negated too, and the
  // dropped raw mapping no longer appears.
  EXPECT_EQ(r.Keys(scsi), (std::vector<std::int64_t>{-2000, -2001}));
  EXPECT_EQ(r.Device(-2000)->GetInt("controllerKey"), -1000);
  EXPECT_EQ(r.Device(-2001)->GetInt("controllerKey"), -1000);
  // IDE controller 200 stays with the host, so the CD-ROM goes on pointing to it by its positive
  // key.
  EXPECT_EQ(r.Device(-3000)->GetInt("controllerKey"), 200);
  EXPECT_EQ(r.Device(-2000)->GetObject("deviceInfo")->GetText("label"), "Hard disk 1");
  EXPECT_EQ(r.Device(-2000)->GetObject("deviceInfo")->GetText("summary"), "");
  EXPECT_EQ(r.Device(-3000)->GetObject("backing")->TypeName(), "VirtualCdromRemotePassthroughBackingInfo");
  EXPECT_EQ(r.Device(-8000)->GetObject("backing")->TypeName(), "VirtualFloppyRemoteDeviceBackingInfo");
  EXPECT_EQ(r.Device(-4000)->GetObject("backing")->GetText("deviceName"), "VM Network");
}

TEST(ConfigSpec, ChosenDisksGetNewBackings) {
  TDataObject option = ConfigOption(true);
  TResult r = Restore(&option, kChosenDisks, true, false);
  ASSERT_TRUE(r.Ok) << r.Error;

  // Exists is false for this disk, so its file has to be created, with the 30000000 KB of the
  // chosen entry as capacity.
  const TDataObject* created = r.DeviceSpec(-2000);
  EXPECT_EQ(created->GetText("fileOperation"), "create");
  const TDataObject* disk = created->GetObject("device");
  EXPECT_EQ(disk->GetInt("capacityInKB"), 30000000);
  const TDataObject* backing = disk->GetObject("backing");
  // Whole objects are compared, so a field left over from the old backing, such as uuid or parent,
  // fails the test as well.
  TDataObject expected("VirtualDiskFlatVer2BackingInfo");
  expected.SetText("fileName", "[ds1] new/web.vmdk");
  expected.Set("datastore", TManagedObjectReference{"Datastore", "datastore-9"});
  expected.SetText("diskMode", "independent_nonpersistent");
  expected.SetBool("writeThrough", true);  // the old backing's
  expected.SetBool("split", true);
  expected.SetBool("thinProvisioned", true);
  expected.SetBool("eagerlyScrub", false);
  EXPECT_EQ(*backing, expected);

  const TDataObject* attached = r.DeviceSpec(-2001);
  // An existing file is attached without a file operation. DiskEntry sets split, thinProvisioned
  // and eagerlyScrub for this disk too, yet they must be absent: they are sent only with a file to
  // be created.
  EXPECT_FALSE(attached->Has("fileOperation"));
  TDataObject expectedAttached("VirtualDiskFlatVer2BackingInfo");
  expectedAttached.SetText("fileName", "[ds1] new/data.vmdk");
  expectedAttached.Set("datastore", TManagedObjectReference{"Datastore", "datastore-9"});
  expectedAttached.SetText("diskMode", "independent_nonpersistent");
  expectedAttached.SetBool("writeThrough", false);
  EXPECT_EQ(*attached->GetObject("device")->GetObject("backing"), expectedAttached);
}

TEST(ConfigSpec, EdgeCases) {
  struct TCase {
    const char* What;
    int Option;  // 0 none, 1 flat version 1, 2 flat version 2
    TVMVirtualDiskInfoArray Disks;
    bool RemoveNotRestored, RemoveProblematic;
    std::vector<std::int64_t> Added;      // keys of the device specs
    std::vector<std::int64_t> ScsiDisks;  // the SCSI controller's device list
  };
  // With nothing chosen or removed, eight of the nine devices that do not stay with the host are
  // added; the ninth is the space-efficient disk. Removing what is not restored takes the other
  // three disks away, and removing problematic devices takes the remote CD-ROM 3000 and the remote
  // floppy 8000. A chosen disk with an empty target file counts as not restored.
  const TCase cases[] = {
      {"nothing chosen, nothing removed", 2, {}, false, false,
       {-500, -1000, -2000, -2001, -2002, -3000, -8000, -4000}, {-2000, -2001, -2002}},
      {"nothing chosen, not restored removed", 2, {}, true, false, {-500, -1000, -3000, -8000, -4000}, {}},
      {"problematic devices removed", 2, kChosenDisks, true, true, {-500, -1000, -2000, -2001, -4000}, {-2000, -2001}},
      {"without option the video card is a device like others", 0, kChosenDisks, true, false,
       {-500, -1000, -2000, -2001, -3000, -8000, -4000}, {-2000, -2001}},
      {"chosen without a target file stays only when kept", 2,
       {DiskEntry("[LocalDS_0] web/web.vmdk", "", false)}, true, false, {-500, -1000, -3000, -8000, -4000}, {}},
  };
  // Entry 0 only keeps the index equal to Option; a case with 0 passes a null pointer instead.
  TDataObject options[] = {TDataObject(), ConfigOption(false), ConfigOption(true)};
  for (const TCase& c : cases) {
    TResult r = Restore(c.Option ? &options[c.Option] : nullptr, c.Disks, c.RemoveNotRestored, c.RemoveProblematic);
    ASSERT_TRUE(r.Ok) << c.What << ": " << r.Error;
    std::vector<std::int64_t> added;
    for (const TDataValue* v : r.Spec.GetAll("deviceChange")) added.push_back(v->Object()->GetObject("device")->GetInt("key"));
    EXPECT_EQ(added, c.Added) << c.What;
    // The SCSI controller is added in each case, even when no disk is left on it, so the lookup
    // finds it.
    EXPECT_EQ(r.Keys(r.Device(-1000)), c.ScsiDisks) << c.What;
    // Disks dropped because of the flags are not reported. The one that cannot be carried over is,
    // whatever was chosen.
    EXPECT_EQ(r.LeftOut, std::vector<std::string>{"[LocalDS_0] web/se.vmdk"}) << c.What;
  }
}

TEST(ConfigSpec, BackingsWithoutMatchingOptionAreCleaned) {
  // Kept but not chosen: the old backing without the old disk's identity and datastore.
  TDataObject option = ConfigOption(true);
  TResult kept = Restore(&option, {}, false, false);
  ASSERT_TRUE(kept.Ok) << kept.Error;
  const TDataObject* flat = kept.Device(-2000)->GetObject("backing");
  EXPECT_EQ(flat->TypeName(), "VirtualDiskFlatVer2BackingInfo");
  // The newest delta file stays as the file name, although a chosen disk is matched by the base
  // file of its chain.
  EXPECT_EQ(flat->GetText("fileName"), "[LocalDS_0] web/web-000002.vmdk");
  for (const char* gone : {"parent", "uuid", "contentId", "changeId", "datastore"}) EXPECT_FALSE(flat->Has(gone)) << gone;
  EXPECT_TRUE(flat->Has("thinProvisioned"));
  const TDataObject* sparse = kept.Device(-2001)->GetObject("backing");
  for (const char* gone : {"parent", "spaceUsedInKB", "uuid", "changeId"}) EXPECT_FALSE(sparse->Has(gone)) << gone;
  EXPECT_FALSE(kept.DeviceSpec(-2000)->Has("fileOperation"));

  // Flat version 1 only: that backing, split sent for a new disk; raw mapping loses write-through.
  TDataObject v1 = ConfigOption(false);
  // This chooses the raw mapping 2002 and asks for a new file, so its old backing is replaced by
  // the flat class the host offers.
  TResult r = Restore(&v1, {DiskEntry("[LocalDS_0] web/lun.vmdk", "[ds1] new/lun.vmdk", false)}, false, false);
  ASSERT_TRUE(r.Ok) << r.Error;
  const TDataObject* raw = r.Device(-2002)->GetObject("backing");
  EXPECT_EQ(raw->TypeName(), "VirtualDiskFlatVer1BackingInfo");
  // As the default passed is true, writeThrough must be present and false. Of the entry's values
  // split is taken over and thinProvisioned is not, though both are true there.
  EXPECT_FALSE(raw->GetBool("writeThrough", true));
  EXPECT_TRUE(raw->GetBool("split"));
  EXPECT_FALSE(raw->Has("thinProvisioned"));
  EXPECT_EQ(raw->GetText("fileName"), "[ds1] new/lun.vmdk");

  // No disk option at all: the cleaned backing takes the new file and datastore.
  TResult none = Restore(nullptr, kChosenDisks, false, false);
  ASSERT_TRUE(none.Ok) << none.Error;
  // Without an option there is no backing class to pick, so the old object is reused: file and
  // datastore are replaced, while the mode stays "persistent" instead of becoming the entry's
  // "independent_nonpersistent".
  const TDataObject* cleaned = none.Device(-2000)->GetObject("backing");
  EXPECT_EQ(cleaned->GetText("fileName"), "[ds1] new/web.vmdk");
  EXPECT_EQ(*cleaned->GetReference("datastore"), (TManagedObjectReference{"Datastore", "datastore-9"}));
  EXPECT_EQ(cleaned->GetText("diskMode"), "persistent");
  EXPECT_EQ(none.DeviceSpec(-2000)->GetText("fileOperation"), "create");
}

TEST(ConfigSpec, DisksThatCannotBeCarriedOverAreNamed) {
  TDataObject config = FixtureConfig();
  for (TDataValue* v : config.GetObject("hardware")->GetAll("device")) {
    TDataObject& d = *v->Object();
    // Only the class name changes, the fields stay. A disk with this class cannot be carried over
    // and is reported by its label.
    if (d.GetInt("key") == 2000) d.GetObject("backing")->SetTypeName("VirtualDiskPartitionedRawDiskVer2BackingInfo");
    if (d.GetInt("key") == 2001) {
      // With neither a file name nor a parent chain there is no path to report, so the label "Hard
      // disk 2" stands in for it.
      d.GetObject("backing")->SetText("fileName", "");
      d.GetObject("backing")->Remove("parent");
    }
  }
  TDataObject spec("VirtualMachineConfigSpec");
  std::vector<std::string> leftOut;
  std::string error;
  ASSERT_TRUE(InitFromVirtualMachineConfigInfo(spec, "web", "[ds1] new", config, nullptr, kChosenDisks, false, false,
                                               leftOut, error));
  EXPECT_EQ(leftOut, (std::vector<std::string>{"Hard disk 1", "Hard disk 2", "[LocalDS_0] web/se.vmdk"}));
  for (const TDataValue* v : spec.GetAll("deviceChange")) {
    const TDataObject* d = v->Object()->GetObject("device");
    // The controller must not list a disk that was left out, so only the raw mapping 2002 remains,
    // under its negated key.
    if (d->GetInt("key") == -1000) {
      std::vector<std::int64_t> keys;
      for (const TDataValue* k : d->GetAll("device")) keys.push_back(k->Int());
      EXPECT_EQ(keys, std::vector<std::int64_t>{-2002});
    }
  }
  TDataObject noHardware("VirtualMachineConfigInfo");
  // A failure comes back as false with a text that starts with the exception's class; nothing is
  // thrown to the caller.
  EXPECT_FALSE(InitFromVirtualMachineConfigInfo(spec, "web", "[ds1] new", noHardware, nullptr, {}, false, false,
                                                leftOut, error));
  EXPECT_EQ(error, "EVimDataError : VirtualMachineConfigInfo.hardware not assigned");
}

TEST(ConfigSpec, DefaultDevicesStayWithTheHost) {
  struct TCase {
    bool WithOption;
    const char* Class;
    int Key;
    bool Kept;
  };
  // With an option, class and key must both match one of its default devices: 200 is a default
  // key, but not for a PCI controller. Without an option the class alone decides, so IDE
  // controller 202 stays while a USB controller does not. The video card is moved in both
  // situations.
  const TCase cases[] = {
      {true, "VirtualIDEController", 200, true},
      {true, "VirtualIDEController", 202, false},  // a third one the host does not make itself
      {true, "VirtualPCIController", 200, false},  // the key of another default class
      {true, "VirtualMachineVideoCard", 500, false},
      {false, "VirtualIDEController", 202, true},
      {false, "VirtualPointingDevice", 700, true},
      {false, "VirtualMachineVMCIDevice", 12000, true},
      {false, "VirtualMachineVideoCard", 500, false},
      {false, "VirtualUSBController", 7000, false},
  };
  const TDataObject option = ConfigOption(true);
  for (const TCase& c : cases) {
    TDataObject config("VirtualMachineConfigInfo");
    TDataObject hardware("VirtualHardware");
    hardware.SetInt("numCPU", 1);
    hardware.SetInt("memoryMB", 64);
    hardware.Add("device", Typed(c.Class, c.Key));
    config.Set("hardware", std::move(hardware));
    TDataObject spec("VirtualMachineConfigSpec");
    std::vector<std::string> leftOut;
    std::string error;
    ASSERT_TRUE(InitFromVirtualMachineConfigInfo(spec, "web", "[ds1] new", config, c.WithOption ? &option : nullptr, {},
                                                 false, false, leftOut, error))
        << error;
    const std::string what = std::string(c.Class) + " " + std::to_string(c.Key) + (c.WithOption ? " with option" : "");
    // The configuration holds a single device, so it either stays there or leaves and becomes the
    // one entry of deviceChange. Checking both sides catches a device that is lost or doubled.
    EXPECT_EQ(config.GetObject("hardware")->GetAll("device").size(), c.Kept ? 1u : 0u) << what;
    EXPECT_EQ(spec.GetAll("deviceChange").size(), c.Kept ? 0u : 1u) << what;
  }
}
