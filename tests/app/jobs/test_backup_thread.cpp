// Backup runs started as the unattended command line will start them, against the test host
// and the disk library stand-in: the job built in code, the command line parsed, the run
// prepared, the thread started with its own log and recording callbacks and waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/jobs/BackupRunStart.h"
#include "app/jobs/BackupThread.h"
#include "foundation/TextEscape.h"
#include "records/CommandLine.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"

namespace fs = std::filesystem;

namespace {

constexpr auto RunDeadline = std::chrono::minutes(5);

TBackupVM Configured(const TVMInfo& AVM) { return ConfiguredVM(AVM, true); }

struct TRunOutcome {
  std::int32_t Code = -1;
  std::string ErrorDesc;
  TVMBackupResultArray Results;
  std::vector<std::string> Lines;  // the application log's texts, in order
  std::vector<std::string> Captions;

  bool HasLine(const std::string& AText) const {
    return std::any_of(Lines.begin(), Lines.end(),
                       [&](const std::string& L) { return L.find(AText) != std::string::npos; });
  }
  std::ptrdiff_t LineIndex(const std::string& AText) const {
    const auto it = std::find_if(Lines.begin(), Lines.end(),
                                 [&](const std::string& L) { return L.find(AText) != std::string::npos; });
    return it == Lines.end() ? -1 : it - Lines.begin();
  }
};

class BackupThreadRun : public ::testing::Test {
 protected:
  BackupThreadRun() : FRoot("bthread") {
    ::setenv("BG_VDDK_MAP", FHost.VixMapFile().c_str(), 1);
    TRecordingLog log;
    TVMWServer server(&log);
    ConnectToTestHost(server, FHost);
    FVMs = HostVMs(server);
  }
  ~BackupThreadRun() override { ::unsetenv("BG_VDDK_MAP"); }

  // A rotated incremental job over the first two VMs with local folders and storages.
  TBackupConfig Job() {
    TBackupConfig C = LocalCopyJob(FRoot);
    C.vCenterAddr = FHost.HostPort();
    C.vCenterUser = FHost.User();
    C.vCenterPass = FHost.Password();
    C.vCenterThumbprint = FHost.Thumbprint();
    C.QuiescedSnapshots = false;
    C.BackupVM = {Configured(FVMs[0]), Configured(FVMs[1])};
    return C;
  }

  // Runs AJob as "job.dbw ACommand"; StopAtCaption > 0 presses Stop once that caption was
  // shown and the engine reports progress.
  TRunOutcome Run(TBackupConfig AJob, const std::string& ACommand, int AStopAtCaption = 0) {
    const TCommandLine cl = ParseCommandLine({"job.dbw", ACommand}, FRoot.Path(), CommandLineToday());
    TBackupType type = bcktAutoIncr;
    const TBackupRunCheck check = PrepareBackupRun(AJob, type, cl.CmdLineForcedBackupType);
    EXPECT_TRUE(check.Passed) << check.OrigMsg;
    TRunOutcome out;
    std::mutex lock;
    std::atomic<bool> stop{false};
    int captions = 0;
    const TProgressCallbackFnc progress = [&](const TProgressReport& R) {
      return TProgressAnswer{.Abort = R.Operation != poResetProgress && stop};
    };
    const TSetProgressCaptionCallbackFnc caption = [&](const std::string& ALong, const std::string& AShort,
                                                       bool&) {
      std::lock_guard<std::mutex> g(lock);
      out.Captions.push_back(ALong + "|" + AShort);
      if (++captions == AStopAtCaption) stop = true;
    };
    TAppLogListVIX log({}, false, {});
    // Each run a minute after the last, as scheduled runs are.
    FRunTime = FRunTime.IsZero() ? TruncToMinute(TDateTime::Now()) : FRunTime.AddMs(TDateTime::MsPerMinute);
    TBackupThread thread(&log, FRunTime, type, AJob, progress, caption);
    thread.Start();
    const auto deadline = std::chrono::steady_clock::now() + RunDeadline;
    while (!thread.WaitFor(100)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the run did not end in time";
        stop = true;  // the thread ends at its next progress report
      }
    }
    out.Code = thread.MainResultCode();
    out.ErrorDesc = thread.MainErrorDesc();
    out.Results = thread.VMBackupResult();
    for (int i = 0; i < log.Count(); ++i) {
      std::string text;
      log.GetMessage(i, text);
      out.Lines.push_back(text);
    }
    return out;
  }

