// The restore job against the test host: a new VM with one disk in its folder and one
// elsewhere, disks without a VM, a failing disk that the run goes past, a failed disk
// creation that stops the run before the VM, and an unknown certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/jobs/RestoreThread.h"
#include "tests/app/jobs/StoredBackupJob.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/VMDisks.h"

using namespace restoretest;
using jobtest::TRecordingLog;

namespace {

class RestoreThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(S.FirstVMAndItsDisk(FOriginal, FVMDisk));
    Job.vCenterAddr = S.FHost.HostPort();
    Job.vCenterUser = S.FHost.User();
    Job.vCenterPass = S.FHost.Password();
    Job.vCenterThumbprint = S.FHost.Thumbprint();
    Job.RestoreToESX = true;
    Job.VMStorage = S.Storage;
    Job.BackupDetails.SnapshotVMConfigXML = RemotableToXML(FOriginal);
  }

  // A stored disk of ASize bytes restored into "[ds] AFolder/AName"; AVMDisk: the stored VM's own.
  void AddDisk(const std::string& ASub, std::int64_t ASize, const std::vector<std::int64_t>& AClusters,
               const std::string& AFolder, const std::string& AName, bool AVMDisk) {
    std::filesystem::create_directories(FDir / ASub);
    Chains.push_back(WriteStoredChain(FDir / ASub, TChainKind::Qcow2Compressed, ASize, KiB64, {{AClusters}}));
    TRestoreDiskInfo disk;
    TFileForBackup& b = disk.BackupInfo;
    b.DiskFileName = b.RootDiskFileName = AVMDisk ? FVMDisk.RootFileName : "[" + S.Storage.DSName + "] x/" + ASub + ".vmdk";
    b.DiskUUID = AVMDisk ? FVMDisk.DiskUUID : "6000C29a-0000-1111-2222-00000000000" + std::to_string(Chains.size());
    b.DiskType = "VirtualDiskFlatVer2BackingInfo";
    b.CapacitykB_x64 = (ASize + 1023) / 1024;
    b.DeviceKey = AVMDisk ? FVMDisk.DeviceKey : 2100 + static_cast<int>(Chains.size());
    b.DiskInfo_adapterType = 3;
    disk.DestStorage = S.Storage;
    disk.DestFolder = AFolder;
    disk.DestName = AName;
    disk.DestFormat = rdfThin;
    disk.Disk = Chains.back().Readers;
    Job.DiskInfo.push_back(std::move(disk));
  }

  void Run() {
    TRestoreThread thread(&Log, Job, {}, [this](const std::string& ALong, const std::string&, bool&) {
      Titles.push_back(ALong);
    });
    thread.Start();
    int slices = 0;
    while (!thread.WaitFor(100)) ASSERT_LT(++slices, 6000) << "restore never ended";
    Results = thread.Results();
    Code = thread.MainResultCode();
    Error = thread.MainErrorDesc();
  }

  std::string DSPath(const std::string& ARel) const { return "[" + S.Storage.DSName + "] " + ARel; }
  // The restored disk's data as far as the stored chain reaches.
  TBytes RestoredData(const std::string& ARel, std::size_t ASize) const {
    TBytes d = ReadWholeBytes(S.FlatFile(DSPath(ARel)));
    d.resize(ASize, 0);
    return d;
  }

  TTempFolder FDir{"rthread"};
  TRestoreSession S;
  TDataObject FOriginal;
  TVMDiskInfo FVMDisk;
  std::vector<TStoredChain> Chains;
  TRestoreConfig Job;
  TRecordingLog Log;
  std::vector<std::string> Titles;
  TVMDiskRestoreResultArray Results;
  std::int32_t Code = -1;
  std::string Error;
};

