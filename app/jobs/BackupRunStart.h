#pragma once
// What a backup run settles before its job thread starts: the destination folders expanded
// for this run, the checks a run cannot do without, and the backup type it runs. The window
// writes a failed check as a complete run log ("INITIALIZATION ERROR") and shows its box text
// unless the run came from the command line.
#include <string>

#include "foundation/PathVariables.h"
#include "records/BackupConfig.h"

struct TBackupRunCheck {
  bool Passed = true;
  std::string OrigMsg;  // run-log message, base language
  std::string LocMsg;   // run-log message, localised
  std::string BoxText;  // the error box text, line breaks expanded
};

// Fills the Expanded texts of the backups folder (and, with rotation, of the full-backups
// folder) and creates the backups folder; fixes AType by the rotation's incremental setting
// and, for a command-line run, by its forced type ("F", "D", "I", "DI"; pass "" otherwise);
// with an explicit type checks the offsite settings and expands the transport path.
TBackupRunCheck PrepareBackupRun(TBackupConfig& C, TBackupType& AType, const std::string& AForcedBackupType,
                                 const TPathVariableSources& ASources = SystemPathVariableSources());
