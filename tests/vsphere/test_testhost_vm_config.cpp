/*
 * Reads a VM's configuration from a TTestHost and checks it through the paths a backup and restore
 * would use: text form and back, disk list, ".vmx" file, and creation of a new VM. SetUp logs in,
 * finds a VM through a container view and keeps copies of its configuration and references, which
 * the tests then start from. Property reads go through Retrieve, and host tasks are followed by
 * WaitForTask, which polls through Property. A changed configuration or file may be examined only
 * after its task has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "vsphere/HTTPRIO.h"
#include "vsphere/data/Builders.h"
#include "vsphere/data/ConfigSpec.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/VMDisks.h"

namespace {

TDataObject Request(TManagedObjectReference AThis) {
  TDataObject r;
  r.Set("_this", std::move(AThis));
  return r;
}

// The result points into AContent, so it is valid only while that object lives; nullptr means the
// host sent no such property.
const TDynamicProperty* FindProperty(const TObjectContent& AContent, const std::string& AName) {
  for (const TDynamicProperty& p : AContent.propSet)
    if (p.name == AName) return &p;
  return nullptr;
}

// How a device sits in its VM without key values, which the host renumbers: its class, its
// backing's class and device name, and its controller by class and position among the
// controllers of that class.
std::string Shape(const TDataObject& ADevice, const std::vector<const TDataObject*>& AAll) {
  // A disk on the second controller of its class gives a text like "VirtualDisk backed by
  // VirtualDiskFlatVer2BackingInfo() on ParaVirtualSCSIController#1". File name and capacity are
  // left out, so a restored disk with a new file and size still has the same shape.
  std::string shape = ADevice.TypeName();
  if (const TDataObject* backing = ADevice.GetObject("backing"))
    shape += " backed by " + backing->TypeName() + "(" + backing->GetText("deviceName") + ")";
  // Devices without a controller, such as the controllers at the top, end here with class and
  // backing alone.
  if (ADevice.GetInt("controllerKey") == 0) return shape;
  std::map<std::string, int> seen;
  for (const TDataObject* d : AAll) {
    // Each device passed is counted under its class before the key is compared. With two
    // controllers of one class under keys 1000 and 1001, a device with controllerKey 1001 gets
    // position 1.
    const int position = seen[d->TypeName()]++;
    if (d->GetInt("key") == ADevice.GetInt("controllerKey"))
      return shape + " on " + d->TypeName() + "#" + std::to_string(position);
  }
  // A dangling controllerKey yields a text of its own, so it shows up as a difference between two
  // VMs instead of being dropped.
  return shape + " on a missing controller";
}

// A multiset ignores the order of the devices but keeps duplicates, so two equal disks do not
// match one. The full device list goes to each Shape call because a controller may stand anywhere
// in it.
std::multiset<std::string> Shapes(const TDataObject& AConfig) {
  const std::vector<const TDataObject*> all = ConfigDevices(AConfig);
  std::multiset<std::string> shapes;
  for (const TDataObject* d : all) shapes.insert(Shape(*d, all));
  return shapes;
}

// The pointer leads into AConfig and must not outlive it; nullptr means the configuration has no
// disk.
const TDataObject* FirstDisk(const TDataObject& AConfig) {
  for (const TDataObject* d : ConfigDevices(AConfig))
    if (IsVirtualDisk(*d)) return d;
  return nullptr;
}

// A session on a fresh test host and one VM of its inventory with its configuration.
class TestHostVMConfig : public ::testing::Test {
 protected:
  // The order matters: the service content names the managers, the login must precede the
  // inventory calls, and the view must exist before Retrieve can start from it. If a fatal
  // assertion fails here, GoogleTest skips the test body, so the tests can rely on the fields.
  void SetUp() override {
    FRIO.HTTPWebNode().ExpectedSha1Thumbprint = FHost.Thumbprint();
    FRIO.SetURL(FHost.Url());
    const TDataObject content = FRIO.Call("RetrieveServiceContent", Request({"ServiceInstance", "ServiceInstance"}));
    // Copied into the field because content ends with this method, while Retrieve needs the
    // propertyCollector reference for as long as the fixture lives.
    FContent = *content.GetObject("returnval");
    TDataObject login = Request(*FContent.GetReference("sessionManager"));
    login.SetText("userName", FHost.User());
    login.SetText("password", FHost.Password());
    FRIO.Call("Login", login);

    TDataObject view = Request(*FContent.GetReference("viewManager"));
    view.Set("container", *FContent.GetReference("rootFolder"));
    view.Add("type", TDataValue("VirtualMachine"));
    view.SetBool("recursive", true);
    // The answer is a temporary that is gone after this statement, so the reference is copied out
    // of it.
    const TManagedObjectReference viewRef = *FRIO.Call("CreateContainerView", view).GetReference("returnval");
    TDataObject toVms = vim25::TraversalSpec::CreateEx2("ContainerView", "view");
    toVms.SetText("name", "toVms");
    // The view is only the starting point and is itself skipped; the traversal of its "view"
    // property leads to the VMs, at any depth because the view is recursive.
    const TObjectContents vms = Retrieve(vim25::ObjectSpec::CreateEx3(viewRef, true, {toVms}), "VirtualMachine",
                                         {"config", "parent", "resourcePool"});
    ASSERT_FALSE(vms.empty());
    const TObjectContent& vm = vms.front();
    const TDynamicProperty* config = FindProperty(vm, "config");
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(config->Class, TDynamicPropertyClass::VirtualMachineConfigInfo);
    // The configuration and references are copied, since vms is destroyed when SetUp returns.
    FConfig = *config->Object();
    FVM = *vm.obj;
    FFolder = *FindProperty(vm, "parent")->val.Reference();
    FPool = *FindProperty(vm, "resourcePool")->val.Reference();
  }

  TObjectContents Retrieve(TDataObject AObjectSpec, const std::string& AType, const std::vector<std::string>& APaths) {
    TDataObject request = Request(*FContent.GetReference("propertyCollector"));
    request.Add("specSet", vim25::PropertyFilterSpec::CreateEx2({vim25::PropertySpec::CreateEx3(AType, false, APaths)},
                                                                {std::move(AObjectSpec)}));
    request.Set("options", vim25::RetrieveOptions::CreateEx2(0, false));
    pugi::xml_document doc;
    // The answer node belongs to doc, which ends with this method, so the conversion to objects
    // happens before returning.
    const pugi::xml_node answer = FRIO.CallXml("RetrievePropertiesEx", request, doc);
    return FRIO.Converter().ConvertRetrieveResult(doc.document_element(), answer.child("returnval")).objects;
  }

  // The value of one property of one object; an empty one when the host has none.
  TDynamicProperty Property(const TManagedObjectReference& AObj, const std::string& APath) {
    const TObjectContents found = Retrieve(vim25::ObjectSpec::CreateEx3(AObj, false, {}), AObj.Type, {APath});
    const TDynamicProperty* p = found.empty() ? nullptr : FindProperty(found.front(), APath);
    // Returned by value because found is local. A caller tells a missing property by the empty
    // result, as WaitForTask does through TaskInfo.
    return p ? *p : TDynamicProperty{};
  }

  // Polls the task's state until it ends; the deadline only bounds a host that never finishes.
  TTaskInfo WaitForTask(const TManagedObjectReference& ATask) {
    // The steady clock keeps the limit at two minutes even if the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      const TDynamicProperty info = Property(ATask, "info");
      if (info.TaskInfo) {
        const std::string state = info.TaskInfo->Info.GetText("state");
        // A failed task is returned just like a successful one, so callers have to check the state
        // themselves.
        if (state == "success" || state == "error") return *info.TaskInfo;
      }
      // Tested after the state has been read, so a task that ends just before the deadline is
      // still reported as ended.
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "task " << ATask.Value << " did not end";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The lines of the ".vmx" the host keeps for a VM of configuration AConfig.
  std::set<std::string> VMXLines(const TDataObject& AConfig) const {
    std::set<std::string> lines;
    // The file is read anew at each call, and AConfig supplies only its path. A configuration
    // fetched before a reconfiguration can therefore still be used to see the new file.
    std::istringstream in(ReadWholeFile(FHost.LocalPath(AConfig.GetObject("files")->GetText("vmPathName"))));
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  }

  // The host is declared before the client and so is destroyed after it. SetUp fills the remaining
  // fields.
  TTestHost FHost;
  THTTPRIO FRIO;
  TDataObject FContent;
  TDataObject FConfig;
  TManagedObjectReference FVM, FFolder, FPool;
};

}  // namespace

TEST_F(TestHostVMConfig, ConfigurationSurvivesItsTextForm) {
  const std::string xml = RemotableToXML(FConfig);
  const std::optional<TDataObject> back = XMLToRemotable(xml);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->TypeName(), "VirtualMachineConfigInfo");
  EXPECT_EQ(*back, FConfig);
  // Writing the parsed object again must give the same text, which also catches a difference that
  // the comparison of objects might not see.
  EXPECT_EQ(RemotableToXML(*back), xml);
  EXPECT_EQ(ConfigDevices(*back).size(), ConfigDevices(FConfig).size());
}

TEST_F(TestHostVMConfig, DiskListOfAHostConfiguration) {
  TVMDisksInfo disks;
  // The list is compared with values read straight from the first disk's device and backing, so
  // each field is checked against the configuration it came from.
  std::string error;
  ASSERT_TRUE(GetVMDisksInfo(&FConfig, disks, error)) << error;
  const TDataObject* disk = FirstDisk(FConfig);
  ASSERT_NE(disk, nullptr);
  const TDataObject* backing = disk->GetObject("backing");
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].FileName, backing->GetText("fileName"));
  EXPECT_EQ(disks[0].RootFileName, disks[0].FileName);  // no snapshot
  EXPECT_EQ(disks[0].DiskType, backing->TypeName());
  EXPECT_EQ(disks[0].DeviceKey, disk->GetInt("key"));
  EXPECT_EQ(disks[0].CapacitykB_x64, disk->GetInt("capacityInKB"));
  EXPECT_GT(disks[0].CapacitykB_x64, 0);
  EXPECT_TRUE(disks[0].CanBackup);
  EXPECT_EQ(disks[0].DiskMode, backing->GetText("diskMode"));
  EXPECT_EQ(disks[0].ThinProvisioned, backing->GetBool("thinProvisioned"));
}

// Beside each VM the host keeps its configuration as ESXi writes it, and writes it again when a
// reconfiguration changes it: change tracking adds its flags.
TEST_F(TestHostVMConfig, ConfigurationFileFollowsTheConfiguration) {
  const TDataObject* hardware = FConfig.GetObject("hardware");
  const std::string vmxPath = FConfig.GetObject("files")->GetText("vmPathName");
  // The datastore part "[name] folder" is treated as an ordinary directory, so stem() of "[ds]
  // vm/vm.vmx" gives "vm".
  const std::string name = std::filesystem::path(vmxPath).stem().string();
  const TDataObject* disk = FirstDisk(FConfig);
  ASSERT_NE(disk, nullptr);
  // For unit number 0 and a backing file "[ds] vm/vm.vmdk" the line is scsi0:0.fileName =
  // "vm.vmdk": the file is named relative to the VM's folder, without datastore or directory.
  const std::string diskLine = "scsi0:" + std::to_string(disk->GetInt("unitNumber")) + ".fileName = \"" +
                               std::filesystem::path(disk->GetObject("backing")->GetText("fileName")).filename().string() +
                               "\"";
  // Whole lines are compared, quotes included. For the version, substr(4) drops the "vmx-" in
  // front, so "vmx-19" becomes "19".
  const std::set<std::string> expected = {
      ".encoding = \"UTF-8\"",
      "config.version = \"8\"",
      "virtualHW.version = \"" + FConfig.GetText("version").substr(4) + "\"",
      "displayName = \"" + FConfig.GetText("name") + "\"",
      "guestOS = \"other\"",  // guest id "otherGuest"
      "memSize = \"" + std::to_string(hardware->GetInt("memoryMB")) + "\"",
      "numvcpus = \"" + std::to_string(hardware->GetInt("numCPU")) + "\"",
      "scsi0.virtualDev = \"pvscsi\"",
      "scsi0.present = \"TRUE\"",
      diskLine,
      "ide1:0.deviceType = \"atapi-cdrom\"",
      "extendedConfigFile = \"" + name + ".vmxf\"",
  };
  // The fixed guestOS line above holds only for this guest id; another id should stop the test
  // here rather than appear as a missing line.
  ASSERT_EQ(FConfig.GetText("guestId"), "otherGuest");
  std::set<std::string> lines = VMXLines(FConfig);
  for (const std::string& line : expected) EXPECT_TRUE(lines.count(line)) << line;
  EXPECT_FALSE(lines.count("ctkEnabled = \"TRUE\""));
  // Adding "f" to the ".vmx" path gives the ".vmxf" file beside it, which must name the ".vmx"
  // file in turn.
  EXPECT_NE(ReadWholeFile(FHost.LocalPath(vmxPath + "f")).find("<vmxPathName type=\"string\">" + name + ".vmx<"),
            std::string::npos);

  const std::string slot = "scsi0:" + std::to_string(disk->GetInt("unitNumber"));
  // Switching on comes first so that switching off is a real change; afterwards the flags must
  // read "FALSE" and not merely be absent.
  for (const bool on : {true, false}) {
    TDataObject spec("VirtualMachineConfigSpec");
    spec.SetBool("changeTrackingEnabled", on);
    TDataObject reconfigure = Request(FVM);
    reconfigure.Set("spec", spec);
    const TDataObject task = FRIO.Call("ReconfigVM_Task", reconfigure);
    ASSERT_NE(task.GetReference("returnval"), nullptr);
    // ReconfigVM_Task answers with a task before the work is known to be done, so the file is read
    // only after the task reports success.
    ASSERT_EQ(WaitForTask(*task.GetReference("returnval")).Info.GetText("state"), "success");
    const std::string value = on ? "\"TRUE\"" : "\"FALSE\"";
    lines = VMXLines(FConfig);
    EXPECT_TRUE(lines.count("ctkEnabled = " + value)) << on;
    EXPECT_TRUE(lines.count(slot + ".ctkEnabled = " + value)) << on;
    // Each rewrite must keep the lines it does not concern, and the disk's file line stands for
    // them.
    EXPECT_TRUE(lines.count(diskLine)) << on;
  }
}

TEST_F(TestHostVMConfig, NewVMFromTheConfigurationHasItsDevices) {
  // A copy to compare with, so the later checks do not depend on FConfig, which is handed to the
  // spec builder below.
  const TDataObject original = FConfig;
  TVMDisksInfo disks;
  std::string error;
  ASSERT_TRUE(GetVMDisksInfo(&original, disks, error)) << error;
  ASSERT_EQ(disks.size(), 1u);
  const TManagedObjectReference* datastore = FirstDisk(original)->GetObject("backing")->GetReference("datastore");
  ASSERT_NE(datastore, nullptr);

  // The host's option for new VMs, as a restore asks for it.
  const TManagedObjectReference computeResource = *Property(FPool, "owner").val.Reference();
  const TManagedObjectReference browser = *Property(computeResource, "environmentBrowser").val.Reference();
  const TDataObject optionAnswer = FRIO.Call("QueryConfigOption", Request(browser));
  // Points into optionAnswer, which therefore has to stay alive until the spec has been built.
  const TDataObject* option = optionAnswer.GetObject("returnval");
  ASSERT_NE(option, nullptr);

  const std::string folder = "[" + FHost.Datastores().front().Name + "] restored";
  TVMVirtualDiskInfo disk;
  // Names the source disk that these settings belong to; the file, capacity, mode and provisioning
  // that follow are for the new disk.
  disk.OriginalFullFileName = disks[0].RootFileName;
  disk.DataStoreText = datastore->Value;
  disk.DataStoreType = datastore->Type;
  disk.FullFileName = folder + "/restored.vmdk";
  // Doubled so that a capacity merely copied from the source would be noticed: 1,048,576 KB would
  // have to become 2,097,152 KB.
  disk.CapacityKB = 2 * disks[0].CapacitykB_x64;
  disk.diskMode = "independent_persistent";
  disk.thinProvisioned = true;
  TDataObject spec("VirtualMachineConfigSpec");
  std::vector<std::string> leftOut;
  ASSERT_TRUE(vim25::VirtualMachineConfigSpec::InitFromVirtualMachineConfigInfo(
      spec, "restored", folder, FConfig, option, {disk}, true, false, leftOut, error))
      << error;
  // A device the builder could not carry over would be listed here, and the comparison of shapes
  // below would then have no chance to match.
  EXPECT_TRUE(leftOut.empty());

  TDataObject create = Request(FFolder);
  create.Set("config", spec);
  create.Set("pool", FPool);
  const TDataObject task = FRIO.Call("CreateVM_Task", create);
  ASSERT_NE(task.GetReference("returnval"), nullptr);
  const TTaskInfo done = WaitForTask(*task.GetReference("returnval"));
  ASSERT_EQ(done.Info.GetText("state"), "success") << RemotableToXML(done.Info);
  // The class is checked before ResultObject is used, since the new VM's reference comes from a
  // task result of this class.
  ASSERT_EQ(done.Class, TTaskInfoClass::TaskInfoManagedObject);
  ASSERT_EQ(done.ResultObject.Type, "VirtualMachine");

  const TDynamicProperty newConfig = Property(done.ResultObject, "config");
  ASSERT_NE(newConfig.Object(), nullptr);
  // A reference into newConfig, which must stay in scope for all the checks that follow.
  const TDataObject& created = *newConfig.Object();
  EXPECT_EQ(created.GetText("name"), "restored");
  EXPECT_EQ(created.GetObject("files")->GetText("vmPathName"), folder + "/restored.vmx");
  EXPECT_EQ(created.GetObject("hardware")->GetInt("memoryMB"), original.GetObject("hardware")->GetInt("memoryMB"));
  EXPECT_EQ(created.GetText("guestId"), original.GetText("guestId"));

  // The host makes the default devices itself and ignores the video card the spec adds again.
  const std::multiset<std::string> shapes = Shapes(original);
  EXPECT_EQ(Shapes(created), shapes);
  // Equal sets alone would prove little if both lacked these devices, so the original must hold at
  // least one of each kind.
  for (const char* type : {"VirtualDisk", "VirtualMachineVideoCard", "VirtualIDEController"}) {
    auto isOfType = [&](const std::string& AShape) { return AShape.starts_with(type); };
    EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), isOfType)) << type;
  }

  const TDataObject* newDisk = FirstDisk(created);
  ASSERT_NE(newDisk, nullptr);
  EXPECT_EQ(newDisk->GetInt("capacityInKB"), disk.CapacityKB);
  // The host offers flat disks, so the disk has a new backing with the chosen settings.
  const TDataObject* newBacking = newDisk->GetObject("backing");
  EXPECT_EQ(newBacking->TypeName(), "VirtualDiskFlatVer2BackingInfo");
  EXPECT_EQ(newBacking->GetText("fileName"), disk.FullFileName);
  EXPECT_EQ(newBacking->GetText("diskMode"), disk.diskMode);
  EXPECT_TRUE(newBacking->GetBool("thinProvisioned"));
  // The datastore path "[name] restored/restored.vmdk" corresponds to this file below the
  // datastore's local folder, so the disk must exist as a file and not just in the configuration.
  EXPECT_TRUE(std::filesystem::exists(FHost.Datastores().front().Folder + "/restored/restored.vmdk"));

  // Its configuration file names the new disk in the mode chosen.
  const std::set<std::string> lines = VMXLines(created);
  const std::string slot = "scsi0:" + std::to_string(newDisk->GetInt("unitNumber"));
  EXPECT_TRUE(lines.count("displayName = \"restored\"")) << slot;
  EXPECT_TRUE(lines.count(slot + ".fileName = \"restored.vmdk\"")) << slot;
  // The API value "independent_persistent" is written with a hyphen in the ".vmx" file, so the
  // expected text differs from disk.diskMode.
  EXPECT_TRUE(lines.count(slot + ".mode = \"independent-persistent\"")) << slot;
}
