/*
 * Builds fixed sample records for a virtual machine and its disk and stores them as backup-info
 * files for tests to read. Two of the helpers fill a TBackupDetails and pass it to
 * TBackupInfo::SaveBackupInfo, while the third takes the bytes from BackupInfoContent and writes
 * them itself. A failure is a fatal gtest assertion, which leaves the helper but not the calling
 * test.
 */
#include "tests/support/BackupFolders.h"

#include <gtest/gtest.h>

#include "engine/backupinfo/BackupInfo.h"
#include "engine/backupinfo/BackupInfoWriter.h"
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

// Keeps the SMBIOS ID, Text and configuration of SampleVM, so name, path and instance ID are what
// tell the two apart.
TVMInfo OtherSampleVM() {
  TVMInfo vm = SampleVM();
  vm.VMName = "db";
  vm.VMPath = "[ds1] db/db.vmx";
  vm.VMInstanceID = "5011cccc";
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
  // Name and size repeat BackupFileName and UsedSizeB_x64 above, so change them together.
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
  // Folder "/b/1" with ID "7" gives "/b/1/Brontavex7.bin".
  ASSERT_TRUE(TBackupInfo::SaveBackupInfo(AFolder, AFolder + "/Brontavex" + AFileNameID + ".bin", ADisks, details,
                                          error))
      << error;
}

void SaveSampleBackupInfo(const std::string& AFolder, const std::string& AFileNameID, TBackupKind AKind,
                          const std::string& AParentFolder, const TVMInfo& AVM, std::size_t AConfigFiller) {
  TBackupDetails details;
  details.VMInfo = AVM;
  // The tags add 13 characters to the filler: a filler of 10 gives 23, and 0 gives the short empty
  // element.
  details.SnapshotVMConfigXML = AConfigFiller ? "<snap>" + std::string(AConfigFiller, 'x') + "</snap>" : "<snap/>";
  details.BackupKind = AKind;
  details.ParentFolder = AParentFolder;
  std::string error;
  ASSERT_TRUE(TBackupInfo::SaveBackupInfo(AFolder, AFolder + "/Brontavex" + AFileNameID + ".bin", SampleDisks(),
                                          details, error))
      << error;
}

void WriteBackupInfoAsIs(const std::string& AFileName, const TFilesForBackup& AFiles, const TBackupDetails& ADetails) {
  std::string content;
  ASSERT_TRUE(BackupInfoContent(AFiles, ADetails, content)) << AFileName;
  WriteWholeFile(AFileName, content);
}
