/*
 * Gives a window test a temporary program folder, a main window working on it and files to open
 * there. The constructor points the paths into the folder before Start hands them to a window, so
 * a job or log that the window should find at start-up has to be written before Start is called.
 * The free functions read back the state of a window or a folder.
 */
#include "tests/window/WindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/DateTime.h"
#include "foundation/RunLogText.h"
#include "tests/app/core/SettingsFixtures.h"

// Paths is declared before FFolder and so is built before it; its fields are filled in the body,
// when the folder has a path.
TWindowFixture::TWindowFixture() : FFolder("bgwindow") {
  Paths.ProgramFolder = FFolder.Path() + "/";
  Paths.LogsFolder = FFolder / "Logs";
  Paths.LastSettingsFileName = FFolder / "LastSettings.dbw";
  Paths.ProgramOptionsFileName = FFolder / "Brontavex.cnf";
  Paths.RecentFilesFileName = FFolder / "BronRecentFiles.cnf";
  Paths.RecentAddrFileName = FFolder / "BronRecentAddr.cnf";
  Paths.LogsMaxSizeMB = 10;
  ::mkdir(Paths.LogsFolder.c_str(), 0700);
}

TWindowFixture::~TWindowFixture() = default;

TCommandLine TWindowFixture::CommandLineOf(const std::vector<std::string>& AArgs) const {
  return ParseCommandLine(AArgs, Folder(), CommandLineToday());
}

// The form comes back whether FormCreate answers true or false, so a test can still ask a refused
// start for its exit code; the answer itself goes out through AFormCreateResult.
std::unique_ptr<TMainForm> TWindowFixture::Start(const TCommandLine& ACommandLine, TMainFormHooks AHooks,
                                                 bool* AFormCreateResult, TClock* APacing) {
  auto Form = std::make_unique<TMainForm>(Paths, ACommandLine, Prompts, std::move(AHooks), APacing);
  const bool Created = Form->FormCreate();
  if (AFormCreateResult) *AFormCreateResult = Created;
  return Form;
}

std::string TWindowFixture::WriteFullJob(const std::string& AName) const {
  const std::string Path = FFolder / AName;
  WriteWholeFile(Path, FullJobFileText());
  return Path;
}

std::string TWindowFixture::WriteRunLog(int AMinute, const std::string& ADescription,
                                        const std::string& AResult) const {
  const TDateTime When = TDateTime::Encode(2026, 3, 14, 10, AMinute, 0);
  std::string Name;
  {
    // The inner block ends the log's life before the name is returned, so callers read the file
    // after its writer is gone.
    TLogFileDravTXT Log(When, false, false, ADescription);
    // The file name needs the log's own extension, so the log is made first and named afterwards.
    Name = MakeRunLogFileName(Paths.LogsFolder, When, Log.GetDefaultExt());
    Log.SetFileName(Name);
    Log.OpenSection("Simple Backup", "Simple Backup");
    // One message of each kind, for the viewer's pictures.
    Log.OpenSubSection("Messages", "Messages");
    // The messages lie one second apart: AMinute 5 dates them 10:05:01, 10:05:02 and 10:05:03.
    Log.AddMessage(lmtInformation, When.AddMs(1000), "Backup of VM \"web\" started", "");
    Log.AddMessage(lmtWarning, When.AddMs(2000), "Snapshot was not quiesced", "");
    Log.AddMessage(lmtError, When.AddMs(3000), "Disk 2 failed: connection reset by peer", "");
    Log.CloseCurrentSubSection();
    Log.OpenSubSection("Result", "Result");
    Log.AddLocValue("Result", "Result", AResult, AResult);
    Log.CloseCurrentSubSection();
    Log.CloseCurrentSection();
  }
  return Name;
}

std::vector<std::string> VisibleTabs(const TMainForm& AForm) {
  std::vector<std::string> Tabs;
  const QTabWidget* Pages = Named<QTabWidget>(AForm, "PageControl");
  for (int I = 0; I < Pages->count(); ++I)
    if (Pages->isTabVisible(I)) Tabs.push_back(Pages->tabText(I).toStdString());
  return Tabs;
}

std::vector<QAction*> RecentFileItems(const TMainForm& AForm) {
  std::vector<QAction*> Items;
  for (QAction* A : Named<QMenu>(AForm, "MnFile")->actions())
    if (A->objectName().startsWith(QStringLiteral("MnRecentFile"))) Items.push_back(A);
  return Items;
}

std::string OnlyLogText(const std::string& AFolder) {
  std::string Name;
  // With several .dbl files the one listed last is taken, and the listing order is unspecified, so
  // callers keep the folder to one log.
  for (const auto& E : std::filesystem::directory_iterator(AFolder))
    if (E.path().extension() == ".dbl") Name = E.path().string();
  std::string S;
  for (char C : ReadWholeFile(Name))
    if (C != '\r') S += C;
  return S;
}
