// One rotated job run by the program itself, unattended and without a display, as a scheduler
// runs it: local backups and transport folders, full and incremental offsite storages on the
// loopback SFTP server, compressed QCOW2. A forced full backup reaches the transport medium, a
// forced incremental one the SFTP storage; a storage that refuses the copy, a host whose
// certificate is not pinned and an SFTP server whose key is not stored end with their own
// statuses. Every run leaves its result in its run log, no last settings and no box.
#include <sys/stat.h>

#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "app/core/SettingsDocument.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/engine/BackupVMHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QemuImg.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/window/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

// The backup folders ("vm/VMW...") below a base folder.
std::set<std::string> BackupsIn(const std::string& ABase) {
  std::set<std::string> Found;
  if (!fs::is_directory(ABase)) return Found;
  for (const auto& VM : fs::directory_iterator(ABase))
    if (VM.is_directory())
      for (const auto& B : fs::directory_iterator(VM.path()))
        if (B.is_directory()) Found.insert(fs::relative(B.path(), ABase).string());
  return Found;
}

// The one backup folder below ABase that was not in ABefore; empty when not exactly one.
std::string NewBackup(const std::string& ABase, const std::set<std::string>& ABefore) {
  std::vector<std::string> New;
  for (const std::string& B : BackupsIn(ABase))
    if (!ABefore.count(B)) New.push_back(B);
  return New.size() == 1 ? New.front() : std::string();
}

// What differs between two trees, byte for byte by cmp; empty when they hold the same files.
std::string TreeDifference(const std::string& AOne, const std::string& ATwo) {
  std::set<std::string> One, Two;
  for (const auto& E : fs::recursive_directory_iterator(AOne))
    if (E.is_regular_file()) One.insert(fs::relative(E.path(), AOne).string());
  for (const auto& E : fs::recursive_directory_iterator(ATwo))
    if (E.is_regular_file()) Two.insert(fs::relative(E.path(), ATwo).string());
  if (One.empty()) return "no files in " + AOne;
  if (One != Two) return "the file lists of " + AOne + " and " + ATwo + " differ";
  for (const std::string& F : One) {
    std::string Out;
    if (RunProcess({"cmp", AOne + "/" + F, ATwo + "/" + F}, &Out) != 0) return Out;
  }
  return "";
}

// qemu-img's verdict on an incremental QCOW2 layer over its full one against a raw image; empty
// when equal. The layers lie in different folders, so the parent is named here.
std::string ChainDifference(const std::string& AIncr, const std::string& AFull, const std::string& ARaw) {
  if (AIncr.empty() || AFull.empty()) return "a layer is missing";
  std::string Out;
  const int Rc = QemuImgCompare({"--image-opts",
                                 "driver=qcow2,file.filename=" + AIncr +
                                     ",backing.driver=qcow2,backing.file.filename=" + AFull,
                                 "driver=raw,file.filename=" + ARaw},
                                &Out);
  return Rc == 0 ? std::string() : "qemu-img compare " + std::to_string(Rc) + ": " + Out;
}

void SetWritable(const std::string& AFolder, bool AWritable) {
  std::vector<std::string> Folders{AFolder};
  for (const auto& E : fs::recursive_directory_iterator(AFolder))
    if (E.is_directory()) Folders.push_back(E.path().string());
  for (const std::string& F : Folders) ::chmod(F.c_str(), AWritable ? 0755 : 0555);
}

// The job, its test host, its SFTP server and the program's folder.
struct TOffsiteJob {
  TBackupVMHost H;
  TTestSshServer Ssh{{"ed25519"}};
  TProgramFolder P{BG_PROGRAM_FILE, BG_VIX_DISK_LIB};
  std::string OffFull = Ssh.NewDataFolder(), OffIncr = Ssh.NewDataFolder();
  TBackupConfig C;

