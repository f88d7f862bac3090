#pragma once
// Page 6 of the settings wizard ("FormatSpecs"): the disk file format, eight radio buttons in the
// groups VMDK, VHD and QCOW2 (single or split VMDK, compressed, ESX(i); VHD; single, compressed
// or encrypted QCOW2). GUI thread only.
#include "wizards/SettingsWizardPage.h"

class QRadioButton;

class TSettingsFormatSpecsPage : public TSettingsWizardPage {
 public:
  explicit TSettingsFormatSpecsPage(TSettingsPageHost& Host);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState&) override {}

 private:
  QRadioButton* FFormats[9] = {};  // by TFormatChoice; 0 (None) stays null
};
