// The settings wizard while a login waits (it refuses to close), and pages 3 and 4 as a user
// fills them: the folder edits' variable menu opened and chosen from, an offsite storage of the
// folder kind. On Xvfb against the vCenter test host, prompts scripted.
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "controls/BusyProgressBar.h"
#include "foundation/PathVariables.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/qt/NamedControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "wizards/SettingsDlg.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/VariableMenu.h"

namespace {

const QString kSuite = QStringLiteral("wizards");

void Click(QDialog& Form, const char* Button) {
  QPushButton* b = Named<QPushButton>(Form, Button);
  QVERIFY2(b->isVisible() && b->isEnabled(), Button);
  QTest::mouseClick(b, Qt::LeftButton);
}

void Type(QDialog& Form, const char* Edit, const QString& Text) {
  QLineEdit* e = Named<QLineEdit>(Form, Edit);
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, Text);
}

// A radio button or check box is hit on its indicator.
void Check(QDialog& Form, const char* Name) {
  auto* b = Named<QAbstractButton>(Form, Name);
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
  QVERIFY2(b->isChecked(), Name);
}

// A port on 127.0.0.1 that takes connections into its queue and never answers; closing it
// resets them.
class TSilentListener {
 public:
  TSilentListener() {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FSocket, 4) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      qFatal("no listening socket");
    FPort = ntohs(a.sin_port);
  }
  ~TSilentListener() { Close(); }
  int Port() const { return FPort; }
  void Close() {
    if (FSocket >= 0) ::close(FSocket);
    FSocket = -1;
  }

 private:
  int FSocket = -1;
  int FPort = 0;
};

// Opens the edit's context menu as a right click would; the menu the dialog shows.
QMenu* ContextMenu(QDialog& Form, QLineEdit* Edit) {
  const QPoint at(10, Edit->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, Edit->mapToGlobal(at));
  QApplication::sendEvent(Edit, &event);
  QMenu* menu = nullptr;
  for (QMenu* m : Form.findChildren<QMenu*>(QStringLiteral("pmMacroText")))
    if (m->isVisible()) menu = m;
  return menu;
}

}  // namespace

class TSettingsWizardPagesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { FHost = std::make_unique<TTestHost>(TTestHostModel::VCenter); }
  void cleanupTestCase() { FHost.reset(); }

  // While the login waits on a host that does not answer, Cancel, Esc, the window's close and
  // reject() all leave the dialog open; once the wait has ended it closes.
  void LoginWaitRefusesToClose() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TSilentListener silent;
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    bool checkedWhileWaiting = false;
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      Named<QComboBox>(F, "cbAddr")->setEditText("127.0.0.1:" + QString::number(silent.Port()));
      Type(F, "edUserName", "user");
      Type(F, "edPassword", "secret");
      QTimer::singleShot(0, &F, [&] {
        QVERIFY(!Named<QPushButton>(F, "btLogin")->isEnabled());  // the wait is on
        // The wait shows a moving block, not a bar that looks full.
        auto* busy = dynamic_cast<TBusyProgressBar*>(Named<QProgressBar>(F, "pbTimeout"));
        QVERIFY(busy && busy->isVisible() && busy->Busy());
        SaveScreenshot(F, kSuite, QStringLiteral("settings_login_connecting"));
        QTest::mouseClick(Named<QPushButton>(F, "btCancel"), Qt::LeftButton);
        QTest::keyClick(&F, Qt::Key_Escape);
        QVERIFY(!F.close());
        F.reject();
        QVERIFY(F.isVisible());
        QCOMPARE(F.result(), 0);
        checkedWhileWaiting = true;
        silent.Close();  // the host goes: the login fails
      });
      prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Login to vCenter / ESX(i) server fail.");
      Click(F, "btLogin");
      QVERIFY(checkedWhileWaiting);
      QCOMPARE(dlg.PageIndex(), 0);
      QVERIFY(Named<QPushButton>(F, "btLogin")->isEnabled());
      QVERIFY(F.close());
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Rejected));
    QVERIFY(recent.Addrs().empty());
  }

  // Page 3's folder edit: its context menu lists the variables the model builds, and choosing
  // one inserts its name at the cursor, never its value. Page 4 with an offsite storage of the
  // folder kind.
  void VariableMenuAndFolderStorage() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TBackupConfig pinned;
    pinned.vCenterAddr = FHost->HostPort();
    pinned.vCenterThumbprint = FHost->Thumbprint();
    pinned.vCenterUser = FHost->User();
    pinned.vCenterPass = FHost->Password();
    pinned.BackupAllVM = true;
    const std::vector<TVariableMenuItem> items = BuildVariableMenu(SystemPathVariableSources());
    QVERIFY(!items.empty());
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    form.InitFromConfig(pinned);
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      Click(F, "btLogin");
      Click(F, "btNext");
      Check(F, "rbFullDiffSame");
      Named<QCheckBox>(F, "chbOffsiteBkp")->setChecked(true);
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 3);

      QLineEdit* folder = Named<QLineEdit>(F, "edBackupsFolder");
      Type(F, "edBackupsFolder", "/backups/");
      QMenu* menu = ContextMenu(F, folder);
      QVERIFY(menu);
      auto* vars = menu->findChild<QMenu*>(QStringLiteral("MnEditAddVariable"));
      QVERIFY(vars);
      QStringList captions;
      for (QAction* a : vars->actions()) captions << a->text();
      QStringList expected;
      for (const TVariableMenuItem& i : items) expected << QString::fromStdString(i.Caption);
      QCOMPARE(captions, expected);
      const TVariableMenuItem& chosen = items.front();
      QAction* first = vars->actions().front();
      menu->close();
      first->trigger();
      QCOMPARE(folder->text(), "/backups/" + QString::fromStdString(chosen.Insert));
      QVERIFY(!chosen.Insert.empty() && chosen.Caption.find(chosen.Insert) == 0);
      // What the menu offers for editing follows the edit's state.
      folder->selectAll();
      menu = ContextMenu(F, folder);
      QVERIFY(menu);
      QStringList enabled;
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
      QVERIFY2(enabled.contains("Undo") && enabled.contains("Cut") && enabled.contains("Copy") &&
                   enabled.contains("Delete") && enabled.contains("Select All"),
               qPrintable(enabled.join(',')));
      menu->close();

      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 4);
      auto* kind = Named<QComboBox>(F, "cbOffsiteFullStorageKind");
      kind->setCurrentIndex(0);
      QCOMPARE(kind->currentText(), QStringLiteral("Windows folder"));
      Type(F, "edOffsiteTransportPath", "/media/usb");
      Type(F, "edOffsiteFullFolder", "/mnt/nas/offsite full");
      QVERIFY(!Named<QWidget>(F, "PanelSFTPFull")->isVisible());
      QVERIFY(!SaveScreenshot(F, kSuite, "settings_4_offsite_folder").isEmpty());
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 5);
      F.reject();
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Rejected));
  }

  // The SFTP Test with a key that cannot be used: a missing file, a PuTTY file, a wrong pass
  // phrase. Each ends in the Test's failure text naming the file; no authentication reaches
  // the server and no fingerprint is stored.
  void KeyFileFaultsFailTheTest() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TTestSshServer sshd;
    sshd.SetLogLevel("VERBOSE");
    const std::string ppk = tmp / "key.ppk";
    WriteWholeFile(ppk, "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n");
    const std::string phrased = sshd.UserKey("ed25519", false, "secret phrase");
    struct TCase {
      std::string Key, Pass;
      bool Asked;  // the host key is asked before the key is read
      std::string Text;
    };
    const std::vector<TCase> cases = {
        {tmp / "missing key", "pw#1;<x>", false, "Private key file not exists \"" + (tmp / "missing key") + "\""},
        {ppk, "pw#1;<x>", false, "\"" + ppk + "\" is a PuTTY key file"},
        {phrased, "wrong phrase", true, "\"" + phrased + "\" is no readable private key, or the pass phrase is wrong"},
    };
    TBackupConfig pinned;
    pinned.vCenterAddr = FHost->HostPort();
    pinned.vCenterThumbprint = FHost->Thumbprint();
    pinned.vCenterUser = FHost->User();
    pinned.vCenterPass = FHost->Password();
    pinned.BackupAllVM = true;
    pinned.BackupsRotation = true;
    pinned.BackupsFolder.Original = "/b";
    // The host's VMs track changes, so the rotation page asks for the differential backups' limit.
    pinned.MaxDiffSizeValue = 50;
    pinned.MaxDiffSizeUnit = "%";
    pinned.OffsiteTransportPath.Original = "/media/usb";
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    form.InitFromConfig(pinned);
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      Click(F, "btLogin");
      Click(F, "btNext");
      Check(F, "rbFullDiffSame");
      Named<QCheckBox>(F, "chbOffsiteBkp")->setChecked(true);
      Click(F, "btNext");
      Click(F, "btNext");
      QCOMPARE(dlg.PageIndex(), 4);
      Named<QComboBox>(F, "cbOffsiteFullStorageKind")->setCurrentIndex(1);
      Named<QComboBox>(F, "cbSFTPFullAuthType")->setCurrentIndex(1);
      Type(F, "edSFTPFullHost", "127.0.0.1");
      Type(F, "edSFTPFullPort", QString::number(sshd.Port()));
      Type(F, "edSFTPFullUser", QString::fromStdString(sshd.User()));
      for (const TCase& c : cases) {
        Named<QLineEdit>(F, "edSFTPFullPrivKeyFile")->setText(QString::fromStdString(c.Key));
        Type(F, "edSFTPFullPass", QString::fromStdString(c.Pass));
        if (c.Asked) prompts.ExpectMessage(TPromptKind::TrustHostKey, TPromptAnswer::Yes);
        prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok,
                              QString::fromStdString("SFTP test failed.\r\n\r\nSFTP Connection Fail : "));
        Click(F, "btSFTPFullTest");
        QVERIFY2(prompts.Shown().back().Text.contains(QString::fromStdString(c.Text)),
                 qPrintable(prompts.Shown().back().Text));
        QVERIFY(!prompts.Shown().back().Text.contains(QString::fromStdString(c.Pass)));
        QVERIFY(Named<QLineEdit>(F, "edSFTPFullFingerprint")->text().isEmpty());
      }
      const std::string log = sshd.Log();
      QVERIFY2(log.find("Accepted") == std::string::npos && log.find("Failed") == std::string::npos &&
                   log.find("Postponed") == std::string::npos,
               log.c_str());
      F.reject();
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Rejected));
  }

 private:
  std::unique_ptr<TTestHost> FHost;
};

BG_QTEST_MAIN(TSettingsWizardPagesTest)
#include "test_settings_wizard_pages.moc"
