// A new VM on the test host from a stored configuration, with its disks restored into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "RestoreTestSupport.h"
#include "engine/BackupVMX.h"
#include "engine/RestoreVM.h"
#include "engine/RestoreVMDisk.h"
#include "tests/support/FakeClock.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/VMDisks.h"

using namespace restoretest;

namespace {

std::multiset<std::string> DeviceClasses(const TDataObject& AConfig) {
  std::multiset<std::string> classes;
  for (const TDataObject* d : ConfigDevices(AConfig)) classes.insert(d->TypeName());
  return classes;
}

std::vector<const TDataObject*> DevicesOf(const TDataObject& AConfig, const std::string& AType) {
  std::vector<const TDataObject*> found;
  for (const TDataObject* d : ConfigDevices(AConfig))
    if (d->IsA(AType)) found.push_back(d);
  return found;
}

// The class of the device a device hangs on; "" when it hangs on none there.
std::string ControllerClass(const TDataObject& AConfig, const TDataObject& ADevice) {
  for (const TDataObject* d : ConfigDevices(AConfig))
    if (d->GetInt("key") == ADevice.GetInt("controllerKey")) return d->TypeName();
  return "";
}

TDataObject* FirstDevice(TDataObject& AConfig, const std::string& AType) {
  for (TDataValue* v : AConfig.GetObject("hardware")->GetAll("device"))
    if (v->Object() && v->Object()->IsA(AType)) return v->Object();
  return nullptr;
}

// A VM of the test host whose backup is being restored: its configuration as stored and its
// one disk as the backup recorded it, with a stored chain of that disk's size.
class RestoreVMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(S.FirstVMAndItsDisk(FOriginal, FDisk));
    FStored.DiskFileName = FDisk.FileName;
    FStored.RootDiskFileName = FDisk.RootFileName;
    FStored.DiskUUID = FDisk.DiskUUID;
    FStored.DiskType = FDisk.DiskType;
    FStored.CapacitykB_x64 = FDisk.CapacitykB_x64;
    FStored.DeviceKey = FDisk.DeviceKey;
    FDetails.SnapshotVMConfigXML = RemotableToXML(FOriginal);
    FChain = WriteStoredChain(FDir.Path(), TChainKind::Qcow2Compressed, FDisk.CapacitykB_x64 * 1024, KiB64,
                              {{ClusterRange(0, 10)}, {{3, 12, 15}}});
  }

  // The disk's description for a VM restored as ANewVM, made with it or apart in folder "apart".
  TVMVirtualDiskInfo DescribeDisk(const std::string& ANewVM, bool AApart) {
    const std::string target = (AApart ? S.MakeFolder("apart") : S.MakeFolder(ANewVM)) + "/" + ANewVM + ".vmdk";
    TVMVirtualDiskInfo created;
    std::string err;
    EXPECT_EQ(RestoreVMDisk_Create(S.FServer, FChain.Top(), FStored, target, rdfThin, {FDisk}, S.Storage, AApart,
                                   created, {}, err),
              0)
        << err;
    return created;
  }

  // RestoreVM with the fixture's backup; the new VM's configuration, or none on failure.
  std::optional<TDataObject> Restore(const std::string& ANewVM, const TVMVirtualDiskInfoArray& ADisks,
                                     bool ARemoveNotRestored, bool ARemoveProblematic, std::string& AErr,
                                     TManagedObjectReference* AVM = nullptr) {
    TManagedObjectReference vm;
    if (!RestoreVM(S.FServer, ANewVM, S.MakeFolder(ANewVM), FDetails, S.Storage, ADisks, ARemoveNotRestored,
                   ARemoveProblematic, S.Recorder(), vm, AErr))
      return std::nullopt;
    EXPECT_EQ(vm.Type, "VirtualMachine");
    if (AVM) *AVM = vm;
    return S.VMConfig(vm);
  }

  TTempFolder FDir{"restorevm"};
  TRestoreSession S;
  TDataObject FOriginal;
  TVMDiskInfo FDisk;
  TFileForBackup FStored;
  TBackupDetails FDetails;
  TStoredChain FChain;
};

}  // namespace

