// The job on the Settings page: open, save, save as, defaults, the recent files, the overview,
// the wizards and handing the job to the scheduler.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTextEdit>

#include "app/core/JobRuns.h"
#include "app/core/ScheduleBackup.h"
#include "app/core/SettingsMessages.h"
#include "app/core/SettingsOverview.h"
#include "controls/AboutForm.h"
#include "controls/UiPrompts.h"
#include "window/BkpTypeDlg.h"
#include "window/MainForm.h"
#include "window/MainFormUi.h"
#include "window/OverviewView.h"

namespace {

// Serves the load dialog and both save dialogs, so all three offer the same filters and the same
// suffix. AName may be empty, as it is when scheduling asks for a name.
TFileDialogRequest SettingsFileRequest(const QString& ATitle, const std::string& AInitialDir, const std::string& AName) {
  TFileDialogRequest Request;
  Request.Title = ATitle;
  Request.InitialDir = QString::fromStdString(AInitialDir);
  Request.FileName = QString::fromStdString(AName);
  Request.Filters = {QStringLiteral("Q-BrontavexG2 Settings (*.dbw)"), QStringLiteral("All files (*)")};
  Request.DefaultSuffix = QStringLiteral("dbw");
  return Request;
}

// Cuts at the last dot, but only when that dot belongs to the file name. "/jobs/night.dbw" gives
// "/jobs/night" and "a.b.dbw" gives "a.b", while "/jobs.old/night" comes back whole because its
// last dot lies before the last slash. An empty name stays empty.
std::string WithoutExtension(const std::string& AFileName) {
  const std::size_t Slash = AFileName.rfind('/');
  const std::size_t Dot = AFileName.rfind('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return AFileName;
  return AFileName.substr(0, Dot);
}

QString Text(const std::string& AText) { return QString::fromStdString(AText); }

// What scheduling asks of the window, through its prompts.
class TWindowScheduleUi : public TScheduleUi {
 public:
  // Keeps APrompts by reference, so the prompts must outlive this object; the folder is copied.
  TWindowScheduleUi(TUiPrompts& APrompts, const std::string& AProgramFolder)
      : FPrompts(APrompts), FProgramFolder(AProgramFolder) {}
  // A cancelled dialog gives an empty name, which is reported as false. AFileName is overwritten
  // even then.
  bool AskSettingsFileName(std::string& AFileName) override {
    const QString Name =
        FPrompts.SaveFileName(SettingsFileRequest(QStringLiteral("Save BrontavexG2 Settings"), FProgramFolder, {}));
    AFileName = Name.toStdString();
    return !Name.isEmpty();
  }
  void ShowError(const std::string& AText) override { FPrompts.ShowError(Text(AText)); }

 private:
  TUiPrompts& FPrompts;
  std::string FProgramFolder;
};

}  // namespace

// Brings the page just shown up to date, then sets the actions for it. The overview is refreshed
// first because that call sets FConfigValid, which the schedule and backup actions read below. On
// the other pages FConfigValid keeps its last value, and OnBackup alone turns those actions off.
void TMainForm::PageControlChange() {
  const bool OnBackup = FUi->PageControl->currentWidget() == FUi->tsBackup;
  if (OnBackup) RefreshSettingsOverview();
  if (FUi->PageControl->currentWidget() == FUi->tsLogs) {
    // The list is rescanned before the grid is refreshed, because the grid's model shows whatever
    // this list holds.
    FLogInfoList.Refresh();
    RefreshLogGrid();
  }
  // Saving needs the Backup page and an enabled load action; this method reads that action's state
  // but does not set it.
  FUi->ActSaveSettings->setEnabled(FUi->ActLoadSettings->isEnabled() && OnBackup);
  FUi->ActSaveSettingsAs->setEnabled(FUi->ActSaveSettings->isEnabled());
  FUi->ActChangeSettings->setEnabled(OnBackup);
  FUi->ActDefaultSettings->setEnabled(OnBackup);
  FUi->ActScheduleBackup->setEnabled(OnBackup && !FPaths.ConsoleProgramFileName.empty() && FConfigValid);
  FUi->ActBackupNow->setEnabled(OnBackup && FConfigValid);
}

// Shows either the overview text or the link label that leads to the wizard, never both. It also
// sets the two run actions itself, since the default settings and the settings wizard call it
// directly, without going through PageControlChange.
void TMainForm::RefreshSettingsOverview() {
  // The leading :: picks the free function of the same name; without it the name would mean this
  // method.
  const TSettingsOverview Overview =
      ::RefreshSettingsOverview(FDocument.BackupConfig(), FUi->PageControl->currentWidget() == FUi->tsBackup,
                                !FPaths.ConsoleProgramFileName.empty());
  // Kept in a field so that PageControlChange can enable the actions without judging the job
  // again.
  FConfigValid = Overview.ConfigValid;
  if (Overview.ShowText) {
    FUi->LabelSetupBackup->hide();
    FUi->RichEditInfo->show();
    FillOverview(*FUi->RichEditInfo, Overview);
  } else {
    FUi->RichEditInfo->hide();
    FUi->RichEditInfo->clear();
    FUi->LabelSetupBackup->show();
  }
  FUi->ActBackupNow->setEnabled(Overview.BackupNowEnabled);
  FUi->ActScheduleBackup->setEnabled(Overview.ScheduleBackupEnabled);
}

// Throws away all recent-file entries of the File menu and builds them anew from FRecentFiles.
// Call it after each change to that list.
void TMainForm::RefreshRecentFilesMenu() {
  for (QAction* Item : FUi->RecentFilesMenuItems) {
    FUi->MnFile->removeAction(Item);
    // Deletion has to wait for the event loop: a click on a recent file opens it, which leads back
    // here while that same action is still emitting its signal.
    Item->deleteLater();
  }
  FUi->RecentFilesMenuItems.clear();
  for (const TRecentFiles::TMenuItem& Entry : FRecentFiles.MenuItems()) {
    auto* Item = new QAction(Text(Entry.Caption), this);
    // Names count from 0: the entry whose tag is kFirstTag becomes MnRecentFile0.
    Item->setObjectName(QStringLiteral("MnRecentFile%1").arg(Entry.Tag - TRecentFiles::kFirstTag));
    Item->setData(Entry.Tag);
    Item->setEnabled(Entry.Enabled);
    // The handler captures this copy of the tag and not Entry, which is gone once the loop is
    // over.
    const int Tag = Entry.Tag;
    connect(Item, &QAction::triggered, this, [this, Tag] { Guarded([this, Tag] { MnOpenRecentFileClick(Tag); }); });
    // Each entry goes in before the same action N1, so the menu keeps the order of the list.
    FUi->MnFile->insertAction(FUi->N1, Item);
    FUi->RecentFilesMenuItems.push_back(Item);
  }
  FUi->MnRecentSep->setVisible(FRecentFiles.SeparatorVisible());
}

// Asks what must happen to the job in the window before another replaces it. True means the caller
// may go on; false means the current job has to stay, either because the user cancelled or because
// the save they asked for failed.
bool TMainForm::DealWithCurrentJob() {
  std::string Error;
  switch (FDocument.BeforeReplace()) {
    case TSettingsDocument::brNothing: return true;
    // In command-line mode the last settings are not written at all, and the replacement goes
    // ahead.
    case TSettingsDocument::brSaveLastSettings:
      // The last settings are a convenience: a save that fails is told, and never keeps the
      // user from the job asked for. The atomic save left the file on disk as it was.
      if (!CommandLineMode() && !FDocument.SaveSettings(FPaths.LastSettingsFileName, Error))
        FPrompts.ShowError(Text(SavingSettingsFailText(FPaths.LastSettingsFileName, Error)));
      return true;
    // Yes saves under the job's own name and goes on only if that worked, so a failed save does
    // not lose the changes. No drops the changes. Any other answer counts as cancel.
    case TSettingsDocument::brAskSave: {
      const std::string Name = FDocument.SettingsFileName();
      switch (FPrompts.AskYesNoCancel(Text(SettingsChangedQuestionText(Name)))) {
        case TPromptAnswer::Yes:
          if (FDocument.SaveSettings(Name, Error)) return true;
          FPrompts.ShowError(Text(SavingSettingsFailText(Name, Error)));
          return false;
        case TPromptAnswer::No: return true;
        default: return false;
      }
    }
  }
  return false;
}

// Loads the file without asking about the current job, so callers that could lose changes go
// through OpenSettingsFile. After a failed load the caption, the recent files and the page shown
// are left as they were.
bool TMainForm::OpenLoaded(const std::string& AFileName) {
  std::string Error;
  if (!FDocument.OpenSettingsFile(AFileName, Error)) {
    FPrompts.ShowError(Text(LoadingSettingsFailText(AFileName, Error)));
    return false;
  }
  ApplyDocumentCaption();
  FRecentFiles.AddToRecentFiles(AFileName);
  RefreshRecentFilesMenu();
  // Comes last, as selecting the page also rebuilds the overview, and that has to show the job
  // just loaded.
  SelectPage(FUi->tsBackup);
  return true;
}

// The lock is tested first, so no question about the current job appears during a run. The job is
// dealt with before the load, which means a save the user agreed to has already happened if the
// new file then fails to open.
bool TMainForm::OpenSettingsFile(const std::string& AFileName) {
  if (FProcessingLock || !DealWithCurrentJob()) return false;
  return OpenLoaded(AFileName);
}

// A tag that no longer has an entry is ignored.
void TMainForm::MnOpenRecentFileClick(int ATag) {
  std::string FileName;
  if (!FRecentFiles.EntryOfTag(ATag, FileName)) return;
  OpenSettingsFile(FileName);
}

// The file is picked before the current job is dealt with, so cancelling the dialog neither asks
// about that job nor saves it.
void TMainForm::ActLoadSettingsExecute() {
  if (FProcessingLock) return;
  const QString Name = FPrompts.OpenFileName(SettingsFileRequest(QStringLiteral("Load BrontavexG2 Settings"),
                                                                 FPaths.ProgramFolder, FDocument.SettingsFileName()));
  if (!Name.isEmpty()) OpenSettingsFile(Name.toStdString());
}

void TMainForm::ActSaveSettingsExecute() {
  if (FProcessingLock) return;
  const std::string Name = FDocument.SettingsFileName();
  // A job that has never had a file goes to Save As, which shows its own messages.
  if (Name.empty()) {
    ActSaveSettingsAsExecute();
    return;
  }
  std::string Error;
  if (FDocument.SaveSettings(Name, Error))
    FPrompts.ShowInformation(Text(SettingsSavedText(Name)));
  else
    FPrompts.ShowError(Text(SavingSettingsFailText(Name, Error)));
}

// The dialog starts from the current name without its extension. The recent files and the caption
// change only after the file has been written, so a failed save leaves both alone.
void TMainForm::ActSaveSettingsAsExecute() {
  if (FProcessingLock) return;
  const QString Picked = FPrompts.SaveFileName(SettingsFileRequest(
      QStringLiteral("Save BrontavexG2 Settings"), FPaths.ProgramFolder, WithoutExtension(FDocument.SettingsFileName())));
  if (Picked.isEmpty()) return;
  const std::string Name = Picked.toStdString();
  std::string Error;
  if (!FDocument.SaveSettingsAs(Name, Error)) {
    FPrompts.ShowError(Text(SavingSettingsFailText(Name, Error)));
    return;
  }
  FRecentFiles.AddToRecentFiles(Name);
  RefreshRecentFilesMenu();
  ApplyDocumentCaption();
  FPrompts.ShowInformation(Text(SettingsSavedText(Name)));
}

void TMainForm::ActExitExecute() {
  if (!FProcessingLock) close();
}

void TMainForm::ActAboutExecute() {
  if (FProcessingLock) return;
  TAboutForm About(this);
  About.AdjustFormSize();
  FPrompts.ShowModal(About);
}

void TMainForm::ActDefaultSettingsExecute() {
  if (FProcessingLock) return;
  if (!FPrompts.AskYesNo(QStringLiteral("Are you sure to change settings to default values?"))) return;
  // The caption and the overview are both drawn from the document, so they follow the reset.
  FDocument.DefaultSettings(true);
  ApplyDocumentCaption();
  RefreshSettingsOverview();
}

// Runs the settings wizard. AFromWizardButton is true from the Welcome page, where the wizard
// starts empty, and false from the Backup page, where it starts from the current job if that is
// filled in.
void TMainForm::ActChangeSettingsExecute(bool AFromWizardButton) {
  if (FProcessingLock) return;
  if (!FHooks.ChangeSettings) {
    NotInThisBuild(QStringLiteral("The settings wizard"));
    return;
  }
  const TBackupConfig& Current = FDocument.BackupConfig();
  // The current job is worth starting from only with a server address, a backups folder and a
  // known disk format; if one is missing, the wizard gets null and starts empty.
  const bool Filled = !AFromWizardButton && !Current.vCenterAddr.empty() && !Current.BackupsFolder.Original.empty() &&
                      Current.DiskFileFormat != bffUnknown;
  // The wizard fills a separate object, so leaving it without OK does not touch the document.
  TBackupConfig Result;
  if (!FHooks.ChangeSettings(*this, FPrompts, Filled ? &Current : nullptr, Result)) return;
  FDocument.SetBackupConfig(Result);
  FConfigValid = true;
  // From the Welcome page the window moves to the Backup page, and that move refreshes the
  // overview. Otherwise the Backup page is already shown and only needs the refresh.
  if (AFromWizardButton)
    SelectPage(FUi->tsBackup);
  else
    RefreshSettingsOverview();
}

// Both wizards work on the backups of the document's current job; the flag selects the wizard and,
// afterwards, the matching run.
void TMainForm::WizardClick(bool ARestoreToESX) {
  if (FProcessingLock) return;
  if (!FHooks.RestoreWizard) {
    NotInThisBuild(ARestoreToESX ? QStringLiteral("The restore wizard") : QStringLiteral("The conversion wizard"));
    return;
  }
  // The wizard the job comes from holds the job's disk readers: it goes only after the run.
  const std::unique_ptr<TRestoreWizardJob> Job =
      FHooks.RestoreWizard(*this, FPrompts, FDocument.BackupConfig(), ARestoreToESX);
  if (!Job) return;
  if (ARestoreToESX)
    RestoreVM(Job->Config());
  else
    ConvertVM(Job->Config());
}

// The dialog for the backup type is passed as a callback, so the run code decides if and when to
// ask and supplies the texts.
void TMainForm::ActBackupNowExecute() {
  if (FProcessingLock) return;
  FRuns->BackupNow(FDocument.BackupConfig(),
                   [this](const TBkpTypeDlgTexts& ATexts) { return ShowBkpTypeDlg(FPrompts, this, ATexts); });
}

// AConfig belongs to the wizard job that WizardClick holds, so the run must be done with it when
// this returns.
void TMainForm::RestoreVM(const TRestoreConfig& AConfig) { FRuns->RestoreVM(AConfig); }

void TMainForm::ConvertVM(const TRestoreConfig& AConfig) { FRuns->ConvertVM(AConfig); }

// Unlike the other commands it does not return on FProcessingLock but hands the lock to
// ScheduleBackup, which gives the result.
void TMainForm::ActScheduleBackupExecute() {
  TWindowScheduleUi Ui(FPrompts, FPaths.ProgramFolder);
  pid_t Pid = -1;
  const TScheduleResult Result =
      ScheduleBackup(FPaths.ConsoleProgramFileName, FProcessingLock, FDocument, FRecentFiles, Ui, &Pid);
  // Done for every result, because scheduling can ask for a file name and is given the document
  // and the recent files to work on, even if nothing is started in the end.
  ApplyDocumentCaption();
  RefreshRecentFilesMenu();
  if (Result != srStarted) return;
  // The process id is kept before the window closes, and only for a process that was started.
  FLastStartedProcess = Pid;
  close();
}
