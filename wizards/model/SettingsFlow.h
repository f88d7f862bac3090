#pragma once
// The settings wizard's page flow over a TSettingsState: titles and captions, which controls
// show, the rule that enables Next on each page, the checks of Next, and Previous. Functions
// of their arguments; only GoNext changes the state (the management it applies, the choices
// page 1 decides). None raises.
#include <string>

#include "wizards/model/SettingsState.h"
#include "wizards/model/WizardStep.h"

// What CheckVMSelection found on page 1: a count of selected items (negative: an invalid
// selected VM, Error says which), and whether every selected disk supports changed areas.
struct TVMSelectionCheck {
  int Count = 0;
  std::string Error;
  bool DiffIncrSupported = true;
};

std::string PageTitle(const TSettingsState& S, int Page);
// The page-5 heading (styled text).
std::string OffsiteDiffHeading(const TSettingsState& S);

bool IsRotation(TBackupManagement M);
bool IsIncremental(TBackupManagement M);
bool IsOtherLocation(TBackupManagement M);
// "differential" or "incremental" by the radio button now checked (differential when none).
std::string DiffWord(TBackupManagement M);

// Visibility and enabled states that follow from the state.
bool PanelBRVisible(const TSettingsState& S);
bool MaxDiffSizeVisible(const TSettingsState& S);
bool FullFolderGroupVisible(const TSettingsState& S);
bool DiffCompressionVisible(const TSettingsState& S);  // also PanelDiffEncryption
bool FullBoxesEnabled(const TSettingsState& S);        // chbCompressFull, chbEncryptFull
bool SFTPPanelVisible(const TStoragePanelState& P);
bool KeyFileVisible(const TStoragePanelState& P);
bool SameAsFullVisible(const TSettingsState& S);
bool SFTPDiffPanelVisible(const TSettingsState& S);
bool QCOW2FullEncVisible(const TSettingsState& S);
bool DiffPasswordsVisible(const TSettingsState& S);
bool QCOW2DiffEncVisible(const TSettingsState& S);
bool SameDiffPassEnabled(const TSettingsState& S);
bool LimitScopeVisible(const TSettingsState& S);

// Captions that depend on the management applied.
std::string BackupsFolderCaption(const TSettingsState& S);
std::string CompressFullCaption(const TSettingsState& S);
std::string CompressDiffCaption(const TSettingsState& S);
std::string EncryptFullCaption(const TSettingsState& S);
std::string EncryptDiffCaption(const TSettingsState& S);
std::string MaxDiffSizeCaption(const TSettingsState& S);
std::string CreateDiffCaption(const TSettingsState& S);
std::string HistoryDiffItem(const TSettingsState& S, int Index);
std::string LimitScopeItem(const TSettingsState& S, int Index);

// After a click on an encryption box: an unchecked full encryption unchecks "Same settings as
// for Full backup".
void NormaliseEncryption(TSettingsState& S);
// The month day the user picked: "none" (0 or below) becomes "1. of month".
int MonthDayAfterChoice(int Index);

// Next enabled on Page (for page 1 the selection count decides).
bool NextEnabled(const TSettingsState& S, int Page, int SelectionCount = 0);

// Next on the current page: its checks, then the page's consequences and S.Page moved on (no
// question is ever asked). Page 1 needs the selection check; page 0 moves by the login alone.
TWizardStep GoNext(TSettingsState& S, const TVMSelectionCheck& Selection = {});
// Sets what follows from the page-2 choice (PanelBR, captions, the boxes single backups keep on).
void ApplyBackupManagement(TSettingsState& S);
// The page Previous leads to; -1 on page 0.
int PrevPage(const TSettingsState& S, int Page);
