// The window's Convert and Restore buttons open the wizard through the program's hooks; leaving
// it by Cancel, Esc or closing, after the disks were opened, starts no run and leaves the
// window's job, its settings file and the backups as they were.
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "controls/ImageList.h"
#include "controls/SpeedButton.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/window/WindowFixture.h"
#include "window/ProgramHooks.h"
#include "wizards/RestoreDlg.h"
#include "wizards/model/RestoreFlow.h"

namespace fs = std::filesystem;

// Opens the real wizard from the main window once for each data row, walks it until the backup's
// disk is open, leaves it and checks that nothing has changed. The state to compare with is taken
// before the button is clicked. The wizard's steps sit in a handler that runs during that click,
// so they are scripted first and report back through a local flag.
class TWindowRestoreLeaveTest : public QObject {
  Q_OBJECT

 private slots:
  void LeavingTheWizardLeavesTheJob_data() {
    QTest::addColumn<QString>("how");
    // Picks the button clicked and, with it, the page expected once the disk is open.
    QTest::addColumn<bool>("restore");
    QTest::newRow("Cancel, conversion") << "cancel" << false;
    QTest::newRow("Esc, restore") << "esc" << true;
    QTest::newRow("closing, conversion") << "close" << false;
  }

  void LeavingTheWizardLeavesTheJob() {
    QFETCH(QString, how);
    QFETCH(bool, restore);
    TWindowFixture F;
    const std::string Job = F.WriteFullJob("job.dbw");
    auto Form = F.Start(F.CommandLineOf({Job}), ProgramHooks(&F.Paths));
    Form->show();
    TTempFolder tmp("leave");
    const std::string backups = tmp.Path() + "/backups";
    // A full backup of the sample VM: its one disk, a real VMDK.
    fs::create_directories(backups + "/web/full");
    QCOMPARE(QemuImg("create", {"-q", "-f", "vmdk", backups + "/web/full/web.vmdk", "1M"}), 0);
    SaveSampleBackupInfo(backups + "/web/full", "", bckkFull);
    // This is a copy, so the new folder reaches the document only through SetBackupConfig.
    TBackupConfig config = Form->Document().BackupConfig();
    config.BackupsFolder.Original = backups;
    Form->Document().SetBackupConfig(config);
    // Read after the folder was set, since that edit may itself mark the job as changed. The check
    // at the end is that the wizard leaves the flag as it was, whatever its value.
    const bool changed = Form->Document().IsChanged();
    const std::string jobBytes = ReadWholeFile(Job);
    const std::vector<std::string> before = FolderState(backups);

    // Stays false if a check in the handler fails, since QCOMPARE returns from it early.
    bool left = false;
    F.Prompts.ExpectForm("TRestoreDlgForm", [&](QDialog& D) {
      auto& w = static_cast<TRestoreDlgForm&>(D);
      QCOMPARE(w.findChild<QLineEdit*>("edBackupsFolder")->text(), QString::fromStdString(backups));
      QTest::mouseClick(w.NextButton(), Qt::LeftButton);
      w.BackupsTree()->setCurrentItem(w.BackupsTree()->topLevelItem(0)->child(0));
      // Scripted just before the Next that opens the disk, which shows a progress window that
      // closes by itself.
      F.Prompts.ExpectSelfClosingForm("TProgressDlgForm");
      QTest::mouseClick(w.NextButton(), Qt::LeftButton);
      QCOMPARE(w.PageIndex(), int(restore ? rpESXLogin : rpDestination));
      // Proves that the disk was open at the moment of leaving.
      QCOMPARE(w.State().DiskCount(), 1);
      if (how == "cancel") QTest::mouseClick(w.findChild<QPushButton*>("btCancel"), Qt::LeftButton);
      else if (how == "esc") QTest::keyClick(&w, Qt::Key_Escape);
      else w.close();
      // Rejected is also a dialog's result before it has ended, so the wizard must be hidden as
      // well.
      left = !w.isVisible() && w.result() == QDialog::Rejected;
    });
    (restore ? Named<TKPXSpeedButtonEx>(*Form, "sbRestore") : Named<TKPXSpeedButtonEx>(*Form, "sbConvert"))->click();
    QCOMPARE(F.Prompts.Pending(), 0);
    QVERIFY(left);
    // A run would show the Action page and hold the processing lock.
    QVERIFY(!Form->ActionPageShown());
    QVERIFY(!Form->ProcessingLock());
    QCOMPARE(Form->Document().BackupConfig().BackupsFolder.Original, backups);
    QCOMPARE(Form->Document().IsChanged(), changed);
    QCOMPARE(Form->Document().SettingsFileName(), Job);
    QVERIFY(ReadWholeFile(Job) == jobBytes);
    QVERIFY(FolderState(backups) == before);
  }
};

BG_QTEST_MAIN(TWindowRestoreLeaveTest)
#include "test_window_restore_leave.moc"
