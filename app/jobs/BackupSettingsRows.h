#pragma once
// The short form of a backup job that the window's run-log grid shows when a run starts. Rows
// only: they never reach the run log. Every row has kind 0 and no time; an empty row is a
// pair of empty texts. No row holds a password.
#include <vector>

#include "app/jobs/BackupSettingsTexts.h"
#include "records/BackupConfig.h"

using TSettingsSummaryRows = std::vector<TLocText>;

TSettingsSummaryRows BackupSettingsSummaryRows(const TBackupConfig& C, TBackupType ABackupType);
