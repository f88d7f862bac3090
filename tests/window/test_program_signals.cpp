// The program itself, running a backup unattended as a scheduler runs it, told to stop by a
// signal while it reads the middle of a disk. SIGTERM, SIGINT and SIGHUP each stop the run as
// Stop does: the snapshot is removed from the host, the half backup is set aside as "_WRONG",
// the run log ends with "ABORTED" and the process exits with the run's status; the next run is
// clean. A second signal ends the process at once, and the next run removes what it left. A
// host that answers changed areas or pages its inventory without end keeps no stop waiting.
#include <signal.h>
#include <sys/wait.h>

#include <QtTest>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/core/SettingsDocument.h"
#include "foundation/RunLog.h"
#include "foundation/TextEscape.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/engine/BackupVMHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeldReads.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/window/ProgramFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 8 MiB disks are read in pieces; a read from 4 MiB on is one in the middle of the disk.
constexpr std::int64_t kDiskKB = 8192;
constexpr std::uint64_t kHeldSector = 4 * 1024 * 1024 / 512;
constexpr std::uint64_t kDiskSectors = kDiskKB * 1024 / 512;

std::string Joined(const std::vector<std::string>& ANames) {
  std::string Text;
  for (const std::string& N : ANames) Text += N + "\n";
  return Text;
}

std::vector<std::string> NamesIn(const std::string& AFolder) {
  std::vector<std::string> Names;
  if (fs::is_directory(AFolder))
    for (const auto& E : fs::directory_iterator(AFolder)) Names.push_back(E.path().filename().string());
  return Names;
}

// The test host's first VM with 8 MiB disks, the program's folder, and a map for the disk
// library stand-in that holds reads in the middle of every disk.
struct TSignalJob {
  TBackupVMHost H{kDiskKB};
  TProgramFolder P{BG_PROGRAM_FILE, BG_VIX_DISK_LIB};
  THeldReads Held;
  std::string HeldMap = P.Root / "held-map.ini";

  TSignalJob() { WriteWholeFile(HeldMap, ReadWholeFile(H.VixMapFile()) + Held.MapLines(kHeldSector)); }

  // A simple backup of the VM into its own backups folder, as AChange leaves it.
  std::string Save(const std::string& AName, const std::function<void(TBackupConfig&)>& AChange = {}) const {
    TBackupConfig C;
    DefaultBackupConfig(C);
    C.vCenterAddr = H.Host.HostPort();
    C.vCenterUser = H.Host.User();
    C.vCenterPass = H.Host.Password();
    C.vCenterThumbprint = H.Host.Thumbprint();
    C.BackupVM = {ConfiguredVM(H.VM, true)};
    C.BackupsFolder.Original = BackupsFolder(AName);
    C.DiskFileFormat = bffQCOW2;
    C.QuiescedSnapshots = false;
    if (AChange) AChange(C);
    const std::string Path = P.Root / ("jobs/" + AName + ".dbw");
    fs::create_directories(P.Root / "jobs");
    TSettingsDocument Document(P.Root / "unused.dbw");
    Document.SetBackupConfig(C);
    std::string Error;
    if (!Document.SaveSettings(Path, Error)) qFatal("saving the job: %s", Error.c_str());
    return Path;
  }
  std::string BackupsFolder(const std::string& AName) const { return P.Root / ("bk-" + AName); }

  // Starts the job as a scheduler does, with its disk reads held from the middle on; the sector
  // of the first held read, or none when the run never got there.
  std::optional<std::uint64_t> StartHeld(const std::string& AJob, std::unique_ptr<TChildProcess>& AChild) {
    AChild = Start(AJob, HeldMap);
    const auto Deadline = std::chrono::steady_clock::now() + 240s;
    int Status = -1;
    while (std::chrono::steady_clock::now() < Deadline) {
      if (const auto Sector = Held.WaitHeld(100ms)) return Sector;
      if (AChild->Ended(Status)) {
        // QtTest cuts long messages.
        std::fprintf(stderr, "The run ended before it was held:\n%s\n", LogText().c_str());
        break;
      }
    }
    return std::nullopt;
  }

  // Starts the job as a scheduler does, the disk library stand-in reading AVixMap.
  std::unique_ptr<TChildProcess> Start(const std::string& AJob, const std::string& AVixMap) const {
    for (const std::string& F : FilesIn(P.Logs)) fs::remove_all(F);
    TSpawnOptions O = NoDisplay();
    O.Env.push_back({"BG_VDDK_MAP", AVixMap});
    O.DefaultSignals = true;
    return std::make_unique<TChildProcess>(std::vector<std::string>{P.Program, AJob, "-cB"}, O);
  }

