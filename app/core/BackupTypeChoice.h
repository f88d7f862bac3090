#pragma once
// "Backup Now" of a job that copies to offsite storage: the user picks the backup type in the
// backup-type dialog first. Its texts, its one rule (Start Backup is enabled once a type is
// checked) and the type each choice runs. Window thread; nothing raises except std::bad_alloc.
#include <functional>
#include <optional>
#include <string>

#include "records/BackupConfig.h"

// The dialog's texts. mstNote is styled text: "\b1" and "\b0" switch bold on and off.
struct TBkpTypeDlgTexts {
  std::string Caption;    // "Backup Type Dialog"
  std::string btBackup;   // "Start Backup"
  std::string btCancel;   // "Cancel"
  std::string mstNote;
  std::string LabelTitle;
  std::string rbFull;
  std::string rbDiff;     // by the job: "Incremental ..." or "Differential ..."
  std::string rbIgnore;
};
TBkpTypeDlgTexts BkpTypeDlgTexts(const TBackupConfig& C);

enum TBkpTypeChoice { btcNone, btcFull, btcDiff, btcIgnore };

// The dialog's state: no radio button is checked when it opens, and checking any enables
// Start Backup for good.
struct TBkpTypeDlgState {
  TBkpTypeChoice Checked = btcNone;
  bool BackupEnabled = false;
  void rbBkpTypeClick(TBkpTypeChoice AChoice) {
    Checked = AChoice;
    BackupEnabled = true;
  }
};

// Whether Backup Now asks for the type: rotation with an offsite transport path.
bool NeedsBackupTypeChoice(const TBackupConfig& C);

// The type a checked choice runs; none for btcNone.
std::optional<TBackupType> BackupTypeOfChoice(TBkpTypeChoice AChoice, const TBackupConfig& C);

// Shows the dialog modally with the texts; answers the checked choice after Start Backup, and
// btcNone after Cancel or closing. The window binds it to its prompt interface.
using TBkpTypePrompt = std::function<TBkpTypeChoice(const TBkpTypeDlgTexts& ATexts)>;

// The type Backup Now runs: bcktAutoDiff without the dialog, else the user's choice; none
// when the user cancelled.
std::optional<TBackupType> BackupNowType(const TBackupConfig& C, const TBkpTypePrompt& APrompt);