TEST_F(RestoreThreadTest, NewVMWithOneDiskInItsFolderAndOneElsewhere) {
  const std::int64_t vmSize = FVMDisk.CapacitykB_x64 * 1024;
  AddDisk("own", vmSize, ClusterRange(0, std::min<std::int64_t>(8, vmSize / KiB64)), "newvm", "newvm.vmdk", true);
  AddDisk("extra", 16 * KiB64, {1, 2, 9}, "apart", "extra.vmdk", false);
  Job.RestoreVMX = true;
  Job.VMName = "newvm";
  Run();
  ASSERT_EQ(Code, 0) << Error << "\n" << Log.All();
  ASSERT_EQ(Results.size(), 2u);
  EXPECT_EQ(Results[0].RestoreResult, 0);
  EXPECT_EQ(Results[1].RestoreResult, 0);
  EXPECT_EQ(Results[0].RestoredFileName, DSPath("newvm/newvm.vmdk"));
  EXPECT_EQ(Results[1].RestoredFileName, DSPath("apart/extra.vmdk"));
  EXPECT_EQ(Results[1].SourceFileName, Chains[1].Files.back());
  // Only the disk made apart has a title and a line of its own before the VM.
  EXPECT_EQ(Titles, (std::vector<std::string>{"Disk 2 of 2 : extra.vmdk", "Virtual machine \"newvm\"",
                                              "Disk 1 of 2 : newvm.vmdk", "Disk 2 of 2 : extra.vmdk", "Done"}));
  EXPECT_GE(Log.Find("Disk \"extra.vmdk\" created successfuly"), 0);
  EXPECT_EQ(Log.Find("Disk \"newvm.vmdk\" created successfuly"), -1);
  EXPECT_LT(Log.Find("Disks creation started"), Log.Find("Virtual machine created successfuly"));
  EXPECT_TRUE(S.VMConfigs().count("newvm"));
  EXPECT_EQ(RestoredData("newvm/newvm.vmdk", Chains[0].Data.size()), Chains[0].Data);
  EXPECT_EQ(RestoredData("apart/extra.vmdk", Chains[1].Data.size()), Chains[1].Data);
}

// Without a VM each disk is made and filled on its own; a write the host fails costs that
// disk (code 3) and the next one is still restored.
TEST_F(RestoreThreadTest, WithoutAVMAFailingDiskDoesNotStopTheNext) {
  AddDisk("big", 32 * KiB64, {0, 1, 20}, "Disks", "big.vmdk", false);
  AddDisk("small", 16 * KiB64, {0, 3}, "disks", "small.vmdk", false);
  const std::size_t vmsBefore = S.VMConfigs().size();
  S.FailWriteAt(20 * 128 + 5);  // only the first disk reaches it
  Run();
  EXPECT_EQ(Code, 3) << Log.All();
  ASSERT_EQ(Results.size(), 2u);
  EXPECT_EQ(Results[0].RestoreResult, 3);
  EXPECT_TRUE(Results[0].RestoreErrorDesc.starts_with("VixDiskLib_Write fail")) << Results[0].RestoreErrorDesc;
  EXPECT_EQ(Error, Results[0].RestoreErrorDesc);
  EXPECT_EQ(Results[1].RestoreResult, 0);
  EXPECT_GE(Log.Find("Restore of \"big.vmdk\" fail with error : VixDiskLib_Write fail"), 0) << Log.All();
  // Both spellings of the folder were asked of the host.
  EXPECT_EQ(RestoredData("disks/small.vmdk", Chains[1].Data.size()), Chains[1].Data);
  EXPECT_TRUE(std::filesystem::exists(S.LocalPath(DSPath("Disks/big.vmdk"))));
  EXPECT_EQ(S.VMConfigs().size(), vmsBefore);
}

// A disk the host cannot be asked to make ends the run before the VM is created.
TEST_F(RestoreThreadTest, FailedDiskCreationEndsTheRunBeforeTheVM) {
  const std::int64_t vmSize = FVMDisk.CapacitykB_x64 * 1024;
  AddDisk("own", vmSize, {0}, "newvm", "newvm.vmdk", true);
  AddDisk("odd", 16 * KiB64 + 512, {0}, "apart", "odd.vmdk", false);  // off the 1 KiB grid
  Job.RestoreVMX = true;
  Job.VMName = "newvm";
  Run();
  EXPECT_EQ(Code, 3) << Log.All();
  ASSERT_EQ(Results.size(), 2u);
  EXPECT_EQ(Results[0].RestoreResult, -1);
  EXPECT_EQ(Results[1].RestoreResult, 3);
  EXPECT_EQ(Error, Results[1].RestoreErrorDesc);
  EXPECT_GE(Log.Find("Create disk \"odd.vmdk\" fail with error : "), 0) << Log.All();
  EXPECT_EQ(Log.Find("Virtual machine creation started"), -1);
  EXPECT_FALSE(S.VMConfigs().count("newvm"));
}

TEST_F(RestoreThreadTest, UnknownCertificateIsRefusedWithItsThumbprint) {
  AddDisk("one", 16 * KiB64, {0}, "d", "one.vmdk", false);
  Job.vCenterThumbprint = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33";
  Run();
  EXPECT_EQ(Code, 2);
  EXPECT_TRUE(Error.starts_with("Connect fail : ")) << Error;
  EXPECT_NE(Error.find(S.FHost.Thumbprint()), std::string::npos) << Error;
  EXPECT_EQ(Results[0].RestoreResult, -1);
}

}  // namespace