  // Waits until the host has been asked AOperation (by this host's only run); false when the run
  // ended or the deadline passed first.
  bool WaitForRequest(const std::string& AOperation, TChildProcess& AChild) const {
    const auto Deadline = std::chrono::steady_clock::now() + 240s;
    int Status = -1;
    while (std::chrono::steady_clock::now() < Deadline) {
      if (!TestHostControl(H.Host, "lastrequest?op=" + AOperation, false).empty()) return true;
      if (AChild.Ended(Status)) {
        std::fprintf(stderr, "The run ended before it asked %s:\n%s\n", AOperation.c_str(), LogText().c_str());
        return false;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // What a run stopped by a signal before any disk was read must show; empty when so.
  std::string StoppedRunFault(int AStatus, const std::string& AName) {
    const std::string Log = LogText();
    if (!WIFEXITED(AStatus))
      return AName + ": not ended by itself in time (" + std::to_string(AStatus) + ")\n" + Log;
    // The run log's result code: aborted, and no VM backed up.
    if (WEXITSTATUS(AStatus) != int(rcbAborted | rcbNoneBackuped))
      return AName + ": exited " + std::to_string(WEXITSTATUS(AStatus)) + "\n" + Log;
    if (!Has(Log, "Result: ABORTED\n")) return AName + ": no aborted result\n" + Log;
    if (Has(Log, "the whole disk is copied")) return AName + ": a disk was to be copied whole\n" + Log;
    if (!H.OwnSnapshots().empty()) return AName + ": snapshots left: " + Joined(H.OwnSnapshots());
    return "";
  }

  // Lets the held run read on, one held read at a time, until it ends; its wait status. A run
  // that ignored its stop request would read its disk to the end.
  int ReadOnToTheEnd(TChildProcess& AChild) {
    const auto Deadline = std::chrono::steady_clock::now() + 240s;
    Held.Release();
    int Status = -1;
    while (!AChild.Ended(Status)) {
      if (std::chrono::steady_clock::now() > Deadline) return AChild.Wait(0s);
      if (Held.WaitHeld(100ms)) Held.Release();
    }
    return Status;
  }

  // The one run log's text without CRs; empty unless there is exactly one.
  std::string LogText() const {
    const std::vector<std::string> Logs = FilesIn(P.Logs);
    std::string Text;
    if (Logs.size() == 1)
      for (char C : ReadWholeFile(Logs.front()))
        if (C != '\r') Text += C;
    return Text;
  }

  // What a run after a stopped one must show: exit status 0, every VM backed up, no snapshot of
  // the program left on the VM. Empty when so.
  std::string NextRunFault(const std::string& AJob) {
    const TProgramRun R = RunProgram(P, {AJob, "-cB"}, {{"BG_VDDK_MAP", H.VixMapFile()}});
    if (R.Status != 0) return "the next run exited " + std::to_string(R.Status) + ":\n" + R.LogText + R.Output;
    if (!Has(R.LogText, "Result: ALL VM BACKUPED\n")) return "the next run did not back up:\n" + R.LogText;
    if (!H.OwnSnapshots().empty()) return "the next run left snapshots: " + Joined(H.OwnSnapshots());
    return "";
  }
};

}  // namespace

class TProgramSignalsTest : public QObject {
  Q_OBJECT
 private slots:
  void ASignalStopsTheRunAsStopDoes() {
    TSignalJob J;
    const std::string VMFolder = MakeSafeName(J.H.VM.VMName);
    const struct {
      int Signal;
      const char* Name;
    } Cases[] = {{SIGTERM, "term"}, {SIGINT, "int"}, {SIGHUP, "hup"}};
    for (const auto& Case : Cases) {
      const std::string Job = J.Save(Case.Name);
      std::unique_ptr<TChildProcess> Child;
      const std::optional<std::uint64_t> Sector = J.StartHeld(Job, Child);
      QVERIFY2(Sector && *Sector >= kHeldSector && *Sector < kDiskSectors, "the run never read the disk's middle");
      // Taken before the held read goes on, so the job meets the request at its next report.
      Child->Signal(Case.Signal, 60s);
      const int Status = J.ReadOnToTheEnd(*Child);

      const std::string Log = J.LogText();
      QVERIFY2(WIFEXITED(Status), (std::string(Case.Name) + ": ended by a signal\n" + Log).c_str());
      // The run log's result code: aborted, and no VM backed up.
      QCOMPARE(WEXITSTATUS(Status), int(rcbAborted | rcbNoneBackuped));
      QVERIFY2(Has(Log, "Result: ABORTED\n"), Log.c_str());
      QVERIFY2(Has(Log, "VM[1] : " + J.H.VM.VMName + " : Aborted\n"), Log.c_str());
      QVERIFY2(J.H.OwnSnapshots().empty(), Joined(J.H.OwnSnapshots()).c_str());
      // The half backup is set aside, without a backup-info file.
      QCOMPARE(NamesIn(J.BackupsFolder(Case.Name)), std::vector<std::string>{VMFolder + "_WRONG"});
      for (const std::string& F : NamesIn(J.BackupsFolder(Case.Name) + "/" + VMFolder + "_WRONG"))
        QVERIFY2(!F.starts_with("Brontavex"), F.c_str());
      QVERIFY(!fs::exists(J.P.Root / "prog/LastSettings.dbw"));

      const std::string Fault = J.NextRunFault(Job);
      QVERIFY2(Fault.empty(), (std::string(Case.Name) + ": " + Fault).c_str());
    }
  }

  // A host answering one byte of the disk at a time would keep the run asking for hours; the
  // first signal ends it between two answers, as a stopped run ends.
  void ASignalStopsTheRunBetweenChangedAreaAnswers() {
    const struct {
      int Signal;
      const char* Name;
    } Cases[] = {{SIGTERM, "term"}, {SIGINT, "int"}};
    for (const auto& Case : Cases) {
      TSignalJob J;  // a host of its own: its last request is this run's
      TestHostControl(J.H.Host, "changedareas?piece=1", true);
      const std::string Job = J.Save(Case.Name);
      const std::unique_ptr<TChildProcess> Child = J.Start(Job, J.H.VixMapFile());
      QVERIFY2(J.WaitForRequest("QueryChangedDiskAreas", *Child), "the run never asked for changed areas");
      Child->Signal(Case.Signal, 60s);
      const int Status = Child->Wait(120s);
      const std::string Fault = J.StoppedRunFault(Status, Case.Name);
      QVERIFY2(Fault.empty(), Fault.c_str());
      QVERIFY2(Has(J.LogText(), "VM[1] : " + J.H.VM.VMName + " : Aborted\n"), J.LogText().c_str());
    }
  }

  // A host paging its answers without end is left between two pages: the whole inventory a job
  // over every VM reads first, or the VM's host and datacenter a job over one VM reads.
  void ASignalStopsTheRunBetweenRetrievalPages() {
    const struct {
      const char* Name;
      bool AllVMs;
    } Cases[] = {{"inventory", true}, {"vm-host", false}};
    for (const auto& Case : Cases) {
      TSignalJob J;
      const std::string Job = J.Save(Case.Name, [&](TBackupConfig& C) { C.BackupAllVM = Case.AllVMs; });
      TestHostControl(J.H.Host, "pagesize?n=1&endless=new&most=100000000", true);
      const std::unique_ptr<TChildProcess> Child = J.Start(Job, J.H.VixMapFile());
      QVERIFY2(J.WaitForRequest("ContinueRetrievePropertiesEx", *Child), "the run never asked for a second page");
      Child->Signal(SIGTERM, 60s);
      const int Status = Child->Wait(120s);
      TestHostControl(J.H.Host, "pagesize?n=0", true);
      const std::string Fault = J.StoppedRunFault(Status, Case.Name);
      QVERIFY2(Fault.empty(), Fault.c_str());
    }
  }

  // The first signal is being acted on; a second one ends the process by that signal. The
  // snapshot it could not remove goes with the next run.
  void ASecondSignalEndsTheProcessAtOnce() {
    TSignalJob J;
    const std::string Job = J.Save("twice");
    std::unique_ptr<TChildProcess> Child;
    QVERIFY2(J.StartHeld(Job, Child), "the run never read the disk");
    Child->Signal(SIGINT, 60s);
    Child->Signal(SIGTERM, 60s);
    const int Status = Child->Wait(60s);
    QVERIFY(WIFSIGNALED(Status));
    QCOMPARE(WTERMSIG(Status), SIGTERM);
    QCOMPARE(J.H.OwnSnapshots().size(), std::size_t(1));

    const std::string Fault = J.NextRunFault(Job);
    QVERIFY2(Fault.empty(), Fault.c_str());
  }
};

BG_QTEST_MAIN(TProgramSignalsTest)
#include "test_program_signals.moc"
