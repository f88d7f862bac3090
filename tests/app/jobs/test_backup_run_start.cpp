// What a backup run settles before its thread starts: folders, checks, the backup type.
#include <gtest/gtest.h>

#include <functional>

#include "app/jobs/BackupRunStart.h"
#include "foundation/FileUtils.h"
#include "tests/app/jobs/JobConfigs.h"
#include "tests/support/TempFolder.h"

namespace {

// Calls PrepareBackupRun on a rotation job whose folders lie below a temporary folder, and checks
// what it settles: expanded paths, the created backups folder, the backup type and the result with
// its messages. LocalJob() supplies the configuration and Sources() fixed names for the path
// variables, so the expected paths do not depend on the machine's user or host. The call writes
// into both the configuration and the type it is given, so both are set up anew before each call.
TPathVariableSources Sources() {
  TPathVariableSources S;
  S.UserName = [] { return std::string("op"); };
  S.ComputerName = [] { return std::string("pc"); };
  S.MountedVolumes = [] { return std::vector<TMountedVolume>{}; };
  return S;
}

// The rotation job with its folders below ATmp and nothing expanded yet.
TBackupConfig LocalJob(const TTempFolder& ATmp) {
  TBackupConfig C = RotationJob();
  // The trailing slash is part of the case: "bk/%USERNAME%/" must expand to "bk/op", without it.
  C.BackupsFolder = {ATmp / "bk/%USERNAME%/", ""};
  C.FullBackupsFolder = {ATmp / "full/%COMPUTERNAME%", ""};
  C.OffsiteTransportPath = {ATmp / "transport/", ""};
  return C;
}

}  // namespace

TEST(BackupRunStart, ExpandsAndCreatesTheBackupsFolder) {
  TTempFolder tmp("jobstart");
  TBackupConfig C = LocalJob(tmp);
  TBackupType type = bcktAutoDiff;
  const TBackupRunCheck r = PrepareBackupRun(C, type, "", Sources());
  EXPECT_TRUE(r.Passed) << r.OrigMsg;
  EXPECT_EQ(C.BackupsFolder.Expanded, tmp / "bk/op");
  EXPECT_EQ(C.FullBackupsFolder.Expanded, tmp / "full/pc");
  EXPECT_TRUE(FolderExists(C.BackupsFolder.Expanded));
  // Nothing is forced, so the type stays automatic but takes its kind from the job, which is
  // incremental: bcktAutoDiff becomes bcktAutoIncr.
  EXPECT_EQ(type, bcktAutoIncr);
  EXPECT_EQ(C.OffsiteTransportPath.Expanded, "");  // an automatic type needs no offsite settings
}

TEST(BackupRunStart, FailedChecks) {
  TTempFolder tmp("jobstart");
  // A folder cannot be created below a regular file: the system answers ENOTDIR, 20 on Linux,
  // which is the code in the expected message.
  WriteWholeFile(tmp / "plainfile", std::string("x"));
  struct TCase {
    const char* Name;
    std::function<void(TBackupConfig&)> Change;
    // Empty keeps the type automatic, which is enough for the backups folder checks. The offsite
    // and transport rows need a forced type, as an automatic run does not look at those settings.
    const char* Forced;
    // Msg is the one-line text expected in both OrigMsg and LocMsg. Box puts the path on a line of
    // its own, and in the "below a file" row it is the only one of the two that names the path.
    std::string Msg, Box;
  };
  const std::vector<TCase> cases = {
      {"no backups folder", [](TBackupConfig& C) { C.BackupsFolder.Original = ""; }, "", "Backups Folder is undefined",
       "Backups Folder is undefined"},
      {"a root only", [](TBackupConfig& C) { C.BackupsFolder.Original = "/"; }, "", "Backups Folder is undefined",
       "Backups Folder is undefined"},
      {"illegal characters", [&](TBackupConfig& C) { C.BackupsFolder.Original = tmp / "a|b"; }, "",
       "Backups Folder is invalid \"" + tmp / "a|b" + "\"", "Backups Folder is invalid\n\"" + tmp / "a|b" + "\""},
      {"below a file", [&](TBackupConfig& C) { C.BackupsFolder.Original = tmp / "plainfile/sub"; }, "",
       "Can't prepare backups folder: Not a directory (20)",
       "Can't prepare backups folder\n\"" + tmp / "plainfile/sub" + "\": Not a directory (20)"},
      {"no offsite full folder", [](TBackupConfig& C) { C.OffsiteFullStorage.Folder = ""; }, "I",
       "Offsite full folder is undefined", "Offsite full folder is undefined"},
      {"no offsite incremental folder", [](TBackupConfig& C) { C.OffsiteDiffStorage.Folder = ""; }, "DI",
       "Offsite incremental folder is undefined", "Offsite incremental folder is undefined"},
      {"no offsite differential folder",
       [](TBackupConfig& C) {
         // The job is incremental by default, so it is switched to differential to match the
         // forced "D"; the message then names the differential folder, where "DI" on an
         // incremental job names the incremental one.
         C.IncrementalBkp = false;
         C.OffsiteDiffStorage.Folder = "";
       },
       "D", "Offsite differential folder is undefined", "Offsite differential folder is undefined"},
      {"transport path expands to nothing", [](TBackupConfig& C) { C.OffsiteTransportPath.Original = "/"; }, "F",
       "Full backups transport medium folder is undefined", "Full backups transport medium folder is undefined"},
      {"transport path with illegal characters", [&](TBackupConfig& C) { C.OffsiteTransportPath.Original = tmp / "t?"; },
       "F", "Full backups transport medium folder is invalid \"" + tmp / "t?" + "\"",
       "Full backups transport medium folder is invalid\n\"" + tmp / "t?" + "\""},
  };
  for (const auto& c : cases) {
    TBackupConfig C = LocalJob(tmp);
    c.Change(C);
    TBackupType type = bcktAutoDiff;
    const TBackupRunCheck r = PrepareBackupRun(C, type, c.Forced, Sources());
    EXPECT_FALSE(r.Passed) << c.Name;
    EXPECT_EQ(r.OrigMsg, c.Msg) << c.Name;
    EXPECT_EQ(r.LocMsg, c.Msg) << c.Name;
    EXPECT_EQ(r.BoxText, c.Box) << c.Name;
  }
}

