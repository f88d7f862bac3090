// Backups that fail part-way leave no half backup that looks whole: a "_WRONG" folder in rotated
// mode or with a sub-folder, no files of the run in a simple folder without one, and a clear
// error; the snapshot goes in every case.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "BackupVMHost.h"
#include "engine/backupinfo/BackupInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestHostControl.h"

namespace fs = std::filesystem;

namespace {

const TDateTime Day1 = TDateTime::Encode(2026, 12, 1, 22, 5);

TVMBackupParams Params(const std::string& AFolder, bool ARotated) {
  return BackupParams(AFolder, ARotated, 2, 3, dfmQCOW2);
}

// Every entry below AFolder, relative to it.
std::vector<std::string> Tree(const std::string& AFolder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(AFolder))
    names.push_back(fs::relative(e.path(), AFolder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The three places a failed run may leave its traces.
enum TMode { mRotated, mSimpleSubFolder, mSimple };

struct TFailureCase {
  const char* Name;
  std::function<void(TBackupVMHost&)> Arm;  // makes the run fail
  std::int32_t Result;
  std::string ErrorPart;
  bool Abort = false;
};

void CheckLeftovers(TMode AMode, const std::string& ARoot, const TBackupVMOutcome& AOut) {
  if (AMode == mSimple) {
    // The folder stays, without a file of this run.
    EXPECT_EQ(AOut.BackupFolder, ARoot);
    EXPECT_EQ(Tree(ARoot), std::vector<std::string>{});
    return;
  }
  ASSERT_FALSE(AOut.DiskBackupFolder.empty());
  EXPECT_FALSE(fs::exists(AOut.DiskBackupFolder));
  EXPECT_TRUE(fs::is_directory(AOut.DiskBackupFolder + "_WRONG")) << AOut.DiskBackupFolder;
}

}  // namespace

TEST(BackupVMFailures, ReadFailureAndAbortLeaveNoBackupThatLooksWhole) {
  TBackupVMHost h;
  const std::vector<TFailureCase> cases = {
      {"read", [](TBackupVMHost& host) {
         std::ofstream(host.VixMapFile(), std::ios::app) << "failread=40\n";
       },
       3, "VixDiskLib_Read fail : from "},
      {"abort", [](TBackupVMHost&) {}, 1, "fail : Aborted", true},
  };
  const std::string mapText = ReadWholeFile(h.VixMapFile());
  for (const TFailureCase& c : cases)
    for (TMode mode : {mRotated, mSimpleSubFolder, mSimple}) {
      SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(mode));
      TTempFolder root;
      WriteWholeFile(h.VixMapFile(), mapText);
      c.Arm(h);
      int reports = 0;
      const TProgressCallbackFnc progress = [&](const TProgressReport& R) {
        return TProgressAnswer{.Abort = c.Abort && R.Operation == poBackup && R.Phase == ppRunning && ++reports == 1};
      };
      const std::string sub = mode == mSimple ? "" : "vm";
      const TBackupVMOutcome out = h.Backup(Params(root.Path(), mode == mRotated), bcktFull, Day1, sub, nullptr,
                                            progress);
      EXPECT_EQ(out.Result, c.Result) << out.Error;
      EXPECT_NE(out.Error.find(c.ErrorPart), std::string::npos) << out.Error;
      CheckLeftovers(mode, mode == mSimple ? root.Path() : root / "vm", out);
      EXPECT_TRUE(h.OwnSnapshots().empty());
    }
  WriteWholeFile(h.VixMapFile(), mapText);
}

// A stop while the host answers changed areas a piece at a time ends the VM's backup as aborted
// there: no disk is copied whole in place of the areas, a differential backup does not turn into
// a full one, nothing is purged, and the snapshot goes.
TEST(BackupVMFailures, AStopWhileTheHostListsChangedAreasAbortsTheBackup) {
  const struct {
    const char* Name;
    bool Rotated, FullFirst;
    // Whether the host's last changed-area request shows the query to stop in.
    std::function<bool(const std::string&)> StopAt;
    std::string ErrorPart;
  } cases[] = {
      {"rotated full", true, false, [](const std::string& ABody) { return !ABody.empty(); },
       "Prepare backup rotation folder fail : Can't obtain used disk area : Aborted"},
      {"simple full", false, false, [](const std::string& ABody) { return !ABody.empty(); },
       "Prepare backup folder fail : Can't obtain used disk area : Aborted"},
      {"differential", true, true,
       [](const std::string& ABody) { return !ABody.empty() && ABody.find(">*<") == std::string::npos; },
       "Can't obtain changed disk area for differential backup : Get disk changed area fail : Aborted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBackupVMHost h;
    TTempFolder root;
    const TVMBackupParams p = Params(root.Path(), c.Rotated);
    std::set<std::string> kept;
    if (c.FullFirst) {
      const TBackupVMOutcome full = h.Backup(p, bcktAutoDiff, Day1);
      ASSERT_EQ(full.Result, 0) << full.Error;
      kept.insert(fs::path(full.BackupFolder).filename());
      h.ChangeLiveDisk(0, 7, 4);
    }
    TestHostControl(h.Host, "changedareas?piece=65536", true);
    int asks = 0;
    const TStopQueryFnc stop = [&] {
      ++asks;
      return c.StopAt(TestHostControl(h.Host, "lastrequest?op=QueryChangedDiskAreas", false));
    };
    const TBackupVMOutcome out = h.Backup(p, bcktAutoDiff, TDateTime::Encode(2026, 12, 2, 22, 5), "vm", nullptr, {},
                                          stop);
    EXPECT_EQ(out.Result, 1) << out.Error;
    EXPECT_NE(out.Error.find(c.ErrorPart), std::string::npos) << out.Error;
    EXPECT_GT(asks, 0);
    EXPECT_FALSE(h.Logged("the whole disk is copied"));
    std::set<std::string> left;
    for (const std::string& n : Tree(root / "vm")) left.insert(n.substr(0, n.find('/')));
    EXPECT_EQ(left, kept);
    EXPECT_TRUE(h.OwnSnapshots().empty());
  }
}

// A backup whose info file its reader would refuse is no backup: the info file is not written,
// the VM fails naming it and the run log says why.
TEST(BackupVMFailures, InfoFileTheReaderWouldRefuseFailsTheVM) {
  TBackupVMHost h;
  const TVMInfo vm = h.VM;
  const struct {
    const char* Name;
    std::function<void(TVMInfo&)> Edit;
    std::string Why;
  } cases[] = {
      // A third of the limit in "<" triples on escaping.
      {"escapes past the limit", [](TVMInfo& v) { v.GuestDesc.assign(TBackupInfo::MaxFileSizeB / 3 + 1, '<'); },
       "larger than 67108864 bytes"},
      {"incomplete", [](TVMInfo& v) { v.VMSMBIOSID.clear(); }, "Incomplete file : missing vm smbios uuid"},
  };
  for (const auto& c : cases)
    for (TMode mode : {mRotated, mSimple}) {
      SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(mode));
      TTempFolder root;
      h.VM = vm;
      c.Edit(h.VM);
      h.Log.Clear();
      const TBackupVMOutcome out = h.Backup(Params(root.Path(), mode == mRotated), bcktFull, Day1,
                                            mode == mSimple ? "" : "vm");
      h.VM = vm;
      const std::string info = out.DiskBackupFolder + "/Brontavex" +
                               (mode == mSimple ? "" : "_VMW202612012205F%1") + ".bin";
      const std::string error = "Save backup info \"" + info + "\" fail : Backup info file \"" + info +
                                "\" not saved : " + c.Why;
      EXPECT_EQ(out.Result, bvmrError);
      EXPECT_EQ(out.Error, error);
      EXPECT_TRUE(h.Logged(error));
      CheckLeftovers(mode, mode == mSimple ? root.Path() : root / "vm", out);
      EXPECT_TRUE(h.OwnSnapshots().empty());
    }
}

// A write that fails midway (the file-size limit stands for a full disk) fails the disk with the
// writer's text naming the file.
TEST(BackupVMFailures, WriteFailingMidwayLeavesAWrongFolder) {
  TBackupVMHost h;
  TTempFolder root;
  TVMBackupParams p = Params(root.Path(), true);
  p.FullFileFormat = dfmVMDK_Prealloc;  // writes the whole disk
  const std::int64_t size = h.VM.DisksInfo.at(0).CapacitykB_x64 * 1024;
  TBackupVMOutcome out;
  {
    TFileSizeLimit limit(static_cast<rlim_t>(size / 2));
    out = h.Backup(p, bcktFull, Day1);
  }
  EXPECT_EQ(out.Result, 3) << out.Error;
  EXPECT_NE(out.Error.find(".vmdk"), std::string::npos) << out.Error;
  CheckLeftovers(mRotated, root / "vm", out);
  EXPECT_TRUE(h.OwnSnapshots().empty());
}

// Runs AFn in a child process that sees a tmpfs of ABytes mounted at AMount (a private mount
// namespace, so nothing stays mounted); "skip" when mounting is not allowed here. The child
// goes on with the parent's host session, whose connection the parent must not use afterwards.
std::string OnSmallFileSystem(const std::string& AMount, std::int64_t ABytes, const std::function<std::string()>& AFn) {
  return RunOnPrivateTmpfs(AMount, "size=" + std::to_string(ABytes), AFn);
}

// A disk larger than the free space fails with code 6 before anything of it is read or written.
TEST(BackupVMFailures, DiskLargerThanTheFreeSpaceFailsBeforeAnyRead) {
  TBackupVMHost h;
  TTempFolder root;
  const std::int64_t disk = h.VM.DisksInfo.at(0).CapacitykB_x64 * 1024;
  const std::string mnt = root / "mnt";
  // The 20 MiB reserve of the folder fits; the disk beside it does not.
  const std::string answer = OnSmallFileSystem(mnt, BackupFolderReserveB + disk / 2, [&] {
    const TBackupVMOutcome out = h.Backup(Params(mnt, true), bcktFull, Day1);
    std::string text = std::to_string(out.Result) + "|" + out.Error + "|";
    for (const std::string& n : Tree(mnt)) text += n + ",";
    text += h.OwnSnapshots().empty() ? "|" : "|snapshot left";
    return text + "|" + (h.Logged("Started full backup of VM Disk") ? "started" : "");
  });
  if (answer == "skip") GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(answer.rfind("6|Not enought free space in backup folder \"" + mnt + "/vm/VMW2026_12_01_22_05F%1\"", 0), 0u)
      << answer;
  // Only the folder (renamed) and the ".vmx" copies were made; no disk was started.
  EXPECT_NE(answer.find("vm/VMW2026_12_01_22_05F%1_WRONG,"), std::string::npos) << answer;
  EXPECT_EQ(answer.find(".qcow2"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("started"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("snapshot left"), std::string::npos) << answer;
}

// With one full backup kept, the newest full stays until its successor is complete; when the
// successor cannot fit beside it, the run fails with code 6 naming the kept backup, which stays.
TEST(BackupVMFailures, NoRoomBesideTheKeptFullBackupNamesIt) {
  TBackupVMHost h;
  TTempFolder root;
  const std::int64_t disk = h.VM.DisksInfo.at(0).CapacitykB_x64 * 1024;
  const std::string mnt = root / "mnt";
  const std::string answer = OnSmallFileSystem(mnt, BackupFolderReserveB + disk + disk / 2, [&] {
    TVMBackupParams p = Params(mnt, true);
    p.BR_Full = 1;
    p.BR_Diff = 0;
    const TBackupVMOutcome first = h.Backup(p, bcktAutoDiff, Day1);
    if (first.Result != 0) return "first: " + first.Error;
    const TBackupVMOutcome out = h.Backup(p, bcktAutoDiff, TDateTime::Encode(2026, 12, 2, 22, 5));
    std::string text = std::to_string(out.Result) + "|" + out.Error + "|";
    for (const std::string& n : Tree(mnt + "/vm")) text += n + ",";
    return text + (h.OwnSnapshots().empty() ? "" : "|snapshot left");
  });
  if (answer == "skip") GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(answer.rfind("6|Not enought free space", 0), 0u) << answer;
  EXPECT_NE(answer.find("VMW2026_12_01_22_05F%1\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("|VMW2026_12_01_22_05F%1,"), std::string::npos) << answer;
  EXPECT_NE(answer.find("VMW2026_12_02_22_05F%2_WRONG,"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("snapshot left"), std::string::npos) << answer;
}

TEST(BackupVMFailures, QuiesceFailureRetriesWithoutQuiescingAndWarns) {
  TBackupVMHost h;
  TTempFolder root;
  TVMBackupParams p = Params(root.Path(), true);
  p.QuiescedSnapshots = true;
  TestHostControl(h.Host, "quiescefail?count=1", true);
  const TBackupVMOutcome out = h.Backup(p, bcktFull, Day1);
  ASSERT_EQ(out.Result, 0) << out.Error;
  EXPECT_EQ(out.Warnings, bvmwNonQuiescedSnapshot);
  EXPECT_NE(std::find(h.Sleeps.begin(), h.Sleeps.end(), QuiesceRetryPauseMs), h.Sleeps.end());
  EXPECT_TRUE(h.Logged("Create quiesced snapshot \"QBrontavex_20261201220500\" fail : "));
  EXPECT_TRUE(h.Logged("Trying to create NON-QUIESCED snapshot \"QBrontavex_20261201220500\""));
  EXPECT_NE(TestHostControl(h.Host, "lastrequest?op=CreateSnapshot_Task", false).find("<quiesce>false</quiesce>"),
            std::string::npos);

  // Quiescing that works sets no warning.
  const TBackupVMOutcome second = h.Backup(p, bcktFull, TDateTime::Encode(2026, 12, 2, 22, 5));
  ASSERT_EQ(second.Result, 0) << second.Error;
  EXPECT_EQ(second.Warnings, 0u);
  EXPECT_TRUE(h.OwnSnapshots().empty());
}

TEST(BackupVMFailures, RefusalsBeforeTheSnapshot) {
  TBackupVMHost h;
  TTempFolder root;
  // Rotated backups need the VM's own sub-folder.
  TBackupVMOutcome out = h.Backup(Params(root.Path(), true), bcktAutoDiff, Day1, "");
  EXPECT_EQ(out.Result, 3);
  EXPECT_NE(out.Error, "");
  out = h.Backup(Params("", false), bcktFull, Day1, "");
  EXPECT_EQ(out.Result, 4);
  EXPECT_EQ(out.Error, "Undefined backups folder");
  EXPECT_EQ(Tree(root.Path()), std::vector<std::string>{});
  // The VM's folder cannot be made below a file: the system says why.
  WriteWholeFile(root / "plain", "x");
  out = h.Backup(Params(root / "plain", false), bcktFull, Day1, "vm");
  EXPECT_EQ(out.Result, 5);
  EXPECT_EQ(out.Error, "Can't prepare backups folder \"" + root / "plain/vm" + "\": Not a directory (20)");
  EXPECT_EQ(Tree(root.Path()), std::vector<std::string>{"plain"});
  EXPECT_TRUE(h.OwnSnapshots().empty());
}

TEST(BackupVMFailures, DiskMissingFromTheSnapshotStopsTheBackup) {
  TBackupVMHost h;
  TTempFolder root;
  h.VM.DisksInfo.at(0).DiskUUID = "6000C290-0000-0000-0000-000000000000";
  const TBackupVMOutcome out = h.Backup(Params(root.Path(), true), bcktFull, Day1);
  EXPECT_EQ(out.Result, 3);
  EXPECT_EQ(out.Error, "Virtual machine disk not found in snapshot (\"" + h.VM.DisksInfo.at(0).RootFileName + "\")");
  EXPECT_EQ(Tree(root.Path()), std::vector<std::string>{"vm"});
  EXPECT_TRUE(h.OwnSnapshots().empty());
}

// A VM shut down for its backup runs again afterwards.
TEST(BackupVMFailures, PowerOffBeforeBackupPowersOnAgain) {
  TBackupVMHost h;
  TTempFolder root;
  TVMBackupParams p = Params(root.Path(), true);
  p.PowerOffBeforeBackup = true;
  const TBackupVMOutcome out = h.Backup(p, bcktFull, Day1);
  ASSERT_EQ(out.Result, 0) << out.Error;
  EXPECT_TRUE(h.Logged("Virtual machine \"PowerOff\" OK"));
  EXPECT_TRUE(h.Logged("Virtual machine \"PowerOn\" OK"));
  TVMInfo vm;
  TVMBackupSnapshots own;
  std::string error;
  ASSERT_TRUE(h.Server.GetVMInfo(h.VM.Text, h.VM.Type_, vm, own, error)) << error;
  EXPECT_EQ(vm.VMPowerState, vmpsPoweredOn);
  EXPECT_TRUE(own.empty());
}
