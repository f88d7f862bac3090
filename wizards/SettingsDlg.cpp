/*
 * Runs the wizard by moving one TSettingsState between the page objects, the model functions and
 * FModel. State() lays the controls' values over FModel; Refresh shows what follows from that
 * state without storing it. Next, loading a job and moving between pages update FModel, and the
 * first two also write the state back to the controls. FWriting is up during such writes and
 * refreshes, so signals from the controls cannot start another refresh. A login fills FSelection,
 * from which the VM page builds its tree.
 */
#include "wizards/SettingsDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "controls/ImageListResource.h"
#include "controls/UiPrompts.h"
#include "wizards/HostLogin.h"
#include "wizards/SettingsBackupSpecsPage.h"
#include "wizards/SettingsBackupTypePage.h"
#include "wizards/SettingsCompressionPage.h"
#include "wizards/SettingsEncryptionPage.h"
#include "wizards/SettingsFormatSpecsPage.h"
#include "wizards/SettingsLoginPage.h"
#include "wizards/SettingsOffsitePages.h"
#include "wizards/SettingsOptionsPage.h"
#include "wizards/SettingsVMachinesPage.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/SettingsConfig.h"
#include "wizards/model/SettingsFlow.h"

TSettingsDlgForm::TSettingsDlgForm(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, QWidget* Parent)
    : TWizardForm(Prompts, Parent), FRecentAddrs(RecentAddrs) {
  setWindowTitle("Settings");
  setObjectName("SettingsDlgForm");
  FImages = AddImageList("ImageRes", WizardImageNames());
  FBackupImages = AddImageList("ImgListBackups", {"X_BACKUP_MONTH", "X_BACKUP_FULL", "X_BACKUP_DIFF"});
  BuildTitleBand();
  // The host base is private, so the conversion has to happen here; std::make_unique could not do
  // it inside its own body.
  TSettingsPageHost& host = *this;
  // FPages takes ownership, and the caller gets a plain pointer of the page's own type. The order
  // of these calls sets the notebook index, which must agree with the sp constants.
  auto add = [this](auto Page) {
    auto* page = Page.get();
    FPages.push_back(std::move(Page));
    return page;
  };
  FLoginPage = add(std::make_unique<TSettingsLoginPage>(host, FRecentAddrs));
  FVMPage = add(std::make_unique<TSettingsVMachinesPage>(host, FSelection, FImages));
  add(std::make_unique<TSettingsBackupTypePage>(host));
  add(std::make_unique<TSettingsBackupSpecsPage>(host, FBackupImages));
  TSettingsOffsiteFullPage* offsiteFull = add(std::make_unique<TSettingsOffsiteFullPage>(host));
  // This page is given the full page's storage object, so the full page has to be built first.
  add(std::make_unique<TSettingsOffsiteDiffIncrPage>(host, offsiteFull->Storage()));
  add(std::make_unique<TSettingsFormatSpecsPage>(host));
  add(std::make_unique<TSettingsCompressionPage>(host));
  add(std::make_unique<TSettingsEncryptionPage>(host));
  add(std::make_unique<TSettingsOptionsPage>(host));
  std::vector<QWidget*> pages;
  for (const auto& p : FPages) pages.push_back(p->Widget());
  BuildNotebook(pages);
  BuildButtons("Finish");
  FLoginPage->OnLogin = [this] { LoginClick(); };
  FWriting = true;
  WriteControls(FModel);
  FWriting = false;
  FLoginPage->FillRecentAddrs();
  FLoginPage->SelectFirstRecentAddr();
  SetPage(spLogin);
  resize(760, 560);
}

TSettingsDlgForm::~TSettingsDlgForm() {
  // Rows and nodes point into the selection: they go first.
  FVMPage->ClearVMTree();
}

TVMTreeWidget* TSettingsDlgForm::Tree() const { return FVMPage->Tree(); }
TVMInfoGridView* TSettingsDlgForm::Grid() const { return FVMPage->Grid(); }

// ---- the bridge ----

void TSettingsDlgForm::ReadControls(TSettingsState& S) const {
  // The notebook's index decides the page number, whatever FModel.Page holds.
  S.Page = FNotebook->currentIndex();
  for (const auto& p : FPages) p->Read(S);
}

TSettingsState TSettingsDlgForm::State() {
  // Starting from FModel keeps the facts that no control holds, such as the pinned thumbprint; the
  // pages then overwrite the fields they own.
  TSettingsState s = FModel;
  ReadControls(s);
  return s;
}

void TSettingsDlgForm::WriteControls(const TSettingsState& S) {
  // The old value is restored rather than set to false, so a call made while the flag is already
  // up, as in the constructor, does not lower it too early.
  const bool was = FWriting;
  FWriting = true;
  for (const auto& p : FPages) p->Write(S);
  FWriting = was;
}

void TSettingsDlgForm::Refresh() {
  // Controls can signal before the notebook exists or while another pass is changing them; both
  // cases are dropped here.
  if (FWriting || !FNotebook) return;
  const bool was = FWriting;
  FWriting = true;
  const TSettingsState s = State();
  for (const auto& p : FPages) p->Refresh(s);
  FTitle->setText(Q(PageTitle(s, s.Page)));
  // The selection is checked just for the VM page; other pages pass a count of 0.
  FNext->setEnabled(NextEnabled(s, s.Page, s.Page == spVMachines ? FSelection.Check().Count : 0));
  FWriting = was;
}