  TOffsiteJob() {
    Ssh.SetLogLevel("VERBOSE");
    C = LocalCopyJob(P.Root);
    C.vCenterAddr = H.Host.HostPort();
    C.vCenterUser = H.Host.User();
    C.vCenterPass = H.Host.Password();
    C.vCenterThumbprint = H.Host.Thumbprint();
    C.BackupVM = {ConfiguredVM(H.VM, true)};
    C.DiskFileFormat = bffQCOW2;
    C.FullCompression = 1;
    C.DiffCompression = 1;
    C.QuiescedSnapshots = false;
    // The test host's disks are small: a few changed clusters outweigh half the full backup.
    C.MaxDiffSizeValue = 1;
    C.MaxDiffSizeUnit = "GB";
    C.OffsiteFullStorage = Storage(OffFull);
    C.OffsiteDiffStorage = Storage(OffIncr);
  }
  TStorageSettings Storage(const std::string& AFolder) const { return SftpStorage(Ssh, AFolder); }
  std::string Save(const TBackupConfig& AConfig, const std::string& AName) const {
    const std::string Path = P.Root / ("jobs/" + AName);
    fs::create_directories(P.Root / "jobs");
    TSettingsDocument Document(P.Root / "unused.dbw");
    Document.SetBackupConfig(AConfig);
    std::string Error;
    if (!Document.SaveSettings(Path, Error)) qFatal("saving the job: %s", Error.c_str());
    return Path;
  }
  TProgramRun Run(const std::vector<std::string>& AArgs) const {
    return RunProgram(P, AArgs, {{"BG_VDDK_MAP", H.VixMapFile()}});
  }
  void ChangeDisks(std::uint32_t ASeed) {
    for (std::size_t D = 0; D < H.VM.DisksInfo.size(); ++D)
      H.ChangeLiveDisk(D, ASeed + static_cast<std::uint32_t>(D), 12);
  }
};

// What every run shows: its status, one run log with its result, no box, no last settings.
// Empty when so, else what was wrong and the run's output; its log goes to the error output.
std::string RunFault(const TOffsiteJob& J, const TProgramRun& R, int AStatus, const std::string& AResult) {
  std::string Fault;
  if (R.Status != AStatus) Fault = "status " + std::to_string(R.Status);
  else if (R.Logs != 1) Fault = std::to_string(R.Logs) + " run logs";
  else if (!Has(R.LogText, "Result: " + AResult + "\n")) Fault = "not the result " + AResult;
  // An unattended run's boxes would show on its error output.
  else if (Has(R.Output, "BrontavexG2: ")) Fault = "a box";
  else if (fs::exists(J.P.Root / "prog/LastSettings.dbw")) Fault = "last settings saved";
  if (Fault.empty()) return "";
  // QtTest cuts long messages.
  std::fprintf(stderr, "%s\n", R.LogText.c_str());
  return Fault + "\noutput:\n" + R.Output;
}

#define CHECK_RUN(J, R, AStatus, AResult)                        \
  do {                                                           \
    const std::string Fault_ = RunFault(J, R, AStatus, AResult); \
    QVERIFY2(Fault_.empty(), Fault_.c_str());                    \
  } while (false)

}  // namespace

