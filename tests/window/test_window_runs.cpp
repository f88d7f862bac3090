// Runs from the main window against the test host: Backup Now through the backup-type dialog,
// the Action page while a run goes on and after it, a second run and closing refused during
// the wait, Stop, a conversion handed over as the restore wizard does, a conversion stopped by
// a signal, and unattended runs ending with their result as the exit status.
#include <signal.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>

#include "app/core/SettingsDocument.h"
#include "controls/BusyProgressBar.h"
#include "records/RestoreConfig.h"
#include "tests/app/core/ShortPacing.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/window/WindowFixture.h"
#include "window/BkpTypeDlg.h"
#include "wizards/model/BackupsCatalogue.h"
#include "wizards/model/StoredDiskChain.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const QString kSuite = QStringLiteral("window_runs");
const QString kTypeDlg = QStringLiteral("TBkpTypeDlgForm");

std::size_t FileCount(const std::string& AFolder) {
  if (!fs::is_directory(AFolder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(AFolder), fs::directory_iterator()));
}

// The backup folders of every VM below ABase.
std::size_t BackupCount(const std::string& ABase) {
  std::size_t Count = 0;
  if (fs::is_directory(ABase))
    for (const auto& VM : fs::directory_iterator(ABase))
      if (VM.is_directory()) Count += FileCount(VM.path().string());
  return Count;
}

// Short pacing whose next progress report, once held, waits until released (or a deadline), so
// a run too short to be seen on a loaded machine is still running when the test looks.
class THeldPacing : public TShortPacing {
 public:
  using TShortPacing::TShortPacing;
  void HoldNextReport() {
    std::lock_guard<std::mutex> Lock(FMutex);
    FHeld = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FHeld = false;
    }
    FReleased.notify_all();
  }
  std::uint32_t TickCount() override {
    std::unique_lock<std::mutex> Lock(FMutex);
    FReleased.wait_for(Lock, 60s, [this] { return !FHeld; });
    FHeld = false;
    return TShortPacing::TickCount();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FReleased;
  bool FHeld = false;
};

// The test host with its VMs, jobs for it saved as settings files, and windows on them.
struct TRunsFixture {
  TTestHost Host;
  TWindowFixture F;
  TTempFolder Root{"bgruns"};
  // Host tasks held over several polls stay on screen long enough to be seen and stopped.
  THeldPacing Pacing{250ms};
  std::vector<TVMInfo> VMs;

  explicit TRunsFixture(const TTestHostOptions& AHost = {}) : Host(AHost) {
    ::setenv("BG_VDDK_MAP", Host.VixMapFile().c_str(), 1);
    TAppLogList Log({}, false, {});
    TVMWServer Server(&Log);
    ConnectToTestHost(Server, Host);
    VMs = HostVMs(Server);
  }
  ~TRunsFixture() { ::unsetenv("BG_VDDK_MAP"); }

  // The host's login, compressed QCOW2, the first AVMs VMs with all their disks.
  void SetHost(TBackupConfig& C, std::size_t AVMs) const {
    C.vCenterAddr = Host.HostPort();
    C.vCenterUser = Host.User();
    C.vCenterPass = Host.Password();
    C.vCenterThumbprint = Host.Thumbprint();
    C.DiskFileFormat = bffQCOW2;
    C.FullCompression = 1;
    C.DiffCompression = 1;
    C.QuiescedSnapshots = false;
    C.BackupVM.clear();
    for (std::size_t I = 0; I < AVMs; ++I) C.BackupVM.push_back(ConfiguredVM(VMs[I], true));
  }
  TBackupConfig SimpleJob(std::size_t AVMs) const {
    TBackupConfig C;
    DefaultBackupConfig(C);
    C.BackupsFolder.Original = Root / "backups";
    SetHost(C, AVMs);
    return C;
  }
  std::string Save(const TBackupConfig& C, const std::string& AName) const {
    const std::string Path = Root / AName;
    TSettingsDocument Document(Root / "unused.dbw");
    Document.SetBackupConfig(C);
    std::string Error;
    if (!Document.SaveSettings(Path, Error)) qFatal("saving the job: %s", Error.c_str());
    return Path;
  }
  std::unique_ptr<TMainForm> Open(const std::vector<std::string>& AArgs) {
    auto Form = F.Start(F.CommandLineOf(AArgs), {}, nullptr, &Pacing);
    Form->resize(900, 620);
    return Form;
  }
};

