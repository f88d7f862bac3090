#pragma once
// Page 7 of the settings wizard ("Compression"), reached only for the compressed formats: whether
// and how hard full and differential / incremental backups are compressed (levels 1..9, with
// "< Fast" and "Best >" steps). A single backup keeps its full box checked and disabled; the
// differential row hides without rotation. GUI thread only.
#include "wizards/SettingsWizardPage.h"

class QCheckBox;
class QSlider;

class TSettingsCompressionPage : public TSettingsWizardPage {
 public:
  explicit TSettingsCompressionPage(TSettingsPageHost& Host);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState& S) override;

 private:
  QCheckBox *FCompressFull = nullptr, *FCompressDiff = nullptr;
  QSlider *FLevelFull = nullptr, *FLevelDiff = nullptr;
  QWidget *FLevelFullRow = nullptr, *FLevelDiffRow = nullptr;
};
