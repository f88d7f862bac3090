#include "window/ProgramHooks.h"

#include <QWidget>
#include <optional>

#include "controls/UiPrompts.h"
#include "wizards/RestoreDlg.h"
#include "wizards/SettingsDlg.h"
#include "wizards/TXTLogViewer.h"
#include "wizards/model/RecentServerAddr.h"

namespace {

// The restore wizard with the recent server addresses it offers, which it refers to.
class TWizardRestoreJob final : public TRestoreWizardJob {
 public:
  explicit TWizardRestoreJob(const std::string& ARecentAddrFileName) : FRecent(ARecentAddrFileName) {
    FRecent.LoadRecentServerAddrs();
  }
  TRestoreDlgForm& Open(TUiPrompts& APrompts, QWidget& AParent) { return FForm.emplace(APrompts, FRecent, &AParent); }
  const TRestoreConfig& Config() const override { return FForm->RestoreConfig(); }

 private:
  TRecentServerAddrs FRecent;
  std::optional<TRestoreDlgForm> FForm;  // after FRecent: goes first
};

}  // namespace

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
  Hooks.ViewLog = [](QWidget& AParent, TUiPrompts& APrompts, std::shared_ptr<const TTextLines> ALines,
                     TCustomImageList& AImageListMsg, TCustomImageList& AImageListRes) {
    ShowTXTLogViewer(APrompts, &AImageListRes, &AImageListMsg, std::move(ALines), &AParent);
  };
  // The restore and conversion wizard on the job's backups folder. The wizard owns the disk
  // readers of the job it returns: it stays alive (hidden) with the job until the run has ended.
  Hooks.RestoreWizard = [Paths](QWidget& AParent, TUiPrompts& APrompts, const TBackupConfig& AJob,
                                bool ARestoreToESX) -> std::unique_ptr<TRestoreWizardJob> {
    auto Job = std::make_unique<TWizardRestoreJob>(Paths ? Paths->RecentAddrFileName
                                                         : ProgramPaths().RecentAddrFileName);
    TRestoreDlgForm& Form = Job->Open(APrompts, AParent);
    Form.Init(AJob.BackupsFolder.Original, ARestoreToESX);
    // The certificate the job pinned for its host is not asked about again.
    Form.SetJobHost(AJob.vCenterAddr, AJob.vCenterThumbprint);
    if (APrompts.ShowModal(Form) != QDialog::Accepted) return nullptr;
    Form.hide();
    return Job;
  };
  return Hooks;
}
