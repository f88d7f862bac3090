// A purge stopped dead at any of its removals, and backups whose parent went by other means:
// whatever is left, no backup under a plain name with its info file has a chain that cannot be
// opened, neither right after the stop nor after the next run of any type, and the next
// differential and incremental backups rest on sound chains. Also the order of a purge's
// removals.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "RotatedFolders.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/TextUtils.h"
#include "tests/storage/vio/ForwardingIO.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RemovalHold.h"

namespace fs = std::filesystem;

namespace {

TDateTime At(int AMonth, int ADay) { return TDateTime::Encode(2021, AMonth, ADay, 10, 5); }

struct TBenchRun {
  TDateTime When;
  TBackupType Type;
};

void RunAll(TRotationBench& ABench, const std::vector<TBenchRun>& ARuns) {
  for (const TBenchRun& run : ARuns) {
    ABench.Params.BackupType = run.Type;
    TRotationFolderResult r;
    std::string error;
    ASSERT_TRUE(ABench.Run(run.When, false, r, error)) << error;
  }
}

// AFolder afresh as a copy of ASaved: the same paths, so the disks' backing files stay valid.
void CopyFolder(const std::string& ASaved, const std::string& AFolder) {
  fs::remove_all(AFolder);
  fs::copy(ASaved, AFolder, fs::copy_options::recursive);
}

// Plain-named folders with files but without an info file: deletions stopped after it.
std::vector<std::string> HalfDeleted(const std::string& ARoot) {
  std::vector<std::string> names;
  for (const std::string& name : FolderNames(ARoot)) {
    std::string info;
    if (!TextEndsWith(WrongFolderSuffix, name) && !fs::is_empty(ARoot + "/" + name) &&
        !TBackupInfo::GetBackupInfoFileName(ARoot + "/" + name, "", info))
      names.push_back(name);
  }
  return names;
}

// The next run, of AType, into the folder as it is: a backup of the kind asked for, valid, on a
// chain that opens, and no other chain left that cannot; each half-deleted backup found is
// logged as wrong and keeps its plain name no more (marked, or purged by a full run).
void ExpectNextRunSound(TRotationBench& ABench, TBackupType AType, TDateTime AWhen) {
  const std::vector<std::string> halfDeleted = HalfDeleted(ABench.Root);
  ABench.Log.Clear();
  ABench.Params.BackupType = AType;
  TRotationFolderResult r;
  std::string error;
  ASSERT_TRUE(ABench.Run(AWhen, false, r, error)) << error;
  EXPECT_EQ(r.BackupKind, AType == bcktAutoIncr ? bckkIncr : AType == bcktFull ? bckkFull : bckkDiff);
  TRotatedBackupInfo made;
  ASSERT_TRUE(made.ParseBkpDirName(LastPathComponent(r.ResultFolder).substr(3)));
  EXPECT_TRUE(ListedBackup(ABench.Root, made.BkpNum).IsValid);
  EXPECT_EQ(UnopenableChains(ABench.Root), std::vector<std::string>());
  for (const std::string& name : halfDeleted) {
    EXPECT_FALSE(fs::exists(ABench.Root + "/" + name)) << name;
    if (AType != bcktFull) {
      EXPECT_TRUE(fs::exists(ABench.Root + "/" + name + WrongFolderSuffix)) << name;
    }
    EXPECT_TRUE(ABench.Logged("Backup \"" + ABench.Root + "/" + name + "\" : is wrong : Backup info file not found"))
        << name;
  }
}

struct TStoppedPurge {
  const char* Name;
  std::int32_t Full, Diff, Months, MonthDay;
  std::vector<TBenchRun> Before;  // the backups the purge of the full run at PurgeAt takes
  TDateTime PurgeAt;
  int Removals;                    // of files and folders, each a point the purge is stopped at
  std::vector<std::string> After;  // the folders once the purge is through
};

void PrintTo(const TStoppedPurge& C, std::ostream* os) { *os << C.Name; }

const TStoppedPurge StoppedPurges[] = {
    // Full backup 1 and its differential 2 go once full backup 3 stands.
    {"FullWithDifferential", 1, 2, 0, 0, {{At(3, 1), bcktAutoDiff}, {At(3, 2), bcktAutoDiff}}, At(3, 3), 2 * 4,
     {"VMW2021_03_03_10_05F%3"}},
    // Full backup 2 becomes a month backup once its incrementals 3 and 4 are gone; the older
    // month backup 1 goes.
    {"IncrementalChainAndMonth", 1, 3, 1, 1,
     {{At(1, 5), bcktAutoIncr}, {At(2, 5), bcktFull}, {At(2, 6), bcktAutoIncr}, {At(2, 7), bcktAutoIncr}}, At(3, 5),
     3 * 4, {"VMW2021_02_05_10_05M%2", "VMW2021_03_05_10_05F%5"}},
};

class RotationPurgeStopped : public ::testing::TestWithParam<TStoppedPurge> {};

TEST_P(RotationPurgeStopped, LeavesNoChainThatCannotBeOpened) {
  const TStoppedPurge& c = GetParam();
  TRotationBench bench;
  bench.WithDisks = true;
  bench.Params.HistoryDaysFull = c.Full;
  bench.Params.HistoryDaysDiffIncr = c.Diff;
  bench.Params.HistoryMonths = c.Months;
  bench.Params.HistoryDayOfMonth = c.MonthDay;
  RunAll(bench, c.Before);
  if (HasFatalFailure()) return;
  const std::string before = bench.Tmp / "before", stopped = bench.Tmp / "stopped";
  CopyFolder(bench.Root, before);
  const TDateTime next = c.PurgeAt.AddDays(1);

  const int kills = KilledAtEachPoint(
      [&](int AStopAt, int AOut) {
        // Only the failures of this run count: the child inherits those the test saw before.
        const auto failures = [] {
          return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        };
        const int failedBefore = failures();
        HoldRemovals(StopBeforeRemoval(AStopAt, AOut));
        bench.Params.BackupType = bcktFull;
        TRotationFolderResult r;
        std::string error;
        const bool ran = bench.Run(c.PurgeAt, false, r, error);
        WriteLineTo(AOut, ran && failures() == failedBefore ? "done" : "failed " + error);
      },
      [&](const std::string& APoint) {
        SCOPED_TRACE("stopped before " + APoint);
        EXPECT_EQ(UnopenableChains(bench.Root), std::vector<std::string>());
        CopyFolder(bench.Root, stopped);
        for (const TBackupType type : {bcktAutoDiff, bcktAutoIncr}) {
          SCOPED_TRACE(type == bcktAutoDiff ? "next differential" : "next incremental");
          CopyFolder(stopped, bench.Root);
          ExpectNextRunSound(bench, type, next);
        }
        CopyFolder(before, bench.Root);
      });
  EXPECT_EQ(kills, c.Removals);
  EXPECT_EQ(FolderNames(bench.Root), c.After);
}

INSTANTIATE_TEST_SUITE_P(Table, RotationPurgeStopped, ::testing::ValuesIn(StoppedPurges),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Backups whose parent went by other means than this program's purge: the next run of any type
// treats them as the orphans they are, and builds on none of them.
TEST(RotationParentGone, NextRunOfAnyTypeSettlesTheOrphans) {
  const std::vector<TBenchRun> diffChain = {
      {At(3, 1), bcktAutoDiff}, {At(3, 2), bcktAutoDiff}, {At(3, 3), bcktFull}};
  const std::vector<TBenchRun> incrChain = {
      {At(3, 1), bcktAutoIncr}, {At(3, 2), bcktAutoIncr}, {At(3, 3), bcktAutoIncr}};
  const std::string f1 = "VMW2021_03_01_10_05F%1";
  const auto loseInfoFile = [](const std::string& AFolder) {
    std::string info;
    ASSERT_TRUE(TBackupInfo::GetBackupInfoFileName(AFolder, "", info)) << info;
    fs::remove(info);
  };
  struct TCase {
    const char* Name;
    std::vector<TBenchRun> Runs;
    std::string Broken;  // the folder the case breaks, as the runs left it
    std::function<void(const std::string& AFolder)> Break;
    std::string Orphan;  // the backup resting on it
    bool OrphanDeleted;  // as the next differential or incremental run leaves it; else marked wrong
  };
  const std::vector<TCase> cases = {
      {"ParentLostItsInfoFile", diffChain, f1, loseInfoFile, "VMW2021_03_02_10_05D%2#1", false},
      // Below the oldest full backup left, the orphan goes.
      {"ParentFolderGone", diffChain, f1, [](const std::string& F) { fs::remove_all(F); }, "VMW2021_03_02_10_05D%2#1",
       true},
      {"ParentMarkedWrong", diffChain, f1, [](const std::string& F) { fs::rename(F, F + WrongFolderSuffix); },
       "VMW2021_03_02_10_05D%2#1", false},
      {"MiddleOfIncrementalChainLostItsInfoFile", incrChain, "VMW2021_03_02_10_05I%2#1", loseInfoFile,
       "VMW2021_03_03_10_05I%3#2", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRotationBench bench;
    bench.WithDisks = true;
    bench.Params.HistoryDaysFull = 2;
    bench.Params.HistoryDaysDiffIncr = 3;
    RunAll(bench, c.Runs);
    if (HasFatalFailure()) return;
    c.Break(bench.Root + "/" + c.Broken);
    const std::string broken = bench.Tmp / "broken";
    CopyFolder(bench.Root, broken);
    for (const TBackupType type : {bcktAutoDiff, bcktAutoIncr, bcktFull}) {
      SCOPED_TRACE(type == bcktAutoDiff   ? "next differential"
                   : type == bcktAutoIncr ? "next incremental"
                                          : "next full");
      CopyFolder(broken, bench.Root);
      ExpectNextRunSound(bench, type, At(3, 4));
      EXPECT_FALSE(fs::exists(bench.Root + "/" + c.Orphan));
      if (type != bcktFull) {
        EXPECT_EQ(fs::exists(bench.Root + "/" + c.Orphan + WrongFolderSuffix), !c.OrphanDeleted);
      }
    }
  }
}

// The storage of the rotation, writing down the folders it deletes and moves, in order.
class TRecordingIO : public TForwardingIO {
 public:
  TRecordingIO() : TForwardingIO(LocalVirtualIO()) {}
  std::vector<std::string> Done;
  using TForwardingIO::DeleteDir;
  bool DeleteDir(const std::string& D, const std::string& M, std::string& E) override {
    Done.push_back("delete " + LastPathComponent(D));
    return Inner.DeleteDir(D, M, E);
  }
  bool RenameDir(const std::string& S, const std::string& D) override {
    Done.push_back("move " + LastPathComponent(S) + " to " + LastPathComponent(D));
    return Inner.RenameDir(S, D);
  }
};

// A full run's purge takes what rests on a backup before the backup, newest first, and before
// a full backup becomes a month backup: a purge stopped at any point leaves every chain whole.
TEST(RotationPurgeOrder, WhatRestsOnABackupGoesFirst) {
  TRotationBench bench;
  const std::string f2 = "VMW2021_01_05_10_05F%2", i4 = "VMW2021_01_07_10_05I%4#2", f6 = "VMW2021_01_20_10_05F%6";
  MakeBackupFolder(bench.Root, "VMW2020_12_05_10_05M%1");
  MakeBackupFolder(bench.Root, f2);
  MakeBackupFolder(bench.Root, "VMW2021_01_06_10_05D%3#2", f2);
  MakeBackupFolder(bench.Root, i4, f2);
  MakeBackupFolder(bench.Root, "VMW2021_01_08_10_05I%5#4", i4);
  MakeBackupFolder(bench.Root, f6);
  MakeBackupFolder(bench.Root, "VMW2021_01_21_10_05D%7#6", f6);
  TRecordingIO io;
  bench.Params.LocalIO = &io;
  bench.Params.HistoryDaysFull = 1;
  bench.Params.HistoryDaysDiffIncr = 3;
  bench.Params.HistoryMonths = 1;
  bench.Params.HistoryDayOfMonth = 1;
  bench.Params.BackupType = bcktFull;
  TRotationFolderResult r;
  std::string error;
  ASSERT_TRUE(bench.Run(At(2, 5), false, r, error)) << error;
  EXPECT_EQ(io.Done, std::vector<std::string>({
                         // Full backup 2 leaves the rotation while the new backup is prepared.
                         "delete VMW2021_01_08_10_05I%5#4",
                         "delete VMW2021_01_07_10_05I%4#2",
                         "delete VMW2021_01_06_10_05D%3#2",
                         "move VMW2021_01_05_10_05F%2 to VMW2021_01_05_10_05M%2",
                         "delete VMW2020_12_05_10_05M%1",
                         // The newest full backup 6 once the new one stands.
                         "delete VMW2021_01_21_10_05D%7#6",
                         "delete VMW2021_01_20_10_05F%6",
                     }));
  EXPECT_EQ(FolderNames(bench.Root), std::vector<std::string>({"VMW2021_01_05_10_05M%2", "VMW2021_02_05_10_05F%8"}));
}

}  // namespace
