#pragma once
// Handing the current job to the console scheduler: the job is saved in a named settings file
// (asking for a name when it has none), then the console program is started with the
// scheduling switch and that file, and the window closes. Window thread only.
#include <sys/types.h>

#include <string>

#include "app/core/RecentFiles.h"
#include "app/core/SettingsDocument.h"

// What scheduling asks of the window.
class TScheduleUi {
 public:
  virtual ~TScheduleUi() = default;
  // The save dialog for a job without a file; false when the user cancels.
  virtual bool AskSettingsFileName(std::string& AFileName) = 0;
  virtual void ShowError(const std::string& AText) = 0;
};

// Saves the job into its named file, or into a file the user names (which then becomes the
// named one and the newest recent file). False while a run is under way, when the user
// cancels, or when the save fails: the error is shown and no file is named any more.
bool EnsureSettingsSaved(bool AProcessing, TSettingsDocument& ADocument, TRecentFiles& ARecentFiles, TScheduleUi& AUi);

enum TScheduleResult {
  srNothing,  // no console program, a run under way, or the save cancelled or failed
  srStarted,  // the console program runs: the window closes
  srFailed,   // it could not be started; the error was shown
};
// Starts {AConsoleProgramFileName, "-QXL4BTZ", settings file} in the console program's folder.
// APid receives the started program.
TScheduleResult ScheduleBackup(const std::string& AConsoleProgramFileName, bool AProcessing,
                               TSettingsDocument& ADocument, TRecentFiles& ARecentFiles, TScheduleUi& AUi,
                               pid_t* APid = nullptr);
