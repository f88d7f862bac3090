// Settings files from the window: open over unsaved edits, failed opens, save and save as, the
// recent-files menu, and handing the job to the console scheduler (whose action, without one,
// says why it is disabled).
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QTabWidget>
#include <QToolTip>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "app/core/SettingsFile.h"
#include "controls/SpeedButton.h"
#include "tests/app/core/SettingsFixtures.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/window/WindowFixture.h"

namespace {

std::vector<std::string> MenuTexts(const TMainForm& AForm) {
  std::vector<std::string> Texts;
  for (QAction* A : Named<QMenu>(AForm, "MnFile")->actions())
    Texts.push_back(A->isSeparator() ? (A->isVisible() ? "-" : "(-)") : A->text().toStdString());
  return Texts;
}

// Waits for a child the window started; its exit status, or -1.
int Reap(pid_t APid) {
  for (int I = 0; I < 1200; ++I) {
    int Status = 0;
    const pid_t R = ::waitpid(APid, &Status, WNOHANG);
    if (R == APid) return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    if (R < 0) return -1;
    QTest::qWait(100);
  }
  return -1;
}

std::vector<std::string> SplitNul(const std::string& AText) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  for (std::size_t I = 0; I < AText.size(); ++I)
    if (AText[I] == '\0') {
      Parts.push_back(AText.substr(Start, I - Start));
      Start = I + 1;
    }
  return Parts;
}

}  // namespace

class TWindowFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void OpenOverUnsavedEditsAsksFirst() {
    TWindowFixture F;
    const std::string A = F.WriteFullJob("a.dbw");
    const std::string B = F.WriteFullJob("b.dbw");
    auto Form = F.Start(F.CommandLineOf({A}));
    Form->Document().BackupConfig().BR_Full = 11;
    // Cancel keeps the edits and opens nothing.
    F.Prompts.ExpectOpenFile(QString::fromStdString(B))
        .ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::Cancel, QStringLiteral("a.dbw"));
    Named<QAction>(*Form, "ActLoadSettings")->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), A);
    QCOMPARE(Form->Document().BackupConfig().BR_Full, 11);
    // No drops them; the file keeps its text.
    F.Prompts.ExpectOpenFile(QString::fromStdString(B))
        .ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::No, QStringLiteral("a.dbw"));
    Named<QAction>(*Form, "ActLoadSettings")->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), B);
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - b.dbw"));
    QCOMPARE(ReadWholeFile(A), FullJobFileText());
    // Yes saves them first.
    Form->Document().BackupConfig().BR_Full = 12;
    F.Prompts.ExpectOpenFile(QString::fromStdString(A))
        .ExpectMessage(TPromptKind::YesNoCancel, TPromptAnswer::Yes, QStringLiteral("b.dbw"));
    Named<QAction>(*Form, "ActLoadSettings")->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), A);
    QVERIFY(ReadWholeFile(B).find("BR_Full;12;") != std::string::npos);
    QCOMPARE(Form->RecentFiles().Entries(), (std::vector<std::string>{A, B}));
  }

  void AnUnnamedJobGoesToTheLastSettingsBeforeAnOpen() {
    TWindowFixture F;
    const std::string B = F.WriteFullJob("b.dbw");
    auto Form = F.Start();
    Form->Document().BackupConfig().BR_Full = 13;
    F.Prompts.ExpectOpenFile(QString::fromStdString(B));
    Named<QAction>(*Form, "ActLoadSettings")->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), B);
    QVERIFY(ReadWholeFile(F / "LastSettings.dbw").find("BR_Full;13;") != std::string::npos);
  }

  // A last job that cannot be saved never keeps the user from another: the failure is shown,
  // then File > Load and a recent file open theirs, and the file on disk stays as it was.
  void AnUnsaveableLastJobNeverBlocksAnOpen() {
    {  // one fixture at a time: another's prompts would take this one's message for a stray
      TWindowFixture F;
      const std::string A = F.WriteFullJob("a.dbw");
      // A folder that is a file: nothing can be written in it, whoever runs the test.
      WriteWholeFile(F / "blocked", "a file");
      F.Paths.LastSettingsFileName = F / "blocked/LastSettings.dbw";
      {
        auto Form = F.Start();
        F.Prompts.ExpectOpenFile(QString::fromStdString(A))
            .ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("Saving settings to file"))
            .WithScreenshot(QStringLiteral("window"), QStringLiteral("open_after_failed_last_settings"));
        Named<QAction>(*Form, "ActLoadSettings")->trigger();
        QCOMPARE(F.Prompts.Pending(), 0);
        QVERIFY(F.Prompts.Shown().back().Text.contains(QString::fromStdString(F.Paths.LastSettingsFileName)));
        QCOMPARE(Form->Document().SettingsFileName(), A);
        QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - a.dbw"));
        QVERIFY(!SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("opened_after_failed_last_settings"))
                     .isEmpty());
      }
      QCOMPARE(ReadWholeFile(F / "blocked"), std::string("a file"));
    }
    {  // A last job that could not be saved does not load: it is kept aside, and opens go on.
      TWindowFixture H;
      const std::string A = H.WriteFullJob("a.dbw");
      const std::string Sparse = PaddedSettingsFileText("BackupAllVM;X;\r\nNBVM[1099]VMName;last;\r\n", 9928);
      WriteWholeFile(H.Paths.LastSettingsFileName, Sparse);
      auto Form = H.Start();
      QCOMPARE(ReadWholeFile(H.Paths.LastSettingsFileName + ".bad"), Sparse);
      H.Prompts.ExpectOpenFile(QString::fromStdString(A));
      Named<QAction>(*Form, "ActLoadSettings")->trigger();
      QCOMPARE(H.Prompts.Pending(), 0);
      QCOMPARE(Form->Document().SettingsFileName(), A);
    }
    // A last job that did not load and is held where it lies: a recent file still opens.
    TWindowFixture G;
    const std::string B = G.WriteFullJob("b.dbw");
    WriteWholeFile(G.Paths.LastSettingsFileName, "not a settings file\r\n");
    WriteWholeFile(G.Paths.LastSettingsFileName + ".bad/in the way", "x");
    WriteWholeFile(G.Paths.RecentFilesFileName, TRecentFiles::GetRecentFilesFileHeader() + "\r\n" + B + "\r\n");
    {
      auto Form = G.Start();
      G.Prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("not written over"))
          .WithScreenshot(QStringLiteral("window"), QStringLiteral("recent_file_after_held_last_settings"));
      RecentFileItems(*Form).front()->trigger();
      QCOMPARE(G.Prompts.Pending(), 0);
      QCOMPARE(Form->Document().SettingsFileName(), B);
      QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - b.dbw"));
    }
    QCOMPARE(ReadWholeFile(G.Paths.LastSettingsFileName), std::string("not a settings file\r\n"));
  }

  void AFailedOpenChangesNothing() {
    TWindowFixture F;
    const std::string A = F.WriteFullJob("a.dbw");
    const std::string Bad = F / "bad.dbw";
    WriteWholeFile(Bad, "something else\r\nBR_Full;1;\r\n");
    auto Form = F.Start(F.CommandLineOf({A}));
    F.Prompts.ExpectOpenFile(QString::fromStdString(Bad))
        .ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("Loading settings from file"));
    Named<QAction>(*Form, "ActLoadSettings")->trigger();
    QVERIFY(F.Prompts.Shown().back().Text.contains(QStringLiteral("bad.dbw")));
    QCOMPARE(Form->Document().SettingsFileName(), A);
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - a.dbw"));
    QCOMPARE(Form->Document().BackupConfig().BR_Full, FullJob().BR_Full);
    QVERIFY(!Form->Document().IsChanged());
    QCOMPARE(Form->RecentFiles().Entries(), std::vector<std::string>{A});
  }

  void SaveAndSaveAs() {
    TWindowFixture F;
    const std::string A = F.WriteFullJob("a.dbw");
    auto Form = F.Start(F.CommandLineOf({A}));
    Form->Document().BackupConfig().BR_Full = 5;
    F.Prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, QStringLiteral("a.dbw"));
    Named<QAction>(*Form, "ActSaveSettings")->trigger();
    QVERIFY(ReadWholeFile(A).find("BR_Full;5;") != std::string::npos);
    // Save As proposes the name without its extension; cancelling changes nothing.
    F.Prompts.ExpectSaveFile({});
    Named<QAction>(*Form, "ActSaveSettingsAs")->trigger();
    QCOMPARE(F.Prompts.Shown().back().Request.FileName, QString::fromStdString(F / "a"));
    QCOMPARE(Form->Document().SettingsFileName(), A);
    const std::string C = F / "c.dbw";
    F.Prompts.ExpectSaveFile(QString::fromStdString(F / "c"))
        .ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, QStringLiteral("c.dbw"));
    Named<QAction>(*Form, "ActSaveSettingsAs")->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), C);
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - c.dbw"));
    QCOMPARE(Form->RecentFiles().Entries(), (std::vector<std::string>{C, A}));
    // A new file is private to its owner.
    struct stat St {};
    QCOMPARE(::stat(C.c_str(), &St), 0);
    QCOMPARE(St.st_mode & 0777, 0600u);
    // Defaults keep the name and say so in the caption.
    F.Prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes, QStringLiteral("default values"));
    Named<QAction>(*Form, "ActDefaultSettings")->trigger();
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - Default Settings"));
    QCOMPARE(Form->Document().SettingsFileName(), C);
    QVERIFY(!Form->ConfigValid());
  }

  void TheRecentFilesMenu() {
    TWindowFixture F;
    std::vector<std::string> Jobs;
    for (int I = 0; I < 10; ++I) Jobs.push_back(F.WriteFullJob("job" + std::to_string(I) + ".dbw"));
    const std::string Amp = F.WriteFullJob("R&D.dbw");
    auto Form = F.Start();
    QCOMPARE(MenuTexts(*Form), (std::vector<std::string>{"&Open", "&Save", "Save &As", "(-)", "-", "E&xit"}));
    for (const std::string& J : Jobs) QVERIFY(Form->OpenSettingsFile(J));
    QVERIFY(Form->OpenSettingsFile(Amp));
    QCOMPARE(RecentFileItems(*Form).size(), std::size_t(9));
    const std::vector<std::string> Texts = MenuTexts(*Form);
    QCOMPARE(Texts[3], std::string("-"));
    QCOMPARE(Texts[4], "1. " + F.Folder() + "/R&&D.dbw");
    QCOMPARE(Texts[5], "2. " + Jobs[9]);
    QCOMPARE(Texts[12], "9. " + Jobs[2]);
    QCOMPARE(Texts[13], std::string("-"));
    // A click opens its file and moves it to the top.
    RecentFileItems(*Form)[3]->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), Jobs[7]);
    QCOMPARE(Form->RecentFiles().Entries().front(), Jobs[7]);
    // A file that is gone: the box, the entry stays, the job too.
    std::filesystem::remove(Jobs[8]);
    // Now job7, R&D, job9, job8, ...
    F.Prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QString::fromStdString(Jobs[8]));
    RecentFileItems(*Form)[3]->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), Jobs[7]);
    QCOMPARE(Form->RecentFiles().Entries().size(), std::size_t(9));
    Form.reset();
    // Kept for the next start, and shown disabled in command-line mode.
    auto Again = F.Start(F.CommandLineOf({"-cLogs"}));
    QCOMPARE(RecentFileItems(*Again).size(), std::size_t(9));
    for (QAction* Item : RecentFileItems(*Again)) QVERIFY(!Item->isEnabled());
  }

  // A job opened by a name that is no UTF-8 comes back through the recent-files menu, shown
  // with U+FFFD but opened by its own bytes, and each save lists it once for the family.
  void APathThatIsNoUtf8ComesBackThroughTheMenu() {
    TWindowFixture F;
    const std::string Odd = F.Folder() + "/caf\xE9.dbw";
    WriteWholeFile(Odd, FullJobFileText());
    const std::string List = F.Paths.LogsFolder + "/ExtAppChangedConfig.log";
    const std::string Header = "Q-LANTERN EXTERNAL APP CHANGED CONFIG FILES VER #1.00\r\n";
    WriteWholeFile(List, Header);
    {
      auto Form = F.Start(F.CommandLineOf({Odd}));
      QCOMPARE(Form->Document().SettingsFileName(), Odd);
    }
    auto Form = F.Start();
    const QString Shown = QString::fromStdString(F.Folder()) + QStringLiteral("/caf\uFFFD.dbw");
    QCOMPARE(RecentFileItems(*Form).size(), std::size_t(1));
    QCOMPARE(RecentFileItems(*Form)[0]->text(), QStringLiteral("1. ") + Shown);
    RecentFileItems(*Form)[0]->trigger();
    QCOMPARE(Form->Document().SettingsFileName(), Odd);
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - caf\uFFFD.dbw"));
    for (int I = 0; I < 2; ++I) {
      Form->Document().BackupConfig().BR_Full = 20 + I;
      F.Prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, Shown);
      Named<QAction>(*Form, "ActSaveSettings")->trigger();
    }
    QVERIFY(ReadWholeFile(Odd).find("BR_Full;21;") != std::string::npos);
    QCOMPARE(ReadWholeFile(List), Header + Odd + "\r\n");
  }

  // Saves at exit that fail are shown in one box, and the exit goes on.
  void FailedSavesAtExitAreShown() {
    TWindowFixture F;
    // A folder that is a file: nothing can be written in it, whoever runs the test.
    WriteWholeFile(F / "blocked", "a file");
    F.Paths.LastSettingsFileName = F / "blocked/LastSettings.dbw";
    F.Paths.RecentFilesFileName = F / "blocked/BronRecentFiles.cnf";
    {
      auto Form = F.Start();
      F.Prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("Saving settings to file"))
          .WithScreenshot(QStringLiteral("window"), QStringLiteral("exit_saves_failed"));
    }
    QCOMPARE(F.Prompts.Pending(), 0);
    const QString Text = F.Prompts.Shown().back().Text;
    QVERIFY(Text.contains(QString::fromStdString(F.Paths.LastSettingsFileName)));
    QVERIFY(Text.contains(QStringLiteral("Saving recent files to file")));
    QVERIFY(Text.contains(QString::fromStdString(F.Paths.RecentFilesFileName)));
    QVERIFY(!std::filesystem::is_directory(F / "blocked"));

    // A last job that did not load and could not be kept aside is not written over.
    TWindowFixture G;
    WriteWholeFile(G.Paths.LastSettingsFileName, "not a settings file\r\n");
    WriteWholeFile(G.Paths.LastSettingsFileName + ".bad/in the way", "x");
    {
      auto Form = G.Start();
      G.Prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("not written over"));
    }
    QCOMPARE(G.Prompts.Pending(), 0);
    QCOMPARE(ReadWholeFile(G.Paths.LastSettingsFileName), std::string("not a settings file\r\n"));
  }

  void ScheduleHandsTheFileToTheConsole() {
    TWindowFixture F;
    // A settings file whose path would break any shell command line.
    const std::string Odd = F.Folder() + "/jobs \"q\";$(touch pwned)\nx.dbw";
    std::filesystem::create_directories(F.Folder() + "/jobs \"q\";$(touch pwned)");
    WriteWholeFile(Odd, FullJobFileText());
    const std::string ConsoleDir = F / "console dir";
    std::filesystem::create_directories(ConsoleDir);
    const std::string Console = ConsoleDir + "/LanternConsole";
    WriteWholeFile(Console, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$0.argv\"\npwd > \"$0.cwd\"\n");
    ::chmod(Console.c_str(), 0755);
    F.Paths.ConsoleProgramFileName = Console;
    auto Form = F.Start(F.CommandLineOf({Odd}));
    Form->show();
    QVERIFY(Named<QAction>(*Form, "ActScheduleBackup")->isEnabled());
    Named<QAction>(*Form, "ActScheduleBackup")->trigger();
    QVERIFY(!Form->isVisible());
    QVERIFY(Form->LastStartedProcess() > 0);
    QCOMPARE(Reap(Form->LastStartedProcess()), 0);
    QCOMPARE(SplitNul(ReadWholeFile(Console + ".argv")), (std::vector<std::string>{Console, "-QXL4BTZ", Odd}));
    QCOMPARE(ReadWholeFile(Console + ".cwd"), ConsoleDir + "\n");
    QVERIFY(!std::filesystem::exists(ConsoleDir + "/pwned") && !std::filesystem::exists(F / "pwned"));
  }

  void ScheduleWithoutAConsoleOrASaveStartsNothing() {
    TWindowFixture F;
    F.WriteFullJob("LastSettings.dbw");
    {
      auto Form = F.Start();
      Form->SelectPage(Named<QWidget>(*Form, "tsBackup"));
      QVERIFY(Form->ConfigValid());
      QVERIFY(!Named<QAction>(*Form, "ActScheduleBackup")->isEnabled());
      // The disabled button's hint says why, and what runs a job on a schedule instead.
      auto* Button = Form->findChild<TKPXSpeedButtonEx*>(QStringLiteral("btSchedule"));
      QVERIFY(Button && !Button->isEnabled());
      for (const char* Part : {"console scheduler", "not part of BrontavexG2", "cron or a systemd timer",
                               "\"BrontavexG2 job.dbw -cB\"", "\"Scheduling\" in README.md"})
        QVERIFY2(Button->toolTip().contains(QLatin1String(Part)), Part);
      Form->resize(900, 640);
      Form->show();
      QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
      const QPoint At(Button->width() / 4, Button->height() / 2);
      QHelpEvent Hover(QEvent::ToolTip, At, Button->mapToGlobal(At));
      QCoreApplication::sendEvent(Button, &Hover);
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), Button->toolTip());
      QWidget* Tip = nullptr;
      for (QWidget* W : QApplication::topLevelWidgets())
        if (W->inherits("QTipLabel") && W->isVisible()) Tip = W;
      QVERIFY(Tip);
      QVERIFY(!SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("schedule_hint"), *Tip).isEmpty());
      QToolTip::hideText();
    }
    const std::string Console = F / "LanternConsole";
    WriteWholeFile(Console, "#!/bin/sh\ntouch \"$0.ran\"\n");
    ::chmod(Console.c_str(), 0755);
    F.Paths.ConsoleProgramFileName = Console;
    auto Form = F.Start();
    Form->show();
    Form->SelectPage(Named<QWidget>(*Form, "tsBackup"));
    QVERIFY(Named<QAction>(*Form, "ActScheduleBackup")->isEnabled());
    QCOMPARE(Named<QAction>(*Form, "ActScheduleBackup")->toolTip(),
             QStringLiteral("Hand the backup settings to the scheduler"));
    // An unnamed job asks for a name; cancelling starts nothing.
    F.Prompts.ExpectSaveFile({});
    Named<QAction>(*Form, "ActScheduleBackup")->trigger();
    QVERIFY(Form->isVisible());
    QCOMPARE(Form->LastStartedProcess(), -1);
    QVERIFY(Form->Document().SettingsFileName().empty());
    // A console that cannot run: the box, the window stays.
    ::chmod(Console.c_str(), 0644);
    F.Prompts.ExpectSaveFile(QString::fromStdString(F / "named.dbw"))
        .ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("Can't execute LanternConsole"));
    Named<QAction>(*Form, "ActScheduleBackup")->trigger();
    QVERIFY(Form->isVisible());
    QCOMPARE(Form->Document().SettingsFileName(), F / "named.dbw");
    QCOMPARE(Form->windowTitle(), QStringLiteral("BrontavexG2 - named.dbw"));
    QVERIFY(!std::filesystem::exists(Console + ".ran"));
    // A run under way: nothing at all.
    Form->SetProcessingLock(true);
    Named<QAction>(*Form, "ActScheduleBackup")->trigger();
    Form->SetProcessingLock(false);
  }
};

BG_QTEST_MAIN(TWindowFilesTest)
#include "test_window_files.moc"