// The new VM has the stored VM's devices on the same controllers, its disk on the restored
// file (created with the VM or apart), and the upload through the new VM fills that file.
TEST_F(RestoreVMTest, NewVMTakesTheRestoredDisk) {
  for (bool apart : {false, true}) {
    const std::string name = apart ? "attached" : "together";
    SCOPED_TRACE(name);
    const TVMVirtualDiskInfo disk = DescribeDisk(name, apart);
    S.Reports.clear();
    std::string err;
    TManagedObjectReference vm;
    const std::optional<TDataObject> config = Restore(name, {disk}, true, false, err, &vm);
    ASSERT_TRUE(config) << err;
    EXPECT_EQ(config->GetText("name"), name);
    EXPECT_EQ(config->GetObject("files")->GetText("vmPathName"), "[" + S.Storage.DSName + "] " + name + "/" + name + ".vmx");
    EXPECT_EQ(config->GetObject("hardware")->GetInt("memoryMB"), FOriginal.GetObject("hardware")->GetInt("memoryMB"));
    EXPECT_EQ(DeviceClasses(*config), DeviceClasses(FOriginal));

    const auto disks = DevicesOf(*config, "VirtualDisk");
    ASSERT_EQ(disks.size(), 1u);
    const TDataObject* backing = disks[0]->GetObject("backing");
    EXPECT_EQ(backing->GetText("fileName"), disk.FullFileName);
    EXPECT_EQ(backing->TypeName(), "VirtualDiskFlatVer2BackingInfo");
    EXPECT_EQ(disks[0]->GetInt("capacityInKB"), FDisk.CapacitykB_x64);
    EXPECT_EQ(ControllerClass(*config, *disks[0]), ControllerClass(FOriginal, *DevicesOf(FOriginal, "VirtualDisk")[0]));
    for (const TDataObject* d : ConfigDevices(*config)) {
      if (d->Has("controllerKey")) {
        EXPECT_NE(ControllerClass(*config, *d), "") << d->TypeName();
      }
    }
    // The host made the file: with the VM as the restore asked, apart as created before.
    EXPECT_EQ(S.Descriptor(disk.FullFileName)["diskType"], "thin");

    ASSERT_GE(S.Reports.size(), 2u);
    EXPECT_EQ(S.Reports.front().Operation, poCreateVM);
    EXPECT_EQ(S.Reports.front().Phase, ppStarted);
    EXPECT_EQ(S.Reports.front().Sender, &S.FServer);
    EXPECT_EQ(S.Reports.back().Phase, ppDone);

    ASSERT_TRUE(S.VixConnect("moid=" + vm.Value, err)) << err;
    std::int64_t grand = 0;
    ASSERT_EQ(RestoreVMDisk_Upload(S.FServer, FChain.Top(), disk.FullFileName, TallyOver({}, 0, grand), err), 0) << err;
    EXPECT_EQ(ReadWholeBytes(S.FlatFile(disk.FullFileName)), FChain.Data);

    // The host keeps the new VM's configuration beside it, naming the restored disk on its
    // controller; a backup of the new VM stores it byte for byte.
    const std::string vmxPath = config->GetObject("files")->GetText("vmPathName");
    const std::string hostVmx = ReadWholeFile(S.LocalPath(vmxPath));
    const TDataObject* controller = nullptr;
    for (const TDataObject* d : ConfigDevices(*config))
      if (d->GetInt("key") == disks[0]->GetInt("controllerKey")) controller = d;
    ASSERT_NE(controller, nullptr);
    const std::string slot = "scsi" + std::to_string(controller->GetInt("busNumber")) + ":" +
                             std::to_string(disks[0]->GetInt("unitNumber"));
    const std::string file = apart ? "/vmfs/volumes/" + S.Storage.DSName + "/apart/" + name + ".vmdk" : name + ".vmdk";
    for (const std::string& line : {"displayName = \"" + name + "\"", slot + ".fileName = \"" + file + "\"",
                                    slot + ".present = \"TRUE\"", "extendedConfigFile = \"" + name + ".vmxf\""})
      EXPECT_NE(hostVmx.find("\n" + line + "\n"), std::string::npos) << line << "\n" << hostVmx;
    TVMInfo restored;
    restored.VMPath = vmxPath;
    const std::string stored = FDir.Path() + "/stored-" + name;
    std::filesystem::create_directory(stored);
    std::vector<std::string> created;
    ASSERT_TRUE(BackupVMX(S.FServer, restored, S.Storage.DataCenterPathName, stored, "", created, err)) << err;
    EXPECT_EQ(ReadWholeFile(stored + "/" + name + ".vmx"), hostVmx);
    EXPECT_EQ(ReadWholeFile(stored + "/" + name + ".vmxf"), ReadWholeFile(S.LocalPath(vmxPath + "f")));
  }
}

