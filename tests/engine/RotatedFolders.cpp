#include "RotatedFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/backupinfo/BackupInfo.h"
#include "foundation/TextUtils.h"

TVMInfo SampleVM() {
  TVMInfo vm;
  vm.Text = "vm-42";
  vm.Type_ = "VirtualMachine";
  vm.VMName = "web";
  vm.VMPath = "[ds1] web/web.vmx";
  vm.VMSMBIOSID = "4211aaaa-bbbb";
  vm.VMInstanceID = "5011aaaa-bbbb";
  vm.XMLConfig = "<cfg/>";
  return vm;
}

TFilesForBackup SampleDisks() {
  TFileForBackup d;
  d.DiskFileName = d.RootDiskFileName = "[ds1] web/web.vmdk";
  d.CapacitykB_x64 = 1024;
  d.DiskType = "VirtualDiskFlatVer2BackingInfo";
  d.DeviceKey = 2000;
  d.CanBackup = true;
  d.ChangeIDAvail = true;
  d.DiskUUID = "6000C29a";
  d.BackupChangeID = "52 1a/7";
  d.BackupFileName = "web.vmdk";
  d.UsedSizeB_x64 = 512;
  d.Files = {{"web.vmdk", 512}};
  return {d};
}

void MakeBackupFolder(const std::string& ARoot, const std::string& AName, const std::string& AParentName,
                      const TVMInfo& AVM) {
  TRotatedBackupInfo r;
  const std::string prefix = RotatedFolderNamePrefix;
  ASSERT_TRUE(r.ParseBkpDirName(UpperCaseAscii(AName).substr(prefix.size()))) << AName;
  const std::string folder = ARoot + "/" + AName;
  std::filesystem::create_directories(folder);
  TBackupDetails details;
  details.VMInfo = AVM;
  details.SnapshotVMConfigXML = "<snap/>";
  details.BackupKind = r.Kind == rbkDiff ? bckkDiff : r.Kind == rbkIncr ? bckkIncr : bckkFull;
  if (!AParentName.empty()) details.ParentFolder = ARoot + "/" + AParentName;
  std::string error;
  ASSERT_TRUE(TBackupInfo::SaveBackupInfo(folder, folder + "/Brontavex" + r.MakeFileNameID(prefix) + ".bin",
                                          SampleDisks(), details, error))
      << error;
}
