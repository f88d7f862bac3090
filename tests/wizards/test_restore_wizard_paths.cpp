// Restore wizard paths the walks do not take: measuring stopped with Esc (its question, both
// answers), a VM restored with one of its two disks (the area naming the other, the choice to
// drop it from the configuration) and the restore mode over a folder of loose disks.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/BackupFolders.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "tests/wizards/RestoreWalkSteps.h"
#include "tests/wizards/RestoreWizardBackups.h"
#include "wizards/ProgressDlg.h"
#include "wizards/RestoreDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/RestoreFlow.h"
#include "wizards/model/StoredDiskChain.h"

namespace fs = std::filesystem;
using namespace restorewalk;

namespace {

// Holds the measuring worker at its first progress step until the test lets it go (or a
// deadline passed), so an abort lands while measuring runs, whatever the disks' speed.
struct TMeasuringGate {
  std::atomic<bool> Entered{false}, Released{false};
  void Arm() {
    Entered = false;
    Released = false;
  }
  std::function<void(int)> Pacing() {
    return [this](int) {
      if (Entered.exchange(true)) return;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!Released && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
  }
};

}  // namespace

class TRestoreWizardPathsTest : public QObject {
  Q_OBJECT

  void Shot(QWidget& Form, const QString& Name) {
    QCoreApplication::processEvents();
    QVERIFY(!SaveScreenshot(Form, "restore_wizard", Name).isEmpty());
  }

  // Next on the Backup page with the measuring held: once it runs, the wizard refuses to
  // close and Esc goes to the progress dialog; the worker is let go when the abort was sent
  // (the bar turns red).
  // AAnswer: the answer to the question that follows.
  void NextWithMeasuringStopped(TRestoreDlgForm& Form, TScriptedUiPrompts& Prompts, TMeasuringGate& Gate,
                                TPromptAnswer AAnswer, bool& WizardStayed, bool& AbortShown) {
    Gate.Arm();
    WizardStayed = AbortShown = false;
    Prompts.ExpectSelfClosingForm("TProgressDlgForm", [&](QDialog& D) {
      auto* progress = static_cast<TProgressDlgForm*>(&D);
      auto* timer = new QTimer(&D);
      auto escSent = std::make_shared<bool>(false);
      QObject::connect(timer, &QTimer::timeout, &D, [&, progress, timer, escSent] {
        if (!Gate.Entered) return;
        if (!*escSent) {
          WizardStayed = !Form.close() && Form.isVisible();
          QTest::keyClick(&Form, Qt::Key_Escape);
          WizardStayed = WizardStayed && Form.isVisible();
          QTest::keyClick(progress, Qt::Key_Escape);
          *escSent = true;
          return;
        }
        if (!progress->pbProgress()->styleSheet().contains("C00000")) return;
        AbortShown = true;
        Gate.Released = true;
        timer->stop();
      });
      timer->start(10);
    });
    Prompts.ExpectMessage(TPromptKind::YesNo, AAnswer,
                          "Disks used space calculation was aborted.\r\nDo you want continue?");
    Next(Form);
  }

