// The rotation policy run after run with chosen dates into a temporary folder: fake backups
// (real info files, changed areas of fixed sizes), counts kept, month backups, failing runs
// amid every scenario, and the invariants that must hold after each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "RotatedFolders.h"
#include "engine/BackupRotation.h"
#include "engine/RotatedBackupsList.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct TScenario {
  const char* Name;
  std::int32_t Full, Diff, Months, MonthDay;
  TBackupType Type;
  int Runs;
  int StepDays;
  std::vector<std::string> Premade;  // folders (full backups of the sample VM) before the first run
  TValidCounts Expected;             // after the runs without failure
};

void PrintTo(const TScenario& S, std::ostream* os) { *os << S.Name; }

const TScenario Scenarios[] = {
    {"DiffsBetweenFulls", 2, 3, 0, 0, bcktAutoDiff, 12, 1, {}, {2, 6, 0, 0}},
    {"OneFullWithIncrementals", 1, 2, 0, 0, bcktAutoIncr, 7, 1, {}, {1, 0, 0, 0}},
    {"MonthBackupsOfCalendarMonths", 1, 0, 2, 1, bcktAutoDiff, 8, 10, {}, {1, 0, 0, 2}},
    {"MonthBackupsFromThe15th", 2, 3, 3, 15, bcktAutoIncr, 20, 4, {}, {2, 0, 6, 2}},
    {"ForcedDiffDeletesTheOldest", 3, 1, 0, 0, bcktDiff, 5, 1, {}, {1, 1, 0, 0}},
    {"NoDiffAllowed", 2, 0, 0, 0, bcktAutoIncr, 4, 1, {}, {2, 0, 0, 0}},
    {"MonthDay0DeletesMonths", 2, 2, 3, 0, bcktAutoDiff, 1, 1,
     {"VMW2020_11_01_10_05M%1", "VMW2020_12_01_10_05M%2"}, {1, 0, 0, 0}},
};

TRotationParams ParamsOf(const TScenario& S, const std::string& ARoot) {
  TRotationParams p;
  p.BackupRootFolder = ARoot;
  p.HistoryDaysFull = S.Full;
  p.HistoryDaysDiffIncr = S.Diff;
  p.HistoryMonths = S.Months;
  p.HistoryDayOfMonth = S.MonthDay;
  p.BackupType = S.Type;
  p.MaxDiffIncrBackupSizeValue = 50;
  return p;
}

// Runs are at midnight: hour and minute 00 are real times of rotated names.
TDateTime RunDate(const TScenario& S, int ARun) { return TDateTime::Encode(2021, 1, 1).AddDays(ARun * S.StepDays); }

class BackupRotationScenario : public ::testing::TestWithParam<TScenario> {};

