// Removals of the copy side stopped dead at each of their points: the purge of full backups on
// the transport medium and the deletion of offsite chains without their full backup. Whatever
// the stop left, the next forced incremental run leaves no offsite backup under a plain name,
// with its info file, whose chain (its offsite parents, its full backup in transit or offsite)
// cannot be opened, qemu-img judging the disks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/jobs/BackupCopies.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/TextUtils.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/engine/RotatedFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QemuImg.h"
#include "tests/support/RemovalHold.h"

namespace fs = std::filesystem;

namespace {

const std::string F1 = "VMW2026_12_01_10_00F%1";
const std::string I2 = "VMW2026_12_02_10_00I%2#1";
const std::string I3 = "VMW2026_12_03_10_00I%3#2";
const std::string F4 = "VMW2026_12_04_10_00F%4";
const std::string I5 = "VMW2026_12_05_10_00I%5#4";
const char* const kDisk = "disk.qcow2";
const char* const kStorages[] = {"bk", "full", "transport", "offfull", "offdiff"};

// ARoot/AName as a backup with a QCOW2 disk; ABacking, relative to the disk's folder, makes it
// rest on its parent's disk.
void MakeBackupWithDisk(const std::string& ARoot, const std::string& AName, const std::string& AParent = "",
                        const std::string& ABacking = "") {
  MakeBackupFolder(ARoot, AName, AParent);
  WriteWholeFile(ARoot + "/" + AName + "/web.vmdk", std::string(512, 'd'));
  const std::string disk = ARoot + "/" + AName + "/" + kDisk;
  std::string out;
  const std::vector<std::string> args =
      ABacking.empty() ? std::vector<std::string>{"-f", "qcow2", disk, "1M"}
                       : std::vector<std::string>{"-f", "qcow2", "-u", "-F", "qcow2", "-b", ABacking, disk, "1M"};
  EXPECT_EQ(QemuImg("create", args, &out), 0) << out;
}

// Every offsite backup under a plain name with its info file whose chain cannot be opened: its
// parents are looked for offsite, in transit and in the offsite full storage, by name.
std::vector<std::string> UnopenableOffsiteChains(const TTempFolder& ATmp) {
  const std::vector<std::string> places = {ATmp / "offdiff/WEB", ATmp / "transport/WEB", ATmp / "offfull/WEB"};
  return UnopenableChains(places.front(), kDisk, [&](const std::string& AParent) {
    const std::string name = LastPathComponent(AParent);
    for (const std::string& f : places)
      if (fs::is_directory(f + "/" + name)) return f + "/" + name;
    return std::string();
  });
}

void SaveStorages(const TTempFolder& ATmp) {
  fs::create_directories(ATmp / "before");
  for (const char* f : kStorages) fs::copy(ATmp / f, ATmp / "before" + "/" + f, fs::copy_options::recursive);
}

void RestoreStorages(const TTempFolder& ATmp) {
  for (const char* f : kStorages) {
    fs::remove_all(ATmp / f);
    fs::copy(ATmp / "before" + "/" + f, ATmp / f, fs::copy_options::recursive);
  }
}

struct TStoppedRemoval {
  const char* Name;
  std::function<void(const TTempFolder&)> Make;  // the backups in transit and offsite
  // The step whose removals are stopped, as its run makes it.
  std::function<void(const TBackupConfig&, TRecordingLog&)> Step;
  int Removals;  // of files and folders, each a point the step is stopped at
};

void PrintTo(const TStoppedRemoval& C, std::ostream* os) { *os << C.Name; }

// Offsite: incremental backup 2 on full backup 1, and 3 on 2.
void MakeOffsiteChainOnF1(const TTempFolder& ATmp) {
  const std::string offsite = ATmp / "offdiff/WEB";
  MakeBackupWithDisk(offsite, I2, F1, "../../../transport/WEB/" + F1 + "/" + kDisk);
  MakeBackupWithDisk(offsite, I3, I2, "../" + I2 + "/" + kDisk);
}

const TStoppedRemoval StoppedRemovals[] = {
    // A forced full run keeps one full backup on the transport medium: 1 goes, with the offsite
    // chain resting on it left to the next offsite copy.
    {"TransportMediumPurge",
     [](const TTempFolder& ATmp) {
       MakeBackupWithDisk(ATmp / "transport/WEB", F1);
       MakeBackupWithDisk(ATmp / "transport/WEB", F4);
       MakeOffsiteChainOnF1(ATmp);
     },
     [](const TBackupConfig& C, TRecordingLog& ALog) {
       TBackupCopies copies(&ALog, C, bcktFull);
       TRotatedBackupsList kept;
       copies.PurgeTransportMediumFolder("WEB", kept);
     },
     4},
    // Full backup 1 is neither in transit nor offsite: a forced incremental run deletes the
    // offsite chain resting on it, newest first.
    {"OffsiteChainWithoutItsFullBackup",
     [](const TTempFolder& ATmp) {
       MakeBackupWithDisk(ATmp / "transport/WEB", F4);
       MakeOffsiteChainOnF1(ATmp);
     },
     [](const TBackupConfig& C, TRecordingLog& ALog) {
       TBackupCopies copies(&ALog, C, bcktIncr);
       std::vector<std::string> folders;
       copies.CollectOffsiteCopies("WEB", folders);
     },
     2 * 4},
};

class BackupCopiesStopped : public ::testing::TestWithParam<TStoppedRemoval> {};

TEST_P(BackupCopiesStopped, NextRunLeavesNoOffsiteChainThatCannotBeOpened) {
  const TStoppedRemoval& c = GetParam();
  TTempFolder tmp("copystop");
  const TBackupConfig C = LocalCopyJob(tmp);
  c.Make(tmp);
  // The next run's own backup, on the full backup that stays in transit.
  MakeBackupWithDisk(tmp / "bk/WEB", I5, F4, "../../../transport/WEB/" + F4 + "/" + kDisk);
  if (HasFailure()) return;
  SaveStorages(tmp);

  const int kills = KilledAtEachPoint(
      [&](int AStopAt, int AOut) {
        // Only the failures of this run count: the child inherits those the test saw before.
        const auto failures = [] {
          return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        };
        const int failedBefore = failures();
        TRecordingLog log;
        HoldRemovals(StopBeforeRemoval(AStopAt, AOut));
        c.Step(C, log);
        WriteLineTo(AOut, failures() == failedBefore ? "done" : "failed");
      },
      [&](const std::string& APoint) {
        SCOPED_TRACE("stopped before " + APoint);
        TRecordingLog log;
        {
          TBackupCopies copies(&log, C, bcktIncr);
          copies.QueueBackupCopy(tmp / "bk/WEB/" + I5, "WEB", bckkIncr);
          std::int32_t code = 0;
          std::string error;
          copies.RunCopyPhase(code, error, TProgressCallbackFnc(), TSetProgressCaptionCallbackFnc());
          copies.CleanUp(code, error);
          EXPECT_EQ(code, 0) << error;
        }
        EXPECT_EQ(UnopenableOffsiteChains(tmp), std::vector<std::string>());
        EXPECT_EQ(FolderFiles(tmp / "offdiff/WEB/" + I5), FolderFiles(tmp / "bk/WEB/" + I5));
        RestoreStorages(tmp);
      });
  EXPECT_EQ(kills, c.Removals);
}

INSTANTIATE_TEST_SUITE_P(Table, BackupCopiesStopped, ::testing::ValuesIn(StoppedRemovals),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A chain with a link that cannot be opened, left by a copy or a deletion stopped midway, counts
// offsite as a chain without its full backup: it is deleted unless its backups are local, and
// no local backup resting on it is copied.
TEST(BackupCopies, ChainsWithAnInvalidLinkAreOrphans) {
  struct TCase {
    const char* Name;
    std::vector<std::string> InvalidInTransit, ValidInTransit, ValidOffsiteFull;
    std::vector<std::pair<std::string, std::string>> Local, Offsite;  // name, parent
    std::vector<std::string> InvalidOffsite;                          // folders without info file
    std::vector<std::string> Copies, OffsiteAfter;
  };
  const std::vector<TCase> cases = {
      {"full backup in transit without its info file", {F1}, {F4}, {}, {{I5, F4}}, {{I2, F1}, {I3, I2}}, {}, {I5}, {}},
      {"local chain on it", {F1}, {F4}, {}, {{I2, F1}, {I5, F4}}, {}, {}, {I5}, {}},
      // The same backup whole in the offsite full storage holds the chains.
      {"the same full backup whole offsite", {F1}, {}, {F1}, {{I2, F1}, {I3, I2}}, {{I2, F1}}, {}, {I3}, {I2}},
      {"offsite parent without its info file", {}, {F1}, {}, {}, {{I3, I2}}, {I2}, {}, {I2}},
      {"the same, the chain local: copied again", {}, {F1}, {}, {{I2, F1}, {I3, I2}}, {{I3, I2}}, {I2}, {I2}, {I2, I3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder tmp("jobcopy");
    const TBackupConfig C = LocalCopyJob(tmp);
    const auto withoutInfo = [](const std::string& AFolder) {
      WriteWholeFile(AFolder + "/web.vmdk", std::string(512, 'd'));
    };
    for (const auto& n : c.InvalidInTransit) withoutInfo(tmp / "transport/WEB/" + n);
    for (const auto& n : c.ValidInTransit) MakeBackupFolder(tmp / "transport/WEB", n);
    for (const auto& n : c.ValidOffsiteFull) MakeBackupFolder(tmp / "offfull/WEB", n);
    for (const auto& [name, parent] : c.Local) MakeBackupFolder(tmp / "bk/WEB", name, parent);
    for (const auto& [name, parent] : c.Offsite) MakeBackupFolder(tmp / "offdiff/WEB", name, parent);
    for (const auto& n : c.InvalidOffsite) withoutInfo(tmp / "offdiff/WEB/" + n);
    TRecordingLog log;
    TBackupCopies copies(&log, C, bcktIncr);
    std::vector<std::string> folders;
    EXPECT_TRUE(copies.CollectOffsiteCopies("WEB", folders));
    std::vector<std::string> expected;
    for (const auto& n : c.Copies) expected.push_back(tmp / "bk/WEB/" + n);
    EXPECT_EQ(folders, expected);
    fs::create_directories(tmp / "offdiff/WEB");
    EXPECT_EQ(FolderNames(tmp / "offdiff/WEB"), c.OffsiteAfter);
  }
}

}  // namespace