// Opening a stored chain asks nothing here: every file lies where its backup left it.
class TNoChainPrompts : public TChainOpenPrompts {
 public:
  bool AskPassword(const std::string&, const std::string&, std::string&) override { return false; }
  bool AskLocate(const std::string&) override { return false; }
  bool ChooseFile(const std::string&, const std::string&, std::string&) override { return false; }
};

// A conversion of the first valid backup below AFolder into raw images in AOutput, its chains
// opened as the restore wizard opens them; empty DiskInfo when that failed (AError says why).
TRestoreConfig RawConversionOf(const std::string& AFolder, const std::string& AOutput, std::string& AError) {
  TBackupsCatalogue Catalogue;
  TRestoreConfig Job;
  if (!ScanBackupsFolder(AFolder, false, Catalogue, AError)) return Job;
  for (const auto& Backup : Catalogue.BackupsObjects) {
    if (!Backup->BackupIsValid) continue;
    Job.BackupFolder = Backup->Folder;
    Job.BackupDetails = Backup->BackupDetails;
    Job.OutputFolder = AOutput;
    for (std::size_t I = 0; I < Backup->BackupFiles.size(); ++I) {
      TRestoreDiskInfo Disk;
      Disk.BackupInfo = Backup->BackupFiles[I];
      Disk.DestFolder = AOutput;
      Disk.DestName = "disk" + std::to_string(I) + ".img";
      Disk.ConversionSettings.DiskFileFormat = bffRAW;
      Job.DiskInfo.push_back(Disk);
    }
    TNoChainPrompts Prompts;
    if (!OpenSelectedDiskChains(*Backup, Job.DiskInfo, Prompts, AError)) Job.DiskInfo.clear();
    return Job;
  }
  AError = "no valid backup in " + AFolder;
  return Job;
}

}  // namespace

class TWindowRunsTest : public QObject {
  Q_OBJECT
 private slots:
  void TheTypeDialogAlone() {
    TScriptedUiPrompts Prompts;
    TBackupConfig C;
    DefaultBackupConfig(C);
    C.BackupsRotation = true;
    C.IncrementalBkp = true;
    Prompts.ExpectForm(kTypeDlg, [](QDialog& D) {
      auto& Form = static_cast<TBkpTypeDlgForm&>(D);
      QCOMPARE(Form.windowTitle(), QStringLiteral("Backup Type Dialog"));
      QCOMPARE(Named<QRadioButton>(Form, "rbDiff")->text(), QStringLiteral("Incremental backup (offsite storage must be accessible)"));
      QVERIFY(!Named<QPushButton>(Form, "btBackup")->isEnabled());
      QVERIFY(!SaveScreenshot(Form, kSuite, QStringLiteral("bkp_type_dialog")).isEmpty());
      Named<QRadioButton>(Form, "rbDiff")->click();
      QVERIFY(Named<QPushButton>(Form, "btBackup")->isEnabled());
      QVERIFY(!SaveScreenshot(Form, kSuite, QStringLiteral("bkp_type_dialog_checked")).isEmpty());
      Named<QPushButton>(Form, "btBackup")->click();
    });
    QCOMPARE(ShowBkpTypeDlg(Prompts, nullptr, BkpTypeDlgTexts(C)), btcDiff);

    C.IncrementalBkp = false;
    Prompts.ExpectForm(kTypeDlg, [](QDialog& D) {
      auto& Form = static_cast<TBkpTypeDlgForm&>(D);
      QCOMPARE(Named<QRadioButton>(Form, "rbDiff")->text(), QStringLiteral("Differential backup (offsite storage must be accessible)"));
      Named<QRadioButton>(Form, "rbFull")->click();
      Named<QPushButton>(Form, "btCancel")->click();
    });
    QCOMPARE(ShowBkpTypeDlg(Prompts, nullptr, BkpTypeDlgTexts(C)), btcNone);
    QCOMPARE(Prompts.Pending(), 0);
  }