TEST(BackupRunStart, BackupType) {
  TTempFolder tmp("jobstart");
  struct TCase {
    bool Rotation, Incremental;
    TBackupType Asked;
    const char* Forced;
    TBackupType Expected;
  };
  // With rotation and nothing forced, the asked type stays automatic or explicit and takes its
  // kind from Incremental: bcktDiff on an incremental job becomes bcktIncr. "F", "D" and "I"
  // override the job's kind, "DI" follows it, and an unknown "X" counts as nothing forced.
  const std::vector<TCase> cases = {
      {false, false, bcktAutoDiff, "D", bcktFull},  // without rotation every run is full
      {false, true, bcktIncr, "", bcktFull},
      {true, true, bcktAutoDiff, "", bcktAutoIncr},
      {true, true, bcktDiff, "", bcktIncr},
      {true, false, bcktAutoIncr, "", bcktAutoDiff},
      {true, false, bcktIncr, "", bcktDiff},
      {true, true, bcktAutoDiff, "F", bcktFull},
      {true, true, bcktAutoDiff, "D", bcktDiff},
      {true, false, bcktAutoDiff, "I", bcktIncr},
      {true, true, bcktAutoDiff, "DI", bcktIncr},
      {true, false, bcktAutoDiff, "DI", bcktDiff},
      {true, true, bcktAutoDiff, "X", bcktAutoIncr},
  };
  for (const auto& c : cases) {
    TBackupConfig C = LocalJob(tmp);
    C.BackupsRotation = c.Rotation;
    C.IncrementalBkp = c.Incremental;
    TBackupType type = c.Asked;
    // Rows with a forced type also go through the offsite checks, so they pass only while the job
    // carries usable offsite folders and a valid transport path.
    EXPECT_TRUE(PrepareBackupRun(C, type, c.Forced, Sources()).Passed);
    EXPECT_EQ(type, c.Expected) << c.Rotation << c.Incremental << int(c.Asked) << c.Forced;
  }
}

// A forced incremental run expands the transport path; one that is not a valid path is
// cleared without a word, since only full backups go there.
TEST(BackupRunStart, ExplicitTypeExpandsTheTransportPath) {
  TTempFolder tmp("jobstart");
  TBackupConfig C = LocalJob(tmp);
  TBackupType type = bcktAutoDiff;
  ASSERT_TRUE(PrepareBackupRun(C, type, "I", Sources()).Passed);
  EXPECT_EQ(type, bcktIncr);
  EXPECT_EQ(C.OffsiteTransportPath.Expanded, tmp / "transport");

  C = LocalJob(tmp);
  // The same kind of path fails a run forced with "F" in FailedChecks; with "I" the run must pass
  // and leave the expanded path empty.
  C.OffsiteTransportPath.Original = tmp / "t<x>";
  // The first call left bcktIncr here; the reset makes the second run start from an automatic type
  // again.
  type = bcktAutoDiff;
  ASSERT_TRUE(PrepareBackupRun(C, type, "I", Sources()).Passed);
  EXPECT_EQ(C.OffsiteTransportPath.Expanded, "");
}
