#include "window/ProgramHooks.h"

#include <QWidget>
#include <optional>

#include "controls/UiPrompts.h"
#include "window/MainForm.h"
#include "wizards/RestoreDlg.h"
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
  // The restore and conversion wizard on the job's backups folder, then its run. The wizard
  // owns the disk readers the run uses: it stays alive (hidden) until the run has ended.
  Hooks.RestoreWizard = [Paths](TMainForm& AForm, bool ARestoreToESX) {
    TRecentServerAddrs Recent(Paths ? Paths->RecentAddrFileName : ProgramPaths().RecentAddrFileName);
    Recent.LoadRecentServerAddrs();
    TRestoreDlgForm Form(AForm.Prompts(), Recent, &AForm);
    const TBackupConfig& Job = AForm.Document().BackupConfig();
    Form.Init(Job.BackupsFolder.Original, ARestoreToESX);
    // The certificate the job pinned for its host is not asked about again.
    Form.SetJobHost(Job.vCenterAddr, Job.vCenterThumbprint);
    if (AForm.Prompts().ShowModal(Form) != QDialog::Accepted) return;
    Form.hide();
    if (ARestoreToESX) AForm.RestoreVM(Form.RestoreConfig());
    else AForm.ConvertVM(Form.RestoreConfig());
  };
  return Hooks;
}
