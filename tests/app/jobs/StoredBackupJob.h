#pragma once
// A stored backup as the restore wizard hands it to a job: containers written by our own
// writers beside the ".vmx"/".vmxf" copies, the backup's OVF and its backup-info file, loaded
// back and opened. Header only: only the restore and conversion job tests use it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/backupinfo/BackupInfo.h"
#include "foundation/AppLog.h"
#include "records/RestoreConfig.h"
#include "tests/engine/RestoreTestSupport.h"

namespace jobtest {

// Every message a job logged, in order.
class TRecordingLog : public TAppLog {
 public:
  void LogMsg(TAppLogMsgType AKind, const std::string& ASrc, const std::string& AText) override {
    std::lock_guard<std::mutex> lock(FLock);
    Lines.emplace_back(AKind, ASrc + ": " + AText);
  }
  // Index of the first line containing AText; -1 when none does.
  int Find(const std::string& AText) const {
    std::lock_guard<std::mutex> lock(FLock);
    for (std::size_t i = 0; i < Lines.size(); ++i)
      if (Lines[i].second.find(AText) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  std::string All() const {
    std::lock_guard<std::mutex> lock(FLock);
    std::string s;
    for (const auto& l : Lines) s += std::to_string(l.first) + " " + l.second + "\n";
    return s;
  }
  std::vector<std::pair<TAppLogMsgType, std::string>> Lines;

 private:
  mutable std::mutex FLock;
};

// The backup's OVF: one File reference per disk, by its container's name.
inline std::string BackupOVF(const TFilesForBackup& AFiles) {
  std::string refs, disks;
  for (std::size_t i = 0; i < AFiles.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    refs += "    <File ovf:href=\"" + AFiles[i].BackupFileName + "\" ovf:id=\"file" + n + "\"/>\n";
    disks += "    <Disk ovf:capacity=\"1\" ovf:diskId=\"vmdisk" + n + "\" ovf:fileRef=\"file" + n + "\"/>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Envelope xmlns=\"http://schemas.dmtf.org/ovf/envelope/1\" "
         "xmlns:ovf=\"http://schemas.dmtf.org/ovf/envelope/1\">\n  <References>\n" +
         refs + "  </References>\n  <DiskSection>\n" + disks + "  </DiskSection>\n</Envelope>\n";
}

// A full backup of VM "vm" in AFolder with ADisks single-container disks of ASize bytes
// ("vm.qcow2", "vm_1.qcow2", ...), each its own data; AVMXConfig is the snapshot's
// configuration. Returns the job's disks, chains opened, destinations unset.
inline TRestoreConfig StoredBackupJob(const std::string& AFolder, int ADisks, std::int64_t ASize,
                                      const std::string& AVMXConfig = "<snap/>") {
  using namespace restoretest;
  std::filesystem::create_directories(AFolder);
  TFilesForBackup files;
  for (int i = 0; i < ADisks; ++i) {
    const std::string name = i == 0 ? "vm.qcow2" : "vm_" + std::to_string(i) + ".qcow2";
    const TBytes data = DiskData(ASize, static_cast<std::uint32_t>(i + 11));
    const std::string err = WriteLayer(TChainKind::Qcow2Compressed, AFolder + "/" + name, "", 0, ASize, KiB64,
                                       data, TLayer{ClusterRange(0, (ASize + KiB64 - 1) / KiB64)});
    EXPECT_EQ(err, "");
    TFileForBackup f;
    f.DiskFileName = f.RootDiskFileName =
        "[ds1] vm/" + std::string(i == 0 ? "vm" : "vm_" + std::to_string(i)) + ".vmdk";
    f.CapacitykB_x64 = ASize / 1024;
    f.DiskType = "VirtualDiskFlatVer2BackingInfo";
    f.DeviceKey = 2000 + i;
    f.DiskUUID = "6000C29a-0000-1111-2222-00000000000" + std::to_string(i);
    f.ChangeIDAvail = true;
    f.BackupChangeID = "52 1a/" + std::to_string(i);
    f.UsedSizeB_x64 = ASize;
    f.CanBackup = f.DoBackup = true;
    f.BackupFileName = name;
    f.BackupGUID = LayerGuid(0);
    f.Files = {{name, static_cast<std::int64_t>(std::filesystem::file_size(AFolder + "/" + name))}};
    f.MetaDatas = {{"adapterType", "lsilogic"}};
    files.push_back(f);
  }
  TBackupDetails details;
  details.VMInfo.Text = "vm-42";
  details.VMInfo.Type_ = "VirtualMachine";
  details.VMInfo.VMName = "vm";
  details.VMInfo.VMSMBIOSID = "4211aaaa-bbbb";
  details.VMInfo.VMInstanceID = "5011aaaa-bbbb";
  details.VMInfo.XMLConfig = "<cfg/>";
  details.VMInfo.VMPath = "[ds1] vm/vm.vmx";
  details.VMInfo.OVFDesc = BackupOVF(files);
  details.SnapshotVMConfigXML = AVMXConfig;
  details.BackupKind = bckkFull;
  WriteWholeFile(AFolder + "/vm.vmx", "displayName = \"vm\"\n");
  WriteWholeFile(AFolder + "/vm.vmxf", "<Foundry/>\n");
  WriteWholeFile(AFolder + "/vm.ovf", details.VMInfo.OVFDesc);
  std::string err;
  EXPECT_TRUE(TBackupInfo::SaveBackupInfo(AFolder, AFolder + "/Brontavex.bin", files, details, err)) << err;

  TRestoreConfig job;
  job.BackupFolder = AFolder;
  EXPECT_TRUE(TBackupInfo::LoadBackupInfo(AFolder, AFolder + "/Brontavex.bin", files, job.BackupDetails, err))
      << err;
  const TReadVirtualDiskFactory factory = [](const std::string& f) { return ReaderFor(f, KiB64); };
  for (const TFileForBackup& f : files) {
    TRestoreDiskInfo disk;
    disk.BackupInfo = f;
    EXPECT_EQ(OpenReadDiskChain(AFolder + "/" + f.BackupFileName, "", {}, factory, disk.Disk, err), ordOK) << err;
    job.DiskInfo.push_back(std::move(disk));
  }
  return job;
}

}  // namespace jobtest
