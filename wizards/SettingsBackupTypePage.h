#pragma once
// Page 2 of the settings wizard ("BackupType"): the backup management (one backup without
// rotation; full and differential or full and incremental backups, in one location or with the
// full backups elsewhere) and "Offsite backup". The choices with differential or incremental
// backups stay enabled only while the VM selection supports changed areas. GUI thread only.
#include "wizards/SettingsWizardPage.h"

class QCheckBox;
class QRadioButton;

class TSettingsBackupTypePage : public TSettingsWizardPage {
 public:
  explicit TSettingsBackupTypePage(TSettingsPageHost& Host);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState& S) override;

 private:
  QRadioButton *FNoRotation = nullptr, *FDiffSame = nullptr, *FDiffOther = nullptr, *FIncSame = nullptr,
               *FIncOther = nullptr;
  QCheckBox* FOffsiteBkp = nullptr;
};
