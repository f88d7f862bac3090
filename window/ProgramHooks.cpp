#include "window/ProgramHooks.h"

#include <QWidget>
#include <optional>

#include "wizards/SettingsDlg.h"
#include "wizards/TXTLogViewer.h"
#include "wizards/model/RecentServerAddr.h"

TMainFormHooks ProgramHooks(const TProgramPaths* APaths) {
  TMainFormHooks Hooks;
  std::optional<TProgramPaths> Paths;
  if (APaths) Paths = *APaths;
  // The window has decided whether the job fills the wizard (Change Settings with a complete
  // job); the wizard's own rule agrees on a job it gets.
  Hooks.ChangeSettings = [Paths](QWidget& AParent, TUiPrompts& APrompts, const TBackupConfig* AInitFrom,
                                 TBackupConfig& AResult) {
    TRecentServerAddrs Recent(Paths ? Paths->RecentAddrFileName : ProgramPaths().RecentAddrFileName);
    Recent.LoadRecentServerAddrs();
    return ShowSettingsWizard(APrompts, Recent, AInitFrom ? *AInitFrom : TBackupConfig{}, AInitFrom != nullptr,
                              AResult, &AParent);
  };
  // The window has checked and loaded the log already; the viewer shows the lines it got.
  Hooks.ViewLog = [](QWidget& AParent, TUiPrompts& APrompts, const std::vector<std::string>& ALines,
                     TCustomImageList& AImageListMsg, TCustomImageList& AImageListRes) {
    ShowTXTLogViewer(APrompts, &AImageListRes, &AImageListMsg, ALines, &AParent);
  };
  return Hooks;
}
