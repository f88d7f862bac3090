// A restore from the window to its end: the test host's VM of two disks backed up by the
// window's job (a full, delivered offsite by hand, and an incremental the job copies over SFTP
// into the loopback sshd's folder), then the Restore button's wizard over that folder by its
// local path, prompts scripted, and the run the window makes of its answer. The new VM's flat
// files must equal the stored chains.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/SettingsDocument.h"
#include "controls/ImageList.h"
#include "controls/SpeedButton.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QemuImg.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/wizards/RestoreWalkSteps.h"
#include "tests/window/WindowFixture.h"
#include "window/BkpTypeDlg.h"
#include "window/ProgramHooks.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "wizards/ESXDiskDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/model/RestoreBackupInfo.h"

namespace fs = std::filesystem;
using namespace restorewalk;

namespace {

const QString kSuite = QStringLiteral("window_restore");

// The data file a disk descriptor names, beside it.
std::string DataFileOf(const std::string& ADescriptor) {
  std::istringstream In(ReadWholeFile(ADescriptor));
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind("data=", 0) == 0) return fs::path(ADescriptor).parent_path() / Line.substr(5);
  return "";
}

// Runs of bytes written into a live disk between the backups, some of them zeros.
void ChangeLiveData(const std::string& AFile, char AByte) {
  std::fstream F(AFile, std::ios::in | std::ios::out | std::ios::binary);
  for (int I = 0; I < 6; ++I) {
    const std::string Run(1000 + I * 333, I % 3 == 2 ? '\0' : static_cast<char>(AByte + I));
    F.seekp(I * 150001 + 77);
    F.write(Run.data(), static_cast<std::streamsize>(Run.size()));
  }
  if (!F.good()) qFatal("cannot write %s", AFile.c_str());
}

// The one backup folder below AFolder whose name holds AKindMark ("F%" full, "I%" incremental).
std::string BackupFolderBelow(const std::string& AFolder, const std::string& AKindMark) {
  std::string Found;
  for (const auto& E : fs::recursive_directory_iterator(AFolder))
    if (E.is_directory() && Has(E.path().filename().string(), AKindMark)) Found = E.path().string();
  return Found;
}

}  // namespace

class TWindowRestoreWalkTest : public QObject {
  Q_OBJECT

  // Backup Now with the type dialog answered AFull or incremental; the run log's text.
  static std::string BackupNow(TMainForm& AForm, TWindowFixture& AF, bool AFull) {
    fs::remove_all(AF.Paths.LogsFolder);
    fs::create_directories(AF.Paths.LogsFolder);
    AF.Prompts.ExpectForm(QStringLiteral("TBkpTypeDlgForm"), [AFull](QDialog& D) {
      auto& Dlg = static_cast<TBkpTypeDlgForm&>(D);
      Named<QRadioButton>(Dlg, AFull ? "rbFull" : "rbDiff")->click();
      Named<QPushButton>(Dlg, "btBackup")->click();
    });
    Named<QAction>(AForm, "ActBackupNow")->trigger();
    Named<QPushButton>(AForm, "btClose")->click();
    return OnlyLogText(AF.Paths.LogsFolder);
  }

