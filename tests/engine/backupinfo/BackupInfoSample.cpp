/*
 * Supplies fixed backup records and the tools to turn them into files. The records go through the
 * real save, whose bytes tests compare or edit pair by pair before loading them again. The values
 * are tied to the expected bytes and error texts of the format tests, so changing one here means
 * changing it there.
 */
#include "BackupInfoSample.h"

#include <gtest/gtest.h>

#include "foundation/DateTime.h"
#include "tests/support/TempFolder.h"

TBackupDetails SampleDetails() {
  TBackupDetails b;
  TVMInfo& vm = b.VMInfo;
  vm.GuestName = "Debian; #1, x";
  vm.GuestDesc = "a\r\nb";
  vm.Text = "vm-42";
  vm.Type_ = "VirtualMachine";
  // The literal is split because a hex escape takes in every hex digit that follows, and "f" is
  // one; "b" below needs the same.
  vm.VMName = "Pr\xC3\xBC" "fung <web>";
  vm.VMPath = "[ds1] web/web.vmx";
  vm.VMSMBIOSID = "4211aaaa-bbbb-cccc-dddd-eeeeffff0000";
  vm.XMLConfig = "<cfg a=\"1\"/>";
  vm.changeTrackingEnabled = true;
  vm.VMHostInfo.HostName = "esx1";
  vm.VMHostInfo.DatacenterName = "DC|1";
  b.SnapshotVMConfigXML = "<snap/>";
  b.ParentFolder = "/backups/vm/F_1";
  b.BackupKind = bckkDiff;
  b.BackupDateTime = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 123);
  b.CheckDiskFilesOnLoad = true;
  return b;
}

TFilesForBackup SampleFiles() {
  TFileForBackup d;
  d.DiskFileName = "[ds1] web/web-000001.vmdk";
  d.RootDiskFileName = "[ds1] web/web.vmdk";
  d.CapacitykB_x64 = 8388608;
  d.DiskType = "VirtualDiskFlatVer2BackingInfo";
  d.DeviceKey = 2000;
  d.CanBackup = true;
  d.DiskUUID = "6000C29a-1111-2222-3333-444455556666";
  d.BackupChangeID = "52 1a/7";
  d.BackupFileName = "w\xC3\xA9" "b.vmdk";
  d.BackupTimeStamp = 4000000000u;
  d.BackupGUID = TGUID{0x01234567, 0x89ab, 0xcdef, {0, 1, 2, 3, 4, 5, 6, 7}};
  d.ParentFileName = "web_p.vmdk";
  d.ParentTimeStamp = 7;
  d.UsedSizeB_x64 = 1048576;
  d.DiskInfo_biosGeo = {1024, 255, 63};
  d.DiskInfo_physGeo = {16383, 16, 63};
  d.DiskInfo_CapacitySector = 16777216;
  d.DiskInfo_adapterType = 2;
  d.DiskInfo_numLinks = 1;
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  d.DiskInfo_uuid = std::string("\x00\xFF;", 3);
  d.Files = {{"w\xC3\xA9" "b.vmdk", 65536}, {"w\xC3\xA9" "b-s001.vmdk", 512}};
  d.MetaDatas = {{"uuid.image", "abc"}, {"empty", ""}};
  return {d};
}

TFilesForBackup SampleFilesTwoDisks() {
  TFilesForBackup files = SampleFiles();
  TFileForBackup d = files[0];
  d.DiskFileName = "[ds2] web/data.vmdk";
  // The copy starts from the first disk, so whatever is not set here is the same in both.
  d.RootDiskFileName = d.DiskFileName;
  d.DeviceKey = 2001;
  d.CanBackup = false;
  d.ChangeIDAvail = true;
  d.BackupFileName = "data.qcow2";
  d.BackupGUID = TGUID{0xfedcba98, 0x7654, 0x3210, {0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88}};
  d.ParentFileName.clear();
  d.ParentGUID = TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  d.DiskInfo_parentFileNameHint = "hint\x01|";
  d.Files = {{"data.qcow2", 4096}};
  d.MetaDatas.clear();
  files.push_back(d);
  return files;
}

void WriteContentFiles(const std::string& AFolder, const TFilesForBackup& AFiles) {
  for (const TFileForBackup& d : AFiles)
    for (const TBackupFileInfo& f : d.Files)
      WriteWholeFile(AFolder + "/" + f.FileName, std::string(static_cast<std::size_t>(f.FileSize_x64), 'c'));
}

std::string SaveAndRead(const std::string& AFileName, const TFilesForBackup& AFiles, const TBackupDetails& ADetails) {
  std::string error;
  EXPECT_TRUE(TBackupInfo::SaveBackupInfo("", AFileName, AFiles, ADetails, error)) << error;
  return ReadWholeFile(AFileName);
}

std::string WithoutPair(std::string AContent, const std::string& AKey) {
  // Searching with both semicolons keeps a key from matching inside a longer one. Letter case must
  // match too.
  const std::size_t key = AContent.find(";" + AKey + ";");
  if (key == std::string::npos) return AContent;
  const std::size_t valueEnd = AContent.find(';', key + AKey.size() + 2);
  // Keeps the semicolon before the key: in ";A;x;B;" key is 0 and valueEnd 4, so four characters
  // go from position 1 and ";B;" is left.
  return AContent.erase(key + 1, valueEnd - key);
}

std::string WithPair(const std::string& AContent, const std::string& AKey, const std::string& AValue) {
  // The content must end in ";" for the new pair to start as an item of its own.
  return WithoutPair(AContent, AKey) + AKey + ";" + AValue + ";";
}
