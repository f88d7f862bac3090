#pragma once
// A main window on a program folder of its own (a temporary folder with its Logs folder), its
// prompts scripted; the jobs and files the window tests share. The window's controls are found
// by their object names (Named).
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ProgramPaths.h"
#include "records/CommandLine.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/NamedControl.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "window/MainForm.h"

class QAction;

class TWindowFixture {
 public:
  TWindowFixture();
  ~TWindowFixture();

  const std::string& Folder() const { return FFolder.Path(); }
  std::string operator/(const std::string& AName) const { return FFolder / AName; }
  TProgramPaths Paths;
  TScriptedUiPrompts Prompts;

  // The command line of these arguments (no program name), paths made full in the folder.
  TCommandLine CommandLineOf(const std::vector<std::string>& AArgs) const;
  // A window made and started (FormCreate) with it; null when FormCreate ended the program.
  // APacing: the clock of its runs' progress (null: the system's).
  std::unique_ptr<TMainForm> Start(const TCommandLine& ACommandLine = {}, TMainFormHooks AHooks = {},
                                   bool* AFormCreateResult = nullptr, TClock* APacing = nullptr);
  // A settings file of the full job (a valid one, so the overview shows it) at AName.
  std::string WriteFullJob(const std::string& AName) const;
  // A text run log in the Logs folder dated at the minute given, with description, one message
  // of each kind and the result.
  std::string WriteRunLog(int AMinute, const std::string& ADescription, const std::string& AResult) const;

 private:
  TTempFolder FFolder;
};

// The File menu's recent-file items, in the menu's order.
std::vector<QAction*> RecentFileItems(const TMainForm& AForm);

// The names the Welcome, Backup and Logs tabs show, as visible.
std::vector<std::string> VisibleTabs(const TMainForm& AForm);

// The one run log of a folder, without CRs.
std::string OnlyLogText(const std::string& AFolder);

// Calls AStep every 20 ms while a run goes on, until it answers true.
class TWatcher {
 public:
  explicit TWatcher(std::function<bool()> AStep) : FStep(std::move(AStep)) {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      // A screenshot inside the step handles events, this timer's among them.
      if (FDone || FBusy) return;
      FBusy = true;
      FDone = FStep();
      FBusy = false;
    });
    FTimer.start();
  }
  bool Done() const { return FDone; }

 private:
  std::function<bool()> FStep;
  QTimer FTimer;
  bool FDone = false;
  bool FBusy = false;
};