// Every scenario once without failure, and once with each run failing in turn.
TEST_P(BackupRotationScenario, KeepsItsCountsAndNeverLosesTheLastValidBackup) {
  const TScenario& s = GetParam();
  for (int failing = -1; failing < s.Runs; ++failing) {
    SCOPED_TRACE(std::string(s.Name) + " failing run " + std::to_string(failing));
    TRotationBench bench;
    for (const std::string& name : s.Premade) MakeBackupFolder(bench.Root, name);
    bench.Params = ParamsOf(s, bench.Root);
    for (int run = 0; run < s.Runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const TValidBackup before = NewestValidFull(bench.Root);
      TRotationFolderResult result;
      std::string error;
      ASSERT_TRUE(bench.Run(RunDate(s, run), run == failing, result, error)) << error;
      CheckInvariants(bench.Root, bench.Params);
      if (HasFatalFailure()) return;
      if (run == failing && before.Number > 0) {
        // The backups a failed run found stay usable: the newest full and, when the run was
        // a full one, its whole chain.
        const TValidBackup after = ValidBackup(bench.Root, before.Number);
        EXPECT_EQ(after.Number, before.Number);
        if (result.BackupKind == bckkFull) {
          EXPECT_EQ(after.ChainLength, before.ChainLength);
        }
      }
    }
    if (failing < 0) {
      EXPECT_EQ(CountValid(bench.Root), s.Expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BackupRotationScenario, ::testing::ValuesIn(Scenarios),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(BackupRotation, FirstBackupNamesAndNumbers) {
  struct TCase {
    std::int32_t MinNumber;
    TDateTime When;
    std::string Folder, FileNameID;
  };
  for (const TCase& c :
       std::vector<TCase>{{0, TDateTime::Encode(2021, 3, 7, 0, 0, 59, 999), "VMW2021_03_07_00_00F%1", "_VMW202103070000F%1"},
                          {7, TDateTime::Encode(2021, 3, 7, 14, 5, 3), "VMW2021_03_07_14_05F%7", "_VMW202103071405F%7"}}) {
    SCOPED_TRACE(c.Folder);
    TRotationBench bench;
    bench.Params.BackupRootFolder = bench.Root + "/";
    bench.Params.AMinBackupNumber = c.MinNumber;
    bench.Params.HistoryDaysFull = 2;
    bench.Params.HistoryDaysDiffIncr = 2;
    bench.Files[0].ParentFileName = "stale.vmdk";
    TRotationFolderResult r;
    std::string error;
    ASSERT_TRUE(bench.PrepareAt(c.When, r, error)) << error;
    EXPECT_EQ(r.ResultFolder, bench.Root + "/" + c.Folder);
    EXPECT_EQ(r.ResultFileNameID, c.FileNameID);
    EXPECT_EQ(r.BackupKind, bckkFull);
    EXPECT_TRUE(r.FullBackupFolder.empty());
    EXPECT_FALSE(r.Deferred.Pending());
    EXPECT_TRUE(fs::is_directory(r.ResultFolder));
    EXPECT_EQ(bench.Files[0].ParentFileName, "");
    ASSERT_EQ(r.ChangedAreas.size(), 1u);
    EXPECT_EQ(r.ChangedAreas[0]->TotalClusters_x64(), bench.VM.UsedClusters);
  }
}

// A differential or incremental backup that is not allowed becomes a full one; in offsite
// mode the reason is the error.
TEST(BackupRotation, SizeAndCountRules) {
  struct TCase {
    TBackupType Type;
    bool Offsite;
    std::int64_t Changed;
    TMaxDiffIncrBackupSizeUnit Unit;
    std::int64_t Limit;
    TBackupKind Kind;   // when it succeeds
    std::string Error;  // else
    std::int64_t Used = 100;
  };
  const std::string pre = "Can't create incremental backup : ";
  // The largest capacity a host may state (2^53 - 1 KiB) rounds up to 2^47 clusters: 2^63 bytes.
  constexpr std::int64_t largest = std::int64_t{1} << 47;
  for (const TCase& c : std::vector<TCase>{
           {bcktAutoDiff, false, 40, mdbsuPercent, 50, bckkDiff, ""},
           {bcktAutoDiff, false, 60, mdbsuPercent, 50, bckkFull, ""},
           {bcktAutoIncr, false, 100, mdbsuPercent, 100, bckkFull, ""},
           {bcktDiff, true, 40, mdbsuPercent, 50, bckkDiff, ""},
           {bcktDiff, true, 60, mdbsuPercent, 50, bckkUnknown,
            pre + "Size of differential backup (3.75 MB) > max allowed diff. backup size (50% of full backup size)"},
           {bcktIncr, true, 60, mdbsuByte, 1000000, bckkUnknown,
            pre + "Size of incremental backup (3.75 MB) > max allowed incr. backup size (976.56 kB)"},
           {bcktIncr, true, 100, mdbsuPercent, 100, bckkUnknown,
            pre + "Size of incremental backup >= size of full backup"},
           {bcktDiff, true, 1, static_cast<TMaxDiffIncrBackupSizeUnit>(7), 50, bckkUnknown,
            pre + "Unknown MaxDiffBackupSizeUnit"},
           {bcktDiff, true, 1, mdbsuPercent, 0, bckkUnknown,
            pre + "Size of differential backup (64.00 kB) > max allowed diff. backup size (0% of full backup size)"},
           {bcktAutoDiff, false, 10, mdbsuPercent, 50, bckkDiff, "", largest},
           {bcktDiff, true, 10, mdbsuByte, 1000000, bckkDiff, "", largest},
           {bcktIncr, true, largest, mdbsuPercent, 100, bckkUnknown,
            pre + "Size of incremental backup >= size of full backup", largest},
       }) {
    SCOPED_TRACE(std::to_string(c.Type) + " " + std::to_string(c.Changed));
    TRotationBench bench;
    MakeBackupFolder(bench.Root, "VMW2021_03_01_10_05F%1");
    MakeBackupFolder(bench.Root, "VMW2021_03_02_10_05F%2");
    bench.Params.HistoryDaysFull = 3;
    bench.Params.HistoryDaysDiffIncr = 3;
    bench.Params.BackupType = c.Type;
    bench.Params.MaxDiffIncrBackupSizeUnit = c.Unit;
    bench.Params.MaxDiffIncrBackupSizeValue = c.Limit;
    bench.VM.ChangedClusters = c.Changed;
    bench.VM.UsedClusters = c.Used;
    TRotatedBackupInfo offsite;
    if (c.Offsite) {
      offsite = ListedBackup(bench.Root, 1);
      bench.Params.POffsiteRBI = &offsite;
    }
    TRotationFolderResult r;
    std::string error;
    const bool made = bench.Prepare(r, error);
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(made, c.Error.empty());
    EXPECT_EQ(r.BackupKind, c.Kind);
    if (c.Kind == bckkDiff) {
      // An offsite differential rests on the offsite full backup, not on the newest one.
      EXPECT_EQ(r.FullBackupFolder, bench.Root + (c.Offsite ? "/VMW2021_03_01_10_05F%1" : "/VMW2021_03_02_10_05F%2"));
      EXPECT_EQ(bench.Files[0].ParentFileName, "parent.vmdk");
      EXPECT_EQ(r.ChangedAreas[0]->TotalClusters_x64(), c.Changed);
    }
    if (!made) {
      EXPECT_TRUE(r.ResultFolder.empty());
    }
  }
}

// An incremental backup rests on the newest valid incremental backup of its full backup, else
// on the full backup itself; only the automatic type counts them.
TEST(BackupRotation, IncrementalParents) {
  struct TCase {
    const char* Third;
    TBackupType Type;
    std::int32_t Count;
    std::string Folder, Parent;
  };
  for (const TCase& c : std::vector<TCase>{
           {"VMW2021_03_03_10_05I%3#2", bcktAutoIncr, 5, "VMW2021_03_04_10_05I%4#3", "VMW2021_03_03_10_05I%3#2"},
           {"VMW2021_03_03_10_05I%3#2_WRONG", bcktAutoIncr, 5, "VMW2021_03_04_10_05I%4#1", "VMW2021_03_01_10_05F%1"},
           {"VMW2021_03_03_10_05I%3#2", bcktAutoIncr, 2, "VMW2021_03_04_10_05F%4", ""},
           {"VMW2021_03_03_10_05I%3#2", bcktIncr, 2, "VMW2021_03_04_10_05I%4#3", "VMW2021_03_03_10_05I%3#2"},
       }) {
    SCOPED_TRACE(std::string(c.Third) + " " + std::to_string(c.Count));
    TRotationBench bench;
    MakeBackupFolder(bench.Root, "VMW2021_03_01_10_05F%1");
    MakeBackupFolder(bench.Root, "VMW2021_03_02_10_05I%2#1", "VMW2021_03_01_10_05F%1");
    MakeBackupFolder(bench.Root, c.Third, "VMW2021_03_02_10_05I%2#1");
    bench.Params.HistoryDaysFull = 3;
    bench.Params.HistoryDaysDiffIncr = c.Count;
    bench.Params.BackupType = c.Type;
    TRotationFolderResult r;
    std::string error;
    ASSERT_TRUE(bench.PrepareAt(TDateTime::Encode(2021, 3, 4, 10, 5), r, error)) << error;
    EXPECT_EQ(r.ResultFolder, bench.Root + "/" + c.Folder);
    EXPECT_EQ(r.FullBackupFolder, c.Parent.empty() ? "" : bench.Root + "/" + c.Parent);
    EXPECT_EQ(FolderNames(bench.Root).size(), 4u);  // nothing purged
  }
}

TEST(BackupRotation, OffsiteFailures) {
  TRotationBench bench;
  MakeBackupFolder(bench.Root, "VMW2021_03_01_10_05F%1");
  bench.Params.HistoryDaysFull = 2;
  bench.Params.HistoryDaysDiffIncr = 0;
  bench.Params.BackupType = bcktDiff;
  TRotatedBackupInfo offsite = ListedBackup(bench.Root, 1);
  bench.Params.POffsiteRBI = &offsite;
  TRotationFolderResult r;
  std::string error;
  EXPECT_FALSE(bench.Prepare(r, error));
  EXPECT_EQ(error, "Differential / incremental backups are not allowed by settings");

  bench.Params.HistoryDaysDiffIncr = 2;
  offsite.BkpNum = 9;
  offsite.Folder = "/elsewhere/VMW2021_03_01_10_05F%9";
  EXPECT_FALSE(bench.Prepare(r, error));
  EXPECT_EQ(error, "Offsite full backup \"VMW2021_03_01_10_05F%9\" not found in local backups");
  EXPECT_EQ(FolderNames(bench.Root), std::vector<std::string>({"VMW2021_03_01_10_05F%1"}));
}

// In offsite full mode the newest valid full backup, the offsite one and the protected ones
// stay beyond the count; without offsite full mode the same folder is purged down.
TEST(BackupRotation, OffsiteFullModeProtectsItsBackups) {
  for (const bool offsiteMode : {true, false}) {
    SCOPED_TRACE(offsiteMode);
    TRotationBench bench;
    for (const char* name : {"VMW2021_03_01_10_05F%1", "VMW2021_03_02_10_05F%2", "VMW2021_03_03_10_05F%3",
                             "VMW2021_03_04_10_05F%4"})
      MakeBackupFolder(bench.Root, name);
    MakeBackupFolder(bench.Root, "VMW2021_03_05_10_05F%5_WRONG");
    TRotatedBackupsList protectedList;
    const TRotatedBackupInfo third = ListedBackup(bench.Root, 3);
    protectedList.AddCopy(&third);
    TRotatedBackupInfo offsite = ListedBackup(bench.Root, 1);
    bench.Params.HistoryDaysFull = 1;
    bench.Params.HistoryDaysDiffIncr = 2;
    bench.Params.BackupType = offsiteMode ? bcktFull : bcktAutoDiff;
    bench.Params.POffsiteRBI = offsiteMode ? &offsite : nullptr;
    bench.Params.ProtectedBackups = &protectedList;
    bench.VM.ChangedClusters = 100;  // a differential backup is never allowed
    TRotationFolderResult r;
    std::string error;
    ASSERT_TRUE(bench.Run(TDateTime::Encode(2021, 3, 6, 10, 5), false, r, error)) << error;
    EXPECT_EQ(r.BackupKind, bckkFull);
    if (offsiteMode)
      EXPECT_EQ(FolderNames(bench.Root),
                std::vector<std::string>({"VMW2021_03_01_10_05F%1", "VMW2021_03_03_10_05F%3", "VMW2021_03_04_10_05F%4",
                                          "VMW2021_03_06_10_05F%6"}));
    else
      EXPECT_EQ(FolderNames(bench.Root), std::vector<std::string>({"VMW2021_03_06_10_05F%6"}));
  }
}

// The kept full backup and its chain outlive failed runs, a backup that does not fit is told
// which backup takes the space, and the rotation completes after the next good run.
TEST(BackupRotation, KeptFullBackupWaitsForASuccessfulRun) {
  TRotationBench bench;
  MakeBackupFolder(bench.Root, "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(bench.Root, "VMW2021_03_02_10_05D%2#1", "VMW2021_03_01_10_05F%1");
  bench.Params.HistoryDaysFull = 1;
  bench.Params.HistoryDaysDiffIncr = 1;
  bench.Params.HistoryMonths = 2;
  bench.Params.HistoryDayOfMonth = 1;
  TRotationFolderResult r;
  std::string error;
  for (int day = 3; day <= 4; ++day) {
    ASSERT_TRUE(bench.Run(TDateTime::Encode(2021, 3, day, 10, 5), true, r, error)) << error;
    EXPECT_EQ(r.BackupKind, bckkFull);
    ASSERT_TRUE(r.Deferred.Pending());
    EXPECT_EQ(r.Deferred.Action, draMakeMonth);
    EXPECT_EQ(r.Deferred.Kept.Folder, bench.Root + "/VMW2021_03_01_10_05F%1");
  }
  EXPECT_EQ(FolderNames(bench.Root),
            std::vector<std::string>({"VMW2021_03_01_10_05F%1", "VMW2021_03_02_10_05D%2#1",
                                      "VMW2021_03_04_10_05F%4_WRONG"}));  // the failed 3 was purged by run 4
  EXPECT_EQ(KeptBackupNoSpaceText(r.Deferred, "Not enought free space"),
            "Not enought free space (the new backup does not fit beside the kept full backup "
            "\"VMW2021_03_01_10_05F%1\")");
  EXPECT_EQ(KeptBackupNoSpaceText(TDeferredRotation(), "Not enought free space"), "Not enought free space");
  // Applying before the new backup exists changes nothing.
  EXPECT_FALSE(ApplyDeferredRotation(bench.Server, r.Deferred, "", error));
  EXPECT_EQ(error, "No valid full backup newer than \"VMW2021_03_01_10_05F%1\" found");

  ASSERT_TRUE(bench.Run(TDateTime::Encode(2021, 3, 5, 10, 5), false, r, error)) << error;
  EXPECT_EQ(FolderNames(bench.Root), std::vector<std::string>({"VMW2021_03_01_10_05M%1", "VMW2021_03_05_10_05F%5"}));
  EXPECT_TRUE(ApplyDeferredRotation(bench.Server, TDeferredRotation(), "", error));
}

// When the rotation decides a full backup that has nowhere to go, nothing is purged; a forced
// differential backup still rests on the kept full backup.
TEST(BackupRotation, UnavailableFullBackupsFolder) {
  TRotationBench bench;
  MakeBackupFolder(bench.Root, "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(bench.Root, "VMW2021_03_02_10_05D%2#1", "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(bench.Root, "VMW2021_02_01_10_05M%0");
  const std::vector<std::string> before = FolderNames(bench.Root);
  bench.Params.HistoryDaysFull = 1;
  bench.Params.HistoryDaysDiffIncr = 1;
  bench.Params.FullBackupsFolderAvailable = false;
  TRotationFolderResult r;
  std::string error;
  EXPECT_FALSE(bench.PrepareAt(TDateTime::Encode(2021, 3, 3, 10, 5), r, error));
  EXPECT_EQ(error, "Folder for full backup is not available");
  EXPECT_EQ(FolderNames(bench.Root), before);

  bench.Params.BackupType = bcktDiff;
  ASSERT_TRUE(bench.Prepare(r, error)) << error;
  EXPECT_EQ(r.BackupKind, bckkDiff);
  EXPECT_EQ(FolderNames(bench.Root), std::vector<std::string>({"VMW2021_02_01_10_05M%0", "VMW2021_03_01_10_05F%1",
                                                                "VMW2021_03_03_10_05D%3#1"}));
}

// An info file that could not be read leaves every folder as it was: no purge, no "_WRONG",
// no removal of empty folders, no copy deleted.
TEST(BackupRotation, FailedListingDeletesAndRenamesNothing) {
  TRotationBench bench;
  MakeBackupFolder(bench.Root, "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(bench.Root, "VMW2021_03_02_10_05F%2");
  MakeBackupFolder(bench.Root, "VMW2021_03_03_10_05I%3#9", "VMW2021_03_02_10_05F%9");
  fs::create_directories(bench.Root + "/VMW2021_03_04_10_05F%4");
  MakeBackupFolder(bench.FullRoot, "VMW2021_02_01_10_05F%7");
  const std::vector<std::string> before = FolderNames(bench.Root);
  TFailingReadIO io;
  io.FailReadOf = "F%2/";
  bench.Params.LocalIO = &io;
  bench.Params.HistoryDaysFull = 1;
  bench.Params.HistoryDaysDiffIncr = 1;
  bench.Params.BackupType = bcktFull;
  TRotationFolderResult r;
  std::string error;
  EXPECT_FALSE(bench.PrepareAt(TDateTime::Encode(2021, 3, 5, 10, 5), r, error));
  EXPECT_EQ(error, "Can't read backups in folder \"" + bench.Root + "\"");
  EXPECT_EQ(FolderNames(bench.Root), before);

  EXPECT_FALSE(SynchronizeFullBackupsFolder(bench.Server, bench.Root, bench.FullRoot, "VMW", true, true, error, &io));
  EXPECT_EQ(error, "Can't read backups in folder \"" + bench.Root + "\"");
  EXPECT_FALSE(SynchronizeFullBackupsFolder(bench.Server, bench.Root + "/missing", bench.FullRoot, "VMW", true, true,
                                            error));
  EXPECT_EQ(FolderNames(bench.FullRoot), std::vector<std::string>({"VMW2021_02_01_10_05F%7"}));

  TDeferredRotation deferred;
  deferred.Action = draDelete;
  deferred.Kept = ListedBackup(bench.Root, 1);
  deferred.BackupRootFolder = bench.Root;
  deferred.FolderNamePrefix = "VMW";
  EXPECT_FALSE(ApplyDeferredRotation(bench.Server, deferred, bench.FullRoot, error, &io));
  EXPECT_EQ(FolderNames(bench.Root), before);
}

TEST(BackupRotation, FullBackupsFolderFollowsTheBackupsFolder) {
  TRotationBench bench;
  // Backups folder: month 1 (was full), wrong full 3, full 4 at 00:00, month 5 named without time.
  MakeBackupFolder(bench.Root, "VMW2021_01_01_10_05M%1");
  MakeBackupFolder(bench.Root, "VMW2021_01_03_10_05F%3_WRONG");
  MakeBackupFolder(bench.Root, "VMW2021_01_04_00_00F%4");
  MakeBackupFolder(bench.Root, "VMW2021_01_05M%5");
  for (const char* name : {"VMW2021_01_01_10_05F%1", "VMW2021_01_02_10_05F%2", "VMW2021_01_03_10_05F%3",
                           "VMW2021_01_04_00_00F%4", "VMW2021_01_05F%5"})
    MakeBackupFolder(bench.FullRoot, name);
  std::string error;
  ASSERT_TRUE(SynchronizeFullBackupsFolder(bench.Server, bench.Root + "/", bench.FullRoot, "VMW", true, true, error))
      << error;
  EXPECT_EQ(FolderNames(bench.FullRoot),
            std::vector<std::string>({"VMW2021_01_01_10_05M%1", "VMW2021_01_03_10_05F%3_WRONG",
                                      "VMW2021_01_04_00_00F%4", "VMW2021_01_05M%5"}));
  EXPECT_EQ(FolderNames(bench.Root),
            std::vector<std::string>({"VMW2021_01_01_10_05M%1", "VMW2021_01_03_10_05F%3_WRONG",
                                      "VMW2021_01_04_00_00F%4", "VMW2021_01_05M%5"}));
}

// The kept backup's copy in the full-backups folder outlives a failed run and follows its
// backup once the rotation is applied.
TEST(BackupRotation, KeptCopyInTheFullBackupsFolder) {
  TRotationBench bench;
  bench.WithFullBackupsFolder = true;
  bench.Params.HistoryDaysFull = 1;
  bench.Params.HistoryDaysDiffIncr = 0;
  TRotationFolderResult r;
  std::string error;
  ASSERT_TRUE(bench.Run(TDateTime::Encode(2021, 3, 1, 0, 0), false, r, error)) << error;
  ASSERT_TRUE(bench.Run(TDateTime::Encode(2021, 3, 2, 0, 0), true, r, error)) << error;
  EXPECT_EQ(FolderNames(bench.FullRoot),
            std::vector<std::string>({"VMW2021_03_01_00_00F%1", "VMW2021_03_02_00_00F%2_WRONG"}));
  ASSERT_TRUE(bench.Run(TDateTime::Encode(2021, 3, 3, 0, 0), false, r, error)) << error;
  // The failed run's folder was empty (its disks went to the full-backups folder) and was
  // removed, so its number is given again.
  EXPECT_EQ(FolderNames(bench.Root), std::vector<std::string>({"VMW2021_03_03_00_00F%2"}));
  EXPECT_EQ(FolderNames(bench.FullRoot), std::vector<std::string>({"VMW2021_03_03_00_00F%2"}));
}

TEST(BackupRotation, SimpleBackupFolder) {
  TRotationBench bench;
  const std::string folder = bench.Root + "/simple";
  TFilesForBackup files = SampleDisks();
  files[0].ParentFileName = "stale.vmdk";
  TChangedDiskAreasListArray areas;
  std::string result, error;
  const auto prepare = [&](const std::string& AFolder) {
    return PrepareSimpleBackupFolder(bench.Server, AFolder, "", SampleVM(), nullptr, files, areas, result, error,
                                     bench.VM.Queries());
  };
  ASSERT_TRUE(prepare(folder + "/")) << error;
  EXPECT_EQ(result, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(files[0].ParentFileName, "");
  ASSERT_EQ(areas.size(), 1u);

  SaveSampleBackupInfo(folder, "", bckkFull);
  EXPECT_FALSE(prepare(folder));
  EXPECT_EQ(error, "Backup with this name already exists in backup folder");
  EXPECT_TRUE(result.empty());
  EXPECT_TRUE(areas.empty());
  EXPECT_FALSE(prepare(""));
  EXPECT_EQ(error, "Undefined backup folder");
  bench.VM.FailFull = true;
  EXPECT_FALSE(prepare(bench.Root + "/other"));
  EXPECT_EQ(error, "Can't obtain used disk area : host unreachable");
  EXPECT_FALSE(fs::exists(bench.Root + "/other"));
}

}  // namespace

namespace {

// The folder a run at midnight of ADay in AMonth of 2021 gets: "VMW2021_MM_DD_00_00" + ARest.
std::string At(int AMonth, int ADay, const std::string& ARest) {
  char text[48];  // room for any int, so nothing is cut
  std::snprintf(text, sizeof text, "VMW2021_%.2d_%.2d_00_00", AMonth, ADay);
  return text + ARest;
}

std::string Num(int ANumber) { return std::to_string(ANumber); }

}  // namespace

// A count of 1 cannot tell "keep N" from "keep one": each count the job sets, at 1, 2 and 3,
// leaves exactly the newest backups it names after daily (monthly for months) runs.
TEST(BackupRotation, EachCountKeepsExactlyThatManyOfTheNewest) {
  enum TCounted { Fulls, AutoDiffs, AutoIncrs, ForcedDiffs, Months };
  const char* const names[] = {"fulls", "automatic differentials", "automatic incrementals", "forced differentials",
                               "months"};
  for (const TCounted counted : {Fulls, AutoDiffs, AutoIncrs, ForcedDiffs, Months}) {
    for (const std::int32_t n : {1, 2, 3}) {
      SCOPED_TRACE(std::string(names[counted]) + " kept: " + std::to_string(n));
      TRotationBench bench;
      TRotationParams& p = bench.Params;
      std::vector<std::string> expected;
      int runs = 0;
      switch (counted) {
        case Fulls:  // no differential allowed: every run is a full backup
          p.HistoryDaysFull = n;
          p.BackupType = bcktAutoDiff;
          runs = 5;
          for (int k = runs - n + 1; k <= runs; ++k) expected.push_back(At(1, k, "F%" + Num(k)));
          break;
        case AutoDiffs:  // n differentials on the first full, then a full with one of its own
        case AutoIncrs:
          p.HistoryDaysFull = 2;
          p.HistoryDaysDiffIncr = n;
          p.BackupType = counted == AutoDiffs ? bcktAutoDiff : bcktAutoIncr;
          runs = n + 3;
          expected.push_back(At(1, 1, "F%1"));
          for (int k = 2; k <= n + 1; ++k)
            expected.push_back(counted == AutoDiffs ? At(1, k, "D%" + Num(k) + "#1")
                                                    : At(1, k, "I%" + Num(k) + "#" + Num(k - 1)));
          expected.push_back(At(1, n + 2, "F%" + Num(n + 2)));
          expected.push_back(At(1, n + 3, (counted == AutoDiffs ? "D%" : "I%") + Num(n + 3) + "#" + Num(n + 2)));
          break;
        case ForcedDiffs:  // every run after the first full is a differential; the oldest make room
          p.HistoryDaysFull = 1;
          p.HistoryDaysDiffIncr = n;
          p.BackupType = bcktDiff;
          runs = 5;
          expected.push_back(At(1, 1, "F%1"));
          for (int k = runs - n + 1; k <= runs; ++k) expected.push_back(At(1, k, "D%" + Num(k) + "#1"));
          break;
        case Months:  // one full a month, on the 5th; each becomes its month's backup
          p.HistoryDaysFull = 1;
          p.HistoryMonths = n;
          p.HistoryDayOfMonth = 1;
          p.BackupType = bcktAutoDiff;
          runs = 5;
          for (int k = runs - n; k < runs; ++k) expected.push_back(At(k, 5, "M%" + Num(k)));
          expected.push_back(At(runs, 5, "F%" + Num(runs)));
          break;
      }
      for (int run = 1; run <= runs; ++run) {
        const TDateTime when =
            counted == Months ? TDateTime::Encode(2021, run, 5) : TDateTime::Encode(2021, 1, run);
        TRotationFolderResult r;
        std::string error;
        ASSERT_TRUE(bench.Run(when, false, r, error)) << "run " << run << ": " << error;
        CheckInvariants(bench.Root, p);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(FolderNames(bench.Root), expected);
    }
  }
}

// The counts in offsite modes: a forced full backup keeps the offsite full backup and the newest
// valid one beyond its count; a forced differential resting on the offsite full backup makes
// room among that full backup's differentials only.
TEST(BackupRotation, OffsiteModesKeepExactlyTheirCounts) {
  const std::string f1 = At(3, 1, "F%1"), f5 = At(3, 5, "F%5");
  struct TCase {
    TBackupType Type;
    std::int32_t Count;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      // Fulls 1 (offsite) to 5; the new one is 6.
      {bcktFull, 1, {f1, f5, At(3, 6, "F%6")}},
      {bcktFull, 2, {f1, f5, At(3, 6, "F%6")}},  // the newest valid one is kept in any case
      {bcktFull, 3, {f1, At(3, 4, "F%4"), f5, At(3, 6, "F%6")}},
      {bcktFull, 4, {f1, At(3, 3, "F%3"), At(3, 4, "F%4"), f5, At(3, 6, "F%6")}},
      // Full 1 (offsite) with differentials 2 to 4, full 5; the new differential is 6 on full 1.
      {bcktDiff, 1, {f1, f5, At(3, 6, "D%6#1")}},
      {bcktDiff, 2, {f1, At(3, 4, "D%4#1"), f5, At(3, 6, "D%6#1")}},
      {bcktDiff, 3, {f1, At(3, 3, "D%3#1"), At(3, 4, "D%4#1"), f5, At(3, 6, "D%6#1")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Type == bcktFull ? "fulls" : "differentials") + " kept: " + std::to_string(c.Count));
    TRotationBench bench;
    MakeBackupFolder(bench.Root, f1);
    for (int k = 2; k <= 4; ++k)
      if (c.Type == bcktFull)
        MakeBackupFolder(bench.Root, At(3, k, "F%" + Num(k)));
      else
        MakeBackupFolder(bench.Root, At(3, k, "D%" + Num(k) + "#1"), f1);
    MakeBackupFolder(bench.Root, f5);
    TRotatedBackupInfo offsite = ListedBackup(bench.Root, 1);
    bench.Params.POffsiteRBI = &offsite;
    bench.Params.BackupType = c.Type;
    bench.Params.HistoryDaysFull = c.Type == bcktFull ? c.Count : 2;
    bench.Params.HistoryDaysDiffIncr = c.Type == bcktFull ? 2 : c.Count;
    TRotationFolderResult r;
    std::string error;
    ASSERT_TRUE(bench.Run(TDateTime::Encode(2021, 3, 6), false, r, error)) << error;
    EXPECT_EQ(FolderNames(bench.Root), c.Expected);
  }
}
