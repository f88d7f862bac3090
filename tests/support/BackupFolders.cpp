#include "tests/support/BackupFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/backupinfo/BackupInfo.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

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

void SaveBackupInfoOf(const std::string& AFolder, const std::string& AFileNameID, TBackupKind AKind,
                      const TFilesForBackup& ADisks, TDateTime ADateTime, const std::string& AParentFolder,
                      const TVMInfo& AVM, const std::string& AFullBackupsFolder) {
  TBackupDetails details;
  details.VMInfo = AVM;
  details.SnapshotVMConfigXML = "<snap/>";
  details.BackupKind = AKind;
  details.BackupDateTime = ADateTime;
  details.ParentFolder = AParentFolder;
  details.FullBackupsFolderOrig = AFullBackupsFolder;
  std::string error;
  ASSERT_TRUE(TBackupInfo::SaveBackupInfo(AFolder, AFolder + "/Brontavex" + AFileNameID + ".bin", ADisks, details,
                                          error))
      << error;
}

void SaveSampleBackupInfo(const std::string& AFolder, const std::string& AFileNameID, TBackupKind AKind,
                          const std::string& AParentFolder, const TVMInfo& AVM) {
  TBackupDetails details;
  details.VMInfo = AVM;
  details.SnapshotVMConfigXML = "<snap/>";
  details.BackupKind = AKind;
  details.ParentFolder = AParentFolder;
  std::string error;
  ASSERT_TRUE(TBackupInfo::SaveBackupInfo(AFolder, AFolder + "/Brontavex" + AFileNameID + ".bin", SampleDisks(),
                                          details, error))
      << error;
}

std::string DiskPattern(char A, char B) {
  std::string s(StoredDiskBytes, '\0');
  std::fill(s.begin(), s.begin() + 96 * 1024, A);
  std::fill(s.begin() + 512 * 1024, s.begin() + 600 * 1024, B);
  return s;
}

TFileForBackup StoredDisk(const std::string& ARoot, const std::string& AFile) {
  TFileForBackup d;
  d.DiskFileName = d.RootDiskFileName = "[ds1] web/" + ARoot + ".vmdk";
  d.CapacitykB_x64 = StoredDiskBytes / 1024;
  d.DiskType = "VirtualDiskFlatVer2BackingInfo";
  d.DeviceKey = ARoot == "web" ? 2000 : 2001;
  d.CanBackup = d.ChangeIDAvail = true;
  d.DiskUUID = "6000C29a-" + ARoot;
  d.BackupFileName = AFile;
  d.UsedSizeB_x64 = 96 * 1024;
  d.Files = {{AFile, 96 * 1024}};
  return d;
}

void MakeStoredWebBackups(const std::string& ARoot, const TVMInfo& AVM) {
  const std::string full = ARoot + "/backups/web/full", incr = ARoot + "/backups/web/incr", frozen = ARoot + "/frozen";
  for (const auto& f : {full, incr, frozen}) std::filesystem::create_directories(f);
  WriteWholeFile(frozen + "/web0.raw", DiskPattern('\x11', '\x22'));
  WriteWholeFile(frozen + "/web1.raw", DiskPattern('\x33', '\x44'));
  WriteWholeFile(frozen + "/web.raw", DiskPattern('\x55', '\x22'));  // the incremental's state of disk 1
  const std::vector<std::vector<std::string>> runs = {
      {"-q", "-f", "raw", "-O", "qcow2", frozen + "/web0.raw", full + "/web.qcow2"},
      {"-q", "-f", "raw", "-O", "qcow2", frozen + "/web1.raw", full + "/web_1.qcow2"},
      {"-q", "-f", "raw", "-O", "qcow2", "-F", "qcow2", "-B", "../full/web.qcow2", frozen + "/web.raw",
       incr + "/web.qcow2"},
      {"-q", "-f", "raw", "-O", "qcow2", frozen + "/web1.raw", incr + "/web_1.qcow2"}};
  for (const auto& args : runs)
    if (QemuImgConvert(args) != 0) throw std::runtime_error("qemu-img convert failed for " + args.back());
  SaveBackupInfoOf(full, "", bckkFull, {StoredDisk("web", "web.qcow2"), StoredDisk("web_1", "web_1.qcow2")},
                   TDateTime::Encode(2026, 12, 1, 22, 0), "", AVM);
  SaveBackupInfoOf(incr, "", bckkIncr, {StoredDisk("web", "web.qcow2"), StoredDisk("web_1", "web_1.qcow2")},
                   TDateTime::Encode(2026, 12, 2, 22, 0), full, AVM);
}
