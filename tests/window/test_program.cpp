// The program itself, started as a user or a scheduler starts it: without a display for an
// unattended backup whose settings file cannot be read or whose job fails its start checks,
// without one for a plain start, without one and without a runtime folder for an unattended
// backup of a test-host VM, and on the harness's screen with a job file (without a runtime folder
// named) and with an unattended backup of a test-host VM.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "app/core/SettingsDocument.h"
#include "tests/app/core/SettingsFixtures.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/window/ProgramFolder.h"
#include "window/ProgramMain.h"

namespace {

// A job backing up the test host's first VM into AFolder's "backups", compressed QCOW2, saved
// as AFolder's AName; its path.
std::string WriteHostJob(const TTestHost& AHost, const TProgramFolder& AFolder, const std::string& AName) {
  TBackupConfig C;
  DefaultBackupConfig(C);
  {
    TAppLogList Log({}, false, {});
    TVMWServer Server(&Log);
    ConnectToTestHost(Server, AHost);
    C.BackupVM = {ConfiguredVM(FirstTestHostVM(Server), true)};
  }
  C.vCenterAddr = AHost.HostPort();
  C.vCenterUser = AHost.User();
  C.vCenterPass = AHost.Password();
  C.vCenterThumbprint = AHost.Thumbprint();
  C.BackupsFolder.Original = AFolder.Root / "backups";
  C.DiskFileFormat = bffQCOW2;
  C.FullCompression = 1;
  C.QuiescedSnapshots = false;
  const std::string Job = AFolder.Root / AName;
  TSettingsDocument Document(AFolder.Root / "unused.dbw");
  Document.SetBackupConfig(C);
  std::string Error;
  if (!Document.SaveSettings(Job, Error)) throw std::runtime_error(Error);
  return Job;
}

}  // namespace

class TProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void DisplayChoice() {
    struct TCase {
      bool Unattended, Display, Wayland, Platform;
      TDisplayChoice Expected;
    } Cases[] = {
        {true, false, false, false, dcOffscreen}, {true, true, false, false, dcDisplay},
        {true, false, false, true, dcDisplay},    {false, false, false, false, dcNoDisplay},
        {false, false, true, false, dcDisplay},   {false, false, false, true, dcDisplay},
    };
    for (const TCase& C : Cases) QCOMPARE(ChooseDisplay(C.Unattended, C.Display, C.Wayland, C.Platform), C.Expected);
  }

  void UnattendedBackupOfAnUnreadableFileWithoutADisplay() {
    TProgramFolder P(BG_PROGRAM_FILE);
    const std::string Last = P.Root / "prog/LastSettings.dbw";
    WriteWholeFile(Last, DefaultJobFileText());
    const std::string Missing = P.Root / "jobs/no such job.dbw";
    const std::string Xml = P.Root / "extra/run log.xml";
    std::filesystem::create_directories(P.Root / "extra");
    TChildProcess Child({P.Program, Missing, "-cB", "-elxml" + Xml}, NoDisplay());
    QCOMPARE(ExitStatus(Child.Wait(std::chrono::seconds(120))), 2);
    const std::vector<std::string> Logs = FilesIn(P.Logs);
    QCOMPARE(Logs.size(), std::size_t(1));
    const std::string Text = ReadWholeFile(Logs.front());
    QVERIFY2(Text.find("INITIALIZATION ERROR") != std::string::npos, Text.c_str());
    QVERIFY(Text.find("Can't open configuration file \"" + Missing + "\"") != std::string::npos);
    const std::string XmlText = ReadWholeFile(Xml);
    QVERIFY2(XmlText.find("INITIALIZATION ERROR") != std::string::npos, XmlText.c_str());
    std::string Lint;
    QCOMPARE(RunProcess({"xmllint", "--noout", Xml}, &Lint), 0);
    QCOMPARE(ReadWholeFile(Last), DefaultJobFileText());
    QVERIFY(!std::filesystem::exists(P.Root / "prog/BronRecentFiles.cnf"));
  }

  void UnattendedBackupOfAJobWithoutBackupsFolderEndsWith2AndNoBox() {
    TProgramFolder P(BG_PROGRAM_FILE);
    const std::string Job = P.Root / "jobs/nightly.dbw";
    std::filesystem::create_directories(P.Root / "jobs");
    TBackupConfig C = FullJob();
    C.BackupsFolder.Original.clear();
    TSettingsDocument Document(P.Root / "unused.dbw");
    Document.SetBackupConfig(C);
    std::string Error;
    QVERIFY2(Document.SaveSettings(Job, Error), Error.c_str());
    const std::string Saved = ReadWholeFile(Job);
    TSpawnOptions O = NoDisplay();
    O.CaptureStdout = true;
    TChildProcess Child({"sh", "-c", "exec \"$0\" \"$1\" -cB 2>&1", P.Program, Job}, O);
    std::string Output;
    try {
      for (;;) Output += Child.ReadLine(std::chrono::seconds(120)) + "\n";
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(ExitStatus(Child.Wait(std::chrono::seconds(120))), 2);
    // No box: an unattended run's prompts would show on the error output.
    QVERIFY2(Output.find("BrontavexG2: ") == std::string::npos, Output.c_str());
    const std::vector<std::string> Logs = FilesIn(P.Logs);
    QCOMPARE(Logs.size(), std::size_t(1));
    const std::string Text = ReadWholeFile(Logs.front());
    QVERIFY2(Text.find("Backups Folder is undefined") != std::string::npos, Text.c_str());
    QVERIFY(Text.find("INITIALIZATION ERROR") != std::string::npos);
    QCOMPARE(ReadWholeFile(Job), Saved);
    QVERIFY(!std::filesystem::exists(P.Root / "prog/LastSettings.dbw"));
    QVERIFY(!std::filesystem::exists(P.Root / "prog/BronRecentFiles.cnf"));
  }

  void APlainStartWithoutADisplaySaysSo() {
    TProgramFolder P(BG_PROGRAM_FILE);
    TSpawnOptions O = NoDisplay();
    O.CaptureStdout = true;
    TChildProcess Child({"sh", "-c", "exec \"$0\" 2>&1", P.Program}, O);
    const std::string Line = Child.ReadLine(std::chrono::seconds(120));
    QVERIFY2(Line.find("no display") != std::string::npos, Line.c_str());
    QCOMPARE(ExitStatus(Child.Wait(std::chrono::seconds(120))), 2);
    QVERIFY(!std::filesystem::exists(P.Root / "prog/LastSettings.dbw"));
  }

  // As cron or a systemd timer starts it: no display and no runtime folder named. The error
  // output carries nothing of the toolkit's, and the runtime folder the run made is gone.
  void AnUnattendedBackupWithoutADisplayWritesNothingOfTheToolkit() {
    TTestHost Host;
    TProgramFolder P(BG_PROGRAM_FILE, BG_VIX_DISK_LIB);
    const std::string Job = WriteHostJob(Host, P, "quiet.dbw");
    const std::string Tmp = P.Root / "tmp";
    std::filesystem::create_directories(Tmp);
    const TProgramRun Run =
        RunProgram(P, {Job, "-cB"}, {{"BG_VDDK_MAP", Host.VixMapFile()}, {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", Tmp}});
    QVERIFY2(Run.Status == 0, Run.LogText.c_str());
    QVERIFY2(Run.LogText.find("ALL VM BACKUPED") != std::string::npos, Run.LogText.c_str());
    QVERIFY2(Run.Output.empty(), Run.Output.c_str());
    QVERIFY(FilesIn(Tmp).empty());
  }

  void TheWindowOnTheScreenWithAJob() {
    TProgramFolder P(BG_PROGRAM_FILE);
    const std::string Job = P.Root / "jobs/nightly.dbw";
    WriteWholeFile(Job, FullJobFileText());
    QScreen* Screen = QGuiApplication::primaryScreen();
    QVERIFY(Screen);
    const QImage Before = Screen->grabWindow(0).toImage();
    // As from a root shell on a virtual screen: no runtime folder named. The error output is
    // kept to show that the toolkit says nothing about it.
    const std::string Tmp = P.Root / "tmp";
    std::filesystem::create_directories(Tmp);
    TSpawnOptions O;
    O.Env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", Tmp}};
    O.CaptureStdout = true;
    TChildProcess Child({"sh", "-c", "exec \"$0\" \"$1\" 2>&1", P.Program, Job}, O);
    // The window is up once the screen changed and then holds still.
    QElapsedTimer Clock;
    Clock.start();
    QImage Now = Before, Last;
    int Still = 0;
    while (Clock.elapsed() < 120000 && Still < 3) {
      QTest::qWait(500);
      Now = Screen->grabWindow(0).toImage();
      Still = Now != Before && Now == Last ? Still + 1 : 0;
      Last = Now;
    }
    QVERIFY2(Still >= 3, "the program's window did not appear");
    const QString Dir = ScreenshotFolder() + QStringLiteral("/window");
    QVERIFY(QDir().mkpath(Dir));
    QVERIFY(Now.save(Dir + QStringLiteral("/program_screen.png"), "PNG"));
    Child.Signal(SIGTERM, std::chrono::seconds(60));
    std::string Output;
    try {
      for (;;) Output += Child.ReadLine(std::chrono::seconds(60)) + "\n";
    } catch (const std::runtime_error&) {  // the output ended with the program
    }
    Child.Wait(std::chrono::seconds(60));
    QVERIFY2(Output.empty(), Output.c_str());
    QCOMPARE(ReadWholeFile(Job), FullJobFileText());
  }

  // With the harness's display kept, an unattended backup shows its Action page while it
  // runs and ends with exit status 0; the last screen grab before it ended is kept.
  void AnUnattendedBackupOnTheScreen() {
    TTestHost Host;
    TProgramFolder P(BG_PROGRAM_FILE, BG_VIX_DISK_LIB);
    const std::string Job = WriteHostJob(Host, P, "screen.dbw");

    QScreen* Screen = QGuiApplication::primaryScreen();
    QVERIFY(Screen);
    const QImage Before = Screen->grabWindow(0).toImage();
    // The run's tasks stay running on the host until two grabs in a row have shown the window, so
    // a loaded machine cannot let the whole run slip between grabs. The grabs need not be equal:
    // the snapshot step's busy bar moves all the time.
    TestHostControl(Host, "holdtasks?polls=1000000&cancelable=false", true);
    bool Held = true;
    TSpawnOptions O;
    O.Env = {{"BG_VDDK_MAP", Host.VixMapFile()}};
    TChildProcess Child({P.Program, Job, "-cB"}, O);
    QElapsedTimer Clock;
    Clock.start();
    QImage Shown;
    int ShownInARow = 0;
    int Status = -1;
    while (!Child.Ended(Status)) {
      QVERIFY2(Clock.elapsed() < 240000, "the unattended run did not end");
      const QImage Now = Screen->grabWindow(0).toImage();
      ShownInARow = Now != Before ? ShownInARow + 1 : 0;
      if (ShownInARow > 0) Shown = Now;
      if (Held && ShownInARow >= 2) {
        TestHostControl(Host, "holdtasks?polls=0", true);
        Held = false;
      }
      QTest::qWait(250);
    }
    QCOMPARE(ExitStatus(Status), 0);
    QVERIFY2(!Shown.isNull(), "the run showed nothing on the screen");
    const QString Dir = ScreenshotFolder() + QStringLiteral("/window");
    QVERIFY(QDir().mkpath(Dir));
    QVERIFY(Shown.save(Dir + QStringLiteral("/program_unattended_run.png"), "PNG"));
    const std::vector<std::string> Logs = FilesIn(P.Logs);
    QCOMPARE(Logs.size(), std::size_t(1));
    const std::string Text = ReadWholeFile(Logs.front());
    QVERIFY2(Text.find("ALL VM BACKUPED") != std::string::npos, Text.c_str());
    QVERIFY(!std::filesystem::exists(P.Root / "prog/LastSettings.dbw"));
  }
};

BG_QTEST_MAIN(TProgramTest)
#include "test_program.moc"