void TSettingsDlgForm::SetPage(int Page) {
  ShowPageFrame(Page, Page != spLogin, Page >= spVMachines && Page <= spEncryption, Page != spLogin,
                Page == spOptions);
  FModel.Page = Page;
  Refresh();
  // Typing goes to the page, not to the button that led here (page 1: its tree).
  FocusPage(Page == spVMachines ? FVMPage->Tree() : nullptr);
}

// ---- job in and out ----

void TSettingsDlgForm::InitFromConfig(const TBackupConfig& Config) {
  TSettingsState s = State();
  ::InitFromConfig(s, FSelection, Config);
  // FModel must take the new state before Refresh, because State() starts from FModel and would
  // otherwise bring back old values for facts the controls do not hold.
  FModel = s;
  WriteControls(s);
  Refresh();
}

bool TSettingsDlgForm::GetConfig(TBackupConfig& Config, std::string& ErrorDesc) {
  return ::GetConfig(State(), FSelection, Config, ErrorDesc);
}

// ---- navigation ----

void TSettingsDlgForm::NextClick() {
  TSettingsState s = State();
  // GoNext works on a copy, so after an error or a refused move FModel and the controls are as
  // they were.
  const TWizardStep r = GoNext(s, s.Page == spVMachines ? FSelection.Check() : TVMSelectionCheck{});
  if (!r.Error.empty()) {
    FPrompts.ShowError(Q(r.Error));
    return;
  }
  if (!r.Moved) return;
  FModel = s;
  WriteControls(s);  // what Next decided (history forced to none, boxes kept on)
  SetPage(s.Page);
}

void TSettingsDlgForm::PrevClick() {
  // A negative page means there is nothing to go back to. What was entered stays in the controls,
  // so nothing is written back here.
  const int p = PrevPage(State(), PageIndex());
  if (p >= 0) SetPage(p);
}

void TSettingsDlgForm::FinishClick() {
  TBackupConfig config;
  std::string error;
  if (!GetConfig(config, error)) {
    FPrompts.ShowError(Q(error));
    return;
  }
  FResultConfig = std::move(config);
  accept();
}

// ---- login and inventory ----

void TSettingsDlgForm::LoginClick() {
  // FWaiting is handed to RunHostLogin; while it is set, a second login request is ignored.
  if (FWaiting) return;
  FLoginPage->SetButtonsEnabled(false);
  FNotebook->setEnabled(false);
  FLoginPage->ShowConnecting(true);
  std::string error;
  const bool ok = LoginAndLoadInventory(error);
  // The controls are released before the result is looked at, so a failed login also leaves the
  // page usable.
  FLoginPage->ShowConnecting(false);
  FLoginPage->SetButtonsEnabled(true);
  FNotebook->setEnabled(true);
  if (!ok) {
    if (!error.empty()) FPrompts.ShowError(Q(error));
    return;
  }
  FVMPage->BuildVMTree();
  FLoginPage->RecordAddr();
  SetPage(spVMachines);
}

bool TSettingsDlgForm::LoginAndLoadInventory(std::string& ErrorDesc) {
  ErrorDesc.clear();
  // The tree goes before the selection because its nodes point into it. Both are emptied up front,
  // so a failed login leaves no VMs from an earlier host.
  FVMPage->ClearVMTree();
  FSelection.Clear();
  const TSettingsState s = State();
  THostLoginResult login = RunHostLogin(
      FPrompts, s.Addr, PinnedThumbprintFor(s),
      [&s](const std::string& Pin) { return std::make_unique<TInitTreeThread>(s.Addr, s.User, LoginPassword(s), Pin); },
      FWaiting);
  switch (login.End) {
    case THostLoginEnd::LoggedIn:
      FSelection.TakeInventory(std::move(login.Worker->List));
      // The address is kept beside the pin, so that a pin can be told to belong to this host when
      // the user later enters another one.
      FModel.PinAddr = s.Addr;
      FModel.Pin = login.Pin;
      return true;
    case THostLoginEnd::NotTrusted: return false;  // the user said No: nothing more to show
    case THostLoginEnd::Failed:
    case THostLoginEnd::WaitFailed: break;
  }
  ErrorDesc = login.Error;
  return false;
}

bool ShowSettingsWizard(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, const TBackupConfig& Current,
                        bool FromChangeSettings, TBackupConfig& Result, QWidget* Parent) {
  TSettingsDlgForm form(Prompts, RecentAddrs, Parent);
  if (FromChangeSettings && !Current.vCenterAddr.empty() && !Current.BackupsFolder.Original.empty() &&
      Current.DiskFileFormat != bffUnknown)
    form.InitFromConfig(Current);
  if (Prompts.ShowModal(form) != QDialog::Accepted) return false;
  // The form ends with this function, so the job is copied out of it first.
  Result = form.ResultConfig();
  return true;
}
