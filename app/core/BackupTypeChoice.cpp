/*
 * Supplies the texts of the backup-type dialog and turns its answer into the type a run gets.
 * BackupNowType joins the steps: it tests whether the job needs a choice, calls the prompt with
 * the texts and maps the answer. The functions share no state and work from the configuration
 * passed in.
 */
#include "app/core/BackupTypeChoice.h"

TBkpTypeDlgTexts BkpTypeDlgTexts(const TBackupConfig& C) {
  TBkpTypeDlgTexts t;
  t.Caption = "Backup Type Dialog";
  t.btBackup = "Start Backup";
  t.btCancel = "Cancel";
  t.mstNote =
      "This backup is configured as \\b1offsite backup\\b0, therefore you must select which kind of backup "
      "should be performed, because full backups are copied to transport medium folder, while differential / "
      "incremental backups are uploaded to offsite storage.";
  t.LabelTitle = "Select backup type which should be performed";
  t.rbFull = "Full backup (transport medium and offsite storage must be accessible)";
  // IncrementalBkp also decides the type in BackupTypeOfChoice, so label and run agree: when set,
  // "Incremental backup ..." runs bcktIncr.
  t.rbDiff = std::string(C.IncrementalBkp ? "Incremental" : "Differential") +
             " backup (offsite storage must be accessible)";
  t.rbIgnore = "Ignore offsite backup settings and choose type automatically";
  return t;
}

bool NeedsBackupTypeChoice(const TBackupConfig& C) {
  return C.BackupsRotation && !C.OffsiteTransportPath.Original.empty();
}

std::optional<TBackupType> BackupTypeOfChoice(TBkpTypeChoice AChoice, const TBackupConfig& C) {
  switch (AChoice) {
    case btcFull: return bcktFull;
    case btcDiff: return C.IncrementalBkp ? bcktIncr : bcktDiff;
    case btcIgnore: return bcktAutoDiff;
    default: return std::nullopt;
  }
}

std::optional<TBackupType> BackupNowType(const TBackupConfig& C, const TBkpTypePrompt& APrompt) {
  if (!NeedsBackupTypeChoice(C)) return bcktAutoDiff;
  // Calling an empty std::function would throw, so a missing prompt counts as a cancel.
  if (!APrompt) return std::nullopt;
  return BackupTypeOfChoice(APrompt(BkpTypeDlgTexts(C)), C);
}
