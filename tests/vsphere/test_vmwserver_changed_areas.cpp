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

// A host may answer a few bytes at a time: a stop is acted on between its answers, and a full
// backup's query that a stop ended fails instead of standing in the whole disk.
TEST_F(VMWServerChangedAreas, AStopEndsTheQueriesBetweenAnswers) {
  TFilesForBackup first, second;
  Snapshot("s1", first);
  const TManagedObjectReference s2 = Snapshot("s2", second);
  ASSERT_FALSE(second.empty());
  ASSERT_GT(second[0].CapacitykB_x64 * 1024, 3 * Cluster);
  TFilesForBackup parentFiles = first;
  parentFiles[0].BackupFileName = "disk.vmdk";
  TVMInfo parentVM = FVM;
  if (parentVM.VMSMBIOSID.empty()) parentVM.VMSMBIOSID = "4211aaaa-bbbb-cccc-dddd-eeeeffff0000";
  TVMInfo vm = FVM;
  vm.VMSMBIOSID = parentVM.VMSMBIOSID;
  TestHostControl(FHost, "changedareas?piece=65536", true);
  const struct {
    const char* Name;
    std::function<bool(std::string&)> Query;  // false with the error when it fails
    std::string Error;
  } cases[] = {
      {"disk",
       [&](std::string& AError) {
         TChangedDiskAreasList list(Cluster);
         const bool done = FServer.GetDiskChangedArea(FVM, &s2, second[0], "*", list, AError);
         EXPECT_EQ(list.Count(), 0);
         return done;
       },
       "Aborted"},
      {"full",
       [&](std::string& AError) {
         TChangedDiskAreasListArray lists;
         const bool done = FServer.GetFullBackupChangedAreas(FVM, &s2, second, lists, AError);
         EXPECT_TRUE(lists.empty());
         return done;
       },
       "Aborted"},
      {"differential",
       [&](std::string& AError) {
         TChangedDiskAreasListArray lists;
         TFilesForBackup diff = second;
         const bool done = FServer.GetDiffBackupChangedAreas(vm, &s2, parentVM, parentFiles, "", diff, lists, AError);
         EXPECT_TRUE(lists.empty());
         EXPECT_EQ(diff[0].ParentChangeID, "");
         return done;
       },
       "Get disk changed area fail : Aborted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int asks = 0;
    const TVMWServer::TStopScope stop(FServer, [&asks] { return ++asks == 3; });
    const int before = TestHostRequestCount(FHost);
    std::string error;
    EXPECT_FALSE(c.Query(error));
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(TestHostRequestCount(FHost) - before, 2);
  }
  TestHostControl(FHost, "changedareas", true);
}

// A disk whose capacity is no size is refused by every query, naming it: each would have
// counted the disk's bytes beyond 64 bits or below 1.
TEST_F(VMWServerChangedAreas, CapacityOutsideTheByteRangeIsRefused) {
  TFilesForBackup files;
  const TManagedObjectReference s1 = Snapshot("s1", files);
  ASSERT_FALSE(files.empty());
  for (const std::int64_t kib : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN, std::int64_t{1} << 53, INT64_MAX,
                                 files[0].CapacitykB_x64}) {
    SCOPED_TRACE(kib);
    TFilesForBackup disks = {files[0]};
    disks[0].CapacitykB_x64 = kib;
    const bool valid = kib == files[0].CapacitykB_x64;
    const std::string refusal =
        valid ? "" : "Invalid capacity " + std::to_string(kib) + " kB of disk \"" + disks[0].RootDiskFileName + "\"";
    TChangedDiskAreasList list(Cluster);
    std::string error;
    EXPECT_EQ(FServer.GetDiskChangedArea(FVM, &s1, disks[0], "*", list, error), valid);
    EXPECT_EQ(error, refusal);
    TChangedDiskAreasListArray lists;
    EXPECT_EQ(FServer.GetFullBackupChangedAreas(FVM, &s1, disks, lists, error), valid);
    EXPECT_EQ(error, refusal);
    EXPECT_EQ(lists.size(), valid ? 1u : 0u);
  }
}

// Offsets and lengths from the host are any 64-bit numbers: an area or an answer whose end
// passes the 64-bit range ends there instead of wrapping, and an answer that leaves a stretch
// of the disk uncovered fails the query.
TEST_F(VMWServerChangedAreas, AreaEndsPastTheByteRangeDoNotWrap) {
  TFilesForBackup before;
  Snapshot("s0", before);
  ASSERT_FALSE(before.empty());
  const std::string data = DataFile(before[0]);
  Write(data, 0, std::string(static_cast<std::size_t>(before[0].CapacitykB_x64 * 1024), '\0'));
  Write(data, 3 * Cluster + 1, "x");
  Write(data, 6 * Cluster, "y");  // beyond the first answer's piece
  TFilesForBackup files;
  const TManagedObjectReference s1 = Snapshot("s1", files);
  const std::set<std::int64_t> nonZero = {3, 6};
  ASSERT_EQ(Changed(s1, files[0], "*"), nonZero);

  // One area from far below 0 whose end would wrap to the top of the range, one that ends
  // past it, and a second answer claiming a length past it.
  TestHostControl(FHost, "changedareas?piece=200000&wrap=1", true);
  EXPECT_EQ(Changed(s1, files[0], "*"), nonZero);

  TestHostControl(FHost, "changedareas?skip=1", true);
  TChangedDiskAreasList list(Cluster);
  std::string error;
  EXPECT_FALSE(FServer.GetDiskChangedArea(FVM, &s1, files[0], "*", list, error));
  EXPECT_EQ(error, "Exception : Changed disk areas skip from offset 0 to 512");
  EXPECT_EQ(list.Count(), 0);
  TestHostControl(FHost, "changedareas", true);
}

// Disks are larger than a host's memory: the host writes, freezes and compares them a piece
// at a time, and its peak resident memory grows by far less than one disk. Changes at the
// edges of those pieces and at the disk's end are all found.
TEST_F(VMWServerChangedAreas, TheHostHoldsNoDiskWholeInMemory) {
  constexpr std::int64_t disk = std::int64_t{128} << 20, allowed = disk / 4, MiB = 1 << 20;
  const std::int64_t idle = TestHostPeakMemory(FHost);
  TestHostControl(FHost, "disksize?kb=" + std::to_string(disk / 1024), true);
  EXPECT_LT(TestHostPeakMemory(FHost) - idle, allowed) << "writing the disks";

  TFilesForBackup first, second;
  Snapshot("s1", first);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first[0].CapacitykB_x64 * 1024, disk);
  const std::string data = DataFile(first[0]);
  Write(data, MiB - 10, std::string(20, '\x11'));  // clusters 15 and 16, across a piece's end
  Write(data, 7 * MiB, std::string(1, '\x22'));     // cluster 112, a piece's first byte
  Write(data, disk - 1, std::string(1, '\x33'));    // the last cluster
  const TManagedObjectReference s2 = Snapshot("s2", second);
  ASSERT_EQ(second.size(), first.size());
  const std::set<std::int64_t> expected = {15, 16, 112, disk / Cluster - 1};
  EXPECT_EQ(Changed(s2, second[0], first[0].BackupChangeID), expected);
  EXPECT_EQ(Changed(s2, second[0], "*").size(), static_cast<std::size_t>(disk / Cluster));  // no zero sector
  EXPECT_LT(TestHostPeakMemory(FHost) - idle, allowed) << "freezing and comparing the disks";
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
