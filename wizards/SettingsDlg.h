#pragma once
// TSettingsDlgForm: the settings wizard, a modal dialog that edits one backup job over ten
// pages (login and VMs, management, folders, offsite storages, format, compression,
// encryption, options). The rules live in wizards/model: every change copies the controls into
// a TSettingsState, asks the model and shows its answer. Questions, messages and nested dialogs
// go through the TUiPrompts given; the dialog writes no file but the recent server addresses.
//
// Use: construct, InitFromConfig (optional), Prompts.ShowModal(dialog); on QDialog::Accepted
// ResultConfig holds the job. While a login waits (controls/NestedWait.h) the dialog refuses
// to close. GUI thread only; no exception leaves a slot or event handler.
#include <memory>
#include <string>

#include "records/BackupConfig.h"
#include "wizards/WizardForm.h"
#include "wizards/model/SettingsState.h"
#include "wizards/model/VMSelection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TKPXImageListResource;
class TMultiFontText;
class TMultiStyleText;
class TRecentServerAddrs;
class TUiPrompts;
class TUpDownEdit;
class TVMInfoGridView;
class TVMTreeWidget;

class TSettingsDlgForm : public TWizardForm {
  Q_OBJECT
 public:
  TSettingsDlgForm(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, QWidget* Parent = nullptr);
  ~TSettingsDlgForm() override;

  void InitFromConfig(const TBackupConfig& Config);
  bool GetConfig(TBackupConfig& Config, std::string& ErrorDesc);
  TBackupConfig ResultConfig;

  // The state the controls hold now (tests and the window read it).
  TSettingsState State();
  TVMSelection& Selection() { return FSelection; }
  TVMTreeWidget* Tree() const { return FTree; }
  TVMInfoGridView* Grid() const { return FGrid; }

 private:
  struct TStorageControls;
  QWidget* BuildLoginPage();
  QWidget* BuildVMPage();
  QWidget* BuildBackupTypePage();
  QWidget* BuildBackupSpecsPage();
  QWidget* BuildOffsitePage(TStorageControls& C, bool Diff);
  QWidget* BuildFormatPage();
  QWidget* BuildCompressionPage();
  QWidget* BuildEncryptionPage();
  QWidget* BuildOptionsPage();

  // The bridge between controls and model.
  void ReadControls(TSettingsState& S) const;
  void WriteControls(const TSettingsState& S);
  // Everything that follows from the state: visibility, enabled states, captions, Next.
  void Refresh();
  void SetPage(int Page);

  // Handlers.
  void NextClick() override;
  void PrevClick() override;
  void FinishClick() override;
  void LoginClick();
  bool LoginAndLoadInventory(std::string& ErrorDesc);
  void BuildVMTree();
  void TreeTypeChange();
  void SFTPTestClick(bool Diff);
  void StorageFolderClick(bool Diff);
  void KeyFileClick(bool Diff);
  void ShowVariableMenu(QLineEdit* Edit, const QPoint& Pos);
  void MonthDayChange();
  void RefreshNodeStates();
  void FillRecentAddrs();

  TRecentServerAddrs& FRecentAddrs;
  TSettingsState FModel;  // the facts the controls do not hold (applied management, pins)
  TVMSelection FSelection;
  TVMTree FVMTree;
  bool FWriting = false;
  bool FMonthDayLock = false;

  TKPXImageListResource* FImages = nullptr;
  TKPXImageListResource* FBackupImages = nullptr;

  // Page 0.
  QComboBox* FAddr = nullptr;
  QLineEdit *FUser = nullptr, *FPassword = nullptr;
  QPushButton *FLogin = nullptr, *FCancelLogin = nullptr;
  QLabel* FConnecting = nullptr;
  QProgressBar* FTimeout = nullptr;
  // Page 1.
  QComboBox* FTreeType = nullptr;
  TVMTreeWidget* FTree = nullptr;
  TVMInfoGridView* FGrid = nullptr;
  // Page 2.
  QRadioButton *FNoRotation = nullptr, *FDiffSame = nullptr, *FDiffOther = nullptr, *FIncSame = nullptr,
               *FIncOther = nullptr;
  QCheckBox* FOffsiteBkp = nullptr;
  // Page 3.
  QLabel* FBackupsFolderLabel = nullptr;
  QLineEdit* FBackupsFolder = nullptr;
  QWidget* FPanelBR = nullptr;
  QComboBox *FHistFull = nullptr, *FHistDiff = nullptr, *FHistMonths = nullptr, *FHistMonthDay = nullptr;
  QWidget* FPreview = nullptr;
  QLabel* FTotals = nullptr;
  QLabel* FMaxDiffLabel = nullptr;
  QLineEdit* FMaxDiffSize = nullptr;
  QComboBox* FMaxDiffUnit = nullptr;
  QWidget* FFullFolderGroup = nullptr;
  QLineEdit* FFullBackupsFolder = nullptr;
  QCheckBox* FAutoPurge = nullptr;
  QRadioButton *FIfNoFullCreateDiff = nullptr, *FIfNoFullTerminate = nullptr;
  // Pages 4 and 5.
  QLineEdit* FTransportPath = nullptr;
  TUpDownEdit* FTransCnt = nullptr;
  std::unique_ptr<TStorageControls> FFullSt, FDiffSt;
  QCheckBox* FSameAsFull = nullptr;
  QCheckBox* FDiffLimit = nullptr;
  TUpDownEdit* FDiffLimitSpeed = nullptr;
  QComboBox* FDiffLimitUnit = nullptr;
  TMultiFontText* FDiffHeading = nullptr;
  // Page 6.
  QRadioButton* FFormats[9] = {};
  // Page 7.
  QCheckBox *FCompressFull = nullptr, *FCompressDiff = nullptr;
  QSlider *FLevelFull = nullptr, *FLevelDiff = nullptr;
  QWidget *FLevelFullRow = nullptr, *FLevelDiffRow = nullptr;
  // Page 8.
  QCheckBox *FEncryptFull = nullptr, *FEncryptDiff = nullptr, *FSameDiffPass = nullptr;
  QLineEdit *FFullPassA = nullptr, *FFullPassB = nullptr, *FDiffPassA = nullptr, *FDiffPassB = nullptr;
  QComboBox *FFullCipher = nullptr, *FDiffCipher = nullptr;
  QWidget *FFullEncPanel = nullptr, *FDiffEncPanel = nullptr, *FDiffPassPanel = nullptr, *FDiffCipherPanel = nullptr;
  // Page 9.
  QCheckBox *FPowerOff = nullptr, *FQuiesced = nullptr, *FMountable = nullptr, *FOVFError = nullptr,
            *FLimit = nullptr;
  TUpDownEdit* FLimitSpeed = nullptr;
  QComboBox *FLimitUnit = nullptr, *FLimitScope = nullptr;
};

// The window's Backup Wizard and Change Settings: a settings wizard filled from Current when
// the command came from Change Settings (FromChangeSettings) and the job has a host address, a
// backups folder and a disk file format; an empty one otherwise. True with Result on Finish;
// false (Result untouched) on Cancel, Esc or closing.
bool ShowSettingsWizard(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, const TBackupConfig& Current,
                        bool FromChangeSettings, TBackupConfig& Result, QWidget* Parent = nullptr);
