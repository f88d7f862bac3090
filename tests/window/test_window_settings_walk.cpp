// The main window with the program's own settings wizard, against the vCenter test host: a job
// file opened, Change Settings, a login and every page walked to Finish without a change, then
// Save: the file keeps every byte, the scrambled passwords included. On Xvfb, prompts scripted.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/core/SettingsDocument.h"
#include "tests/app/core/SettingsFixtures.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/window/WindowFixture.h"
#include "window/ProgramHooks.h"
#include "wizards/model/HostLoginThread.h"
#include "wizards/SettingsDlg.h"
#include "wizards/model/VMSelection.h"

namespace {

// The full job (rotation, offsite SFTP storages by password and by key, encryption) on the
// test host, with a selection the wizard itself writes: all VMs but those excluded, one VM
// with every disk, one with its disk left out but the disks added later kept.
TBackupConfig HostJob(const TTestHost& AHost) {
  // Its VMs track changed blocks, as ESXi's do, so the job's incremental history stays.
  TBackupConfig job = FullJob();
  job.vCenterAddr = AHost.HostPort();
  job.vCenterThumbprint = AHost.Thumbprint();
  job.vCenterUser = AHost.User();
  job.vCenterPass = AHost.Password();
  // As the wizard writes a job: an SFTP port always set, ciphers of its QCOW2 choices.
  job.OffsiteDiffStorage.Port = 22;
  job.FullDiskEnc.Cipher = "aes256-xts-plain64";
  job.FullDiskEnc.Hash = "sha512";
  job.DiffDiskEnc.Cipher = "aes128-cbc-essiv:sha256";
  job.DiffDiskEnc.Hash = "sha512";
  TInitTreeThread login(AHost.HostPort(), AHost.User(), AHost.Password(), AHost.Thumbprint());
  login.Execute();
  if (!login.SuccDone) qFatal("login: %s", login.ErrorDesc.c_str());
  TVMSelection selection;
  selection.TakeInventory(std::move(login.List));
  if (selection.VMObjects.size() < 3) qFatal("the host has too few VMs");
  selection.BackupAllVM = true;
  ToggleVMNode(*selection.VMObjects[0]);
  TDisplayVMObj& mixed = *selection.VMObjects[1];
  ToggleVMNode(mixed);
  mixed.SetChecked(dotDisk, 0, false);
  selection.WriteTo(job);
  return job;
}

}  // namespace

class TWindowSettingsWalkTest : public QObject {
  Q_OBJECT
 private slots:
  void FinishUnchangedSavesTheSameBytes() {
    TTestHost host(TTestHostModel::VCenter);
    TWindowFixture F;
    const std::string file = F / "job.dbw";
    {
      TSettingsDocument writer(F.Paths.LastSettingsFileName);
      writer.SetBackupConfig(HostJob(host));
      std::string error;
      QVERIFY2(writer.SaveSettingsAs(file, error), error.c_str());
    }
    const std::string before = ReadWholeFile(file);
    QVERIFY(before.find("vCenterThumbprint;" + host.Thumbprint()) != std::string::npos);

    auto Form = F.Start(F.CommandLineOf({file}), ProgramHooks(&F.Paths));
    QVERIFY(Form);
    Form->show();
    QCOMPARE(Form->Document().SettingsFileName(), file);
    std::vector<int> pages;
    F.Prompts.ExpectForm(QStringLiteral("TSettingsDlgForm"), [&](QDialog& D) {
      auto& wizard = static_cast<TSettingsDlgForm&>(D);
      auto* next = wizard.findChild<QPushButton*>(QStringLiteral("btNext"));
      QTest::mouseClick(wizard.findChild<QPushButton*>(QStringLiteral("btLogin")), Qt::LeftButton);
      pages.push_back(wizard.PageIndex());
      while (next->isVisible() && next->isEnabled() && pages.size() < 12) {
        QTest::mouseClick(next, Qt::LeftButton);
        if (wizard.PageIndex() == pages.back()) break;
        pages.push_back(wizard.PageIndex());
        if (wizard.PageIndex() == 4)
          QVERIFY(!SaveScreenshot(wizard, QStringLiteral("window"), QStringLiteral("settings_walk_4_sftp_by_password")).isEmpty());
        if (wizard.PageIndex() == 5)
          QVERIFY(!SaveScreenshot(wizard, QStringLiteral("window"), QStringLiteral("settings_walk_5_sftp_by_key")).isEmpty());
      }
      QTest::mouseClick(wizard.findChild<QPushButton*>(QStringLiteral("btFinish")), Qt::LeftButton);
      if (wizard.isVisible()) wizard.reject();
    });
    Named<QAction>(*Form, "ActChangeSettings")->trigger();
    QCOMPARE(F.Prompts.Pending(), 0);
    // Rotation with offsite storages, QCOW2 encrypted: every page but compression.
    QCOMPARE(pages, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9}));
    QVERIFY(!Form->Document().IsChanged());

    F.Prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, QStringLiteral("job.dbw"));
    Named<QAction>(*Form, "ActSaveSettings")->trigger();
    QCOMPARE(F.Prompts.Pending(), 0);
    const std::string after = ReadWholeFile(file);
    QCOMPARE(after.size(), before.size());
    QVERIFY(after == before);
  }

  // A folder changed on page 3, then the wizard left by Cancel, Esc or the window's close: the
  // window's job and its file stay as they were.
  void LeavingTheWizardChangesNothing() {
    TTestHost host(TTestHostModel::VCenter);
    TWindowFixture F;
    const std::string file = F / "job.dbw";
    {
      TSettingsDocument writer(F.Paths.LastSettingsFileName);
      writer.SetBackupConfig(HostJob(host));
      std::string error;
      QVERIFY2(writer.SaveSettingsAs(file, error), error.c_str());
    }
    const std::string before = ReadWholeFile(file);
    auto Form = F.Start(F.CommandLineOf({file}), ProgramHooks(&F.Paths));
    QVERIFY(Form);
    Form->show();
    const std::string folder = Form->Document().BackupConfig().BackupsFolder.Original;
    for (int way = 0; way < 3; ++way) {
      F.Prompts.ExpectForm(QStringLiteral("TSettingsDlgForm"), [&](QDialog& D) {
        auto& wizard = static_cast<TSettingsDlgForm&>(D);
        auto* next = wizard.findChild<QPushButton*>(QStringLiteral("btNext"));
        QTest::mouseClick(wizard.findChild<QPushButton*>(QStringLiteral("btLogin")), Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(wizard.PageIndex(), 3);
        auto* edit = wizard.findChild<QLineEdit*>(QStringLiteral("edBackupsFolder"));
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("/elsewhere"));
        if (way == 0) QTest::mouseClick(wizard.findChild<QPushButton*>(QStringLiteral("btCancel")), Qt::LeftButton);
        if (way == 1) QTest::keyClick(&wizard, Qt::Key_Escape);
        if (way == 2) QVERIFY(wizard.close());
        QVERIFY(!wizard.isVisible());
      });
      Named<QAction>(*Form, "ActChangeSettings")->trigger();
      QCOMPARE(F.Prompts.Pending(), 0);
      QCOMPARE(Form->Document().BackupConfig().BackupsFolder.Original, folder);
      QVERIFY(!Form->Document().IsChanged());
    }
    QVERIFY(ReadWholeFile(file) == before);
  }
};

BG_QTEST_MAIN(TWindowSettingsWalkTest)
#include "test_window_settings_walk.moc"