  TTestHost FHost;
  TTempFolder FRoot;
  std::vector<TVMInfo> FVMs;
  TDateTime FRunTime;
};

std::string Dump(const TRunOutcome& R) {
  std::string s;
  for (const std::string& l : R.Lines) s += l + "\n";
  return s;
}

// The files below AFolder relative to it, with their contents.
std::map<std::string, std::string> Tree(const fs::path& AFolder) {
  std::map<std::string, std::string> r;
  if (!fs::is_directory(AFolder)) return r;
  for (const auto& e : fs::recursive_directory_iterator(AFolder))
    if (e.is_regular_file()) r[fs::relative(e.path(), AFolder).string()] = ReadWholeFile(e.path().string());
  return r;
}

TEST_F(BackupThreadRun, ForcedFullThenForcedIncrementalWithCopies) {
  const TRunOutcome full = Run(Job(), "-cBRF");
  ASSERT_EQ(full.Code, 0) << full.ErrorDesc << "\n" << Dump(full);
  ASSERT_EQ(full.Results.size(), 2u);
  EXPECT_EQ(full.Captions, (std::vector<std::string>{"VM 1 of 2 : " + FVMs[0].VMName + "|[1/2]",
                                                     "VM 2 of 2 : " + FVMs[1].VMName + "|[2/2]",
                                                     "Copy full backups to transport medium folder|Copy"}));
  for (std::size_t i = 0; i < 2; ++i) {
    const TVMBackupResult& r = full.Results[i];
    SCOPED_TRACE(r.VM.VMName);
    EXPECT_EQ(r.BackupResult, 0) << r.BackupErrorDesc;
    EXPECT_EQ(r.BackupKind, bckkFull);
    EXPECT_GT(r.BackupSize, 0);
    // Rotated: each VM in its own sub-folder; the disks of a full backup in the full-backups folder.
    const std::string sub = MakeSafeName(r.VM.VMName);
    EXPECT_EQ(fs::path(r.BackupFolder).parent_path(), fs::path(FRoot / "bk") / sub);
    EXPECT_EQ(fs::path(r.DiskBackupFolder).parent_path(), fs::path(FRoot / "full") / sub);
    EXPECT_TRUE(full.HasLine("Backup of \"" + r.VM.VMName + "\" done successfuly"));
    EXPECT_TRUE(full.HasLine("Full backup folder \"" + r.DiskBackupFolder + "\""));
    EXPECT_TRUE(full.HasLine("Backup folder \"" + r.DiskBackupFolder + "\" will be copied to transport medium folder."));
    // The transport medium holds the same files at the same relative path.
    const fs::path rel = fs::relative(r.DiskBackupFolder, FRoot / "full");
    EXPECT_EQ(Tree(FRoot / "transport" / rel), Tree(r.DiskBackupFolder));
    EXPECT_FALSE(Tree(r.DiskBackupFolder).empty());
  }
  EXPECT_TRUE(full.HasLine("Full backup size "));
  EXPECT_TRUE(full.HasLine("Server Details"));

  // The transport medium is taken offsite, where its content becomes the offsite full storage.
  fs::copy(FRoot / "transport", FRoot / "offfull", fs::copy_options::recursive | fs::copy_options::skip_existing);
  const TRunOutcome incr = Run(Job(), "-cBRI");
  ASSERT_EQ(incr.Code, 0) << incr.ErrorDesc << "\n" << Dump(incr);
  ASSERT_EQ(incr.Results.size(), 2u);
  for (const TVMBackupResult& r : incr.Results) {
    SCOPED_TRACE(r.VM.VMName);
    EXPECT_EQ(r.BackupResult, 0) << r.BackupErrorDesc;
    EXPECT_EQ(r.BackupKind, bckkIncr);
    EXPECT_EQ(r.BackupFolder, r.DiskBackupFolder);
    EXPECT_TRUE(incr.HasLine("Backup folder \"" + r.DiskBackupFolder + "\" will be copied to offsite storage."));
    const fs::path rel = fs::relative(r.DiskBackupFolder, FRoot / "bk");
    EXPECT_EQ(Tree(FRoot / "offdiff" / rel), Tree(r.DiskBackupFolder));
  }
  EXPECT_TRUE(incr.HasLine("Incremental backup size "));
}