// A disk of the backup that was not restored is left out on request; otherwise the new VM
// takes over the backed-up VM's file, which a warning names.
TEST_F(RestoreVMTest, NotRestoredDiskIsDroppedOrKeptWithAWarning) {
  const std::string warning = "Disk \"" + FDisk.FileName + "\" is not restored";
  std::string err;
  const std::optional<TDataObject> dropped = Restore("dropped", {}, true, false, err);
  ASSERT_TRUE(dropped) << err;
  EXPECT_TRUE(DevicesOf(*dropped, "VirtualDisk").empty());
  EXPECT_EQ(S.LogLine(warning), -1);

  const std::optional<TDataObject> kept = Restore("kept", {}, false, false, err);
  ASSERT_TRUE(kept) << err;
  const auto disks = DevicesOf(*kept, "VirtualDisk");
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0]->GetObject("backing")->GetText("fileName"), FDisk.FileName);
  EXPECT_GE(S.LogLine(warning), 0);
}

// A disk whose backing the new VM cannot take is left out and named.
TEST_F(RestoreVMTest, DiskOfAnUnknownBackingIsLeftOutAndNamed) {
  TDataObject stored = FOriginal;
  FirstDevice(stored, "VirtualDisk")->GetObject("backing")->SetTypeName("VirtualDiskSeSparseBackingInfo");
  FDetails.SnapshotVMConfigXML = RemotableToXML(stored);
  std::string err;
  const std::optional<TDataObject> config = Restore("sesparse", {DescribeDisk("sesparse", false)}, false, false, err);
  ASSERT_TRUE(config) << err;
  EXPECT_TRUE(DevicesOf(*config, "VirtualDisk").empty());
  EXPECT_GE(S.LogLine("Disk \"" + FDisk.FileName + "\" is left out of the new virtual machine"), 0);
}

// An image-backed CD-ROM is dropped as problematic, or kept with an empty backing.
TEST_F(RestoreVMTest, ProblematicDevicesAreDroppedOrEmptied) {
  TDataObject stored = FOriginal;
  TDataObject* cdrom = FirstDevice(stored, "VirtualCdrom");
  ASSERT_NE(cdrom, nullptr);
  TDataObject iso("VirtualCdromIsoBackingInfo");
  iso.SetText("fileName", "[" + S.Storage.DSName + "] iso/setup.iso");
  cdrom->Set("backing", iso);
  FDetails.SnapshotVMConfigXML = RemotableToXML(stored);
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "removed" : "kept");
    const std::string name = remove ? "nocdrom" : "cdrom";
    std::string err;
    const std::optional<TDataObject> config = Restore(name, {DescribeDisk(name, false)}, true, remove, err);
    ASSERT_TRUE(config) << err;
    const auto drives = DevicesOf(*config, "VirtualCdrom");
    if (remove) {
      EXPECT_TRUE(drives.empty());
    } else {
      ASSERT_EQ(drives.size(), 1u);
      EXPECT_EQ(drives[0]->GetObject("backing")->TypeName(), "VirtualCdromRemotePassthroughBackingInfo");
      EXPECT_EQ(ControllerClass(*config, *drives[0]), ControllerClass(FOriginal, *DevicesOf(FOriginal, "VirtualCdrom")[0]));
    }
  }
}

// The option of the stored hardware version is asked for; a version the host does not offer,
// or none, falls back to the host's default option, and no option at all still makes the VM.
TEST_F(RestoreVMTest, UnofferedVersionFallsBackToTheHostDefault) {
  struct TCase {
    const char* Version;
    bool WithTarget;     // environment browser and host given
    const char* Asked;   // in the last QueryConfigOption request
  };
  const TCase cases[] = {{"vmx-07", true, "<key>vmx-07</key>"},
                         {"vmx-99", true, "<host"},
                         {"", true, "<host"},
                         {"vmx-07", false, nullptr}};
  int n = 0;
  for (const TCase& c : cases) {
    const std::string name = "version" + std::to_string(n++);
    SCOPED_TRACE(name);
    TDataObject stored = FOriginal;
    stored.SetText("version", c.Version);
    if (!*c.Version) stored.Remove("version");
    FDetails.SnapshotVMConfigXML = RemotableToXML(stored);
    const std::string before = TestHostControl(S.FHost, "lastrequest?op=QueryConfigOption", false);
    if (!c.WithTarget) S.Storage.EnvBrowserText = S.Storage.HostText = "";
    std::string err;
    const std::optional<TDataObject> config = Restore(name, {DescribeDisk(name, false)}, true, false, err);
    ASSERT_TRUE(config) << err;
    EXPECT_EQ(DeviceClasses(*config), DeviceClasses(FOriginal));
    const std::string asked = TestHostControl(S.FHost, "lastrequest?op=QueryConfigOption", false);
    if (c.Asked) {
      EXPECT_NE(asked.find(c.Asked), std::string::npos) << asked;
    } else {
      EXPECT_EQ(asked, before);
    }
  }
}