  // A job copying to a transport medium asks the type: Cancel starts nothing, Full runs a
  // full backup on the Action page, which stays with Close enabled when the run has ended;
  // Incremental and Ignore run a forced and an automatic incremental backup.
  void BackupNowAsksTheTypeAndRunsIt() {
    TRunsFixture R;
    TestHostControl(R.Host, "holdtasks?polls=2&cancelable=false", true);
    TBackupConfig C = LocalCopyJob(R.Root);
    R.SetHost(C, 1);
    auto Form = R.Open({R.Save(C, "copying.dbw")});
    Form->show();
    QVERIFY(Named<QAction>(*Form, "ActBackupNow")->isEnabled());

    R.F.Prompts.ExpectForm(kTypeDlg, [](QDialog& D) { Named<QPushButton>(D, "btCancel")->click(); });
    Named<QAction>(*Form, "ActBackupNow")->trigger();
    QCOMPARE(FileCount(R.F.Paths.LogsFolder), std::size_t(0));
    QVERIFY(!Form->ActionPageShown());

    R.F.Prompts.ExpectForm(kTypeDlg, [](QDialog& D) {
      auto& Dlg = static_cast<TBkpTypeDlgForm&>(D);
      Named<QRadioButton>(Dlg, "rbFull")->click();
      Named<QPushButton>(Dlg, "btBackup")->click();
    });
    bool Shot = false, StopOn = false, CloseOn = true;
    TWatcher Watch([&] {
      if (!Form->ActionPageShown() ||
          !Named<QLabel>(*Form, "LabelProgressTotal")->text().startsWith(QStringLiteral("VM 1 of")))
        return false;
      StopOn = Named<QPushButton>(*Form, "btStopBackup")->isEnabled();
      CloseOn = Named<QPushButton>(*Form, "btClose")->isEnabled();
      Shot = !SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_backup_running")).isEmpty();
      return true;
    });
    Named<QAction>(*Form, "ActBackupNow")->trigger();
    QVERIFY(Watch.Done());
    QVERIFY(Shot);
    QVERIFY(StopOn);
    QVERIFY(!CloseOn);

    QVERIFY(Form->ActionPageShown());
    QVERIFY(!Named<QPushButton>(*Form, "btStopBackup")->isEnabled());
    QVERIFY(Named<QPushButton>(*Form, "btClose")->isEnabled());
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressOperation")->text(), QStringLiteral("Done"));
    QVERIFY(!Form->ProcessingLock());
    QCOMPARE(Form->LogInfoList().Count(), 1);
    const std::string Log = OnlyLogText(R.F.Paths.LogsFolder);
    QVERIFY2(Has(Log, "VM[1] : " + R.VMs[0].VMName + " : OK, Full, "), Log.c_str());
    QVERIFY2(Has(Log, "Result: ALL VM BACKUPED"), Log.c_str());
    QVERIFY2(!Has(Log, R.Host.Password()), "the host's password is in the run log");
    QVERIFY(FileCount(R.Root / "transport") > 0);
    QVERIFY(!SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_backup_done")).isEmpty());
    // The copy lines are longer than the grid is wide: it scrolls sideways to their ends.
    int Longest = 0;
    for (const std::string& Row : Form->RunLog().RuntimeLog())
      Longest = std::max(Longest, Named<QTableView>(*Form, "DrawGridRunLog")->fontMetrics().horizontalAdvance(
                                      QString::fromStdString(Row)));
    QVERIFY(Longest > Named<QTableView>(*Form, "DrawGridRunLog")->viewport()->width());
    QVERIFY(Named<QTableView>(*Form, "DrawGridRunLog")->columnWidth(0) >= Longest);
    QScrollBar* Sideways = Named<QTableView>(*Form, "DrawGridRunLog")->horizontalScrollBar();
    QVERIFY(Sideways->isVisible());
    Sideways->setValue(Sideways->maximum());
    QVERIFY(!SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_backup_done_scrolled")).isEmpty());
    Named<QPushButton>(*Form, "btClose")->click();
    QVERIFY(!Form->ActionPageShown());
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - copying.dbw"));
    QCOMPARE(R.F.Prompts.Pending(), 0);

    // The transport medium reaches the offsite full storage. Incremental then forces an
    // incremental backup, which goes offsite; Ignore leaves the type to the rotation, which
    // makes an incremental backup too but copies nothing.
    fs::copy(R.Root / "transport", R.Root / "offfull", fs::copy_options::recursive);
    struct TChoice {
      const char* Name;
      const char* Button;
      std::size_t Copied;
    } const Choices[] = {{"Incremental", "rbDiff", 1}, {"Ignore", "rbIgnore", 0}};
    for (const TChoice& Choice : Choices) {
      fs::remove_all(R.F.Paths.LogsFolder);
      fs::create_directories(R.F.Paths.LogsFolder);
      const std::size_t Local = BackupCount(R.Root / "bk"), Offsite = BackupCount(R.Root / "offdiff");
      R.F.Prompts.ExpectForm(kTypeDlg, [&](QDialog& D) {
        auto& Dlg = static_cast<TBkpTypeDlgForm&>(D);
        Named<QRadioButton>(Dlg, Choice.Button)->click();
        Named<QPushButton>(Dlg, "btBackup")->click();
      });
      Named<QAction>(*Form, "ActBackupNow")->trigger();
      QCOMPARE(R.F.Prompts.Pending(), 0);
      const std::string Log = OnlyLogText(R.F.Paths.LogsFolder);
      QVERIFY2(Has(Log, "VM[1] : " + R.VMs[0].VMName + " : OK, Incremental, "), (Choice.Name + Log).c_str());
      QVERIFY2(Has(Log, "Result: ALL VM BACKUPED\n"), (Choice.Name + Log).c_str());
      QCOMPARE(BackupCount(R.Root / "bk"), Local + 1);
      QCOMPARE(BackupCount(R.Root / "offdiff"), Offsite + Choice.Copied);
      Named<QPushButton>(*Form, "btClose")->click();
    }
  }

  // Two VMs, Stop while the second is under way: "ABORTED" with one VM backed up, exit status
  // 1 + 4. Meanwhile every other run returns at once without a log and closing is refused.
  void UnattendedRunStoppedAtTheSecondVM() {
    TRunsFixture R;
    TestHostControl(R.Host, "holdtasks?polls=4&cancelable=false", true);
    auto Form = R.Open({R.Save(R.SimpleJob(2), "two.dbw"), "-cB"});
    std::size_t LogsBefore = 0, LogsAfter = 0;
    bool ClosedDuringRun = true, LockHeld = false;
    QString Shot;
    TWatcher Watch([&] {
      if (!Named<QLabel>(*Form, "LabelProgressTotal")->text().startsWith(QStringLiteral("VM 2 of"))) return false;
      LogsBefore = FileCount(R.F.Paths.LogsFolder);
      LockHeld = Form->ProcessingLock();
      // The action itself is off in this mode; its handler and the wizard's calls are not.
      Named<QAction>(*Form, "ActBackupNow")->trigger();
      Form->RestoreVM(TRestoreConfig{});
      Form->ConvertVM(TRestoreConfig{});
      ClosedDuringRun = Form->close();
      LogsAfter = FileCount(R.F.Paths.LogsFolder);
      Shot = SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_unattended_running"));
      Named<QPushButton>(*Form, "btStopBackup")->click();
      return true;
    });
    Form->ShowAndStart();
    QTRY_VERIFY_WITH_TIMEOUT(!Form->isVisible(), 240000);
    QVERIFY2(Watch.Done(), "the second VM was never shown");

    QVERIFY(LockHeld);
    QVERIFY(!ClosedDuringRun);
    QCOMPARE(LogsAfter, LogsBefore);
    QVERIFY(!Shot.isEmpty());
    QCOMPARE(Form->ExitCode(), 5);
    QVERIFY(!Named<QPushButton>(*Form, "btStopBackup")->isEnabled());
    QVERIFY(Named<QPushButton>(*Form, "btClose")->isEnabled());
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressOperation")->text(), QStringLiteral("Done"));
    QCOMPARE(Form->LogInfoList().Count(), 1);
    const std::string Log = OnlyLogText(R.F.Paths.LogsFolder);
    QVERIFY2(Has(Log, "VM[1] : " + R.VMs[0].VMName + " : OK, Full, "), Log.c_str());
    QVERIFY2(Has(Log, "Result: ABORTED"), Log.c_str());
    QVERIFY(!fs::exists(R.F / "LastSettings.dbw"));
  }

  // A backup from the window without a type question, then a conversion of it as the restore
  // wizard hands it over: both on the Action page, the images equal to the backup's disks.
  void BackupThenConversionFromTheWindow() {
    TRunsFixture R;
    auto Form = R.Open({R.Save(R.SimpleJob(1), "simple.dbw")});
    Form->show();
    QVERIFY(Named<QAction>(*Form, "ActBackupNow")->isEnabled());
    Named<QAction>(*Form, "ActBackupNow")->trigger();
    QVERIFY(Form->ActionPageShown());
    QVERIFY2(Has(OnlyLogText(R.F.Paths.LogsFolder), "Result: ALL VM BACKUPED"), OnlyLogText(R.F.Paths.LogsFolder).c_str());
    Named<QPushButton>(*Form, "btClose")->click();

    std::string Error;
    const std::string Output = R.Root / "converted";
    TRestoreConfig Job = RawConversionOf(R.Root / "backups", Output, Error);
    QVERIFY2(!Job.DiskInfo.empty(), Error.c_str());
    fs::remove_all(R.F.Paths.LogsFolder);
    fs::create_directories(R.F.Paths.LogsFolder);
    bool Shot = false;
    QString Caption;
    R.Pacing.HoldNextReport();
    TWatcher Watch([&] {
      if (!Form->ActionPageShown() || !Named<QPushButton>(*Form, "btStopBackup")->isEnabled()) return false;
      Caption = Form->windowTitle();
      // The run stays in the form's wait until this step returns, so the page still shows it.
      R.Pacing.Release();
      Shot = !SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_conversion_running")).isEmpty();
      return true;
    });
    Form->ConvertVM(Job);
    R.Pacing.Release();
    QVERIFY(Watch.Done() && Shot);
    QCOMPARE(Caption, QStringLiteral("BrontavexG2 - Conversion"));
    QVERIFY(Form->ActionPageShown());
    QVERIFY(Named<QPushButton>(*Form, "btClose")->isEnabled());
    QVERIFY(!Named<QPushButton>(*Form, "btStopBackup")->isEnabled());
    QVERIFY(!Form->ProcessingLock());
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - simple.dbw"));
    const std::string Log = OnlyLogText(R.F.Paths.LogsFolder);
    QVERIFY2(Has(Log, "Result: CONVERTED"), Log.c_str());
    QVERIFY(!SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_conversion_done")).isEmpty());
    for (std::size_t I = 0; I < Job.DiskInfo.size(); ++I) {
      std::string Compare;
      const std::string Source = Job.BackupFolder + "/" + Job.DiskInfo[I].BackupInfo.BackupFileName;
      QVERIFY2(QemuImgCompare({Source, Output + "/disk" + std::to_string(I) + ".img"}, &Compare) == 0,
               Compare.c_str());
    }
  }

  // A signal to the program while a conversion runs from the window stops it as Stop does, each
  // of SIGTERM, SIGINT and SIGHUP: "ABORTED", and the window stays with the run on its Action
  // page. Once the run is over the signal has its default disposition again, so outside a run it
  // ends the program as before.
  void ASignalStopsAConversionAndTheWindowStays() {
    TRunsFixture R;
    auto Form = R.Open({R.Save(R.SimpleJob(1), "simple.dbw")});
    Form->show();
    Named<QAction>(*Form, "ActBackupNow")->trigger();
    const std::string Backup = OnlyLogText(R.F.Paths.LogsFolder);
    QVERIFY2(Has(Backup, "Result: ALL VM BACKUPED"), Backup.c_str());
    Named<QPushButton>(*Form, "btClose")->click();
    std::string Error;
    TRestoreConfig Job = RawConversionOf(R.Root / "backups", R.Root / "converted", Error);
    QVERIFY2(!Job.DiskInfo.empty(), Error.c_str());

    for (const int Signal : {SIGTERM, SIGINT, SIGHUP}) {
      // As the program starts, whatever the harness ignores.
      ::signal(Signal, SIG_DFL);
      fs::remove_all(R.F.Paths.LogsFolder);
      fs::create_directories(R.F.Paths.LogsFolder);
      fs::remove_all(R.Root / "converted");
      R.Pacing.HoldNextReport();
      TWatcher Watch([&] {
        if (!Form->ActionPageShown() || !Named<QPushButton>(*Form, "btStopBackup")->isEnabled()) return false;
        ::raise(Signal);
        R.Pacing.Release();
        return true;
      });
      Form->ConvertVM(Job);
      R.Pacing.Release();
      QVERIFY(Watch.Done());
      const std::string Log = OnlyLogText(R.F.Paths.LogsFolder);
      QVERIFY2(Has(Log, "Result: ABORTED"), Log.c_str());
      QVERIFY(Form->isVisible());
      QVERIFY(Form->ActionPageShown());
      QVERIFY(!Named<QPushButton>(*Form, "btStopBackup")->isEnabled());
      QVERIFY(Named<QPushButton>(*Form, "btClose")->isEnabled());
      QVERIFY(!Form->ProcessingLock());
      struct sigaction After {};
      QVERIFY(::sigaction(Signal, nullptr, &After) == 0 && After.sa_handler == SIG_DFL);
      if (Signal == SIGTERM)
        QVERIFY(!SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_conversion_signal_stopped")).isEmpty());
      Named<QPushButton>(*Form, "btClose")->click();
    }
  }

  // Two VMs of two 1 MB disks, the host holding chosen tasks so the page stays where it is
  // looked at: the first snapshot (a busy bar), the first VM's last disk ended (its figures at
  // 100%), the second VM's snapshot (its figures from nothing), and the run's end.
  void ProgressThroughARunOfTwoVMs() {
    TTestHostOptions Options;
    Options.Disks = 2;
    TRunsFixture R(Options);
    auto Form = R.Open({R.Save(R.SimpleJob(2), "two.dbw")});
    Form->show();
    const QString Snapshot = QStringLiteral("Creating virtual machine snapshot");
    const QRegularExpression Whole(QStringLiteral("^(.+) of \\1 \\(100%\\)$"));
    struct TStop {
      QString Operation, VM, Shot, ReleaseTo;
    } const Stops[] = {
        {Snapshot, QStringLiteral("VM 1 of 2"), QStringLiteral("progress_first_snapshot"),
         QStringLiteral("removeSnapshot")},
        {QStringLiteral("Removing virtual machine snapshot"), QStringLiteral("VM 1 of 2"),
         QStringLiteral("progress_first_vm_done"), QStringLiteral("createSnapshot")},
        {Snapshot, QStringLiteral("VM 2 of 2"), QStringLiteral("progress_second_vm_start"), QString()},
    };
    std::size_t Next = 0;
    QStringList Seen;  // what the page showed at each stop
    QElapsedTimer Waited;
    Waited.start();
    const auto Gate = [&](const QString& AMatch) {
      try {
        TestHostControl(R.Host, "gatetasks?match=" + AMatch.toStdString(), true);
      } catch (const std::exception& E) {
        Seen << QStringLiteral("gate: ") + QString::fromStdString(E.what());
      }
    };
    Gate(QStringLiteral("createSnapshot"));
    TWatcher Watch([&] {
      if (Next == std::size(Stops)) return true;
      const TStop& Stop = Stops[Next];
      // A page that never shows a stop lets the host go rather than hold the run for ever.
      if (Waited.elapsed() > 180000) {
        Seen << QStringLiteral("never shown: ") + Stop.Operation + QStringLiteral(" of ") + Stop.VM +
                    QStringLiteral("; the page shows: ") + Named<QLabel>(*Form, "LabelProgressOperation")->text() +
                    QStringLiteral(" of ") + Named<QLabel>(*Form, "LabelProgressTotal")->text();
        Gate(QString());
        return true;
      }
      if (Named<QLabel>(*Form, "LabelProgressOperation")->text() != Stop.Operation ||
          !Named<QLabel>(*Form, "LabelProgressTotal")->text().startsWith(Stop.VM))
        return false;
      Seen << Named<QLabel>(*Form, "LabelProgressTotalPerc")->text() + QStringLiteral(" | ") +
                  QString::number(Named<QProgressBar>(*Form, "ProgressBarTotal")->value()) + QStringLiteral(" | ") +
                  (Named<TBusyProgressBar>(*Form, "ProgressBarOperation")->Busy() ? QStringLiteral("busy")
                                                                                  : QStringLiteral("bar"));
      if (SaveScreenshot(*Form, kSuite, Stop.Shot).isEmpty()) Seen << QStringLiteral("no screenshot");
      Gate(Stop.ReleaseTo);
      ++Next;
      Waited.restart();
      return Next == std::size(Stops);
    });
    Named<QAction>(*Form, "ActBackupNow")->trigger();
    QVERIFY2(Watch.Done() && Next == std::size(Stops) && Seen.size() == 3, qPrintable(Seen.join(QStringLiteral("\n"))));
    // A host task at 0% shows a busy bar; the first VM ends at 100%; the second starts empty.
    QCOMPARE(Seen[0], QStringLiteral(" | 0 | busy"));
    QVERIFY2(Whole.match(Seen[1].section(QStringLiteral(" | "), 0, 0)).hasMatch(), qPrintable(Seen[1]));
    QCOMPARE(Seen[1].section(QStringLiteral(" | "), 1), QStringLiteral("100 | busy"));
    QCOMPARE(Seen[2], QStringLiteral(" | 0 | busy"));

    const std::string Log = OnlyLogText(R.F.Paths.LogsFolder);
    QVERIFY2(Has(Log, "Result: ALL VM BACKUPED"), Log.c_str());
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressOperation")->text(), QStringLiteral("Done"));
    QVERIFY(Named<QLabel>(*Form, "LabelProgressTotal")->text().startsWith(QStringLiteral("VM 2 of 2")));
    QVERIFY2(Whole.match(Named<QLabel>(*Form, "LabelProgressTotalPerc")->text()).hasMatch(),
             qPrintable(Named<QLabel>(*Form, "LabelProgressTotalPerc")->text()));
    QCOMPARE(Named<QProgressBar>(*Form, "ProgressBarTotal")->value(), 100);
    QVERIFY(!Named<TBusyProgressBar>(*Form, "ProgressBarOperation")->Busy());
    QVERIFY(!SaveScreenshot(*Form, kSuite, QStringLiteral("progress_run_done")).isEmpty());
  }

  // The exit status is the run's: 0 for a backup of every VM, 2 for a run that failed its
  // start checks; no prompt either way (the scripted twin fails on any).
  void UnattendedRunsExitWithTheirResult() {
    TRunsFixture R;
    const std::string Xml = R.Root / "extra.xml";
    auto Form = R.Open({R.Save(R.SimpleJob(1), "one.dbw"), "-cB", "-elxml" + Xml});
    Form->ShowAndStart();
    QTRY_VERIFY_WITH_TIMEOUT(!Form->isVisible(), 240000);
    QCOMPARE(Form->ExitCode(), 0);
    const std::string Log = OnlyLogText(R.F.Paths.LogsFolder);
    QVERIFY2(Has(Log, "Result: ALL VM BACKUPED"), Log.c_str());
    QVERIFY(Has(ReadWholeFile(Xml), "ALL VM BACKUPED"));
    Form.reset();

    TBackupConfig Bad = R.SimpleJob(1);
    Bad.BackupsFolder.Original.clear();
    fs::remove_all(R.F.Paths.LogsFolder);
    fs::create_directories(R.F.Paths.LogsFolder);
    auto Failing = R.Open({R.Save(Bad, "bad.dbw"), "-cB"});
    Failing->ShowAndStart();
    QTRY_VERIFY_WITH_TIMEOUT(!Failing->isVisible(), 120000);
    QCOMPARE(Failing->ExitCode(), 2);
    QVERIFY(Has(OnlyLogText(R.F.Paths.LogsFolder), "INITIALIZATION ERROR"));
    QVERIFY(!fs::exists(R.F / "LastSettings.dbw"));
  }
};

BG_QTEST_MAIN(TWindowRunsTest)
#include "test_window_runs.moc"
