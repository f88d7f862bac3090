// The settings wizard walked as a user would, on Xvfb, against the vCenter test host, every
// question and message scripted through the prompts.
#include <QCheckBox>
#include <QMenu>
#include <filesystem>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "app/core/SettingsDocument.h"
#include "tests/app/core/SettingsFixtures.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/qt/NamedControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "wizards/FolderDlg.h"
#include "wizards/SettingsDlg.h"
#include "wizards/VMInfoGridView.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/RecentServerAddr.h"

namespace {

// Drives the real settings dialog page by page, with clicks and typed text, against one test host
// that all test slots share, and then checks the job the dialog hands back. A slot first queues
// the dialogs it expects on a scripted prompts object. ShowModal or ShowSettingsWizard then opens
// the form, and the queued lambda plays the user until Finish, Esc or reject. Prompts raised by a
// click must be queued before that click. The small helpers below act on controls by object name,
// so renaming a control in the form breaks these walks.
const QString kSuite = QStringLiteral("wizards");

// QVERIFY2 returns only from the function it stands in. For a hidden or disabled button the
// failure is recorded under the button's name, no click is sent, and the calling lambda carries on
// with its next line.
void Click(QDialog& Form, const char* Button) {
  QPushButton* b = Named<QPushButton>(Form, Button);
  QVERIFY2(b->isVisible() && b->isEnabled(), Button);
  QTest::mouseClick(b, Qt::LeftButton);
}

// Selecting everything first makes the new text replace the old. An empty Text sends no key at
// all, so the old content would stay in the field, merely selected.
void Type(QDialog& Form, const char* Edit, const QString& Text) {
  QLineEdit* e = Named<QLineEdit>(Form, Edit);
  e->setFocus();
  e->selectAll();
  // Typed where the keyboard can, inserted where QTest has no key (UTF-8 beyond ASCII).
  bool ascii = true;
  // Only characters 32 to 126 count as typeable; a single one outside that range sends the whole
  // text through insert. The folder name used below ends in the UTF-8 bytes C3 A4, one character
  // with code 228, so it is inserted, while "secret phrase" is typed key by key.
  for (QChar c : Text) ascii = ascii && c.unicode() < 127 && c.unicode() >= 32;
  if (ascii) QTest::keyClicks(e, Text);
  else e->insert(Text);
}

// An empty result from SaveScreenshot fails the test, so a picture that could not be saved does
// not pass unnoticed.
void Shot(QDialog& Form, const QString& Name) { QVERIFY(!SaveScreenshot(Form, kSuite, Name).isEmpty()); }

// The job saved to a settings file and loaded from it again, as the window does: every field
// comes back, secrets, pin and fingerprints included.
void CheckSaveAndLoad(const TBackupConfig& Job, const TTempFolder& Tmp) {
  std::string error;
  TSettingsDocument saved(Tmp / "LastSettings.dbw");
  saved.SetBackupConfig(Job);
  QVERIFY2(saved.SaveSettingsAs(Tmp / "job.dbw", error), error.c_str());
  // A second document reads job.dbw, so the comparison can only succeed on what was written to the
  // file, not on what the first document still holds in memory.
  TSettingsDocument loaded(Tmp / "LastSettings.dbw");
  QVERIFY2(loaded.OpenSettingsFile(Tmp / "job.dbw", error), error.c_str());
  // ConfigDifference gives an empty text for equal jobs. Comparing texts instead of a flag makes a
  // failure print which part differs.
  QCOMPARE(QString::fromStdString(ConfigDifference(loaded.BackupConfig(), Job)), QString());
}

// The callers check the page index right after this returns, so the login, with every question it
// raises, has to be over when the click returns.
void Login(QDialog& Form, const TTestHost& Host, const QString& Password) {
  auto* addr = Named<QComboBox>(Form, "cbAddr");
  addr->setEditText(QString::fromStdString(Host.HostPort()));
  Type(Form, "edUserName", QString::fromStdString(Host.User()));
  Type(Form, "edPassword", Password);
  Click(Form, "btLogin");
}

// The first VM item of the tree.
QTreeWidgetItem* FirstVM(TVMTreeWidget* Tree) {
  // Items without a VM behind them give null from VMOf and are passed over. A tree with no VM
  // yields null, which the caller has to check.
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (TVMTreeWidget::VMOf(*it)) return *it;
  return nullptr;
}

// P is in W's own coordinates. For a tree, W must be the viewport, because item rectangles are
// measured from there and not from the outer frame.
void ClickAt(QWidget* W, const QPoint& P) { QTest::mouseClick(W, Qt::LeftButton, {}, P); }

// A radio button or check box is hit on its indicator, not on the empty row beside its text.
void Check(QDialog& Form, const char* Name) {
  // The point lies 8 pixels from the left edge, at half the height.
  auto* b = Named<QAbstractButton>(Form, Name);
  ClickAt(b, QPoint(8, b->height() / 2));
  // This helper is for switching on only. A radio button that is already on stays on, but a check
  // box that is already on would be switched off by the click and fail here.
  QVERIFY2(b->isChecked(), Name);
}

}  // namespace

