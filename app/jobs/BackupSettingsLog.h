#pragma once
// The "Settings" sub-section of a backup run log: the job as the run used it, every line with
// its base and localised text. Written for every backup run log, also one whose run failed its
// start checks. No password is ever written, only whether one is set.
#include "app/jobs/BackupSettingsTexts.h"
#include "foundation/RunLog.h"
#include "records/BackupConfig.h"

// Writes into the section the caller has opened; nothing when ALogFile is null. An exception
// from the writer closes the open sub-sections and passes on.
void AddSettingsToLog(TLogFile* ALogFile, const TBackupConfig& C, TBackupType ABackupType);

// The lines of one offsite storage under APrefix ("Offsite Full").
void AddStorageSettingsToLog(TLogFile& ALogFile, const TLocText& APrefix, const TStorageSettings& S);
