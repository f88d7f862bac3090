#pragma once
// Page 3 of the settings wizard ("BackupSpecs"): the backups folder and, with rotation, the
// panel PanelBR: how many full and differential / incremental backups and monthly ones are kept
// (with a preview of the backups the counts keep and their total), the maximum differential /
// incremental size, and the full backups folder with what to do when it cannot be reached. The
// folder edits carry the variable menu. GUI thread only.
#include "wizards/SettingsWizardPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TCustomImageList;

class TSettingsBackupSpecsPage : public TSettingsWizardPage {
 public:
  // BackupImages: the preview's pictures (borrowed).
  TSettingsBackupSpecsPage(TSettingsPageHost& Host, TCustomImageList* BackupImages);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState& S) override;

 private:
  // PanelBR, with the full backups folder group inside.
  QWidget* BuildRotationPanel(TCustomImageList* BackupImages);
  QWidget* BuildFullFolderGroup();
  void MonthDayChange();

  bool FMonthDayLock = false;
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
};
