// Every page of the settings, restore and conversion wizards and every dialog they open walked
// with Tab and Shift+Tab as a keyboard user walks them: each stop is a visible, enabled control
// that shows it has the keyboard, no stop traps it, both ways reach the same stops. A screenshot
// of each walked page is kept. On Xvfb against the vCenter test host and over stored QCOW2
// backups, prompts scripted.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "storage/vio/VirtualIOLocal.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "tests/support/qt/TabChain.h"
#include "tests/wizards/RestoreWalkSteps.h"
#include "tests/wizards/RestoreWizardBackups.h"
#include "wizards/FolderDlg.h"
#include "wizards/PasswordDlg.h"
#include "wizards/ProgressDlg.h"
#include "wizards/RestoreDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/SettingsDlg.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/RecentServerAddr.h"

namespace fs = std::filesystem;
using restorewalk::Find;

namespace {

const QString kSuite = QStringLiteral("tab_chains");

// The walk from where the window has the keyboard (Start when given), with its screenshot; a
// QtTest failure lists what is wrong.
void Walk(QWidget& Window, const QString& Shot, QWidget* Start = nullptr) {
  QWidget* window = Window.window();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
  if (Start) Start->setFocus(Qt::TabFocusReason);
  if (!window->focusWidget() && FirstTabStop(*window)) FirstTabStop(*window)->setFocus(Qt::TabFocusReason);
  QVERIFY(window->focusWidget());
  QTRY_VERIFY(window->focusWidget()->hasFocus());
  const TTabWalk walk = WalkTabChain(*window);
  QVERIFY(!SaveScreenshot(*window, kSuite, Shot).isEmpty());
  QVERIFY2(walk.Faults.isEmpty(), qPrintable(walk.Faults.join(u'\n') + QStringLiteral("\nstops: ") +
                                             walk.Stops.join(QStringLiteral(", "))));
}

void Next(TWizardForm& Form) {
  auto* next = Find<QPushButton>(Form, "btNext");
  QVERIFY(next->isVisible() && next->isEnabled());
  QTest::mouseClick(next, Qt::LeftButton);
}

}  // namespace

class TTabChainsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { FHost = std::make_unique<TTestHost>(TTestHostModel::VCenter); }
  void cleanupTestCase() { FHost.reset(); }

  // The settings wizard, page by page, as a job with rotation, offsite copies, compression and
  // encryption shows them all.
  void SettingsWizardPages() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      F.resize(900, 640);
      Find<QComboBox>(F, "cbAddr")->setEditText(QString::fromStdString(FHost->HostPort()));
      Find<QLineEdit>(F, "edUserName")->setText(QString::fromStdString(FHost->User()));
      Find<QLineEdit>(F, "edPassword")->setText(QString::fromStdString(FHost->Password()));
      Walk(F, "settings_0_login");
      prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::Yes);
      QTest::mouseClick(Find<QPushButton>(F, "btLogin"), Qt::LeftButton);
      QCOMPARE(dlg.PageIndex(), 1);
      TVMTreeWidget* tree = dlg.Tree();
      tree->setFocus();
      while (!TVMTreeWidget::VMOf(tree->currentItem())) QTest::keyClick(tree, Qt::Key_Down);
      QTest::keyClick(tree, Qt::Key_Space);
      Walk(F, "settings_1_vms", tree);
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 2);
      Find<QAbstractButton>(F, "rbFullDiffSame")->click();
      Find<QAbstractButton>(F, "chbOffsiteBkp")->setChecked(true);
      Walk(F, "settings_2_type");
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 3);
      Find<QLineEdit>(F, "edBackupsFolder")->setText("/backups");
      Walk(F, "settings_3_folders");
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 4);
      Find<QLineEdit>(F, "edOffsiteTransportPath")->setText("/transport");
      Find<QLineEdit>(F, "edOffsiteTransPathFullCnt")->setText("1");
      Find<QComboBox>(F, "cbOffsiteFullStorageKind")->setCurrentIndex(0);
      Find<QLineEdit>(F, "edOffsiteFullFolder")->setText("/offsite/full");
      Walk(F, "settings_4_offsite_full");
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 5);
      Find<QComboBox>(F, "cbOffsiteDiffStorageKind")->setCurrentIndex(0);
      Find<QLineEdit>(F, "edOffsiteDiffFolder")->setText("/offsite/diff");
      Walk(F, "settings_5_offsite_diff");
      // The SFTP kind, logging in by password and by key.
      Find<QComboBox>(F, "cbOffsiteDiffStorageKind")->setCurrentIndex(1);
      Walk(F, "settings_5_offsite_diff_sftp");
      const QList<QComboBox*> auth = Find<QWidget>(F, "PanelSFTPDiff")->findChildren<QComboBox*>();
      QCOMPARE(auth.size(), 1);
      auth.front()->setCurrentIndex(1);
      Walk(F, "settings_5_offsite_diff_sftp_key");
      Find<QComboBox>(F, "cbOffsiteDiffStorageKind")->setCurrentIndex(0);
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 6);
      Find<QAbstractButton>(F, "rbVMDKCompressed")->click();
      Walk(F, "settings_6_format");
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 7);
      Walk(F, "settings_7_compression");
      QTest::mouseClick(Find<QPushButton>(F, "btPrev"), Qt::LeftButton);
      Find<QAbstractButton>(F, "rbQCOW2Encrypted")->click();
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 8);
      Find<QLineEdit>(F, "edFullPassA")->setText("secret");
      Find<QLineEdit>(F, "edFullPassB")->setText("secret");
      Walk(F, "settings_8_encryption");
      Next(dlg);
      QCOMPARE(dlg.PageIndex(), 9);
      Walk(F, "settings_9_options");
      F.reject();
    });
    prompts.ShowModal(form);
    QCOMPARE(prompts.Pending(), 0);
  }

  // The restore wizard to the test host, page by page, with the disk target dialog.
  void RestoreWizardPages() {
    TTempFolder tmp("tabrestore");
    MakeBackups(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.resize(900, 640);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", true));
    Walk(form, "restore_00_folder");
    restorewalk::Next(form);
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.02"));
    Walk(form, "restore_01_backup", form.BackupsTree());
    // One disk of two: the VM page then offers what to do with the other.
    form.Grid()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.Grid(), Qt::Key_Space);
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpESXLogin));
    Walk(form, "restore_02_login");
    restorewalk::LoginToHost(form, prompts, *FHost);
    if (QTest::currentTestFailed()) return;
    restorewalk::ChoosePoolAndDatastore(form, "");
    if (QTest::currentTestFailed()) return;
    Walk(form, "restore_03_pool");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpToESXParams));
    Walk(form, "restore_04_vm");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpESXDiskFormat));
    Walk(form, "restore_05_disk");
    prompts.ExpectForm("TESXDiskDlgForm", [](QDialog& D) {
      Walk(D, "restore_05_disk_target");
      D.reject();
    });
    QTest::mouseClick(Find<QPushButton>(form, "btEditVirtualDisk"), Qt::LeftButton);
    QCOMPARE(prompts.Pending(), 0);
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpSummary));
    Walk(form, "restore_11_summary", Find<QWidget>(form, "reSummary"));
    form.reject();
  }

  // The conversion wizard, page by page, with compression and encryption.
  void ConversionWizardPages() {
    TTempFolder tmp("tabconv");
    MakeBackups(tmp.Path());
    const std::string out = tmp.Path() + "/out";
    fs::create_directories(out);
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.resize(900, 640);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    restorewalk::Next(form);
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.02"));
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    Find<QLineEdit>(form, "edConversionFolder")->setText(QString::fromStdString(out));
    Walk(form, "conv_06_destination");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpToFolderParams));
    Walk(form, "conv_07_params");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskFormat));
    Find<QRadioButton>(form, "rbQCOW2Compressed")->click();
    Walk(form, "conv_08_format");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskCompression));
    Walk(form, "conv_09_compression");
    restorewalk::Next(form);  // the second disk's format
    QCOMPARE(form.PageIndex(), int(rpVirtDiskFormat));
    Find<QRadioButton>(form, "rbQCOW2Encrypted")->click();
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskEncryption));
    Find<QLineEdit>(form, "edPassA")->setText("secret");
    Find<QLineEdit>(form, "edPassB")->setText("secret");
    Find<QComboBox>(form, "cbQCOW2Encryption")->setCurrentIndex(0);
    Walk(form, "conv_10_encryption");
    restorewalk::Next(form);
    QCOMPARE(form.PageIndex(), int(rpSummary));
    Walk(form, "conv_11_summary");
    form.reject();
  }

  // The wizards' smaller dialogs: progress with Cancel, the password prompt, the folder browser.
  void SmallDialogs() {
    TScriptedUiPrompts prompts;
    // Walked while its work runs, as the user sees it then.
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    std::string error;
    ShowProgressDlg(
        prompts,
        [](TProgressDlgForm& Sender, std::string&) {
          Walk(Sender, "progress");
          return 0;
        },
        "Opening disks", "Opening the disks of the backup", true, error);
    QCOMPARE(prompts.Pending(), 0);

    prompts.ExpectForm("TPasswordDlgForm", [](QDialog& D) {
      Walk(D, "password");
      D.reject();
    });
    std::string password;
    ShowPasswordDlg(prompts, "Enter password for disk file", "Password for \"web.qcow2\"", password);

    TTempFolder tmp("tabfolders");
    fs::create_directories(tmp.Path() + "/one/two");
    TFolderDlgForm folders(prompts);
    folders.Init("folders", tmp.Path(), tmp.Path() + "/one", &LocalVirtualIO());
    prompts.ExpectForm("TFolderDlgForm", [](QDialog& D) {
      Walk(D, "folder_browser");
      D.reject();
    });
    prompts.ShowModal(folders);
    QCOMPARE(prompts.Pending(), 0);

  }

  // The message boxes of each kind as the prompts set them up, the certificate question among
  // them (no scripted prompts here: they close every message box not asked through them).
  void MessageBoxes() {
    for (TPromptKind kind : {TPromptKind::Error, TPromptKind::YesNo, TPromptKind::YesNoCancel,
                             TPromptKind::TrustCertificate}) {
      QMessageBox box;
      SetUpMessageBox(box, kind, {}, TrustCertificateText("esx.example.test", "AB:CD", false));
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      Walk(box, QStringLiteral("message_%1").arg(QString::fromLatin1(PromptKindName(kind))));
    }
  }

 private:
  std::unique_ptr<TTestHost> FHost;
};

BG_QTEST_MAIN(TTabChainsTest)
#include "test_tab_chains.moc"
