// The VM list of a backup run and the checks of one VM before the engine takes it, against the
// test host: all-VM mode, identity, disk choice, leftover snapshots and a lost session.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/jobs/BackupVMList.h"
#include "app/jobs/VMBackupCheck.h"
#include "foundation/TextUtils.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"

namespace {

// Builds the VM list of a run and prepares single VMs against a simulated host that each test
// connects to afresh. The fixture reads the host's VMs, and the tests turn them into configured
// entries, alter some fields and compare the codes, error texts, log lines and list entries that
// come back. List tests call BuildVMBackupList directly, while single-VM tests go through Prepare,
// which also checks the datacenter on success. Expected names come from the host's own VM array,
// so the results are tied to its order.
TBackupVM Configured(const TVMInfo& AVM) { return ConfiguredVM(AVM, false); }

class BackupVMCheck : public ::testing::Test {
 protected:
  BackupVMCheck() : FServer(&FLog) {
    ConnectToTestHost(FServer, FHost);
    // Reads through the session opened just above, so the connection has to come first.
    FVMs = HostVMs(FServer);
  }

  // Hands back the code of PrepareVMBackup unchanged. Only code 0 promises a datacenter, so a
  // refused VM is not held to it.
  std::int32_t Prepare(const TBackupVM& AVM, TVMInfo& AInfo, std::string& AError) {
    std::string datacenter;
    const std::int32_t code = PrepareVMBackup(FServer, &FLog, AVM, {}, AInfo, datacenter, AError);
    if (code == 0) {
      EXPECT_FALSE(datacenter.empty());
    }
    return code;
  }

  // The order of these fields matters: the server takes a pointer to the log when it is built, and
  // since fields go in reverse order, it is gone before the log and the host.
  TTestHost FHost;
  TRecordingLog FLog;
  TVMWServer FServer;
  std::vector<TVMInfo> FVMs;
};

// The last host VM is configured and the first excluded, so the result differs from plain host
// order: with VMs 0, 1, 2, 3 the list must be 3, 1, 2.
TEST_F(BackupVMCheck, AllVMModeListsConfiguredFirstThenOthersButExcluded) {
  TBackupConfig C;
  C.BackupVM = {Configured(FVMs.back())};
  C.DisabledVM = {Configured(FVMs.front())};
  TVMBackupResultArray list;
  std::string error;
  ASSERT_TRUE(BuildVMBackupList(FServer, C, list, error)) << error;
  ASSERT_EQ(list.size(), 1u) << "without all-VM mode only the configured VM";

  // The filled list is passed in again. The exact comparison of names below holds only if the call
  // replaces the old entries instead of adding to them.
  C.BackupAllVM = true;
  ASSERT_TRUE(BuildVMBackupList(FServer, C, list, error)) << error;
  std::vector<std::string> expected{FVMs.back().VMName};
  // Starts past the excluded first VM and stops before the configured last one, which already
  // leads the list.
  for (std::size_t i = 1; i + 1 < FVMs.size(); ++i) expected.push_back(FVMs[i].VMName);
  std::vector<std::string> names;
  for (const TVMBackupResult& r : list) {
    names.push_back(r.VM.VMName);
    EXPECT_EQ(r.BackupResult, VMNotProcessed);
    EXPECT_EQ(r.BackupKind, bckkUnknown);
  }
  EXPECT_EQ(names, expected);
  // Entry 0 keeps its configured settings. The entries after it were made from the host alone and
  // must take in all their disks.
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_TRUE(list[i].VM.BackupAllDisks);
    EXPECT_FALSE(list[i].VM.Disks.empty());
    EXPECT_TRUE(std::all_of(list[i].VM.Disks.begin(), list[i].VM.Disks.end(),
                            [](const TBackupVMDisk& D) { return D.DoBackup && !D.DiskUUID.empty(); }));
  }

