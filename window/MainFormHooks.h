#pragma once
// The windows other parts of the program add to the main window: the settings and restore
// wizards and the run-log viewer. Each is a hook the program's start-up fills in; a hook left
// empty makes its command say that the part is not in this build. GUI thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/BackupConfig.h"
#include "records/BackupParams.h"

class QWidget;
class TCustomImageList;
class TTextLines;
class TUiPrompts;
struct TRestoreConfig;

// A restore or conversion the restore wizard has set up. The wizard owns the opened reader
// chains of the job's disks and stays alive (hidden) as long as this object: the run that uses
// Config() ends before it goes.
class TRestoreWizardJob {
 public:
  virtual ~TRestoreWizardJob() = default;
  virtual const TRestoreConfig& Config() const = 0;
};

struct TMainFormHooks {
  // The settings wizard. AInitFrom is the job to start from, or null for an empty wizard.
  // True (with AResult) when the user finished it with OK.
  std::function<bool(QWidget& AParent, TUiPrompts& APrompts, const TBackupConfig* AInitFrom, TBackupConfig& AResult)>
      ChangeSettings;
  // The restore wizard (ARestoreToESX) or the conversion wizard on the backups folder of AJob,
  // whose pinned host certificate it trusts; the job the user finished it with, null when the
  // user left it. The window runs the job.
  std::function<std::unique_ptr<TRestoreWizardJob>(QWidget& AParent, TUiPrompts& APrompts, const TBackupConfig& AJob,
                                                   bool ARestoreToESX)>
      RestoreWizard;
  // The run-log viewer showing ALines (shared, not copied) with the message pictures of
  // AImageListMsg (information, error, warning) and the buttons' pictures of AImageListRes.
  std::function<void(QWidget& AParent, TUiPrompts& APrompts, std::shared_ptr<const TTextLines> ALines,
                     TCustomImageList& AImageListMsg, TCustomImageList& AImageListRes)>
      ViewLog;
};
