// The main window's life: start-up in its modes, captions, tabs and actions, the close rules,
// the save at exit, hints and the About box.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "controls/AboutForm.h"
#include "controls/ImageList.h"
#include "controls/SpeedButton.h"
#include "foundation/DateTime.h"
#include "records/RestoreConfig.h"
#include "tests/app/core/SettingsFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/window/WindowFixture.h"
#include "window/ProgramHooks.h"
#include "wizards/SettingsDlg.h"

namespace {

// An empty file counts as absent here: the answer rests on the content read, not on the directory
// entry.
bool FileExists(const std::string& APath) { return !ReadWholeFile(APath).empty(); }

}  // namespace

// Qt Test runs each private slot as a test of its own. The tests that need a window make the
// fixture before the form, so the form is destroyed first, while the paths and prompts it was
// given still exist. Where a test calls Form.reset() before it reads "LastSettings.dbw", that is
// because the save at exit is done by the time the window is gone.
class TMainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  // One window goes through the three tabs in turn, because the enabled actions depend on the tab
  // shown. The check that no "LastSettings.dbw" exists yet comes just before the close, so the
  // file found at the end must come from leaving the program and not from start-up or tab changes.
  void StartWithNothingShowsTheWelcomeTab() {
    TWindowFixture F;
    auto Form = F.Start();
    QVERIFY(Form);
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2"));
    QCOMPARE(Named<QTabWidget>(*Form, "PageControl")->currentWidget(), Named<QWidget>(*Form, "tsWelcome"));
    QCOMPARE(VisibleTabs(*Form), (std::vector<std::string>{"Welcome", "Backup", "Logs"}));
    // Off the Backup tab only Open works.
    QVERIFY(Named<QAction>(*Form, "ActLoadSettings")->isEnabled());
    for (const char* Name : {"ActSaveSettings", "ActSaveSettingsAs", "ActChangeSettings", "ActDefaultSettings",
                             "ActBackupNow", "ActScheduleBackup"}) {
      // The action's object name is the failure text, since the loop would otherwise not tell
      // which of the six was enabled.
      const QAction* A = Named<QAction>(*Form, Name);
      QVERIFY2(!A->isEnabled(), qPrintable(A->objectName()));
    }
    Form->resize(900, 640);
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("tab_welcome"));
    // A focused title shows it: its button draws the focus rectangle, which no other shows;
    // Tab moves it on to the next title.
    const auto Picture = [](QWidget* W) { return W->grab().toImage(); };
    // A widget gets keyboard focus only in an active window, so the focus checks below wait for
    // activation first.
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    // The picture without focus is taken before the label gets it; comparing against it later
    // shows both that the rectangle appears and that it goes away.
    const QImage Plain = Picture(Named<TKPXSpeedButtonEx>(*Form, "sbRestore"));
    Named<QLabel>(*Form, "LabelRestoreWiz1")->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(Named<QLabel>(*Form, "LabelRestoreWiz1")->hasFocus());
    QVERIFY(Picture(Named<TKPXSpeedButtonEx>(*Form, "sbRestore")) != Plain);
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("tab_welcome_focused"));
    // Taken while the focus is still on the restore title, so the difference after Tab can only
    // come from the focus moving.
    const QImage ConvertPlain = Picture(Named<TKPXSpeedButtonEx>(*Form, "sbConvert"));
    QTest::keyClick(Named<QLabel>(*Form, "LabelRestoreWiz1"), Qt::Key_Tab);
    QTRY_VERIFY(Named<QLabel>(*Form, "LabelConvertWiz1")->hasFocus());
    QVERIFY(Picture(Named<TKPXSpeedButtonEx>(*Form, "sbConvert")) != ConvertPlain);
    // The restore button must match its first picture again: a rectangle left behind after the
    // focus moved on would fail here.
    QCOMPARE(Picture(Named<TKPXSpeedButtonEx>(*Form, "sbRestore")), Plain);
    // The defaults have nothing configured: the link instead of the overview.
    Form->SelectPage(Named<QWidget>(*Form, "tsBackup"));
    // isVisibleTo asks whether the control would show if the form did, so the answer does not
    // depend on the form being on the screen.
    QVERIFY(!Named<QTextEdit>(*Form, "RichEditInfo")->isVisibleTo(Form.get()));
    QVERIFY(Named<QLabel>(*Form, "LabelSetupBackup")->isVisibleTo(Form.get()));
    QVERIFY(Named<QAction>(*Form, "ActSaveSettings")->isEnabled());
    QVERIFY(!Named<QAction>(*Form, "ActBackupNow")->isEnabled());
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("tab_backup_empty"));
    Form->SelectPage(Named<QWidget>(*Form, "tsLogs"));
    QVERIFY(!Named<QAction>(*Form, "ActSaveSettings")->isEnabled());
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("tab_logs_empty"));
    QVERIFY(!FileExists(F / "LastSettings.dbw"));
    // Unnamed: closing keeps the job in "LastSettings.dbw".
    QVERIFY(Form->close());
    Form.reset();
    QCOMPARE(ReadWholeFile(F / "LastSettings.dbw"), DefaultJobFileText());
  }

  // A job read from "LastSettings.dbw" has a caption but no file name: SettingsFileName stays
  // empty, so the document still counts as unnamed.
  void LastSettingsLoadAndShowTheirCaption() {
    TWindowFixture F;
    F.WriteFullJob("LastSettings.dbw");
    auto Form = F.Start();
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - Last Settings"));
    QVERIFY(Form->Document().SettingsFileName().empty());
    QCOMPARE(Form->Document().BackupConfig().vCenterAddr, FullJob().vCenterAddr);
  }

  // The unreadable text has to survive under ".bad", because leaving the program writes the
  // default job to "LastSettings.dbw" and would otherwise destroy it. No close() is called here:
  // destroying the form is enough for that save.
  void ALastSettingsFileThatDoesNotLoadIsKept() {
    TWindowFixture F;
    WriteWholeFile(F / "LastSettings.dbw", "not a settings file\r\n");
    auto Form = F.Start();
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2"));
    Form.reset();
    QCOMPARE(ReadWholeFile(F / "LastSettings.dbw.bad"), std::string("not a settings file\r\n"));
    QCOMPARE(ReadWholeFile(F / "LastSettings.dbw"), DefaultJobFileText());
  }

  // A file named on the command line wins the start: it sets the caption, opens the Backup tab and
  // goes into the recent files, both in memory and in the menu. The recent list reaches its own
  // file by the time the window is gone, while the last settings are not written for a named,
  // unchanged job.
  void ANamedFileOpensOnTheBackupTab() {
    TWindowFixture F;
    const std::string Job = F.WriteFullJob("daily job.dbw");
    auto Form = F.Start(F.CommandLineOf({Job}));
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - daily job.dbw"));
    QCOMPARE(Named<QTabWidget>(*Form, "PageControl")->currentWidget(), Named<QWidget>(*Form, "tsBackup"));
    QCOMPARE(Form->RecentFiles().Entries(), std::vector<std::string>{Job});
    QCOMPARE(RecentFileItems(*Form).size(), std::size_t(1));
    QVERIFY(Named<QAction>(*Form, "ActLoadSettings")->isEnabled() &&
            Named<QAction>(*Form, "ActSaveSettings")->isEnabled());
    // Backup Now needs a valid job, which is why the fixture writes the full job and not the
    // defaults.
    QVERIFY(Form->ConfigValid());
    QVERIFY(Named<QAction>(*Form, "ActBackupNow")->isEnabled());
    // No console program here: scheduling stays off.
    QVERIFY(!Named<QAction>(*Form, "ActScheduleBackup")->isEnabled());
    QVERIFY(Named<QTextEdit>(*Form, "RichEditInfo")->isVisibleTo(Form.get()));
    const QString Overview = Named<QTextEdit>(*Form, "RichEditInfo")->toPlainText();
    QVERIFY(Overview.contains(QStringLiteral("vCenter or ESX(i) server")));
    QVERIFY(Overview.contains(QString::fromStdString(FullJob().vCenterAddr)));
    Form->resize(900, 640);
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("tab_backup_job"));
    // Unchanged named job: closing asks nothing and writes no "LastSettings.dbw".
    QVERIFY(Form->close());
    Form.reset();
    QVERIFY(!FileExists(F / "LastSettings.dbw"));
    QVERIFY(ReadWholeFile(F / "BronRecentFiles.cnf").find("daily job.dbw") != std::string::npos);
  }

  // Both a last settings file and a log are laid out before the start, so the test can tell that
  // the first is ignored and the second is listed.
  void LogsOnlyMode() {
    TWindowFixture F;
    F.WriteFullJob("LastSettings.dbw");
    F.WriteRunLog(1, "Backup V.M.", "ALL VM BACKUPED");
    auto Form = F.Start(F.CommandLineOf({"-cLogs"}));
    QCOMPARE(VisibleTabs(*Form), std::vector<std::string>{"Logs"});
    QCOMPARE(Named<QTabWidget>(*Form, "PageControl")->currentWidget(), Named<QWidget>(*Form, "tsLogs"));
    QCOMPARE(Form->LogInfoList().Count(), 1);
    // Neither the last settings nor any file: the defaults.
    QVERIFY(Form->Document().BackupConfig().vCenterAddr.empty());
    QVERIFY(!Named<QAction>(*Form, "ActLoadSettings")->isEnabled() &&
            !Named<QAction>(*Form, "ActSaveSettings")->isEnabled() &&
            !Named<QAction>(*Form, "ActSaveSettingsAs")->isEnabled());
    // The full job is on disk while the window holds the defaults. A save at exit in this mode
    // would replace the user's job with an empty one, so the file must be the same after the
    // window is gone.
    const std::string Before = ReadWholeFile(F / "LastSettings.dbw");
    Form.reset();
    QCOMPARE(ReadWholeFile(F / "LastSettings.dbw"), Before);
  }

  // The prompts are answered in the order they are scripted: Yes to the question naming the file,
  // then No to the one offering another try. The user's own refusal ends the start with exit code
  // 0, unlike the unattended start below, which gives 2.
  void InteractiveRetryRefusedEndsTheStart() {
    TWindowFixture F;
    WriteWholeFile(F / "LastSettings.dbw", DefaultJobFileText());
    const std::string Missing = F / "gone.dbw";
    F.Prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes, QStringLiteral("gone.dbw"))
        .ExpectMessage(TPromptKind::YesNo, TPromptAnswer::No, QStringLiteral("try again"));
    bool Created = true;
    auto Form = F.Start(F.CommandLineOf({Missing}), {}, &Created);
    QVERIFY(!Created);
    QCOMPARE(Form->ExitCode(), 0);
    Form.reset();
    // The start loaded nothing: the last settings stay as they were.
    QCOMPARE(ReadWholeFile(F / "LastSettings.dbw"), DefaultJobFileText());
    // Nothing pending means that both questions were really asked; an unasked one would otherwise
    // go unnoticed.
    QCOMPARE(F.Prompts.Pending(), 0);
  }

  // With nobody to ask, the failure has to be told by the exit code, the extra log named on the
  // command line and one ordinary run log in the Logs folder. The last settings must not appear,
  // since no job was ever loaded.
  void UnattendedStartWithAnUnreadableFileWritesBothLogs() {
    TWindowFixture F;
    const std::string Missing = F / "gone.dbw";
    const std::string Extra = F / "extra.log";
    bool Created = true;
    // No prompt is expected: the scripted twin fails the test on any.
    auto Form = F.Start(F.CommandLineOf({Missing, "-cB", "-eldbw" + Extra}), {}, &Created);
    QVERIFY(!Created);
    QCOMPARE(Form->ExitCode(), 2);
    Form.reset();
    const std::string ExtraText = ReadWholeFile(Extra);
    QVERIFY2(ExtraText.find("INITIALIZATION ERROR") != std::string::npos, ExtraText.c_str());
    QVERIFY(ExtraText.find("Can't open configuration file \"" + Missing + "\"") != std::string::npos);
    TLogInfoList Logs(F.Paths.LogsFolder, "*.dbl");
    Logs.Refresh();
    QCOMPARE(Logs.Count(), 1);
    QVERIFY(!FileExists(F / "LastSettings.dbw"));
  }

  // The rules are tried one at a time on the same window, and each obstacle is cleared before the
  // next, so that a refusal can have one cause only.
  void CloseRules() {
    TWindowFixture F;
    const std::string Job = F.WriteFullJob("job.dbw");
    auto Form = F.Start(F.CommandLineOf({Job}));
    Form->show();
    // A run under way refuses.
    Form->SetProcessingLock(true);
    QVERIFY(!Form->close());
    Form->SetProcessingLock(false);
    // The Action page goes back to the Settings page instead.
    Form->ShowActionPage();
    QVERIFY(!Form->close());
    QVERIFY(!Form->ActionPageShown());
    // A changed job asks; Cancel keeps the window, Yes saves and closes.
    Form->Document().BackupConfig().BR_Full = 9;
    F.Prompts.ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::Cancel, QStringLiteral("job.dbw"));
    QVERIFY(!Form->close());
    // Cancel left the job changed, so the second close asks again; this time Yes has to reach the
    // file, where the field reads "BR_Full;9;".
    F.Prompts.ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::Yes, QStringLiteral("was changed"));
    QVERIFY(Form->close());
    QVERIFY(ReadWholeFile(Job).find("BR_Full;9;") != std::string::npos);
  }

  // A failed save must cost neither the edit nor the old file. The first part makes the write fail
  // partway, the second makes the target impossible to write at all.
  void AFailedSaveOnClosingKeepsTheWindowAndTheFile() {
    TWindowFixture F;
    const std::string Job = F.WriteFullJob("job.dbw");
    const std::string Original = ReadWholeFile(Job);
    auto Form = F.Start(F.CommandLineOf({Job}));
    Form->Document().BackupConfig().BR_Full = 9;
    {
      // Writes past 100 bytes fail as on a full disk.
      TFileSizeLimit Limit(100);
      // Two rounds show that a failure leaves the job marked as changed: the second attempt asks
      // again and finds the file still whole.
      for (int Round = 0; Round < 2; ++Round) {
        F.Prompts.ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::Yes, QStringLiteral("job.dbw"))
            .ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("fail"));
        QVERIFY(!Form->FormCloseQuery());
        QCOMPARE(ReadWholeFile(Job), Original);
      }
    }
    // A folder where the file should be: the save fails, the question comes again.
    const std::string Blocked = F / "blocked.dbw";
    std::string Error;
    // This save has to work, so it comes after the block that limits the file size. It also moves
    // the document to the new name, which is why the later questions speak of "blocked.dbw".
    QVERIFY(Form->Document().SaveSettingsAs(Blocked, Error));
    QVERIFY(::unlink(Blocked.c_str()) == 0 && ::mkdir(Blocked.c_str(), 0700) == 0);
    Form->Document().BackupConfig().BR_Full = 8;
    // Three prompts serve two calls: Yes and the error belong to the first, which refuses; No
    // belongs to the second, which lets the window go without saving.
    F.Prompts.ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::Yes, QStringLiteral("blocked.dbw"))
        .ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("fail"))
        .ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::No, QStringLiteral("blocked.dbw"));
    QVERIFY(!Form->FormCloseQuery());
    QVERIFY(Form->FormCloseQuery());
  }

  // A field name in small letters still loads with its value, yet the text differs from what the
  // program would write, so the unedited job is treated as changed.
  void AFileInAnotherSpellingCountsAsChanged() {
    TWindowFixture F;
    std::string Text = FullJobFileText();
    const std::size_t At = Text.find("BR_Full;");
    QVERIFY(At != std::string::npos);
    // Replaces the seven letters of the name and leaves the semicolon after it, so the line stays
    // readable and differs in case only.
    Text.replace(At, 7, "br_full");
    const std::string Job = F / "lower.dbw";
    WriteWholeFile(Job, Text);
    auto Form = F.Start(F.CommandLineOf({Job}));
    QCOMPARE(Form->Document().BackupConfig().BR_Full, FullJob().BR_Full);
    // Compared exactly: the close offers to write it in the current spelling.
    F.Prompts.ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::Yes, QStringLiteral("lower.dbw"));
    QVERIFY(Form->FormCloseQuery());
    // Saving brings back the exact text of the full job, which also shows that nothing was lost in
    // reading the other spelling.
    QCOMPARE(ReadWholeFile(Job), FullJobFileText());
  }

  // The four results fit the base pause times the second argument over 20, held between one and
  // ten times the base. So 30 gives 2500 * 1.5 = 3750 and 60 gives 2500 * 3 = 7500, while 0 stays
  // at 2500 and 300, which would give 37500, stops at 25000.
  void HintPause() {
    QCOMPARE(TMainForm::HintHidePause(2500, 0), 2500);
    QCOMPARE(TMainForm::HintHidePause(2500, 60), 7500);
    QCOMPARE(TMainForm::HintHidePause(2500, 300), 25000);
    QCOMPARE(TMainForm::HintHidePause(2500, 30), 3750);
  }

  // An action's caption covers the job's in the title without replacing it: AppCaption still
  // answers "job.dbw", and closing the Action page puts that back in the title.
  void CaptionsOfAnAction() {
    TWindowFixture F;
    auto Form = F.Start();
    Form->SetAppCaption("job.dbw");
    Form->SetAppCaptionAction("Restore");
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - Restore"));
    QCOMPARE(Form->AppCaption(), std::string("job.dbw"));
    Form->ShowActionPage();
    Form->btCloseClick();
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - job.dbw"));
  }

  void AboutThroughThePrompts() {
    TWindowFixture F;
    auto Form = F.Start();
    F.Prompts.ExpectForm(QStringLiteral("TAboutForm"), [](QDialog& D) {
      SaveScreenshot(D, QStringLiteral("window"), QStringLiteral("about"));
      // The step closes the dialog itself, as no user is there to do it.
      D.accept();
    });
    Named<QAction>(*Form, "ActAbout")->trigger();
    QCOMPARE(F.Prompts.Pending(), 0);
    // Not while a run is under way.
    Form->SetProcessingLock(true);
    // No form is scripted for this second trigger, so an About box opening during a run would fail
    // the test.
    Named<QAction>(*Form, "ActAbout")->trigger();
    Form->SetProcessingLock(false);
  }

  // A window started without hooks has no wizards to open, and each button answers with a message
  // instead. The expectations stand in the order of the clicks below.
  void PartsNotInTheBuildSaySo() {
    TWindowFixture F;
    auto Form = F.Start();
    F.Prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, QStringLiteral("settings wizard"))
        .ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, QStringLiteral("restore wizard"))
        .ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, QStringLiteral("conversion wizard"));
    Named<TKPXSpeedButtonEx>(*Form, "sbBackupWizard")->click();
    Named<TKPXSpeedButtonEx>(*Form, "sbRestore")->click();
    Named<TKPXSpeedButtonEx>(*Form, "sbConvert")->click();
    QCOMPARE(F.Prompts.Pending(), 0);
  }

  // The program's own hooks: Change Settings opens the settings wizard filled from the loaded
  // job, the Welcome tab's button an empty one; leaving it changes nothing.
  void TheSettingsWizardThroughTheHook() {
    TWindowFixture F;
    const std::string Job = F.WriteFullJob("job.dbw");
    auto Form = F.Start(F.CommandLineOf({Job}), ProgramHooks(&F.Paths));
    Form->show();
    // A copy, so it keeps the values from before the wizard even if the document changes.
    const TBackupConfig Before = Form->Document().BackupConfig();
    QVERIFY(!Before.vCenterAddr.empty());
    std::vector<std::string> Addrs;
    const auto Expect = [&](bool AShot) {
      // AShot is captured by value because the step runs later, when Expect has returned and its
      // parameter is gone; the locals of the test captured by reference are still alive then.
      F.Prompts.ExpectForm(QStringLiteral("TSettingsDlgForm"), [&, AShot](QDialog& D) {
        // The cast relies on the form name expected above, which says which dialog is handed in.
        auto& Wizard = static_cast<TSettingsDlgForm&>(D);
        Addrs.push_back(Wizard.State().Addr);
        if (AShot) QVERIFY(!SaveScreenshot(Wizard, QStringLiteral("window"), QStringLiteral("settings_wizard_from_change_settings")).isEmpty());
        QTest::keyClick(&Wizard, Qt::Key_Escape);
        // Escape alone may leave the wizard open; rejecting it then makes sure that the trigger
        // below comes back.
        if (Wizard.isVisible()) Wizard.reject();
      });
    };
    Expect(true);
    Named<QAction>(*Form, "ActChangeSettings")->trigger();
    Expect(false);
    Form->SelectPage(Named<QWidget>(*Form, "tsWelcome"));
    Named<TKPXSpeedButtonEx>(*Form, "sbBackupWizard")->click();
    QCOMPARE(F.Prompts.Pending(), 0);
    // The first wizard started with the job's address and the second with none, which tells a
    // filled start from an empty one.
    QCOMPARE(Addrs, (std::vector<std::string>{Before.vCenterAddr, std::string()}));
    QCOMPARE(Form->Document().BackupConfig().vCenterAddr, Before.vCenterAddr);
    // A wizard that was left does not move the window to the Backup tab; the next test shows that
    // an accepted one does.
    QCOMPARE(Named<QTabWidget>(*Form, "PageControl")->currentWidget(), Named<QWidget>(*Form, "tsWelcome"));
  }

  // The hook stands in for the wizard and records whether it got a job to start from: a null AInit
  // means an empty start. Answering true accepts AResult, which becomes the window's job.
  void WizardHooks() {
    TWindowFixture F;
    const std::string Job = F.WriteFullJob("job.dbw");
    std::vector<bool> Filled;
    TMainFormHooks Hooks;
    Hooks.ChangeSettings = [&](QWidget&, TUiPrompts&, const TBackupConfig* AInit, TBackupConfig& AResult) {
      Filled.push_back(AInit != nullptr);
      AResult = FullJob();
      // A value set apart from the full job's text shows that the window took the hook's result
      // and did not just keep the loaded job.
      AResult.BR_Full = 7;
      return true;
    };
    auto Form = F.Start(F.CommandLineOf({Job}), Hooks);
    // Change Settings on the Backup tab starts from the job; the Welcome tab's button empty.
    Named<QAction>(*Form, "ActChangeSettings")->trigger();
    Form->SelectPage(Named<QWidget>(*Form, "tsWelcome"));
    Named<TKPXSpeedButtonEx>(*Form, "sbBackupWizard")->click();
    QCOMPARE(Filled, (std::vector<bool>{true, false}));
    // The second wizard was opened from the Welcome tab, so finding the Backup tab here shows that
    // accepting a result switches to it.
    QCOMPARE(Named<QTabWidget>(*Form, "PageControl")->currentWidget(), Named<QWidget>(*Form, "tsBackup"));
    QCOMPARE(Form->Document().BackupConfig().BR_Full, 7);
    QVERIFY(Form->ConfigValid());
  }

  // The restore hook hands the job it set up to the window, which runs it as its button says
  // (restore or conversion) and lets the job, the wizard holding its disk readers, go only
  // after the run. Both jobs fail at once, each with its own message, before any disk or host.
  void TheWindowRunsTheJobTheRestoreHookReturns() {
    TWindowFixture F;
    // The fake job reports its own destruction, which is how the test sees when the window lets it
    // go.
    struct TFakeJob final : TRestoreWizardJob {
      TRestoreConfig Job;
      std::function<void()> OnGone;
      const TRestoreConfig& Config() const override { return Job; }
      ~TFakeJob() override { OnGone(); }
    };
    // Declared before the form, so it is still there if a job is released as late as the window's
    // own end.
    std::vector<std::string> LogsWhenGone;
    TMainFormHooks Hooks;
    Hooks.RestoreWizard = [&](QWidget&, TUiPrompts&, const TBackupConfig&,
                              bool ARestoreToESX) -> std::unique_ptr<TRestoreWizardJob> {
      auto Job = std::make_unique<TFakeJob>();
      Job->Job.RestoreToESX = ARestoreToESX;
      Job->Job.RestoreVMX = true;
      Job->Job.VMName = "web";
      // Reads the run log at the moment the job is released. A log that already holds "Result:
      // FAILED" proves that the run was over by then; a job let go too early would find the log
      // unfinished or not yet there.
      Job->OnGone = [&] { LogsWhenGone.push_back(OnlyLogText(F.Paths.LogsFolder)); };
      return Job;
    };
    auto Form = F.Start({}, Hooks);
    Form->show();
    Named<TKPXSpeedButtonEx>(*Form, "sbRestore")->click();
    // OnlyLogText expects one log, so the first run's log is cleared away before the second run
    // writes its own.
    std::filesystem::remove_all(F.Paths.LogsFolder);
    QVERIFY(std::filesystem::create_directory(F.Paths.LogsFolder));
    // Leaves the Action page of the finished run before the next button of the Welcome tab is
    // used.
    Named<QPushButton>(*Form, "btClose")->click();
    Named<TKPXSpeedButtonEx>(*Form, "sbConvert")->click();
    // Checked straight after the clicks with no waiting: both runs end, and both jobs are
    // released, before click() returns.
    QCOMPARE(LogsWhenGone.size(), std::size_t(2));
    // The restore button passes true and fails for want of a storage; the conversion button passes
    // false and fails for want of an output folder. The two messages show that the flag reached
    // the run.
    QVERIFY2(Has(LogsWhenGone[0], "Undefined virtual machine storage") && Has(LogsWhenGone[0], "Result: FAILED"),
             LogsWhenGone[0].c_str());
    QVERIFY2(Has(LogsWhenGone[1], "Undefined output folder") && Has(LogsWhenGone[1], "Result: FAILED"),
             LogsWhenGone[1].c_str());
    QVERIFY(!Form->ProcessingLock());
  }
};

// The test class has Q_OBJECT inside a .cpp file, so its generated moc code has to be included
// after it; without that the slots could not be found and the program would not link.
BG_QTEST_MAIN(TMainWindowTest)
#include "test_main_window.moc"