 private slots:
  void AbortedMeasuringAsksWhetherToGoOn() {
    TTempFolder tmp("restorewiz");
    MakeBackups(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    TMeasuringGate gate;
    form.SetMeasuringPacing(gate.Pacing());
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    Next(form);
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.02"));

    // No: the Backup page stays.
    bool stayed = false, red = false;
    NextWithMeasuringStopped(form, prompts, gate, TPromptAnswer::No, stayed, red);
    QCOMPARE(prompts.Pending(), 0);
    QVERIFY(stayed);
    QVERIFY(red);
    QVERIFY(form.isVisible());
    QCOMPARE(form.PageIndex(), int(rpBackup));

    // Yes: on with the first disk unmeasured and the second never measured.
    NextWithMeasuringStopped(form, prompts, gate, TPromptAnswer::Yes, stayed, red);
    QCOMPARE(prompts.Pending(), 0);
    QVERIFY(stayed && red);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    const TRestoreWizardState& s = form.State();
    QCOMPARE(s.DiskCount(), 2);
    QCOMPARE(s.Selection.Disks[0].UsedBytes_x64, std::int64_t(-1));
    QCOMPARE(s.Selection.Disks[1].UsedBytes_x64, std::int64_t(-1));
    QCOMPARE(int(s.Selection.Disks[0].Disk.size()), 2);  // the chain stays open

    // Back and measured to the end: the gate only holds the first step.
    QTest::mouseClick(form.PrevButton(), Qt::LeftButton);
    gate.Arm();
    gate.Released = true;
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    QVERIFY(gate.Entered);
    QVERIFY(form.State().Selection.Disks[0].UsedBytes_x64 > 0);
    QVERIFY(form.State().Selection.Disks[1].UsedBytes_x64 > 0);
    form.reject();
  }

  // Disk 2 unticked: page 4 names it in its area with the choice to drop it from the new VM's
  // configuration (on by default); off, the note on missing disks shows and the job keeps it.
  void OneOfTwoDisksRestored() {
    TTestHost host;
    TTempFolder tmp("restorewiz");
    MakeBackups(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", true));
    Next(form);
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.02"));
    TRestoreGridView* grid = form.Grid();
    int second = -1;
    for (int r = 0; r < int(grid->Rows().size()); ++r)
      if (grid->Rows()[r].Button == rbsCheckNormal && grid->Rows()[r].DiskIndex == 1) second = r;
    QVERIFY(second >= 0);
    grid->update();
    QCoreApplication::processEvents();
    QTest::mousePress(grid, Qt::LeftButton, {}, grid->BoxRect(second).center());
    QTest::mouseRelease(grid, Qt::LeftButton, {}, grid->BoxRect(second).center());
    QCOMPARE(CountCheckedDisks(grid->Rows()), 1);
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    LoginToHost(form, prompts, host);
    if (QTest::currentTestFailed()) return;
    ChoosePoolAndDatastore(form, "");
    if (QTest::currentTestFailed()) return;
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpToESXParams));

    auto* area = Find<QWidget>(form, "pbNotSelectedDisks");
    auto* drop = Find<QCheckBox>(form, "chbDelNotRestDisksFromConfig");
    auto* missingNote = Find<QWidget>(form, "mstNotExistingDisksNote");
    QVERIFY(area->isVisible());
    QVERIFY(area->height() >= area->fontMetrics().height());
    QVERIFY(drop->isVisible());
    QVERIFY(drop->isChecked());
    QCOMPARE(drop->text(), QString("Remove this disk from virtual machine configuration"));
    QVERIFY(!missingNote->isVisible());
    QCOMPARE(int(form.State().Selection.NotRestored.size()), 1);
    QCOMPARE(form.State().Selection.NotRestored[0].RootFileName, std::string("[ds1] web/web_1.vmdk"));
    Shot(form, "restore_04_vm_one_disk_left_out");
    drop->click();
    QVERIFY(missingNote->isVisible());
    Shot(form, "restore_04_vm_one_disk_kept");

    // Unticking "Create Virtual Machine" hides the area with the VM name.
    Find<QCheckBox>(form, "chbCreateVM")->click();
    QVERIFY(!area->isVisible() && !drop->isVisible() && !missingNote->isVisible());
    Find<QCheckBox>(form, "chbCreateVM")->click();
    QVERIFY(area->isVisible());

    Next(form);
    QCOMPARE(form.PageIndex(), int(rpESXDiskFormat));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpSummary));
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    const TRestoreConfig& c = form.RestoreConfig();
    QCOMPARE(int(c.DiskInfo.size()), 1);
    QCOMPARE(c.DiskInfo[0].BackupInfo.BackupFileName, std::string("web.qcow2"));
    QCOMPARE(c.NotRestoredDisksCount, 1);
    QVERIFY(!c.RemoveNotRestoredDisksFromVMConfig);
  }

  // A backup whose info file lists one container for many disks: Next opens and measures it
  // once (the measuring reports as many steps as one measure of the file does), and every disk
  // shows that measure.
  void OneContainerListedForManyDisksIsMeasuredOnce() {
    TTempFolder tmp("restorewiz");
    MakeBackups(tmp.Path());
    const std::string full = tmp.Path() + "/backups/web/full";
    constexpr int Disks = 40;
    SaveBackupInfoOf(full, "", bckkFull, TFilesForBackup(Disks, StoredDisk("web", "web.qcow2")),
                     TDateTime::Encode(2026, 12, 1, 22, 0));
    int oneMeasure = 0;
    std::int64_t used = -1;
    {
      TRestoreBackupInfo backup(full, "Brontavex.bin", {}, {}, true, 1);
      TRestoreDisksArray one(1);
      one[0].BackupInfo = StoredDisk("web", "web.qcow2");
      struct : TChainOpenPrompts {
        bool AskPassword(const std::string&, const std::string&, std::string&) override { return false; }
        bool AskLocate(const std::string&) override { return false; }
        bool ChooseFile(const std::string&, const std::string&, std::string&) override { return false; }
      } none;
      std::string error;
      QVERIFY2(OpenSelectedDiskChains(backup, one, none, error), error.c_str());
      std::atomic<bool> abort{false};
      bool aborted = false;
      QVERIFY(MeasureDiskUsedSpace(*one[0].Disk.front(), abort, [&](int) { ++oneMeasure; }, used, aborted, error));
      QVERIFY(oneMeasure > 0 && used > 0);
      ClearSelectedBackupDisks(one);
    }

    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    std::atomic<int> steps{0};
    form.SetMeasuringPacing([&](int) { ++steps; });
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    Next(form);
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.01"));
    QCOMPARE(CountCheckedDisks(form.Grid()->Rows()), Disks);
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    QCOMPARE(steps.load(), oneMeasure);
    const TRestoreWizardState& s = form.State();
    QCOMPARE(s.DiskCount(), Disks);
    for (const TRestoreDiskInfo& d : s.Selection.Disks) QCOMPARE(d.UsedBytes_x64, used);
    form.reject();
  }

  void RestoreModeFindsNoBackupAmongLooseDisks() {
    TTempFolder tmp("restorewiz");
    const std::string loose = tmp.Path() + "/loose";
    fs::create_directories(loose);
    WriteWholeFile(tmp.Path() + "/d.raw", Pattern('\x66', '\x77'));
    QVERIFY(QemuImgConvert({"-q", "-f", "raw", "-O", "vmdk", tmp.Path() + "/d.raw", loose + "/disk1.vmdk"}) == 0);
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, loose, true));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok,
                          QString::fromStdString("None backup found in specified folder \"" + loose + "\""));
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpFolder));
    form.reject();
  }
};

BG_QTEST_MAIN(TRestoreWizardPathsTest)
#include "test_restore_wizard_paths.moc"