class TProgramOffsiteTest : public QObject {
  Q_OBJECT
 private slots:
  void ForcedBackupsReachTheTransportMediumAndTheSftpStorage() {
    TOffsiteJob J;
    const std::string Job = J.Save(J.C, "offsite.dbw");
    const std::string VMLine = "VM[1] : " + J.H.VM.VMName + " : OK, ";

    // A forced full backup: kept in the full-backups folder and copied to the transport medium.
    TProgramRun R = J.Run({Job, "-cBRF"});
    CHECK_RUN(J, R, 0, "ALL VM BACKUPED");
    QVERIFY2(Has(R.LogText, VMLine + "Full, "), R.LogText.c_str());
    const std::string Full = NewBackup(J.P.Root / "full", {});
    QVERIFY2(!Full.empty(), "no full backup in the full-backups folder");
    const std::string Transported = J.P.Root / ("transport/" + Full);
    QVERIFY2(TreeDifference(J.P.Root / ("full/" + Full), Transported).empty(),
             TreeDifference(J.P.Root / ("full/" + Full), Transported).c_str());

    // The transport medium arrives offsite; the VM writes; a forced incremental backup goes to
    // the SFTP storage, with an XML log where the command line asks for it.
    fs::copy(J.P.Root / "transport", J.OffFull, fs::copy_options::recursive);
    J.Ssh.GiveToUser(J.OffFull);
    J.ChangeDisks(11);
    const std::string Xml = J.P.Root / "extra logs/incremental.xml";
    fs::create_directories(J.P.Root / "extra logs");
    const std::size_t SshLogBefore = J.Ssh.Log().size();
    const std::set<std::string> AfterFull = BackupsIn(J.P.Root / "bk");
    R = J.Run({Job, "-cBRI", "-elxml" + Xml});
    CHECK_RUN(J, R, 0, "ALL VM BACKUPED");
    QVERIFY2(Has(R.LogText, VMLine + "Incremental, "), R.LogText.c_str());
    const std::string Incr = NewBackup(J.P.Root / "bk", AfterFull);
    QVERIFY2(!Incr.empty(), "no incremental backup in the backups folder");
    QVERIFY2(TreeDifference(J.P.Root / ("bk/" + Incr), J.OffIncr + "/" + Incr).empty(),
             TreeDifference(J.P.Root / ("bk/" + Incr), J.OffIncr + "/" + Incr).c_str());
    QVERIFY(Has(J.Ssh.Log().substr(SshLogBefore), "Accepted publickey for " + J.Ssh.User()));
    QCOMPARE(FilesIn(J.P.Root / "extra logs"), std::vector<std::string>{Xml});
    QVERIFY(Has(ReadWholeFile(Xml), "ALL VM BACKUPED"));
    std::string Lint;
    QVERIFY2(RunProcess({"xmllint", "--noout", Xml}, &Lint) == 0 && Lint.empty(), Lint.c_str());

    // Both chains, the local one and the offsite one, hold what the snapshot froze.
    for (std::size_t D = 0; D < J.H.VM.DisksInfo.size(); ++D) {
      const std::string Frozen = J.H.FrozenDataFile(D);
      const std::string Local = ChainDifference(TBackupVMHost::BackupFile(J.P.Root / ("bk/" + Incr), D),
                                                TBackupVMHost::BackupFile(J.P.Root / ("full/" + Full), D), Frozen);
      QVERIFY2(Local.empty(), Local.c_str());
      const std::string Offsite = ChainDifference(TBackupVMHost::BackupFile(J.OffIncr + "/" + Incr, D),
                                                  TBackupVMHost::BackupFile(J.OffFull + "/" + Full, D), Frozen);
      QVERIFY2(Offsite.empty(), Offsite.c_str());
    }

    // The offsite storage refuses the copy: the backup is made, the run fails the copy and
    // exits 64 (the run log's bit 256 does not fit in a status).
    const std::set<std::string> Before = BackupsIn(J.P.Root / "bk");
    const std::set<std::string> OffsiteBefore = BackupsIn(J.OffIncr);
    J.ChangeDisks(23);
    SetWritable(J.OffIncr, false);
    R = J.Run({Job, "-cBRI"});
    SetWritable(J.OffIncr, true);
    CHECK_RUN(J, R, 64, "ALL VM BACKUPED, FAIL COPY BACKUP TO OFFSITE STORAGE");
    QVERIFY2(Has(R.LogText, VMLine + "Incremental, "), R.LogText.c_str());
    QVERIFY(!NewBackup(J.P.Root / "bk", Before).empty());
    QVERIFY(BackupsIn(J.OffIncr) == OffsiteBefore);

    // The host's certificate is not pinned: nothing is backed up and the log shows the
    // thumbprint the host presented, for the user to check and store.
    TBackupConfig Unpinned = J.C;
    Unpinned.vCenterThumbprint.clear();
    R = J.Run({J.Save(Unpinned, "unpinned.dbw"), "-cBRI"});
    CHECK_RUN(J, R, 2, "NONE VM BACKUPED");
    QVERIFY2(Has(R.LogText, J.H.Host.Thumbprint()), R.LogText.c_str());

    // The SFTP server's key is not stored: the program refuses it before it authenticates,
    // when it looks for the VM's offsite backups, so the VM is not backed up.
    TBackupConfig Unknown = J.C;
    Unknown.OffsiteFullStorage.ServerFingerprint.clear();
    Unknown.OffsiteDiffStorage.ServerFingerprint.clear();
    const std::set<std::string> BeforeUnknown = BackupsIn(J.OffIncr);
    const std::size_t SshLogAtUnknown = J.Ssh.Log().size();
    J.ChangeDisks(37);
    R = J.Run({J.Save(Unknown, "unknown key.dbw"), "-cBRI"});
    CHECK_RUN(J, R, 2, "NONE VM BACKUPED");
    QVERIFY2(Has(R.LogText, "Connection to offsite full backups storage fail : EVirtualIOSFTPError : Host key "),
             R.LogText.c_str());
    QVERIFY2(Has(R.LogText, J.Ssh.HostFingerPrint("ed25519") + " of ") &&
                 Has(R.LogText, " is not trusted: no fingerprint stored"),
             R.LogText.c_str());
    const std::string SshLog = J.Ssh.Log().substr(SshLogAtUnknown);
    QVERIFY2(!Has(SshLog, "Accepted ") && !Has(SshLog, "Failed ") && !Has(SshLog, "Postponed "), SshLog.c_str());
    QVERIFY(BackupsIn(J.OffIncr) == BeforeUnknown);
  }
};

BG_QTEST_MAIN(TProgramOffsiteTest)
#include "test_program_offsite.moc"
