/*
 * Saves the current job to a named file and then starts the console program on that file. The save
 * has to succeed first, because the file name is what the new process receives; each failure to
 * save or start is shown through the window interface.
 */
#include "app/core/ScheduleBackup.h"

#include <filesystem>

#include "app/core/ProcessStart.h"
#include "app/core/SettingsMessages.h"

bool EnsureSettingsSaved(bool AProcessing, TSettingsDocument& ADocument, TRecentFiles& ARecentFiles, TScheduleUi& AUi) {
  if (AProcessing) return false;
  std::string error;
  if (ADocument.SettingsFileName().empty()) {
    std::string chosen;
    // An empty name counts as a cancel, so nothing is saved and no error appears.
    if (!AUi.AskSettingsFileName(chosen) || chosen.empty()) return false;
    if (ADocument.SaveSettingsAs(chosen, error)) {
      ARecentFiles.AddToRecentFiles(chosen);
      return true;
    }
    AUi.ShowError(SavingSettingsFailText(chosen, error));
    return false;
  }
  const std::string name = ADocument.SettingsFileName();
  if (ADocument.SaveSettings(name, error)) return true;
  AUi.ShowError(SavingSettingsFailText(name, error));
  // With the name forgotten, the next attempt asks for a file instead of retrying this one.
  ADocument.ForgetSettingsFileName();
  return false;
}

TScheduleResult ScheduleBackup(const std::string& AConsoleProgramFileName, bool AProcessing,
                               TSettingsDocument& ADocument, TRecentFiles& ARecentFiles, TScheduleUi& AUi,
                               pid_t* APid) {
  if (AConsoleProgramFileName.empty()) return srNothing;
  if (!EnsureSettingsSaved(AProcessing, ADocument, ARecentFiles, AUi) || ADocument.SettingsFileName().empty())
    return srNothing;
  const std::string folder = std::filesystem::path(AConsoleProgramFileName).parent_path().string();
  int error = 0;
  if (StartProcess({AConsoleProgramFileName, "-QXL4BTZ", ADocument.SettingsFileName()}, folder, error, APid))
    return srStarted;
  AUi.ShowError(CantExecuteText(AConsoleProgramFileName, error));
  return srFailed;
}
