#pragma once
// Page 8 of the settings wizard ("Encryption"), reached only for the encrypted QCOW2 format: the
// password (with its confirmation) and cipher of full backups and, with rotation, of
// differential / incremental backups, which may take the full backups' settings. A single
// backup keeps its full box checked and disabled. GUI thread only.
#include "wizards/SettingsWizardPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TSettingsEncryptionPage : public TSettingsWizardPage {
 public:
  explicit TSettingsEncryptionPage(TSettingsPageHost& Host);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState& S) override;

 private:
  QCheckBox *FEncryptFull = nullptr, *FEncryptDiff = nullptr, *FSameDiffPass = nullptr;
  QLineEdit *FFullPassA = nullptr, *FFullPassB = nullptr, *FDiffPassA = nullptr, *FDiffPassB = nullptr;
  QComboBox *FFullCipher = nullptr, *FDiffCipher = nullptr;
  QWidget *FFullEncPanel = nullptr, *FDiffEncPanel = nullptr, *FDiffPassPanel = nullptr, *FDiffCipherPanel = nullptr;
};