  // Nothing excluded: every host VM once, the configured one not twice.
  C.DisabledVM.clear();
  ASSERT_TRUE(BuildVMBackupList(FServer, C, list, error)) << error;
  EXPECT_EQ(list.size(), FVMs.size());
}

// A job naming a VM again (a hand-edited file, a job joined from two) backs it up once a run,
// from its first entry as the settings wizard reads it: each backup is a step of its rotation.
TEST_F(BackupVMCheck, AVMNamedAgainIsBackedUpOnceFromItsFirstEntry) {
  // The first entry takes one disk and the repeat takes all, so the disk settings in the result
  // tell which entry was used.
  TBackupVM first = Configured(FVMs[0]);
  first.BackupAllDisks = false;
  first.Disks.resize(1);
  TBackupVM again = Configured(FVMs[0]);
  again.BackupAllDisks = true;
  again.VMName = UpperCaseAscii(again.VMName);  // names compare without case
  TBackupConfig C;
  // Both VMs stand in three entries, interleaved, so a check of neighbouring entries alone would
  // not find the repeats.
  C.BackupVM = {first, Configured(FVMs[1]), again, Configured(FVMs[1]), again, Configured(FVMs[1])};
  for (const bool allVMs : {false, true}) {
    SCOPED_TRACE(allVMs ? "all-VM mode" : "listed VMs");
    C.BackupAllVM = allVMs;
    std::vector<std::pair<TAppLogMsgType, std::string>> lines;
    TVMBackupResultArray list;
    std::string error;
    ASSERT_TRUE(BuildVMBackupList(FServer, C, list, error,
                                  [&](TAppLogMsgType K, const std::string& T) { lines.emplace_back(K, T); }))
        << error;
    std::vector<std::string> names;
    for (const TVMBackupResult& r : list) names.push_back(r.VM.VMName);
    std::vector<std::string> expected{FVMs[0].VMName, FVMs[1].VMName};
    // With listed VMs only, the condition is false at once. In all-VM mode the VMs from index 2 on
    // follow, as the first two are already listed.
    for (std::size_t i = 2; allVMs && i < FVMs.size(); ++i) expected.push_back(FVMs[i].VMName);
    EXPECT_EQ(names, expected);
    ASSERT_FALSE(list.empty());
    EXPECT_FALSE(list[0].VM.BackupAllDisks);
    EXPECT_EQ(list[0].VM.Disks.size(), 1u);
    // One warning for each repeated VM, not for each repeat: 3 entries give "the other 2". The
    // name is spelled as in the first entry, although the repeats of the first VM are in upper
    // case.
    const std::vector<std::pair<TAppLogMsgType, std::string>> expectedLines{
        {almtWarning, "The job names \"" + FVMs[0].VMName +
                          "\" in 3 entries: it is backed up once, from the first, and the other 2 are passed over"},
        {almtWarning, "The job names \"" + FVMs[1].VMName +
                          "\" in 3 entries: it is backed up once, from the first, and the other 2 are passed over"}};
    EXPECT_EQ(lines, expectedLines);
  }
}

TEST_F(BackupVMCheck, ChangedIdentityFailsWithItsText) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupVM&)> Change;
    std::string Expected;
  };
  const TVMInfo& vm = FVMs.front();
  const std::vector<TCase> cases{
      {"renamed", [](TBackupVM& V) { V.VMName = "old name"; },
       "Not same virtual machine due different VM name (\"" + vm.VMName + "\" <> \"old name\")"},
      {"moved", [](TBackupVM& V) { V.VMPath = "[other] x/x.vmx"; },
       "Not same virtual machine due different VM path (\"" + vm.VMPath + "\" <> \"[other] x/x.vmx\")"},
      {"other ids", [](TBackupVM& V) { V.VMInstanceID = "00000000-0000-0000-0000-000000000001"; },
       "Not same virtual machine due different "},
  };
  for (const TCase& c : cases) {
    TBackupVM configured = Configured(vm);
    // Works on a fresh copy, so exactly one field differs from the host in each case.
    c.Change(configured);
    TVMInfo info;
    std::string error;
    EXPECT_EQ(Prepare(configured, info, error), 3) << c.Name;
    // A match at position 0 is a prefix test, which lets the last case leave the end of its
    // message open.
    EXPECT_EQ(error.rfind(c.Expected, 0), 0u) << c.Name << ": " << error;
  }
  TVMInfo info;
  std::string error;
  // The unaltered entry passes, so the refusals above come from the altered field.
  EXPECT_EQ(Prepare(Configured(vm), info, error), 0) << error;
}