 private slots:
  void RestoreOfAnSftpCopiedIncrementalToTheHost() {
    TTestHost Host(TTestHostOptions{.Disks = 2, .Datastores = 2});
    ::setenv("BG_VDDK_MAP", Host.VixMapFile().c_str(), 1);
    TTestSshServer Ssh({"ed25519"});
    TWindowFixture F;
    TTempFolder Root("bgrestorewalk");
    TAppLogList HostLog({}, false, {});
    TVMWServer Server(&HostLog);
    ConnectToTestHost(Server, Host);
    const TVMInfo VM = HostVMs(Server).front();
    QCOMPARE(int(VM.DisksInfo.size()), 2);

    // The job: rotated incremental backups of the VM, fulls through the transport medium, the
    // incrementals copied over SFTP into the sshd's folder (also where fulls are delivered).
    const std::string Offsite = Ssh.NewDataFolder();
    TBackupConfig C = LocalCopyJob(Root);
    C.OffsiteFullStorage = SftpStorage(Ssh, Offsite);
    C.OffsiteDiffStorage = SftpStorage(Ssh, Offsite);
    C.vCenterAddr = Host.HostPort();
    C.vCenterUser = Host.User();
    C.vCenterPass = Host.Password();
    C.vCenterThumbprint = Host.Thumbprint();
    C.DiskFileFormat = bffQCOW2;
    C.FullCompression = C.DiffCompression = 1;
    C.QuiescedSnapshots = false;
    C.BackupVM = {ConfiguredVM(VM, true)};
    const std::string JobFile = Root / "walk.dbw";
    {
      TSettingsDocument Document(Root / "unused.dbw");
      Document.SetBackupConfig(C);
      std::string Error;
      QVERIFY2(Document.SaveSettings(JobFile, Error), Error.c_str());
    }
    auto Form = F.Start(F.CommandLineOf({JobFile}), ProgramHooks(&F.Paths));
    QVERIFY(Form);
    Form->resize(900, 620);
    Form->show();

    std::string Log = BackupNow(*Form, F, true);
    QVERIFY2(Has(Log, "Result: ALL VM BACKUPED"), Log.c_str());
    const std::string Full = BackupFolderBelow(Root / "transport", "F%");
    QVERIFY2(!Full.empty(), "no full backup in the transport medium");
    const std::string Delivered = Offsite + "/" + fs::relative(Full, Root / "transport").string();
    fs::create_directories(fs::path(Delivered).parent_path());
    fs::copy(Full, Delivered, fs::copy_options::recursive);
    Ssh.GiveToUser(Offsite);
    for (std::size_t I = 0; I < VM.DisksInfo.size(); ++I)
      ChangeLiveData(DataFileOf(Host.LocalPath(VM.DisksInfo[I].FileName)), static_cast<char>('a' + 16 * I));
    Log = BackupNow(*Form, F, false);
    QVERIFY2(Has(Log, "Result: ALL VM BACKUPED"), Log.c_str());
    const std::string Incr = BackupFolderBelow(Offsite, "I%");
    QVERIFY2(!Incr.empty(), Log.c_str());
    QCOMPARE(QString::fromStdString(BackupFolderBelow(Offsite, "F%")), QString::fromStdString(Delivered));

    // The wizard over the sshd's folder.
    fs::remove_all(F.Paths.LogsFolder);
    fs::create_directories(F.Paths.LogsFolder);
    std::vector<TRestoreDiskInfo> Targets;
    std::vector<std::vector<std::string>> Chains;  // per disk, top first
    F.Prompts.ExpectForm(QStringLiteral("TRestoreDlgForm"), [&](QDialog& D) {
      auto& W = static_cast<TRestoreDlgForm&>(D);
      auto Shot = [&](QWidget& AWidget, const QString& AName) {
        QCoreApplication::processEvents();
        QVERIFY(!SaveScreenshot(AWidget, kSuite, AName).isEmpty());
      };
      QCOMPARE(W.windowTitle(), QStringLiteral("Restore Wizard"));
      Find<QLineEdit>(W, "edBackupsFolder")->setText(QString::fromStdString(Offsite));
      Next(W);
      QCOMPARE(W.PageIndex(), int(rpBackup));
      QTreeWidgetItem* Chosen = nullptr;
      for (QTreeWidgetItemIterator It(W.BackupsTree()); *It; ++It) {
        auto* B = static_cast<TRestoreBackupInfo*>((*It)->data(0, Qt::UserRole).value<void*>());
        if (B && B->BackupDetails.BackupKind == bckkIncr) Chosen = *It;
      }
      QVERIFY(Chosen);
      W.BackupsTree()->setCurrentItem(Chosen);
      QCOMPARE(CountCheckedDisks(W.Grid()->Rows()), 2);
      Shot(W, "walk_01_backup");
      F.Prompts.ExpectSelfClosingForm(QStringLiteral("TProgressDlgForm"));
      Next(W);
      // The job pinned the host's certificate for this address: nothing is asked.
      LoginToHost(W, F.Prompts, Host, false);
      if (QTest::currentTestFailed()) return W.reject();
      ChoosePoolAndDatastore(W, "LocalDS_0");
      if (QTest::currentTestFailed()) return W.reject();
      Next(W);
      QCOMPARE(W.PageIndex(), int(rpToESXParams));
      auto* Name = Find<QLineEdit>(W, "edVMName");
      Name->clear();
      QTest::keyClicks(Name, QStringLiteral("restored"));
      Next(W);
      QCOMPARE(W.PageIndex(), int(rpESXDiskFormat));
      QVERIFY(Find<QRadioButton>(W, "rbDFThin")->isEnabled());
      Find<QRadioButton>(W, "rbDFThin")->click();
      Shot(W, "walk_05_disk1");
      Next(W);
      QCOMPARE(W.State().DiskPage, 1);
      // Disk 2 elsewhere: the second datastore, a folder and a name of its own.
      F.Prompts.ExpectForm(QStringLiteral("TESXDiskDlgForm"), [&](QDialog& Dlg) {
        auto* Grid = Find<TStorageGridView>(Dlg, "dgRPInfo");
        const int Row = DatastoreRow(*Grid, "LocalDS_1");
        QVERIFY(Row >= 0);
        ClickDatastoreRow(*Grid, Row);
        Find<QLineEdit>(Dlg, "edDiskFolder")->setText(QStringLiteral("second"));
        Find<QLineEdit>(Dlg, "edDiskFileName")->setText(QStringLiteral("data2.vmdk"));
        Shot(Dlg, "walk_disk_dialog");
        QTest::mouseClick(Find<QPushButton>(Dlg, "btOK"), Qt::LeftButton);
      });
      QTest::mouseClick(Find<QPushButton>(W, "btEditVirtualDisk"), Qt::LeftButton);
      QCOMPARE(F.Prompts.Pending(), 0);
      QCOMPARE(W.PageIndex(), int(rpESXDiskFormat));
      QVERIFY(Find<QLineEdit>(W, "edVirtualDisk")->text() == QStringLiteral("[LocalDS_1] second/data2.vmdk"));
      Shot(W, "walk_05_disk2");
      Next(W);
      QCOMPARE(W.PageIndex(), int(rpSummary));
      Shot(W, "walk_11_summary");
      QTest::mouseClick(W.FinishButton(), Qt::LeftButton);
      QCOMPARE(W.result(), int(QDialog::Accepted));
      Targets = W.RestoreConfig().DiskInfo;
      for (const auto& Disk : W.RestoreConfig().DiskInfo) {
        Chains.emplace_back();
        for (const auto& Reader : Disk.Disk) Chains.back().push_back(Reader->FileName);
      }
    });
    bool RunningShot = false;
    TWatcher Watch([&] {
      if (!Form->ActionPageShown() || !Named<QPushButton>(*Form, "btStopBackup")->isEnabled()) return false;
      RunningShot = !SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_restore_running")).isEmpty();
      return true;
    });
    Named<TKPXSpeedButtonEx>(*Form, "sbRestore")->click();
    QCOMPARE(F.Prompts.Pending(), 0);
    QVERIFY(Watch.Done() && RunningShot);
    QVERIFY(Form->ActionPageShown());
    QVERIFY(Named<QPushButton>(*Form, "btClose")->isEnabled());
    QVERIFY(!Form->ProcessingLock());
    QVERIFY(!SaveScreenshot(*Form, kSuite, QStringLiteral("action_page_restore_done")).isEmpty());
    Log = OnlyLogText(F.Paths.LogsFolder);
    QVERIFY2(Has(Log, "Result: RESTORED"), Log.c_str());
    QVERIFY2(!Has(Log, Host.Password()), "the host's password is in the run log");

    // The new VM, its disks where the wizard put them, each equal to its stored chain.
    QCOMPARE(int(Targets.size()), 2);
    QCOMPARE(Targets[0].DestFormat, rdfThin);
    QCOMPARE(Targets[1].DestStorage.DSName, std::string("LocalDS_1"));
    bool Made = false;
    for (const TVMInfo& V : HostVMs(Server)) Made |= V.VMName == "restored";
    QVERIFY(Made);
    for (std::size_t I = 0; I < Targets.size(); ++I) {
      const std::string Descriptor = Host.LocalPath("[" + Targets[I].DestStorage.DSName + "] " + Targets[I].DestFolder + "/" + Targets[I].DestName + ".vmdk");
      QVERIFY2(fs::exists(Descriptor), Descriptor.c_str());
      const std::string Flat = DataFileOf(Descriptor), Raw = Root / ("chain" + std::to_string(I) + ".raw");
      std::string Out;
      // The chain as the wizard opened it: the incremental names its parent where the job
      // first wrote it, in the local backups folder.
      QCOMPARE(int(Chains[I].size()), 2);
      QCOMPARE(fs::path(Chains[I][0]).parent_path().string(), Incr);
      QCOMPARE(fs::path(Chains[I][1]).parent_path().string(), Delivered);
      std::string Opts = "driver=qcow2", Prefix;
      for (const std::string& File : Chains[I]) {
        Opts += "," + Prefix + (Prefix.empty() ? "" : "driver=qcow2," + Prefix) + "file.filename=" + File;
        Prefix += "backing.";
      }
      QVERIFY2(QemuImgConvert({"-q", "--image-opts", Opts, "-O", "raw", Raw}, &Out) == 0, Out.c_str());
      QVERIFY2(RunProcess({"cmp", Raw, Flat}, &Out) == 0, Out.c_str());
    }
    QVERIFY(fs::exists(Host.Datastores()[1].Folder + "/second/data2.vmdk"));
    ::unsetenv("BG_VDDK_MAP");
  }
};

BG_QTEST_MAIN(TWindowRestoreWalkTest)
#include "test_window_restore_walk.moc"
