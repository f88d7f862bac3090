#pragma once
// The restore wizard's page flow over a TRestoreWizardState: titles, what a page shows on
// entry, when Next is enabled, the checks of Next and Previous with their messages, the
// per-disk pages, the backup line, and the configuration Finish returns. Pages 0 to 2 act
// through the form (folder scan, opening the disks, login); the form then calls the functions
// here. None raises.
#include <string>

#include "records/RestoreConfig.h"
#include "wizards/model/RestoreWizardState.h"
#include "wizards/model/WizardStep.h"

std::string RestorePageTitle(const TRestoreWizardState& S);
// Next enabled on S.Page on entry and after each change. ACheckedDisks: page 1's ticks;
// page 3 follows S.HasStorage.
bool RestoreNextEnabled(const TRestoreWizardState& S, int ACheckedDisks = 0);
// The page-entry actions that set controls (pages 4, 5 and 8).
void EnterRestorePage(TRestoreWizardState& S);

// Page 4.
void VMNameChanged(TRestoreWizardState& S);
void DSFolderNameChanged(TRestoreWizardState& S);
bool NotSelectedDisksVisible(const TRestoreWizardState& S);
bool NotExistingDisksNoteVisible(const TRestoreWizardState& S);
bool ProblematicDevicesVisible(const TRestoreWizardState& S);
// Page 5 and 8 captions (styled texts) and the target shown in edVirtualDisk.
std::string VirtualDiskCaption(const TRestoreWizardState& S);
std::string VirtualDiskTarget(const TRestoreWizardState& S);
std::string ConvertedDiskCaption(const TRestoreWizardState& S);
// Page 7: chbRestoreVMX and chbRestoreOVF.
bool VMXOptionsVisible(const TRestoreWizardState& S);

// After the Backup page opened its disks: the check boxes of page 4, the original formats in
// restore mode, and page 2 or 6.
void BackupPageDone(TRestoreWizardState& S);
// Next on pages 3 to 10. Only page 5 asks (whether to go on with too little free space);
// AConfirmed: that question was answered Yes.
TWizardStep RestoreGoNext(TRestoreWizardState& S, bool AConfirmed = false);
// Previous on every page but 0.
TWizardStep RestoreGoPrev(TRestoreWizardState& S);

// The styled line naming the selected backup (mstBackupInfo).
std::string BackupInfoLine(const TRestoreWizardState& S);

// Finish: the configuration. On false Config is cleared and ErrorDesc says why.
bool GetRestoreConfig(const TRestoreWizardState& S, TRestoreConfig& Config, std::string& ErrorDesc);
