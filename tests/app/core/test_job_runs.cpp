// The window side of the runs, end to end with the real job threads: an unattended backup of a
// test-host VM, runs that fail their start checks, a wait that breaks, and conversions of a
// stored backup. The window is TTestRunWindow; run logs are read back from their files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/core/JobRuns.h"
#include "app/core/RunResult.h"
#include "foundation/ByteSize.h"
#include "foundation/FileUtils.h"
#include "tests/app/core/TestRunWindow.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/app/jobs/StoredBackupJob.h"
#include "tests/support/QemuImg.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/DataXml.h"

namespace fs = std::filesystem;

namespace {

// The text of a run log without CRs.
std::string LogText(const std::string& AFile) {
  std::string s;
  for (char c : ReadWholeFile(AFile))
    if (c != '\r') s += c;
  return s;
}

// A missing part is recorded as a failure, but the test goes on with npos as the position. Since
// npos is the largest size_t, a later EXPECT_LT with it on the right still passes; the failure
// recorded here is what turns the test red.
std::size_t Pos(const std::string& AText, const std::string& APart) {
  const std::size_t p = AText.find(APart);
  EXPECT_NE(p, std::string::npos) << "\"" << APart << "\" missing in:\n" << AText;
  return p;
}

std::size_t FileCount(const std::string& AFolder) {
  // A missing folder counts as 0, the same as an empty one, so callers can ask before a run has
  // made its Logs folder. Subfolders count as one entry and are not searched.
  if (!fs::is_directory(AFolder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(AFolder), fs::directory_iterator()));
}

TCommandLine CommandLine(const TTempFolder& ARoot, std::vector<std::string> AArgs) {
  // The job file's path goes in front of the switches, as the first argument; the file itself is
  // not created here. AArgs is taken by value, so the insertion does not touch the caller's list.
  AArgs.insert(AArgs.begin(), ARoot / "job.dbw");
  return ParseCommandLine(AArgs, ARoot.Path(), CommandLineToday());
}

// The window's state after every run, whatever its end.
void ExpectIdle(const TTestRunWindow& W) {
  EXPECT_FALSE(W.Lock);
  EXPECT_FALSE(W.StopEnabled);
  EXPECT_TRUE(W.CloseEnabled);
  EXPECT_FALSE(W.Title.Active());
  // The view holds a plain pointer to the run's log, so it has to be back at null once the run
  // ends; a line drained later would otherwise still be sent to that log.
  EXPECT_EQ(W.View.CurrLogFile(), nullptr);
  EXPECT_TRUE(W.HasEvent("LogList"));
}

// ---- Runs that never reach a host ----

TEST(JobRuns, UnattendedRunWithoutBackupsFolderWritesAnInitializationErrorAndExits2) {
  TTempFolder root("jobruns");
  TTestRunWindow w;
  // Neither the folder "extra" nor the file exists yet. The run has to make both, because the test
  // reads the file back at the end.
  const std::string extra = root / "extra/run.xml";
  TJobRuns runs(w, CommandLine(root, {"-cB", "-elxml" + extra}), root / "Logs");
  TBackupConfig C;
  DefaultBackupConfig(C);
  // A text that can occur nowhere else, so one search of the finished log shows whether the
  // password was written into it along with the settings.
  C.vCenterPass = "Pw-SENTINEL-71";

  // The first argument tells who starts the run: false is the unattended start, true a start from
  // the window. The folder setting is left at its default, and that is what the start check turns
  // down.
  const TRunOutcome out = runs.BackupVM(false, bcktAutoDiff, C);

  EXPECT_TRUE(out.Started);
  // A failed start check is an ordinary end of a run: it shows in the result code and in the log,
  // while ErrorText stays empty. The broken wait further down is the case that fills it.
  EXPECT_EQ(out.ErrorText, "");
  EXPECT_EQ(out.ResultCode, 2u);
  EXPECT_EQ(w.ExitStatus, 2);
  // Nobody is there to answer a box in an unattended run, so the error must go to the logs and the
  // exit status alone.
  EXPECT_TRUE(w.Boxes.empty());
  EXPECT_FALSE(w.HasEvent("Page:Action"));
  EXPECT_TRUE(w.MainWindowClosed);
  EXPECT_FALSE(w.LockWhenClosed);
  ExpectIdle(w);
  const std::string log = LogText(out.LogFileName);
  EXPECT_LT(Pos(log, "Backups Folder is undefined"), Pos(log, "INITIALIZATION ERROR"));
  EXPECT_NE(LogText(extra).find("INITIALIZATION ERROR"), std::string::npos);
  EXPECT_EQ(log.find("Pw-SENTINEL-71"), std::string::npos);
  // The exit status is set before the logs are complete and the window closes after it.
  const auto at = [&](const std::string& E) { return std::find(w.Events.begin(), w.Events.end(), E); };
  // find gives end() for an event that never happened. A missing "Exit:2" fails this line, and a
  // missing "CloseMainWindow" passes it but fails the next one, as end() is not before anything.
  EXPECT_LT(at("Exit:2"), at("CloseMainWindow"));
  EXPECT_LT(at("CloseMainWindow"), at("LogList"));
}

TEST(JobRuns, FailedStartCheckFromTheWindowShowsItsBox) {
  TTempFolder root("jobruns");
  TTestRunWindow w;
  TJobRuns runs(w, CommandLine(root, {}), root / "Logs");
  TBackupConfig C;
  DefaultBackupConfig(C);
  // The control character makes the name invalid, a different check from the undefined folder
  // above. The hex escape ends before the "n", as that is no hex digit; a letter from a to f there
  // would be read as part of it.
  C.BackupsFolder.Original = "bad\x01name";

  const TRunOutcome out = runs.BackupVM(true, bcktAutoDiff, C);

  EXPECT_EQ(out.ResultCode, 2u);
  // The result code is 2 as in the unattended run, but a run from the window leaves the exit
  // status at -1 and the main window open.
  EXPECT_EQ(w.ExitStatus, -1);
  EXPECT_FALSE(w.MainWindowClosed);
  // ASSERT rather than EXPECT, because the next line indexes Boxes[0] and must not run on an empty
  // list.
  ASSERT_EQ(w.Boxes.size(), 1u);
  EXPECT_TRUE(w.Boxes[0].starts_with("Backups Folder is invalid\n")) << w.Boxes[0];
  EXPECT_TRUE(w.HasEvent("ShowMainWindow"));
  ExpectIdle(w);
  EXPECT_NE(LogText(out.LogFileName).find("INITIALIZATION ERROR"), std::string::npos);
}

TEST(JobRuns, ExtraLogThatCannotBeMadeIsNamedInTheMainRunLog) {
  TTempFolder root("jobruns");
  // A plain file stands where the extra log's folder would have to be, so neither that folder nor
  // the log in it can be created.
  WriteWholeFile(root / "file", "not a folder");
  const std::string extra = root / "file/run.dbl";
  TTestRunWindow w;
  TJobRuns runs(w, CommandLine(root, {"-cB", "-eldbw" + extra}), root / "Logs");
  TBackupConfig C;
  DefaultBackupConfig(C);

  const TRunOutcome out = runs.BackupVM(false, bcktAutoDiff, C);

  EXPECT_EQ(w.ExitStatus, 2);
  const std::string log = LogText(out.LogFileName);
  // The order shows that the failed extra log does not end the run: the warning is written first,
  // then the run goes on to its start checks and ends with their error, exit status 2.
  EXPECT_LT(Pos(log, "Warning : Extra log file \"" + extra + "\" can't be created : "),
            Pos(log, "Backups Folder is undefined"));
}

TEST(JobRuns, BackupNowAsksTheTypeAndCancelStartsNothing) {
  TTempFolder root("jobruns");
  TTestRunWindow w;
  TJobRuns runs(w, CommandLine(root, {}), root / "Logs");
  TBackupConfig C;
  DefaultBackupConfig(C);
  C.BackupsRotation = true;
  C.OffsiteTransportPath.Original = root / "transport";
  int asked = 0;
  // The callback takes the place of the type dialog, and btcNone is its cancel. Counting the calls
  // proves that the question was really asked, so that the empty event list below is due to the
  // answer and not to an earlier refusal.
  const TRunOutcome out = runs.BackupNow(C, [&](const TBkpTypeDlgTexts&) {
    ++asked;
    return btcNone;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(out.Started);
  EXPECT_TRUE(w.Events.empty());
  EXPECT_EQ(FileCount(root / "Logs"), 0u);
}

// ---- A backup of a test-host VM ----

class JobRunsBackup : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, FHost before FRoot and FVM, so the host
  // is there when the body asks for its map file. The log and the server connection are local:
  // they serve to read the first VM's data and are gone before a test starts its own run.
  JobRunsBackup() : FRoot("jobruns") {
    ::setenv("BG_VDDK_MAP", FHost.VixMapFile().c_str(), 1);
    TAppLogList log({}, false, {});
    TVMWServer server(&log);
    ConnectToTestHost(server, FHost);
    FVM = FirstTestHostVM(server);
  }
  // The variable belongs to the whole process and would reach later tests. The destructor body
  // runs before the members are destroyed, so it is unset while FHost still exists.
  ~JobRunsBackup() override { ::unsetenv("BG_VDDK_MAP"); }

  // A simple backup of the first VM, all disks, compressed QCOW2.
  TBackupConfig Job() {
    TBackupConfig C;
    DefaultBackupConfig(C);
    C.vCenterAddr = FHost.HostPort();
    C.vCenterUser = FHost.User();
    C.vCenterPass = FHost.Password();
    C.vCenterThumbprint = FHost.Thumbprint();
    C.BackupsFolder.Original = FRoot / "backups";
    C.DiskFileFormat = bffQCOW2;
    C.FullCompression = 1;
    C.QuiescedSnapshots = false;
    C.BackupVM = {ConfiguredVM(FVM, true)};
    return C;
  }

  TTestHost FHost;
  TTempFolder FRoot;
  TVMInfo FVM;
};

TEST_F(JobRunsBackup, UnattendedRunWritesBothLogsSetsTheExitStatusAndClosesTheWindow) {
  TTestRunWindow w;
  w.DrainWhileWaiting = false;  // every thread line reaches the run log through the final drain
  const std::string extra = FRoot / "extra.xml";
  TJobRuns runs(w, CommandLine(FRoot, {"-cB", "-elxml" + extra}), FRoot / "Logs");
  // Meanwhile the user tries every other run: each returns at once and writes no log.
  std::vector<TRunOutcome> refused;
  std::size_t logsDuringRun = 0;
  // Called from within the wait of BackupVM, so the three calls below re-enter the same TJobRuns
  // while its first run is still going on. Acting on slice 0 alone keeps the number of refusals at
  // exactly three.
  w.OnSlice = [&](int ASlice) {
    if (ASlice != 0) return;
    // Counted before the refused calls, with the run's own log already open. A log made by one of
    // them would raise the count compared after the run; the extra log lies outside this folder
    // and does not disturb it.
    logsDuringRun = FileCount(FRoot / "Logs");
    refused.push_back(runs.BackupVM(true, bcktAutoDiff, Job()));
    refused.push_back(runs.RestoreVM(TRestoreConfig{}));
    refused.push_back(runs.ConvertVM(TRestoreConfig{}));
    EXPECT_TRUE(w.Lock);
    EXPECT_TRUE(w.StopEnabled);
    EXPECT_FALSE(w.CloseEnabled);
    EXPECT_TRUE(w.ActionPage);
    EXPECT_EQ(w.LabelOperation, "Initialization");
    EXPECT_EQ(w.LabelTotal, "Total");
    EXPECT_TRUE(w.Title.Active());
  };

  const TRunOutcome out = runs.BackupVM(false, bcktAutoDiff, Job());

  ASSERT_EQ(out.ErrorText, "");
  EXPECT_EQ(out.MainResultCode, 0);
  EXPECT_EQ(out.ResultCode, 0u);
  EXPECT_TRUE(out.Succeeded);
  EXPECT_EQ(w.ExitStatus, 0);
  // This also proves that slice 0 took place. With an empty list the loop below would check
  // nothing and pass, and so would the comparison of the log counts if both were 0.
  ASSERT_EQ(refused.size(), 3u);
  for (const TRunOutcome& r : refused) EXPECT_FALSE(r.Started);
  EXPECT_EQ(FileCount(FRoot / "Logs"), logsDuringRun);
  EXPECT_TRUE(w.MainWindowClosed);
  EXPECT_FALSE(w.LockWhenClosed);
  EXPECT_FALSE(w.ActionPage);  // the idle handler's run goes back to the Settings page
  EXPECT_FALSE(w.HasEvent("ShowMainWindow"));
  EXPECT_TRUE(w.Boxes.empty());
  EXPECT_EQ(w.LabelOperation, "Done");
  ExpectIdle(w);

  const std::string log = LogText(out.LogFileName);
  const std::size_t settings = Pos(log, "[Settings]");
  const std::size_t messages = Pos(log, "[Messages]");
  // The lines of the job threads must be in the log before the totals and the result. As nothing
  // is drained during the wait here, this order depends on the run draining the application log
  // once more before it writes its summary.
  const std::size_t lastThreadLine = Pos(log, "Backup Time ");
  const std::size_t time = Pos(log, "Total Time ");
  const std::size_t vmLine = Pos(log, "VM[1] : " + FVM.VMName + " : OK, Full, ");
  const std::size_t result = Pos(log, "ALL VM BACKUPED");
  EXPECT_LT(settings, messages);
  EXPECT_LT(messages, lastThreadLine);
  EXPECT_LT(lastThreadLine, Pos(log, "Backup total size "));
  // The total size and the total time are each checked against the last thread line, not against
  // one another; their mutual order is left open.
  EXPECT_LT(lastThreadLine, time);
  EXPECT_LT(time, vmLine);
  EXPECT_LT(vmLine, result);
  EXPECT_EQ(log.find(FHost.Password()), std::string::npos);
  const std::string xml = LogText(extra);
  EXPECT_NE(xml.find("ALL VM BACKUPED"), std::string::npos);
  EXPECT_NE(xml.find("Backup Time "), std::string::npos);
  // The grid: the summary rows first, the result last.
  const std::string rows = w.RowsText();
  EXPECT_LT(Pos(rows, "Backup Time "), Pos(rows, "Total Time "));
  EXPECT_TRUE(rows.ends_with("ALL VM BACKUPED\n")) << rows;
  // The backup itself: a QCOW2 per disk beside its empty mountable disk.
  std::size_t containers = 0;
  for (const auto& e : fs::recursive_directory_iterator(FRoot / "backups"))
    if (e.path().extension() == ".qcow2") {
      // A mountable disk has "_mount_me" in its name and is left out of the count, which must
      // equal the number of the VM's disks. The image check below still runs on both kinds.
      if (e.path().filename().string().find("_mount_me") == std::string::npos) ++containers;
      std::string check;
      EXPECT_EQ(QemuImgCheck({e.path().string()}, &check), 0) << check;
    }
  EXPECT_EQ(containers, FVM.DisksInfo.size());
}

TEST_F(JobRunsBackup, ABrokenWaitStopsTheJobAndStillWritesTheResult) {
  TTestRunWindow w;
  // The slice numbers start at 0, so the exception comes after the first slice has passed and the
  // job is under way, not while it is being started.
  w.ThrowAtSlice = 1;
  TJobRuns runs(w, CommandLine(FRoot, {}), FRoot / "Logs");

  const TRunOutcome out = runs.BackupVM(true, bcktAutoDiff, Job());

  EXPECT_TRUE(out.Started);
  EXPECT_NE(out.ErrorText.find("the wait broke"), std::string::npos) << out.ErrorText;
  // Once the wait is broken nothing watches the job threads any more, so the run has to stop the
  // job itself before it can write a result.
  EXPECT_TRUE(w.HasEvent("Stop"));
  EXPECT_EQ(out.MainResultCode, -1);
  EXPECT_FALSE(out.Succeeded);
  ASSERT_EQ(w.Boxes.size(), 1u);
  EXPECT_NE(w.Boxes[0].find("the wait broke"), std::string::npos);
  EXPECT_TRUE(w.HasEvent("ShowMainWindow"));
  EXPECT_TRUE(w.ActionPage);  // a run from the window stays on its Action page
  ExpectIdle(w);
  const std::string log = LogText(out.LogFileName);
  EXPECT_LT(Pos(log, "the wait broke"), Pos(log, "NONE VM BACKUPED"));
  // The two codes differ: MainResultCode is -1 for the broken wait, while ResultCode still gets
  // the backup outcome, which matches the "NONE VM BACKUPED" line of the log.
  EXPECT_EQ(out.ResultCode, static_cast<std::uint32_t>(rcbNoneBackuped));
  EXPECT_EQ(log.find("Total Time"), std::string::npos);
}

// A rotated incremental job copying offsite, its incremental storage on loopback SFTP: the
// full run exits 0; an incremental run whose storage folder is read-only for the SFTP user
// keeps the full code in the run log and exits 64.
TEST_F(JobRunsBackup, FailedOffsiteCopyExits64WithCode256InTheRunLog) {
  TTestSshServer ssh({"ed25519"});
  TBackupConfig C = LocalCopyJob(FRoot);
  // LocalCopyJob supplies the folders and the rotation; the host, the login and the VM come from
  // the simple job, so both kinds of test back up the same VM.
  const TBackupConfig simple = Job();
  C.vCenterAddr = simple.vCenterAddr;
  C.vCenterUser = simple.vCenterUser;
  C.vCenterPass = simple.vCenterPass;
  C.vCenterThumbprint = simple.vCenterThumbprint;
  C.QuiescedSnapshots = false;
  C.BackupVM = simple.BackupVM;
  const std::string offDiff = ssh.NewDataFolder();
  C.OffsiteDiffStorage = SftpStorage(ssh, offDiff);

  // Each run gets its own window, so that the exit status and the events of the first cannot be
  // taken for those of the second.
  TTestRunWindow full;
  const TRunOutcome first =
      TJobRuns(full, CommandLine(FRoot, {"-cBRF"}), FRoot / "Logs").BackupVM(false, bcktAutoDiff, C);
  EXPECT_EQ(first.ErrorText, "");
  EXPECT_EQ(full.ExitStatus, 0) << LogText(first.LogFileName);
  // The result line of a failed offsite copy starts with the same words, so this search alone does
  // not tell the two apart; the exit status 0 above does.
  EXPECT_NE(LogText(first.LogFileName).find("Result: ALL VM BACKUPED"), std::string::npos);

  // The transport medium went offsite; the incremental storage no longer takes new folders.
  fs::copy(FRoot / "transport", FRoot / "offfull", fs::copy_options::recursive | fs::copy_options::skip_existing);
  // Mode 0555: the folder can still be listed and entered, but nothing can be created in it. The
  // backup itself therefore succeeds, and the failure comes with the copy.
  fs::permissions(offDiff, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  TTestRunWindow incr;
  const TRunOutcome second =
      TJobRuns(incr, CommandLine(FRoot, {"-cBRI"}), FRoot / "Logs").BackupVM(false, bcktAutoDiff, C);
  const std::string log = LogText(second.LogFileName);
  EXPECT_EQ(second.MainResultCode, 8) << log;
  EXPECT_EQ(second.ResultCode, 256u);
  // A process exit status keeps only the low 8 bits on POSIX systems, and 256 & 0xFF is 0, which a
  // caller would read as success. That is why the window gets 64 while the full code stays in
  // ResultCode.
  EXPECT_EQ(incr.ExitStatus, 64);
  EXPECT_NE(log.find("Result: ALL VM BACKUPED, FAIL COPY BACKUP TO OFFSITE STORAGE"), std::string::npos) << log;
  EXPECT_NE(log.find("VM[1] : " + FVM.VMName + " : OK, Incremental, "), std::string::npos) << log;
}

// ---- Conversions of a stored backup ----

constexpr std::int64_t kDiskSize = 4 * 65536 + 4096;

class JobRunsConvert : public ::testing::Test {
 protected:
  TRestoreConfig Job(TBackupFileFormat AFormat) {
    // kDiskSize is 4 * 65536 + 4096 = 266240 bytes: four whole blocks of 64 KiB and a last one
    // filled for only 4096 bytes, so a conversion that handles whole blocks alone would be caught
    // at the end of the disk.
    TRestoreConfig job = jobtest::StoredBackupJob(FDir / "backup", 2, kDiskSize);
    for (std::size_t i = 0; i < job.DiskInfo.size(); ++i) {
      job.DiskInfo[i].DestFolder = FDir / "out";
      // The name always ends in .vmdk, whatever the target format. The conversion puts its own
      // extension in place: disk0.vmdk becomes out/disk0.img for bffRAW, and disk1.vmdk becomes
      // out/disk1.qcow2 for bffQCOW2.
      job.DiskInfo[i].DestName = "disk" + std::to_string(i) + ".vmdk";
      job.DiskInfo[i].ConversionSettings.DiskFileFormat = AFormat;
    }
    return job;
  }

  TTempFolder FDir{"jobruns"};
  TTestRunWindow W;
  // Runs is built from W and FDir, so it has to stay declared after both; it is then also
  // destroyed before them.
  TJobRuns Runs{W, TCommandLine{}, FDir / "Logs"};
};

TEST_F(JobRunsConvert, ConversionWritesItsSettingsTotalsAndResult) {
  W.DrainWhileWaiting = false;
  std::string captionDuringRun;
  // Overwritten at every slice, so it ends up with the last caption seen during the wait. The
  // caption after the run is compared separately, to show that the job's name is put back.
  W.OnSlice = [&](int) { captionDuringRun = W.WindowCaption; };
  const TRestoreConfig job = Job(bffRAW);

  const TRunOutcome out = Runs.ConvertVM(job);

  ASSERT_EQ(out.ErrorText, "");
  EXPECT_EQ(out.MainResultCode, 0);
  EXPECT_EQ(captionDuringRun, "BrontavexG2 - Conversion");
  EXPECT_EQ(W.WindowCaption, "BrontavexG2 - job.dbw");
  EXPECT_TRUE(W.HasEvent("ShowMainWindow"));
  EXPECT_TRUE(W.Boxes.empty());
  ExpectIdle(W);
  for (int i = 0; i < 2; ++i) {
    std::string cmp;
    const std::string source = FDir / ("backup/" + std::string(i == 0 ? "vm" : "vm_1") + ".qcow2");
    // qemu-img compare returns 0 only if both images have the same content, whatever their
    // formats; cmp collects its output for the failure message.
    EXPECT_EQ(QemuImgCompare({source, FDir / ("out/disk" + std::to_string(i) + ".img")}, &cmp), 0) << cmp;
  }
  const std::string log = LogText(out.LogFileName);
  EXPECT_LT(Pos(log, "========== Conversion =========="), Pos(log, "[Settings]"));
  EXPECT_LT(Pos(log, "[Settings]"), Pos(log, "IMG - raw, sector-by-sector binary dump"));
  // rfind takes the last of these lines, so the totals are shown to follow the lines of both
  // disks; Pos would find the first one only.
  const std::size_t lastThreadLine = log.rfind("Conversion time ");
  ASSERT_NE(lastThreadLine, std::string::npos) << log;
  const std::size_t total = Pos(log, "Conversion total size ");
  EXPECT_LT(lastThreadLine, total);
  EXPECT_LT(total, Pos(log, "Total Time "));
  EXPECT_LT(Pos(log, "Total Time "), Pos(log, "CONVERTED"));
  // The total counts both converted images.
  const std::int64_t bytes = static_cast<std::int64_t>(fs::file_size(FDir / "out/disk0.img") +
                                                       fs::file_size(FDir / "out/disk1.img"));
  EXPECT_NE(log.find("Conversion total size " + FormatByteSizeDec(bytes, 2)), std::string::npos) << log;
}

TEST_F(JobRunsConvert, StopGivesAbortedAndADiskInItsOwnChainFails) {
  // Stop while the first disk's title shows.
  W.OnCaption = [&](const std::string& ATitle) {
    // The title is set on the way into the disk, so the Stop arrives before any disk is finished
    // and the run ends as aborted, with code 1.
    if (ATitle.starts_with("Disk 1 of")) W.Progress.Stop();
  };
  const TRunOutcome stopped = Runs.ConvertVM(Job(bffQCOW2));
  EXPECT_EQ(stopped.MainResultCode, 1);
  EXPECT_NE(LogText(stopped.LogFileName).find("Result: ABORTED"), std::string::npos)
      << LogText(stopped.LogFileName);
  ExpectIdle(W);

  // The first disk's target is its own source: it fails, the second converts and is counted.
  W.OnCaption = {};
  // The same window and TJobRuns are used again after the Stop, so the new run has to clear the
  // earlier stop request; otherwise it would end as aborted too and disk1 would never be written.
  TRestoreConfig job = Job(bffQCOW2);
  // Together with the next line this gives backup/vm.qcow2, the very file the first disk is read
  // from. Writing there would destroy the source, so the disk must fail before its target is
  // opened for writing.
  job.DiskInfo[0].DestFolder = FDir / "backup";
  job.DiskInfo[0].DestName = "vm.qcow2";
  const TRunOutcome failed = Runs.ConvertVM(job);
  EXPECT_NE(failed.MainResultCode, 0);
  const std::string log = LogText(failed.LogFileName);
  EXPECT_NE(log.find("Result: FAILED"), std::string::npos) << log;
  // Only the second disk's file is counted: the expected total equals its size alone, so the
  // failed disk adds nothing to it.
  const std::int64_t second = static_cast<std::int64_t>(fs::file_size(FDir / "out/disk1.qcow2"));
  EXPECT_NE(log.find("Conversion total size " + FormatByteSizeDec(second, 2)), std::string::npos) << log;
  ExpectIdle(W);
}

}  // namespace

// ---- A restore of a stored backup to the test host ----

TEST(JobRunsRestore, RestoreOfDisksWritesItsSettingsAndResult) {
  restoretest::TRestoreSession S;
  TTempFolder dir("jobruns");
  TRestoreConfig job = jobtest::StoredBackupJob(dir / "backup", 2, kDiskSize);
  job.RestoreToESX = true;
  job.vCenterAddr = S.FHost.HostPort();
  job.vCenterUser = S.FHost.User();
  job.vCenterPass = S.FHost.Password();
  job.vCenterThumbprint = S.FHost.Thumbprint();
  job.VMStorage = S.Storage;
  const auto vms = S.VMConfigs();
  ASSERT_FALSE(vms.empty());
  // The stored backup is given the configuration of a VM that the test host really has, as XML.
  // The ASSERT above guards begin(), which must not be dereferenced on an empty map.
  job.BackupDetails.SnapshotVMConfigXML = RemotableToXML(vms.begin()->second.second);
  for (std::size_t i = 0; i < job.DiskInfo.size(); ++i) {
    job.DiskInfo[i].DestStorage = S.Storage;
    // A folder on the host's storage, not a local path: with DestStorage and DestName it makes
    // "[storage] restored/disk0.vmdk", the form in which the file is looked up and logged below.
    job.DiskInfo[i].DestFolder = "restored";
    job.DiskInfo[i].DestName = "disk" + std::to_string(i) + ".vmdk";
    job.DiskInfo[i].DestFormat = rdfThin;
  }
  TTestRunWindow w;
  w.DrainWhileWaiting = false;
  TJobRuns runs(w, TCommandLine{}, dir / "Logs");

  const TRunOutcome out = runs.RestoreVM(job);

  ASSERT_EQ(out.ErrorText, "");
  EXPECT_EQ(out.MainResultCode, 0);
  ExpectIdle(w);
  for (int i = 0; i < 2; ++i) {
    std::string cmp;
    const std::string source = dir / ("backup/" + std::string(i == 0 ? "vm" : "vm_1") + ".qcow2");
    const std::string flat = S.FlatFile("[" + S.Storage.DSName + "] restored/disk" + std::to_string(i) + ".vmdk");
    // Both formats are named because a raw file has no header: qemu-img would otherwise have to
    // guess the format from the disk's own content.
    EXPECT_EQ(QemuImgCompare({"-f", "qcow2", "-F", "raw", source, flat}, &cmp), 0) << cmp;
  }
  const std::string log = LogText(out.LogFileName);
  EXPECT_LT(Pos(log, "========== Restore =========="), Pos(log, "[Settings]"));
  EXPECT_LT(Pos(log, "[Settings]"), Pos(log, "-> [" + S.Storage.DSName + "] restored/disk1.vmdk, Thin Provision"));
  EXPECT_LT(Pos(log, "Restore time "), Pos(log, "Total Time "));
  EXPECT_LT(Pos(log, "Total Time "), Pos(log, "Result: RESTORED"));
  EXPECT_EQ(log.find(S.FHost.Password()), std::string::npos);
  // The grid is filled separately from the log file, so the password has to be looked for in both.
  EXPECT_EQ(w.RowsText().find(S.FHost.Password()), std::string::npos);
}
