#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"

namespace {

constexpr std::int64_t Cluster = 65536;

std::set<std::int64_t> Clusters(const TChangedDiskAreasList& AList) {
  std::set<std::int64_t> out;
  for (std::int64_t i = 0; i < AList.Count(); ++i)
    for (std::int64_t c = 0; c < AList.GetClustersCount_x64(i); ++c) out.insert(AList.GetFromCluster_x64(i) + c);
  return out;
}

class VMWServerChangedAreas : public ::testing::Test {
 protected:
  VMWServerChangedAreas() : FServer(nullptr) {
    ConnectToTestHost(FServer, FHost);
    FVM = FirstTestHostVM(FServer);
  }
  TManagedObjectReference Snapshot(const std::string& AName, TFilesForBackup& AFiles) {
    TManagedObjectReference snapshot;
    bool canRetry = false;
    std::string error;
    EXPECT_TRUE(FServer.CreateSnapshot(FVM, AName, "", false, false, {}, snapshot, canRetry, error)) << error;
    TDataObject config;
    EXPECT_TRUE(FServer.GetSnapshotFilesForBackup(&snapshot, AFiles, config, error)) << error;
    EXPECT_NE(config.GetObject("hardware"), nullptr);
    return snapshot;
  }
  // The live disk's data file on this machine.
  std::string DataFile(const TFileForBackup& AFile) {
    const std::string& root = AFile.RootDiskFileName;  // "[ds] vm/disk.vmdk"
    for (const TTestHostDatastore& ds : FHost.Datastores())
      if (root.rfind("[" + ds.Name + "] ", 0) == 0)
        return ds.Folder + "/" + root.substr(ds.Name.size() + 3, root.size() - ds.Name.size() - 3 - 5) + "-flat.vmdk";
    ADD_FAILURE() << root;
    return {};
  }
  void Write(const std::string& AFile, std::int64_t AOffset, const std::string& AData) {
    std::fstream f(AFile, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(AOffset);
    f.write(AData.data(), static_cast<std::streamsize>(AData.size()));
    ASSERT_TRUE(f.good()) << AFile;
  }
  std::set<std::int64_t> Changed(const TManagedObjectReference& ASnapshot, const TFileForBackup& AFile,
                                 const std::string& AChangeID) {
    TChangedDiskAreasList list(Cluster);
    std::string error;
    EXPECT_TRUE(FServer.GetDiskChangedArea(FVM, &ASnapshot, AFile, AChangeID, list, error)) << error;
    return Clusters(list);
  }
  TTestHost FHost;
  TVMWServer FServer;
  TVMInfo FVM;
};

}  // namespace

TEST_F(VMWServerChangedAreas, AreasAreTheClustersWrittenBetweenSnapshots) {
  TFilesForBackup first, second;
  Snapshot("s1", first);
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(first[0].ChangeIDAvail);
  ASSERT_FALSE(first[0].BackupChangeID.empty());
  const std::string data = DataFile(first[0]);
  Write(data, 3 * Cluster + 100, std::string(10, '\xA5'));
  Write(data, 5 * Cluster - 10, std::string(20, '\x5A'));  // spans clusters 4 and 5
  Write(data, 14 * Cluster, std::string(512, '\x01'));
  const TManagedObjectReference s2 = Snapshot("s2", second);
  ASSERT_EQ(second.size(), first.size());
  EXPECT_NE(second[0].BackupChangeID, first[0].BackupChangeID);

  const std::set<std::int64_t> expected = {3, 4, 5, 14};
  EXPECT_EQ(Changed(s2, second[0], first[0].BackupChangeID), expected);

  // Answers in pieces end in the same list.
  TestHostControl(FHost, "changedareas?piece=200000", true);
  EXPECT_EQ(Changed(s2, second[0], first[0].BackupChangeID), expected);

  // An unknown change id fails and leaves the list empty.
  TestHostControl(FHost, "changedareas", true);
  TChangedDiskAreasList list(Cluster);
  list.AddByteRange_x64(0, Cluster);
  std::string error;
  EXPECT_FALSE(FServer.GetDiskChangedArea(FVM, &s2, second[0], "52 00/none", list, error));
  EXPECT_NE(error, "");
  EXPECT_EQ(list.Count(), 0);

  // The differential backup is handed its parent's VM and disks, the change ids among them.
  TFilesForBackup parentFiles = first;
  parentFiles[0].BackupFileName = "disk.vmdk";
  parentFiles[0].BackupTimeStamp = 77;
  TVMInfo parentVM = FVM;
  if (parentVM.VMSMBIOSID.empty()) parentVM.VMSMBIOSID = "4211aaaa-bbbb-cccc-dddd-eeeeffff0000";
  TChangedDiskAreasListArray lists;
  TFilesForBackup diff = second;
  TVMInfo vm = FVM;
  vm.VMSMBIOSID = parentVM.VMSMBIOSID;
  ASSERT_TRUE(FServer.GetDiffBackupChangedAreas(vm, &s2, parentVM, parentFiles, "VMDK", diff, lists, error)) << error;
  ASSERT_EQ(lists.size(), diff.size());
  EXPECT_EQ(Clusters(*lists[0]), expected);
  EXPECT_EQ(diff[0].ParentFileName, "disk.vmdk");
  EXPECT_EQ(diff[0].ParentChangeID, first[0].BackupChangeID);
  EXPECT_EQ(diff[0].ParentTimeStamp, 77u);

  struct TCase {
    std::function<void(TVMInfo&, TFileForBackup&)> Change;
    std::string Ext, Error;
  };
  const std::string root = "\"" + second[0].RootDiskFileName + "\"";
  for (const TCase& c : std::vector<TCase>{
           {[](TVMInfo& v, TFileForBackup&) { v.VMName = "other"; }, "",
            "Not same virtual machine due different VM name (\"other\" <> \"" + FVM.VMName + "\")"},
           {[](TVMInfo& v, TFileForBackup&) { v.VMPath = "[x] other/other.vmx"; }, "",
            "Not same virtual machine due different VM path (\"[x] other/other.vmx\" <> \"" + FVM.VMPath + "\")"},
           {[](TVMInfo&, TFileForBackup& d) { d.DeviceKey += 1; }, "", "Disk " + root + " not found in parent backup"},
           {[](TVMInfo&, TFileForBackup&) {}, "qcow2", "File format of parent backup is not compatible"},
           {[](TVMInfo&, TFileForBackup& d) { d.BackupChangeID.clear(); }, "",
            "Change tracking not supported / functional for disk " + root},
       }) {
    TVMInfo v = vm;
    TFilesForBackup files = second;
    c.Change(v, files[0]);
    EXPECT_FALSE(FServer.GetDiffBackupChangedAreas(v, &s2, parentVM, parentFiles, c.Ext, files, lists, error));
    EXPECT_EQ(error, c.Error);
    EXPECT_TRUE(lists.empty());
    EXPECT_EQ(files[0].ParentFileName, "");
  }
  TVMInfo other = vm;
  other.VMInstanceID = "5011-other";
  EXPECT_FALSE(FServer.GetDiffBackupChangedAreas(other, &s2, parentVM, parentFiles, "", diff, lists, error));
  EXPECT_EQ(error.rfind("Not same virtual machine due different ", 0), 0u) << error;
}

TEST_F(VMWServerChangedAreas, FullBackupAreasAreTheNonZeroClusters) {
  TFilesForBackup before;
  Snapshot("s0", before);
  ASSERT_FALSE(before.empty());
  const TFileForBackup& disk = before[0];
  const std::int64_t size = disk.CapacitykB_x64 * 1024;
  const std::string data = DataFile(disk);
  Write(data, 0, std::string(static_cast<std::size_t>(size), '\0'));
  Write(data, 2 * Cluster + 7, "x");
  Write(data, 9 * Cluster - 1, "yz");  // clusters 8 and 9
  TFilesForBackup files;
  const TManagedObjectReference s1 = Snapshot("s1", files);
  const std::set<std::int64_t> nonZero = {2, 8, 9};

  TChangedDiskAreasListArray lists;
  std::string error;
  ASSERT_TRUE(FServer.GetFullBackupChangedAreas(FVM, &s1, files, lists, error)) << error;
  ASSERT_EQ(lists.size(), files.size());
  EXPECT_EQ(Clusters(*lists[0]), nonZero);

  // Areas reported past the disk's end are cut at its end.
  TestHostControl(FHost, "changedareas?beyond=1", true);
  std::set<std::int64_t> clamped = nonZero;
  clamped.insert(size / Cluster - 1);
  EXPECT_EQ(Changed(s1, files[0], "*"), clamped);

  // An answer that does not advance fails, and the full backup then copies the whole disk.
  TestHostControl(FHost, "changedareas?stall=1", true);
  TChangedDiskAreasList list(Cluster);
  EXPECT_FALSE(FServer.GetDiskChangedArea(FVM, &s1, files[0], "*", list, error));
  EXPECT_NE(error.find("do not advance"), std::string::npos) << error;
  ASSERT_TRUE(FServer.GetFullBackupChangedAreas(FVM, &s1, files, lists, error)) << error;
  std::set<std::int64_t> whole;
  for (std::int64_t c = 0; c < (size + Cluster - 1) / Cluster; ++c) whole.insert(c);
  EXPECT_EQ(Clusters(*lists[0]), whole);
}

TEST_F(VMWServerChangedAreas, RefusalsWithoutSnapshotOrSession) {
  TFilesForBackup files;
  TDataObject config;
  std::string error;
  EXPECT_FALSE(FServer.GetSnapshotFilesForBackup(nullptr, files, config, error));
  EXPECT_EQ(error, "Snapshot not assigned");
  TChangedDiskAreasList list(Cluster);
  TVMInfo none;
  const TManagedObjectReference snap{"VirtualMachineSnapshot", "snapshot-1"};
  EXPECT_FALSE(FServer.GetDiskChangedArea(none, &snap, TFileForBackup{}, "*", list, error));
  EXPECT_EQ(error, "VMInfo undefined");
  EXPECT_FALSE(FServer.GetDiskChangedArea(FVM, nullptr, TFileForBackup{}, "*", list, error));
  EXPECT_EQ(error, "Snapshot not assigned");
}
