#pragma once
// TSettingsDlgForm: the settings wizard, a modal dialog that edits one backup job over ten
// pages (login and VMs, management, folders, offsite storages, format, compression,
// encryption, options), each a class of its own (wizards/Settings*Page.h). The rules live in
// wizards/model: every change copies the pages' controls into a TSettingsState, asks the model
// and shows its answer; the job goes in and out through the pages' parts in the model
// (SettingsConfig.h). Questions, messages and nested dialogs go through the TUiPrompts given;
// the dialog writes no file but the recent server addresses.
//
// Use: construct, InitFromConfig (optional), Prompts.ShowModal(dialog); on QDialog::Accepted
// ResultConfig() holds the job. While a login waits (controls/NestedWait.h) the dialog refuses
// to close. GUI thread only; no exception leaves a slot or event handler.
#include <memory>
#include <string>
#include <vector>

#include "records/BackupConfig.h"
#include "wizards/SettingsWizardPage.h"
#include "wizards/WizardForm.h"
#include "wizards/model/SettingsState.h"
#include "wizards/model/VMSelection.h"

class TKPXImageListResource;
class TRecentServerAddrs;
class TSettingsLoginPage;
class TSettingsVMachinesPage;
class TVMInfoGridView;
class TVMTreeWidget;

class TSettingsDlgForm : public TWizardForm, private TSettingsPageHost {
  Q_OBJECT
 public:
  TSettingsDlgForm(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, QWidget* Parent = nullptr);
  ~TSettingsDlgForm() override;

  void InitFromConfig(const TBackupConfig& Config);
  bool GetConfig(TBackupConfig& Config, std::string& ErrorDesc);
  // The job Finish built; valid after QDialog::Accepted.
  const TBackupConfig& ResultConfig() const { return FResultConfig; }

  // The state the controls hold now (tests and the window read it).
  TSettingsState State() override;
  TVMSelection& Selection() { return FSelection; }
  TVMTreeWidget* Tree() const;
  TVMInfoGridView* Grid() const;

 private:
  // The pages' host.
  TWizardForm& Form() override { return *this; }
  // Everything that follows from the state: the pages' visibility, enabled states and
  // captions, the title, Next.
  void Refresh() override;
  bool Writing() const override { return FWriting; }

  // The bridge between the pages' controls and the model.
  void ReadControls(TSettingsState& S) const;
  void WriteControls(const TSettingsState& S);
  void SetPage(int Page);

  void NextClick() override;
  void PrevClick() override;
  void FinishClick() override;
  void LoginClick();
  bool LoginAndLoadInventory(std::string& ErrorDesc);

  TRecentServerAddrs& FRecentAddrs;
  TBackupConfig FResultConfig;
  TSettingsState FModel;  // the facts the controls do not hold (applied management, pins)
  TVMSelection FSelection;
  bool FWriting = false;

  TKPXImageListResource* FImages = nullptr;
  TKPXImageListResource* FBackupImages = nullptr;
  // In page order; they point into FSelection and go before it.
  std::vector<std::unique_ptr<TSettingsWizardPage>> FPages;
  TSettingsLoginPage* FLoginPage = nullptr;
  TSettingsVMachinesPage* FVMPage = nullptr;
};

// The window's Backup Wizard and Change Settings: a settings wizard filled from Current when
// the command came from Change Settings (FromChangeSettings) and the job has a host address, a
// backups folder and a disk file format; an empty one otherwise. True with Result on Finish;
// false (Result untouched) on Cancel, Esc or closing.
bool ShowSettingsWizard(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, const TBackupConfig& Current,
                        bool FromChangeSettings, TBackupConfig& Result, QWidget* Parent = nullptr);
