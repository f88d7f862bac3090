#pragma once
// The windows other parts of the program add to the main window: the settings and restore
// wizards and the run-log viewer. Each is a hook the program's start-up fills in; a hook left
// empty makes its command say that the part is not in this build. GUI thread.
#include <functional>
#include <string>
#include <vector>

#include "records/BackupConfig.h"
#include "records/BackupParams.h"

class QWidget;
class TCustomImageList;
class TMainForm;
class TUiPrompts;

struct TMainFormHooks {
  // The settings wizard. AInitFrom is the job to start from, or null for an empty wizard.
  // True (with AResult) when the user finished it with OK.
  std::function<bool(QWidget& AParent, TUiPrompts& APrompts, const TBackupConfig* AInitFrom, TBackupConfig& AResult)>
      ChangeSettings;
  // The restore wizard (ARestoreToESX) or the conversion wizard, and the run it ends with.
  std::function<void(TMainForm& AForm, bool ARestoreToESX)> RestoreWizard;
  // The run-log viewer showing ALines with the message pictures of AImageListMsg (information,
  // error, warning) and the buttons' pictures of AImageListRes.
  std::function<void(QWidget& AParent, TUiPrompts& APrompts, const std::vector<std::string>& ALines,
                     TCustomImageList& AImageListMsg, TCustomImageList& AImageListRes)>
      ViewLog;
};