TEST_F(BackupVMCheck, DiskChoiceFollowsTheMarkedDisksAndWarnsOfMissingOnes) {
  const TVMInfo& vm = FVMs.front();
  ASSERT_FALSE(vm.DisksInfo.empty());
  TBackupVM configured = Configured(vm);
  // Leaves only the first disk marked; the loop over the result expects just index 0.
  for (std::size_t i = 1; i < configured.Disks.size(); ++i) configured.Disks[i].DoBackup = false;
  // The copy keeps the other fields of the first disk, so the file name alone makes it a missing
  // one.
  TBackupVMDisk gone = configured.Disks.front();
  gone.RootFileName = "[ds] gone/gone.vmdk";
  configured.Disks.push_back(gone);
  TVMInfo info;
  std::string error;
  ASSERT_EQ(Prepare(configured, info, error), 0) << error;
  // The missing disk costs a warning, not the backup, and adds no entry to the host's disks.
  ASSERT_EQ(info.DisksInfo.size(), vm.DisksInfo.size());
  for (std::size_t i = 0; i < info.DisksInfo.size(); ++i) EXPECT_EQ(info.DisksInfo[i].DoBackup, i == 0) << i;
  EXPECT_TRUE(FLog.Has('W', "Virtual machine disks configuration changed (disk not found \"[ds] gone/gone.vmdk\")"));

  // Taking all disks overrides the single marks: the disks unmarked above are now chosen too, as
  // far as CanBackup allows.
  configured.BackupAllDisks = true;
  ASSERT_EQ(Prepare(configured, info, error), 0) << error;
  for (const TVMDiskInfo& d : info.DisksInfo) EXPECT_EQ(d.DoBackup, d.CanBackup);
}

TEST_F(BackupVMCheck, LeftoverSnapshotsAreRemovedOthersKept) {
  const TVMInfo& vm = FVMs.front();
  for (const char* name : {"QBrontavex_20200101000000", "manual"}) {
    TManagedObjectReference ref;
    bool canRetry = false;
    std::string error;
    ASSERT_TRUE(FServer.CreateSnapshot(vm, name, "", false, false, {}, ref, canRetry, error)) << error;
  }
  TVMInfo info;
  std::string error;
  ASSERT_EQ(Prepare(Configured(vm), info, error), 0) << error;
  EXPECT_TRUE(FLog.Has('I', "Removing snapshot \"QBrontavex_20200101000000\""));
  EXPECT_TRUE(FLog.Has('I', "Remove snapshot \"QBrontavex_20200101000000\" OK"));
  // No information line may name the other snapshot, so it was not picked for removal.
  EXPECT_FALSE(FLog.Has('I', "\"manual\""));
  TVMBackupSnapshots own;
  // Asks the host again, so the removal is confirmed by its state and not only by the log.
  ASSERT_TRUE(FServer.GetVMInfo(vm.Text, vm.Type_, info, own, error)) << error;
  EXPECT_TRUE(own.empty());
}

TEST_F(BackupVMCheck, LostSessionIsReconnected) {
  // The sessions end after the fixture has connected and read the VMs, so Prepare is the first to
  // meet the lost one.
  TestHostExpireSessions(FHost);
  TVMInfo info;
  std::string error;
  EXPECT_EQ(Prepare(Configured(FVMs.front()), info, error), 0) << error;
  EXPECT_TRUE(FLog.Has('I', "Connection lost, reconnected"));
}

}  // namespace
