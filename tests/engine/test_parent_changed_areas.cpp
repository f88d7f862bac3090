#include <gtest/gtest.h>

#include <functional>

#include "engine/BackupRotation.h"
#include "engine/backupinfo/BackupInfo.h"
#include "tests/support/TempFolder.h"
#include "vsphere/VMWServer.h"

namespace {

TFileForBackup Disk() {
  TFileForBackup d;
  d.DiskFileName = "[ds] vm1/vm1-000001.vmdk";
  d.RootDiskFileName = "[ds] vm1/vm1.vmdk";
  d.DiskType = "flatVer2";
  d.DeviceKey = 2000;
  d.CapacitykB_x64 = 1024;
  d.CanBackup = true;
  d.ChangeIDAvail = true;
  d.DiskUUID = "6000C290-0000-0000-0000-000000000001";
  d.BackupChangeID = "52 aa/1";
  return d;
}

// A full backup of "vm1" with one disk, as its backup-info file AFileName records it.
void SaveParent(const std::string& AFileName) {
  TFilesForBackup files = {Disk()};
  files[0].BackupFileName = "disk.vmdk";
  files[0].UsedSizeB_x64 = 0;
  files[0].Files = {{"disk.vmdk", 512}};
  TBackupDetails details;
  details.VMInfo.Text = "vm-1";
  details.VMInfo.Type_ = "VirtualMachine";
  details.VMInfo.VMName = "vm1";
  details.VMInfo.VMPath = "[ds] vm1/vm1.vmx";
  details.VMInfo.VMSMBIOSID = "4211aaaa-bbbb-cccc-dddd-eeeeffff0000";
  details.VMInfo.XMLConfig = "<config/>";
  details.SnapshotVMConfigXML = "<config/>";
  std::string error;
  ASSERT_TRUE(TBackupInfo::SaveBackupInfo("", AFileName, files, details, error)) << error;
}

}  // namespace

// The engine reads the parent folder's info file; the session is handed what it records and
// never reads the folder. A folder without one readable file fails before the host is asked.
TEST(ParentChangedAreas, TheParentsInfoFileIsReadBeforeTheSessionIsAsked) {
  struct TCase {
    const char* Name;
    std::function<void(const TTempFolder&)> Fill;
    std::string VMName, Error;
  };
  for (const TCase& c : std::vector<TCase>{
           {"no info file", [](const TTempFolder&) {}, "vm1", "Load backup info fail : Backup info file not found"},
           {"two info files",
            [](const TTempFolder& f) {
              SaveParent(f / "Brontavex.bin");
              SaveParent(f / "Brontavex_2.bin");
            },
            "vm1", "Load backup info fail : Multiple backup info files found"},
           {"damaged info file", [](const TTempFolder& f) { WriteWholeFile(f / "Brontavex.bin", "DRAW;"); }, "vm1",
            "Load backup info fail : Invalid file header"},
           // Read records reach the session: its same-VM check names the parent's VM.
           {"other VM", [](const TTempFolder& f) { SaveParent(f / "Brontavex.bin"); }, "vm2",
            "Not same virtual machine due different VM name (\"vm2\" <> \"vm1\")"},
       }) {
    TTempFolder parent;
    c.Fill(parent);
    TVMWServer server(nullptr);
    TVMInfo vm;
    vm.VMName = c.VMName;
    vm.VMPath = "[ds] vm1/vm1.vmx";
    const TManagedObjectReference snapshot{"VirtualMachineSnapshot", "snapshot-2"};
    TFilesForBackup files = {Disk()};
    files[0].ParentFileName = "kept";
    TChangedDiskAreasListArray areas(1);
    std::string error;
    EXPECT_FALSE(GetParentChangedAreas(server, vm, &snapshot, parent.Path(), "", files, areas, error)) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
    EXPECT_TRUE(areas.empty()) << c.Name;
    EXPECT_EQ(files[0].ParentFileName, "kept") << c.Name;
  }
}
