// Rotated backups through whole VM backups with chosen run dates: which folders each run leaves,
// and that a failing run never takes the last valid full backup with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "BackupVMHost.h"
#include "tests/support/QemuImg.h"

namespace fs = std::filesystem;

namespace {

struct TRotationRun {
  int Month, Day;
  bool FailRead;  // the disk read fails
  std::int32_t Result;
  std::set<std::string> Folders;  // what the VM's rotated folder holds afterwards
};

struct TRotationCase {
  const char* Name;
  std::int32_t Full, Diff, Months, MonthDay;
  std::vector<TRotationRun> Runs;
};

std::ostream& operator<<(std::ostream& os, const TRotationCase& c) { return os << c.Name; }

std::set<std::string> Folders(const std::string& AFolder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(AFolder)) names.insert(e.path().filename());
  return names;
}

std::string F(int M, int D, const std::string& ARest) {
  char text[64];
  std::snprintf(text, sizeof text, "VMW2026_%.2d_%.2d_22_05", M, D);
  return text + ARest;
}

class BackupVMRotation : public ::testing::TestWithParam<TRotationCase> {};

}  // namespace

TEST_P(BackupVMRotation, RunsLeaveTheExpectedFolders) {
  const TRotationCase& c = GetParam();
  TBackupVMHost h;
  TTempFolder root;
  TVMBackupParams p = BackupParams(root.Path(), true, c.Full, c.Diff, dfmVMDK_Growable);
  p.BR_Months = c.Months;
  p.BR_MonthDay = c.MonthDay;
  const std::string mapText = ReadWholeFile(h.VixMapFile());
  int seed = 1;
  for (const TRotationRun& run : c.Runs) {
    SCOPED_TRACE(std::to_string(run.Month) + "/" + std::to_string(run.Day));
    WriteWholeFile(h.VixMapFile(), mapText);
    if (run.FailRead) std::ofstream(h.VixMapFile(), std::ios::app) << "failread=1\n";
    const TBackupVMOutcome out = h.Backup(p, bcktAutoDiff, TDateTime::Encode(2026, run.Month, run.Day, 22, 5));
    EXPECT_EQ(out.Result, run.Result) << out.Error;
    EXPECT_EQ(Folders(root / "vm"), run.Folders);
    EXPECT_TRUE(h.OwnSnapshots().empty());
    h.ChangeLiveDisk(0, static_cast<std::uint32_t>(seed++), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackupVMRotation,
    ::testing::Values(
        // Two differential backups per full, two fulls: the third full purges the oldest chain.
        TRotationCase{"TwoFullsTwoDiffs", 2, 2, 0, 0,
                      {{12, 1, false, 0, {F(12, 1, "F%1")}},
                       {12, 2, false, 0, {F(12, 1, "F%1"), F(12, 2, "D%2#1")}},
                       {12, 3, false, 0, {F(12, 1, "F%1"), F(12, 2, "D%2#1"), F(12, 3, "D%3#1")}},
                       {12, 4, false, 0, {F(12, 1, "F%1"), F(12, 2, "D%2#1"), F(12, 3, "D%3#1"), F(12, 4, "F%4")}},
                       {12, 5, false, 0,
                        {F(12, 1, "F%1"), F(12, 2, "D%2#1"), F(12, 3, "D%3#1"), F(12, 4, "F%4"), F(12, 5, "D%5#4")}},
                       {12, 6, false, 0,
                        {F(12, 1, "F%1"), F(12, 2, "D%2#1"), F(12, 3, "D%3#1"), F(12, 4, "F%4"), F(12, 5, "D%5#4"),
                         F(12, 6, "D%6#4")}},
                       {12, 7, false, 0, {F(12, 4, "F%4"), F(12, 5, "D%5#4"), F(12, 6, "D%6#4"), F(12, 7, "F%7")}}}},
        // One full kept: a failing run leaves the old full in place; the next success replaces it.
        TRotationCase{"OneFullAmidFailures", 1, 0, 0, 0,
                      {{12, 1, false, 0, {F(12, 1, "F%1")}},
                       {12, 2, true, 3, {F(12, 1, "F%1"), F(12, 2, "F%2_WRONG")}},
                       {12, 3, false, 0, {F(12, 3, "F%3")}}}},
        // Month backups: each full becomes the month backup of its period once the next full
        // has succeeded; the oldest beyond two months goes.
        TRotationCase{"MonthBackups", 1, 0, 2, 1,
                      {{10, 5, false, 0, {F(10, 5, "F%1")}},
                       {11, 5, true, 3, {F(10, 5, "F%1"), F(11, 5, "F%2_WRONG")}},
                       {11, 6, false, 0, {F(10, 5, "M%1"), F(11, 6, "F%3")}},
                       {12, 5, false, 0, {F(10, 5, "M%1"), F(11, 6, "M%3"), F(12, 5, "F%4")}},
                       {12, 9, false, 0, {F(11, 6, "M%3"), F(12, 5, "M%4"), F(12, 9, "F%5")}}}}),
    [](const ::testing::TestParamInfo<TRotationCase>& i) { return std::string(i.param.Name); });

// Forced types consult the offsite storages: a forced differential backup needs an offsite full
// backup to rest on; a forced full backup goes on without one; automatic types never look.
TEST(BackupVMOffsite, ForcedTypesNeedWhatTheOffsiteStorageHolds) {
  TBackupVMHost h;
  TTempFolder root;
  TVMBackupParams p = BackupParams(root / "local", true, 2, 2, dfmVMDK_Growable);
  p.OffsiteTransportPathOriginal = p.OffsiteTransportPathExpanded = root / "transport";
  for (TStorageSettings* s : {&p.OffsiteFullStorage, &p.OffsiteDiffStorage}) s->Kind = skWinPath;
  p.OffsiteFullStorage.Folder = root / "full";
  p.OffsiteDiffStorage.Folder = root / "diff";
  fs::create_directories(root / "full/vm");
  fs::create_directories(root / "diff/vm");

  TBackupVMOutcome out = h.Backup(p, bcktDiff, TDateTime::Encode(2026, 12, 1, 22, 5));
  EXPECT_EQ(out.Result, 2);
  EXPECT_EQ(out.Error, "None full backup found in the offsite storage");
  EXPECT_TRUE(h.OwnSnapshots().empty());

  out = h.Backup(p, bcktFull, TDateTime::Encode(2026, 12, 1, 22, 6));
  ASSERT_EQ(out.Result, 0) << out.Error;
  EXPECT_EQ(out.Details.BackupKind, bckkFull);

  // The automatic types read no offsite storage, even one that cannot be listed.
  fs::remove_all(root / "full");
  out = h.Backup(p, bcktAutoDiff, TDateTime::Encode(2026, 12, 2, 22, 5));
  ASSERT_EQ(out.Result, 0) << out.Error;
  EXPECT_EQ(out.Details.BackupKind, bckkDiff);
  out = h.Backup(p, bcktFull, TDateTime::Encode(2026, 12, 3, 22, 5));
  EXPECT_EQ(out.Result, 2);
}

// A separate full-backups folder takes the disks of full backups; the backups folder keeps the
// info file. When it cannot be used a run may fall back to a differential backup, and a full
// backup fails without leaving a new folder.
TEST(BackupVMFullBackupsFolder, FullDisksGoToTheirOwnFolder) {
  TBackupVMHost h;
  TTempFolder root;
  TVMBackupParams p = BackupParams(root / "local", true, 2, 2, dfmQCOW2);
  p.FullBackupsFolderOriginal = p.FullBackupsFolderExpanded = root / "full";
  p.AutoPurgeFullBackupsFolder = true;
  p.FBFolderNotAvailAct = fbfnaaCreateDiff;

  TBackupVMOutcome out = h.Backup(p, bcktAutoDiff, TDateTime::Encode(2026, 12, 1, 22, 5));
  ASSERT_EQ(out.Result, 0) << out.Error;
  const std::string name = "VMW2026_12_01_22_05F%1";
  EXPECT_EQ(out.BackupFolder, root / ("local/vm/" + name));
  EXPECT_EQ(out.DiskBackupFolder, root / ("full/vm/" + name));
  EXPECT_NE(TBackupVMHost::BackupFile(out.DiskBackupFolder, 0), "");
  EXPECT_TRUE(fs::exists(root / ("local/vm/" + name + "/Brontavex_VMW202612012205F%1.bin")));
  EXPECT_EQ(CompareChain(TBackupVMHost::BackupFile(out.DiskBackupFolder, 0), h.FrozenDataFile(0)), "");

  // The full-backups folder cannot be made (a file stands in its way).
  WriteWholeFile(root / "blocked", "x");
  p.FullBackupsFolderExpanded = root / "blocked/full";
  h.ChangeLiveDisk(0, 5, 6);
  out = h.Backup(p, bcktAutoDiff, TDateTime::Encode(2026, 12, 2, 22, 5));
  ASSERT_EQ(out.Result, 0) << out.Error;
  EXPECT_EQ(out.Details.BackupKind, bckkDiff);
  EXPECT_TRUE(h.Logged("Forced differential backup (because full backups folder is not available): Not a directory (20)"));
  // Its parent is referenced in the backups folder, where only the info file lies; readers find
  // the disk in the full-backups folder, as qemu-img does when told.
  const std::string parent = TBackupVMHost::BackupFile(root / ("full/vm/" + name), 0);
  std::string text;
  EXPECT_EQ(QemuImgCompare({"--image-opts",
                            "driver=qcow2,file.filename=" + TBackupVMHost::BackupFile(out.DiskBackupFolder, 0) +
                                ",backing.driver=qcow2,backing.file.filename=" + parent,
                            "driver=raw,file.filename=" + h.FrozenDataFile(0)},
                           &text),
            0)
      << text;

  p.FBFolderNotAvailAct = fbfnaaError;
  out = h.Backup(p, bcktFull, TDateTime::Encode(2026, 12, 3, 22, 5));
  EXPECT_EQ(out.Result, 5);
  EXPECT_EQ(out.Error, "Folder for full backup is not available: Not a directory (20)");
  EXPECT_EQ(Folders(root / "local/vm"), (std::set<std::string>{name, "VMW2026_12_02_22_05D%2#1"}));
  EXPECT_TRUE(h.OwnSnapshots().empty());
}
