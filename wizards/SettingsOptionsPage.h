#pragma once
// Page 9 of the settings wizard ("Options"), where Finish is: power off before the backup,
// quiesced snapshots, the mountable differential disk, an OVF failure logged as an error, and the
// transfer speed limit with its unit and, with rotation, its scope. GUI thread only.
#include "wizards/SettingsWizardPage.h"

class QCheckBox;
class QComboBox;
class TUpDownEdit;

class TSettingsOptionsPage : public TSettingsWizardPage {
 public:
  explicit TSettingsOptionsPage(TSettingsPageHost& Host);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState& S) override;

 private:
  QCheckBox *FPowerOff = nullptr, *FQuiesced = nullptr, *FMountable = nullptr, *FOVFError = nullptr,
            *FLimit = nullptr;
  TUpDownEdit* FLimitSpeed = nullptr;
  QComboBox *FLimitUnit = nullptr, *FLimitScope = nullptr;
};