TEST_F(BackupThreadRun, IncrementalsGoToTheSFTPOffsiteStorage) {
  TTestSshServer ssh({"ed25519"});
  const std::string offFull = ssh.NewDataFolder(), offDiff = ssh.NewDataFolder();
  ssh.GiveToUser(offFull);
  ssh.GiveToUser(offDiff);
  TBackupConfig C = Job();
  C.OffsiteFullStorage = SftpStorage(ssh, offFull);
  C.OffsiteDiffStorage = SftpStorage(ssh, offDiff);

  const TRunOutcome full = Run(C, "-cBRF");
  ASSERT_EQ(full.Code, 0) << full.ErrorDesc << "\n" << Dump(full);
  fs::copy(FRoot / "transport", offFull, fs::copy_options::recursive | fs::copy_options::skip_existing);
  ssh.GiveToUser(offFull);

  const TRunOutcome incr = Run(C, "-cBRI");
  ASSERT_EQ(incr.Code, 0) << incr.ErrorDesc << "\n" << Dump(incr);
  for (const TVMBackupResult& r : incr.Results) {
    SCOPED_TRACE(r.VM.VMName);
    EXPECT_EQ(r.BackupKind, bckkIncr);
    const fs::path rel = fs::relative(r.DiskBackupFolder, FRoot / "bk");
    EXPECT_EQ(Tree(fs::path(offDiff) / rel), Tree(r.DiskBackupFolder));
  }

  // A server that now shows another host key is not trusted: the engine's offsite look-up
  // fails the first VM critically and the run ends with its code.
  ssh.Restart({"ecdsa"});
  const TRunOutcome refused = Run(C, "-cBRI");
  EXPECT_EQ(refused.Code, 2) << Dump(refused);
  ASSERT_EQ(refused.Results.size(), 2u);
  EXPECT_EQ(refused.Results[0].BackupResult, 2);
  EXPECT_EQ(refused.Results[1].BackupResult, VMNotProcessed);
}

TEST_F(BackupThreadRun, AllVMModeRenamedVMFailsAndTheRunGoesOn) {
  // A leftover snapshot of an earlier run on the VM that is backed up.
  {
    TRecordingLog log;
    TVMWServer server(&log);
    ConnectToTestHost(server, FHost);
    TManagedObjectReference ref;
    bool canRetry = false;
    std::string error;
    ASSERT_TRUE(server.CreateSnapshot(FVMs[0], "QBrontavex_20200101000000", "", false, false, {}, ref, canRetry, error))
        << error;
  }
  TBackupConfig C = Job();
  C.BackupVM = {Configured(FVMs[0])};
  C.BackupVM[0].VMName = "old name";  // renamed on the host since it was configured
  C.BackupAllVM = true;
  for (std::size_t i = 1; i < FVMs.size(); ++i) {
    TDisabledVM excluded = Configured(FVMs[i]);
    C.DisabledVM.push_back(excluded);
  }
  const TRunOutcome r = Run(C, "-cBRF");
  ASSERT_EQ(r.Code, 0) << r.ErrorDesc << "\n" << Dump(r);
  // The configured entry first, then the host's VM under its new name; the excluded ones not.
  ASSERT_EQ(r.Results.size(), 2u);
  EXPECT_EQ(r.Results[0].BackupResult, 3);
  EXPECT_EQ(r.Results[0].BackupErrorDesc,
            "Not same virtual machine due different VM name (\"" + FVMs[0].VMName + "\" <> \"old name\")");
  EXPECT_TRUE(r.HasLine("Backup of \"old name\" fail with error : Not same virtual machine due different VM name"));
  EXPECT_EQ(r.Results[1].VM.VMName, FVMs[0].VMName);
  EXPECT_EQ(r.Results[1].BackupResult, 0) << r.Results[1].BackupErrorDesc;
  // The second entry found the leftover the first one left alone, and removed it first.
  const auto removed = r.LineIndex("Remove snapshot \"QBrontavex_20200101000000\" OK");
  ASSERT_GE(removed, 0) << Dump(r);
  EXPECT_GT(removed, r.LineIndex("Started backup of \"" + FVMs[0].VMName + "\""));
  EXPECT_LT(removed, r.LineIndex("Backup of \"" + FVMs[0].VMName + "\" done successfuly"));
}

