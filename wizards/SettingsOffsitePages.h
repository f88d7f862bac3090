#pragma once
// Pages 4 and 5 of the settings wizard, reached only with rotation and "Offsite backup".
// "OffsiteFull": the transport medium folder (with the variable menu), how many other full
// backups it keeps, and the offsite storage of full backups. "OffsiteDiffIncr": the offsite
// storage of differential or incremental backups, which may use the full storage's SFTP server
// and login ("Same SFTP server"), and its transfer speed limit. GUI thread only.
#include "wizards/OffsiteStoragePanel.h"
#include "wizards/SettingsWizardPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class TMultiFontText;
class TUpDownEdit;

class TSettingsOffsiteFullPage : public TSettingsWizardPage {
 public:
  explicit TSettingsOffsiteFullPage(TSettingsPageHost& Host);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState& S) override;

  TOffsiteStoragePanel& Storage() { return FStorage; }

 private:
  TOffsiteStoragePanel FStorage;
  QLineEdit* FTransportPath = nullptr;
  TUpDownEdit* FTransCnt = nullptr;
};

class TSettingsOffsiteDiffIncrPage : public TSettingsWizardPage {
 public:
  // Full: page 4's storage, whose server and login "Same SFTP server" takes.
  TSettingsOffsiteDiffIncrPage(TSettingsPageHost& Host, TOffsiteStoragePanel& Full);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState& S) override;

 private:
  TOffsiteStoragePanel FStorage;
  TMultiFontText* FHeading = nullptr;
  QCheckBox* FSameAsFull = nullptr;
  QCheckBox* FLimit = nullptr;
  TUpDownEdit* FLimitSpeed = nullptr;
  QComboBox* FLimitUnit = nullptr;
};