// The slots share the host but nothing else: each makes its own temporary folder and list of
// recent addresses. Since the host's request count runs on from slot to slot, it is compared with
// a count taken at the start of the slot, never with zero. A failed check inside a form's lambda
// leaves only that lambda; the code after ShowModal still runs.
class TSettingsWizardTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this once before the first test slot and cleanupTestCase once after the last, so
  // FHost is valid in every test.
  void initTestCase() { FHost = std::make_unique<TTestHost>(TTestHostModel::VCenter); }
  void cleanupTestCase() { FHost.reset(); }

  // A new job: the certificate refused once (nothing reaches the host), then trusted; both
  // trees; a VM and its disks by clicks; every page; Finish. The job then loads, logs in over
  // its pin without a question, and finishes unchanged.
  void NewJobAndReload() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TBackupConfig job;
    const std::string password = FHost->Password();
    {
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    // Taken before the form is shown, so that any request made before the certificate is trusted
    // would raise the count.
    const int requestsBefore = TestHostRequestCount(*FHost);
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      Shot(F, "settings_0_login");
      prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::No,
                            QString::fromStdString(FHost->Thumbprint()));
      Login(F, *FHost, QString::fromStdString(password));
      QCOMPARE(dlg.PageIndex(), 0);
      QCOMPARE(TestHostRequestCount(*FHost), requestsBefore);  // no request, no password
      // An address is remembered only after a successful login, and the refused certificate
      // stopped this one.
      QVERIFY(recent.Addrs().empty());

      prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::Yes);
      // Address, user and password are still in their fields after the refusal, so the button
      // alone repeats the login.
      Click(F, "btLogin");
      QCOMPARE(dlg.PageIndex(), 1);
      QCOMPARE(recent.Addrs().size(), std::size_t(1));
      TVMTreeWidget* tree = dlg.Tree();
      QTreeWidgetItem* vm = FirstVM(tree);
      QVERIFY(vm);
      QVERIFY(!Named<QPushButton>(F, "btNext")->isEnabled());
      // The item has to be scrolled into view, otherwise the centre of its check box could lie
      // outside the viewport and the click would miss it.
      tree->scrollToItem(vm);
      ClickAt(tree->viewport(), tree->CheckBoxRect(vm).center());
      QCOMPARE(vm->checkState(0), Qt::Checked);
      QVERIFY(Named<QPushButton>(F, "btNext")->isEnabled());
      // The VM is made current before the grid is read, so the disk unchecked below belongs to it
      // and shows in its check state.
      tree->setCurrentItem(vm);
      TVMInfoGridView* grid = dlg.Grid();
      int firstDisk = -1;
      // Looks for the first disk row that is checked, so that the click can only uncheck it.
      // firstDisk stays -1 if there is none, and the check after the loop stops before BoxRect
      // gets a bad row.
      for (int r = 0; r < static_cast<int>(grid->Rows().size()); ++r)
        if (grid->Rows()[r].ObjType == dotDisk && grid->Rows()[r].Button == bbsCheckNormal) {
          firstDisk = r;
          break;
        }
      QVERIFY(firstDisk >= 0);
      ClickAt(grid, grid->BoxRect(firstDisk).center());  // unchecks the disk: the VM is mixed
      QCOMPARE(vm->checkState(0), Qt::PartiallyChecked);
      Shot(F, "settings_1_vms_by_folders");
      // The VM object, not the tree item, is what carries over when the tree type changes. The
      // item is looked up again through it, and the old item pointer is not used after the switch.
      TDisplayVMObj* vmObj = TVMTreeWidget::VMOf(vm);
      Named<QComboBox>(F, "cbTreeType")->setCurrentIndex(1);
      vm = tree->FindVM(vmObj);
      QVERIFY(vm);
      QCOMPARE(vm->checkState(0), Qt::PartiallyChecked);  // the check survives the other tree
      Shot(F, "settings_1_vms_by_hosts");
      Named<QComboBox>(F, "cbTreeType")->setCurrentIndex(0);

      Click(F, "btNext");
      // The page index names a page, not a step, and the choices decide which pages are passed
      // over. Here the walk is 1, 2, 3, 6, 8, 9: with offsite backup off, 4 and 5 are left out,
      // and the encrypted format goes from 6 straight to 8.
      QCOMPARE(dlg.PageIndex(), 2);
      QVERIFY(!Named<QPushButton>(F, "btNext")->isEnabled());
      Named<QCheckBox>(F, "chbOffsiteBkp")->setChecked(false);
      Check(F, "rbFullDiffSame");
      Shot(F, "settings_2_management");
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 3);
      QVERIFY(!Named<QPushButton>(F, "btNext")->isEnabled());
      // Next stays disabled until a folder is entered. The space, #, % and non-ASCII letter are
      // there to be carried unchanged through the form and, in CheckSaveAndLoad, through the
      // settings file.
      Type(F, "edBackupsFolder", QString::fromUtf8("/backups/#1 %X% \xC3\xA4"));
      Shot(F, "settings_3_folders");
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 6);
      Check(F, "rbQCOW2Encrypted");
      Shot(F, "settings_6_format");
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 8);
      Type(F, "edFullPassA", "full;#<>|");
      Type(F, "edFullPassB", "full;#<>|");
      Shot(F, "settings_8_encryption");
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 9);
      Shot(F, "settings_9_options");
      Click(F, "btFinish");
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Accepted));
    // The result is copied out because the form ends with this block, while the job is needed for
    // the checks and for the second form.
    job = form.ResultConfig();
    }  // one scripted prompts at a time: each watches for dialogs it did not open
    QCOMPARE(job.vCenterThumbprint, FHost->Thumbprint());
    QCOMPARE(job.vCenterPass, password);
    QCOMPARE(job.BackupsFolder.Original, std::string("/backups/#1 %X% \xC3\xA4"));
    QCOMPARE(job.FullDiskEnc.Password, std::string("full;#<>|"));
    // The password was entered only in the two edFullPass fields, yet the differential encryption
    // must carry it too.
    QCOMPARE(job.DiffDiskEnc.Password, std::string("full;#<>|"));
    QCOMPARE(job.DiskFileFormat, bffQCOW2);
    QVERIFY(job.BackupsRotation);
    QCOMPARE(job.BackupVM.size(), std::size_t(1));
    // One disk was unchecked, and BackupAllDisks is still expected to be true. The DoBackup flags
    // of the single disks are compared after the reload below.
    QVERIFY(job.BackupVM[0].BackupAllDisks);
    CheckSaveAndLoad(job, tmp);

    // Loaded again: the pin holds, no question; Finish untouched gives the same job.
    TScriptedUiPrompts again;
    TSettingsDlgForm second(again, recent);
    second.InitFromConfig(job);
    again.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      // The field shows a placeholder instead of the stored password. The login must still succeed
      // with it, and Finish must give back the real password, which is compared below; the
      // placeholder itself must never end up in the job.
      QCOMPARE(Named<QLineEdit>(F, "edPassword")->text(), QString::fromLatin1(KeepPasswordPlaceholder));
      Click(F, "btLogin");
      QCOMPARE(dlg.PageIndex(), 1);
      // The same pages as in the first walk, with nothing entered. Each Next must already be
      // enabled by the loaded values alone, or Click fails.
      for (int page : {2, 3, 6, 8, 9}) {
        Click(F, "btNext");
        QCOMPARE(dlg.PageIndex(), page);
      }
      Click(F, "btFinish");
    });
    QCOMPARE(again.ShowModal(second), int(QDialog::Accepted));
    const TBackupConfig& back = second.ResultConfig();
    QCOMPARE(back.vCenterThumbprint, job.vCenterThumbprint);
    QCOMPARE(back.vCenterPass, job.vCenterPass);
    QCOMPARE(back.BackupsFolder.Original, job.BackupsFolder.Original);
    QCOMPARE(back.FullDiskEnc.Password, job.FullDiskEnc.Password);
    QCOMPARE(back.FullDiskEnc.Cipher, job.FullDiskEnc.Cipher);
    QCOMPARE(back.BackupVM.size(), job.BackupVM.size());
    QCOMPARE(back.BackupVM[0].VMName, job.BackupVM[0].VMName);
    // The sizes are compared before the loop, because a failed QCOMPARE returns from the test and
    // so keeps the index inside both lists.
    QCOMPARE(back.BackupVM[0].Disks.size(), job.BackupVM[0].Disks.size());
    for (std::size_t k = 0; k < job.BackupVM[0].Disks.size(); ++k)
      QCOMPARE(back.BackupVM[0].Disks[k].DoBackup, job.BackupVM[0].Disks[k].DoBackup);
  }

  // Offsite storages over loopback SFTP: the host key refused (no authentication reaches the
  // server) then trusted (its fingerprint stored), a folder made in the browser, the
  // incremental storage the same server with a limit; then a changed host key: Test asks and
  // sends nothing on No, Browse is refused, the stored fingerprint stays.
  void OffsiteSFTPStorages() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TTestSshServer sshd;
    // The refusal below is proved by words that are absent from the log. That means something only
    // if the server logs in enough detail to show an authentication attempt.
    sshd.SetLogLevel("VERBOSE");
    const std::string key = sshd.UserKey("ed25519", false, "secret phrase");
    const std::string data = sshd.NewDataFolder();
    // With the thumbprint already in the job, the login asks nothing, and BackupAllVM enables Next
    // on page 1 without a VM being ticked.
    TBackupConfig pinned;
    pinned.vCenterAddr = FHost->HostPort();
    pinned.vCenterThumbprint = FHost->Thumbprint();
    pinned.vCenterUser = FHost->User();
    pinned.vCenterPass = FHost->Password();
    pinned.BackupAllVM = true;
    TBackupConfig job;
    {
      TScriptedUiPrompts prompts;
      TSettingsDlgForm form(prompts, recent);
      form.InitFromConfig(pinned);
      prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
        auto& dlg = static_cast<TSettingsDlgForm&>(F);
        Click(F, "btLogin");
        QCOMPARE(dlg.PageIndex(), 1);
        Click(F, "btNext");
        Check(F, "rbFullDiffSame");
        Named<QCheckBox>(F, "chbOffsiteBkp")->setChecked(true);
        Click(F, "btNext");
        Type(F, "edBackupsFolder", "/b");
        Click(F, "btNext");
        QCOMPARE(dlg.PageIndex(), 4);
        Type(F, "edOffsiteTransportPath", "/media/usb");
        Type(F, "edSFTPFullHost", "127.0.0.1");
        Type(F, "edSFTPFullPort", QString::number(sshd.Port()));
        Type(F, "edSFTPFullUser", QString::fromStdString(sshd.User()));
        prompts.ExpectOpenFile(QString::fromStdString(key));
        Click(F, "btSFTPFullPrivKeyFile");
        QCOMPARE(prompts.Shown().back().Request.FilterIndex, 1);  // "All files" first
        QCOMPARE(Named<QLineEdit>(F, "edSFTPFullPrivKeyFile")->text(), QString::fromStdString(key));
        Type(F, "edSFTPFullPass", "secret phrase");
        Type(F, "edOffsiteFullFolder", "/x");
        Shot(F, "settings_4_offsite_sftp");
        // Positions are mapped to the form, so fields with different parent widgets, and on
        // different pages, can be compared by their left edge.
        auto left = [&](const char* Name) { return Named<QWidget>(F, Name)->mapTo(&F, QPoint()).x(); };
        const int sftpEditLeft = left("edSFTPFullHost");
        QCOMPARE(left("edOffsiteFullFolder"), sftpEditLeft);

        // Two dialogs follow one click, in this order: the question about the host key, then the
        // error that its refusal causes.
        prompts.ExpectMessage(TPromptKind::TrustHostKey, TPromptAnswer::No, "ssh-");
        prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "SFTP test failed.");
        Click(F, "btSFTPFullTest");
        QVERIFY(Named<QLineEdit>(F, "edSFTPFullFingerprint")->text().isEmpty());
        const std::string log = sshd.Log();
        QVERIFY2(log.find("Accepted") == std::string::npos && log.find("Failed") == std::string::npos &&
                     log.find("Postponed") == std::string::npos && log.find("publickey") == std::string::npos,
                 log.c_str());

        prompts.ExpectMessage(TPromptKind::TrustHostKey, TPromptAnswer::Yes);
        prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, "SFTP test completed successfully");
        Click(F, "btSFTPFullTest");
        const QString fingerprint = Named<QLineEdit>(F, "edSFTPFullFingerprint")->text();
        QVERIFY(fingerprint.startsWith("(MD5):"));

        // This lambda runs only when btOffsiteFullFolder is clicked below. By then the field holds
        // the data folder, which is why the browser is expected to open there.
        prompts.ExpectForm("TFolderDlgForm", [&](QDialog& D) {
          auto& browser = static_cast<TFolderDlgForm&>(D);
          QCOMPARE(QString::fromStdString(browser.GetSelection()), QString::fromStdString(data));
          prompts.ExpectInput("new #1", true, "Subfolder of");
          browser.NewFolderClick();
          QCOMPARE(QString::fromStdString(browser.GetSelection()), QString::fromStdString(data + "/new #1"));
          QMenu* popup = browser.ShowPopup(QPoint(-5, -5));  // empty space: no rename, no remove
          for (QAction* a : popup->actions())
            if (a->objectName() == "MnRename" || a->objectName() == "MnRemove") QVERIFY(!a->isEnabled());
          popup->close();
          // Puts the focus on the new folder once more after the popup on empty space, so that
          // accepting the browser returns this path.
          browser.Model().FocusPath(data + "/new #1");
          SaveScreenshot(D, kSuite, "folder_browser");
          D.accept();
        });
        Named<QLineEdit>(F, "edOffsiteFullFolder")->setText(QString::fromStdString(data));
        Click(F, "btOffsiteFullFolder");
        QCOMPARE(Named<QLineEdit>(F, "edOffsiteFullFolder")->text(), QString::fromStdString(data + "/new #1"));
        // The server runs on this machine, so the folder made over SFTP can be looked up directly
        // on the local disk.
        QVERIFY(std::filesystem::is_directory(data + "/new #1"));
        Click(F, "btNext");
        QCOMPARE(dlg.PageIndex(), 5);
        // With this box ticked only the folder and the limit are entered here. Host and
        // fingerprint of the incremental storage have to come from the full one, as the checks
        // after Finish show.
        Named<QCheckBox>(F, "chbSFTPDiffSameAsFull")->setChecked(true);
        Type(F, "edOffsiteDiffFolder", "/srv/incr");
        Named<QCheckBox>(F, "chbOffsiteDiffLimitSpeed")->setChecked(true);
        Type(F, "edOffsiteDiffLimitSpeed", "30");
        Shot(F, "settings_5_offsite_same_server");
        QVERIFY(left("edOffsiteDiffFolder") < sftpEditLeft);  // no SFTP rows above: the label's own width
        Click(F, "btNext");
        QCOMPARE(dlg.PageIndex(), 6);
        Check(F, "rbVMDKSingle");
        Click(F, "btNext");
        // The uncompressed, unencrypted format passes over both 7 and 8.
        QCOMPARE(dlg.PageIndex(), 9);
        Click(F, "btFinish");
      });
      QCOMPARE(prompts.ShowModal(form), int(QDialog::Accepted));
      job = form.ResultConfig();
    }
    QCOMPARE(job.OffsiteFullStorage.Kind, skSFTP);
    QCOMPARE(job.OffsiteFullStorage.PrivateKeyFile, key);
    QCOMPARE(job.OffsiteFullStorage.Pass, std::string("secret phrase"));
    QCOMPARE(job.OffsiteFullStorage.Port, sshd.Port());
    QCOMPARE(job.OffsiteFullStorage.Folder, data + "/new #1");
    QVERIFY(!job.OffsiteFullStorage.ServerFingerprint.empty());
    QCOMPARE(job.OffsiteDiffStorage.ServerFingerprint, job.OffsiteFullStorage.ServerFingerprint);
    QCOMPARE(job.OffsiteDiffStorage.Host, std::string("127.0.0.1"));
    QCOMPARE(job.OffsiteDiffStorage.TransferLimitValue, 30);
    // No unit was chosen in the form, so 30 is stored with the default, tluMBps.
    QCOMPARE(job.OffsiteDiffStorage.TransferLimitUnit, tluMBps);
    CheckSaveAndLoad(job, tmp);

    // The server's keys change.
    sshd.Restart({"ecdsa"});
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    form.InitFromConfig(job);
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      Click(F, "btLogin");
      // Three steps lead from page 1 over 2 and 3 to 4, since this job has offsite backup on.
      for (int i = 0; i < 3; ++i) Click(F, "btNext");
      QCOMPARE(static_cast<TSettingsDlgForm&>(F).PageIndex(), 4);
      const QString stored = QString::fromStdString(job.OffsiteFullStorage.ServerFingerprint);
      prompts.ExpectMessage(TPromptKind::TrustHostKey, TPromptAnswer::No, "differs from the stored");
      prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "SFTP test failed.");
      Click(F, "btSFTPFullTest");
      QCOMPARE(Named<QLineEdit>(F, "edSFTPFullFingerprint")->text(), stored);
      // Only an error is queued, no question: browsing with a changed key must fail without
      // offering to trust it.
      prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "SFTP browse folders failed.");
      Click(F, "btOffsiteFullFolder");
      QCOMPARE(Named<QLineEdit>(F, "edSFTPFullFingerprint")->text(), stored);
      Shot(F, "settings_4_changed_key");
      F.reject();
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Rejected));
  }

  // A plain job switched to a compressed format: single backups keep full compression on, so
  // page 7 lets the user on and Finish stores a level. Through the window's entry point.
  void PlainJobToCompressedFinishes() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TBackupConfig plain;
    plain.vCenterAddr = FHost->HostPort();
    plain.vCenterThumbprint = FHost->Thumbprint();
    plain.vCenterUser = FHost->User();
    plain.vCenterPass = FHost->Password();
    plain.BackupsFolder.Original = "/plain";
    plain.DiskFileFormat = bffVMDK;
    plain.BackupAllVM = true;
    {
    TScriptedUiPrompts prompts;
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      QVERIFY(Named<QRadioButton>(F, "rbFullNoRotation")->isChecked());
      Click(F, "btLogin");
      // This job has no offsite storage, so the same three steps lead from page 1 over 2 and 3 to
      // 6.
      for (int i = 0; i < 3; ++i) Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 6);
      Check(F, "rbVMDKCompressed");
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 7);
      QVERIFY(Named<QCheckBox>(F, "chbCompressFull")->isChecked());
      // Ticked and disabled together: the user cannot switch compression off here, so the page can
      // be left without touching it.
      QVERIFY(!Named<QCheckBox>(F, "chbCompressFull")->isEnabled());
      Shot(F, "settings_7_compression_single");
      Click(F, "btNext");
      Click(F, "btFinish");
    });
    TBackupConfig result;
    // The flag before the result chooses the start: true fills the form from the given job, false
    // in the second half opens it empty. The return value tells Finish from Esc.
    QVERIFY(ShowSettingsWizard(prompts, recent, plain, true, result));
    QCOMPARE(result.FullCompression, 1);
    QCOMPARE(result.BackupsFolder.Original, std::string("/plain"));
    }

    // The Backup Wizard button starts empty whatever the job; Esc leaves the job as it was.
    TScriptedUiPrompts esc;
    esc.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      QCOMPARE(Named<QLineEdit>(F, "edBackupsFolder")->text(), QString());
      // The login in the block above put the host into the recent addresses, and an empty wizard
      // offers the first of them.
      QCOMPARE(Named<QComboBox>(F, "cbAddr")->currentText(), QString::fromStdString(recent.Addrs().front()));
      QTest::keyClick(&F, Qt::Key_Escape);
    });
    // Starts as a copy of the job, so anything written to it despite Esc would show in the folder
    // comparison.
    TBackupConfig untouched = plain;
    QVERIFY(!ShowSettingsWizard(esc, recent, plain, false, untouched));
    QCOMPARE(untouched.BackupsFolder.Original, plain.BackupsFolder.Original);
  }

  // A wrong password: the host's refusal in one error box, page 0 kept, the address not recorded.
  void WrongPassword() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    TBackupConfig pinned;
    pinned.vCenterAddr = FHost->HostPort();
    // The pinned thumbprint keeps the certificate question away, so the error about the password
    // is the only dialog to expect.
    pinned.vCenterThumbprint = FHost->Thumbprint();
    form.InitFromConfig(pinned);
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Login to vCenter / ESX(i) server fail.\r\n\r\n");
      Login(F, *FHost, "wrong password");
      QCOMPARE(static_cast<TSettingsDlgForm&>(F).PageIndex(), 0);
      // The error text must not repeat the password that was typed.
      QVERIFY(!prompts.Shown().back().Text.contains("wrong password"));
      F.reject();
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Rejected));
    QVERIFY(recent.Addrs().empty());
  }

  // Addresses that would change the URL, and a port nobody answers: a clear text, page 0, and
  // nothing reaches the host.
  void HostileAddresses() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    const int before = TestHostRequestCount(*FHost);
    // Each entry holds a character that does not belong in a plain host and port: a path, a user
    // part, a query, a space, a fragment and a tab. Three of them are built on the real host's
    // address, so a request sent in spite of the error would show in its count.
    const QStringList bad = {FHost->HostPort().c_str() + QStringLiteral("/x"), "user@" + QString::fromStdString(FHost->HostPort()),
                             QString::fromStdString(FHost->HostPort()) + "?a", "a b", "h#x", "h\tx"};
    for (const QString& addr : bad) {
      TScriptedUiPrompts prompts;
      TSettingsDlgForm form(prompts, recent);
      prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
        prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Invalid server address");
        // The address is set as a whole because one entry contains a tab, which as a key press
        // could move the focus instead of entering the field.
        Named<QComboBox>(F, "cbAddr")->setEditText(addr);
        Type(F, "edUserName", "u;#<>|");
        Type(F, "edPassword", "p");
        Click(F, "btLogin");
        QCOMPARE(static_cast<TSettingsDlgForm&>(F).PageIndex(), 0);
        F.reject();
      });
      prompts.ShowModal(form);
    }
    {
      TScriptedUiPrompts prompts;
      TSettingsDlgForm form(prompts, recent);
      prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
        prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Login to vCenter / ESX(i) server fail.");
        // This address is well formed, so it passes the check the others fail on and gets as far
        // as the connection. The expected text is therefore the login error, not the one about an
        // invalid address.
        Named<QComboBox>(F, "cbAddr")->setEditText("127.0.0.1:1");
        Click(F, "btLogin");
        QCOMPARE(static_cast<TSettingsDlgForm&>(F).PageIndex(), 0);
        F.reject();
      });
      prompts.ShowModal(form);
    }
    // One comparison covers every address tried above, because the count was taken before the
    // loop.
    QCOMPARE(TestHostRequestCount(*FHost), before);
    QVERIFY(recent.Addrs().empty());
  }

 private:
  // Owned by the test object, but created and released in initTestCase and cleanupTestCase, so the
  // host lives exactly as long as the slots need it.
  std::unique_ptr<TTestHost> FHost;
};

BG_QTEST_MAIN(TSettingsWizardTest)
#include "test_settings_wizard.moc"