// A stored configuration that is not one fails with the damaged-backup text; the session must
// be logged on.
TEST_F(RestoreVMTest, DamagedConfigurationFailsWithItsText) {
  const std::string good = FDetails.SnapshotVMConfigXML;
  TDataObject config;
  ASSERT_TRUE(VMConfigInfoFromXML(good, config));
  EXPECT_EQ(config, FOriginal);
  for (const std::string& xml :
       {std::string(), good.substr(0, good.size() / 2), std::string("not xml at all"),
        RemotableToXML(TDataObject("VirtualMachineConfigSpec")),
        std::string("<!DOCTYPE x [<!ENTITY e \"e\">]><Root/>")}) {
    SCOPED_TRACE(xml.substr(0, 60));
    config.SetTypeName("stale");
    EXPECT_FALSE(VMConfigInfoFromXML(xml, config));
    EXPECT_EQ(config, TDataObject());
    FDetails.SnapshotVMConfigXML = xml;
    S.Reports.clear();
    std::string err;
    EXPECT_FALSE(Restore("damaged", {}, true, false, err));
    EXPECT_EQ(err, "Virtual machine configuration backup is damaged");
    ASSERT_EQ(S.Reports.size(), 2u);
    EXPECT_EQ(S.Reports[0].Phase, ppStarted);
    EXPECT_EQ(S.Reports[1].Phase, ppDone);
  }
  FDetails.SnapshotVMConfigXML = good;
  std::string err;
  ASSERT_TRUE(S.FServer.Disconnect(err)) << err;
  TManagedObjectReference vm{"stale", "stale"};
  EXPECT_FALSE(RestoreVM(S.FServer, "offline", "[" + S.Storage.DSName + "] offline", FDetails, S.Storage, {}, true,
                         false, {}, vm, err));
  EXPECT_EQ(err, "Not connected");
  EXPECT_EQ(vm, TManagedObjectReference{});
}

// Stop does not cancel the creation: the VM is made and the uploads after it see the abort.
TEST_F(RestoreVMTest, StopDoesNotCancelTheCreation) {
  TestHostControl(S.FHost, "holdtasks?polls=3&cancelable=true", true);
  TFakeClock noWaits;
  noWaits.RealTicks = noWaits.StandStill = true;
  S.FServer.SetClock(noWaits);
  S.OnReport = [](const TReport&, bool& aborted) { aborted = true; };
  std::string err;
  ASSERT_TRUE(Restore("unstoppable", {}, true, false, err)) << err;
  EXPECT_EQ(TestHostControl(S.FHost, "lastrequest?op=CancelTask", false), "");
  int running = 0;
  for (const TReport& r : S.Reports) running += r.Operation == poCreateVM && r.Phase == ppRunning;
  EXPECT_GE(running, 2);
  EXPECT_EQ(S.Reports.back().Phase, ppDone);
}

// A VM the host refuses to create fails with the fixed text, the task's own going to the log.
TEST_F(RestoreVMTest, RefusedCreationFailsAndThePlaceholderNeverAsks) {
  std::string err;
  ASSERT_TRUE(Restore("twice", {}, true, false, err)) << err;
  EXPECT_FALSE(Restore("twice", {}, true, false, err));
  EXPECT_EQ(err, "Create virtual machine fail");
  EXPECT_GE(S.LogLine("CreateVM : Fail : "), 0);

  const int requests = TestHostRequestCount(S.FHost);
  err = "earlier";
  EXPECT_EQ(CreateVM(S.FServer, TVMInfo{}, {}, err), 3);
  EXPECT_EQ(err, "");
  EXPECT_EQ(TestHostRequestCount(S.FHost), requests);
}