// A job naming a VM again backs it up once; the run log says the other entries were passed
// over. The job file is left as it is.
TEST_F(BackupThreadRun, AVMNamedAgainIsBackedUpOnce) {
  TBackupConfig C = Job();
  C.BackupVM.push_back(Configured(FVMs[0]));
  C.BackupVM.push_back(Configured(FVMs[0]));
  const TRunOutcome r = Run(C, "-cBRF");
  ASSERT_EQ(r.Code, 0) << r.ErrorDesc << "\n" << Dump(r);
  ASSERT_EQ(r.Results.size(), 2u);
  EXPECT_EQ(r.Results[0].VM.VMName, FVMs[0].VMName);
  EXPECT_EQ(r.Results[1].VM.VMName, FVMs[1].VMName);
  const auto count = [&](const std::string& AText) {
    return std::count_if(r.Lines.begin(), r.Lines.end(),
                         [&](const std::string& L) { return L.find(AText) != std::string::npos; });
  };
  EXPECT_EQ(count("The job names \"" + FVMs[0].VMName +
                  "\" in 3 entries: it is backed up once, from the first, and the other 2 are passed over"),
            1)
      << Dump(r);
  EXPECT_EQ(count("Started backup of \"" + FVMs[0].VMName + "\""), 1) << Dump(r);
}

TEST_F(BackupThreadRun, StopDuringTheSecondVM) {
  const TRunOutcome r = Run(Job(), "-cBRF", 2);
  EXPECT_EQ(r.Code, 1) << Dump(r);
  ASSERT_EQ(r.Results.size(), 2u);
  EXPECT_EQ(r.Results[0].BackupResult, 0) << r.Results[0].BackupErrorDesc;
  EXPECT_EQ(r.Results[1].BackupResult, 1);
  EXPECT_FALSE(r.Results[1].BackupErrorDesc.empty());
  EXPECT_EQ(r.ErrorDesc, r.Results[1].BackupErrorDesc);
  EXPECT_TRUE(r.HasLine("Backup aborted"));
}

TEST_F(BackupThreadRun, RunLevelFailures) {
  struct TCase {
    const char* Name;
    std::function<void(TBackupConfig&)> Change;
    std::string Expected;
  };
  const std::vector<TCase> cases{
      {"unknown unit", [](TBackupConfig& C) { C.MaxDiffSizeUnit = "PB"; },
       "Invalid max. differential / incremental backup size unit \"PB\""},
      {"unknown certificate",
       [](TBackupConfig& C) { C.vCenterThumbprint = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33"; },
       "Connect fail : "},
      {"no VM", [](TBackupConfig& C) { C.BackupVM.clear(); }, "No Virtual Machines selected for backup"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBackupConfig C = Job();
    c.Change(C);
    const int requests = TestHostRequestCount(FHost);
    const TRunOutcome r = Run(C, "-cBRF");
    EXPECT_EQ(r.Code, 2);
    EXPECT_EQ(r.ErrorDesc.rfind(c.Expected, 0), 0u) << r.ErrorDesc;
    EXPECT_TRUE(r.HasLine(c.Expected)) << Dump(r);
    if (std::string(c.Name) == "unknown unit") {
      EXPECT_EQ(TestHostRequestCount(FHost), requests) << "no connection";
    }
    if (std::string(c.Name) == "unknown certificate") {
      // The host's own thumbprint is named so the operator can compare it before pinning it.
      EXPECT_NE(r.ErrorDesc.find(FHost.Thumbprint()), std::string::npos) << r.ErrorDesc;
      EXPECT_TRUE(r.Results.empty());
    }
  }
}

}  // namespace
