#pragma once
// The bytes of a backup-info file: the header, then escaped key and value items, each ended by
// ";". Empty texts, empty byte strings, null GUIDs, unset dates and false VM flags are left out;
// disk flags and numbers are always written.
#include <string>

#include "records/BackupDetails.h"
#include "records/FileForBackup.h"

// False, with Out empty, when the bytes would pass kBackupInfoMaxFileSizeB: they are measured
// before anything is built.
bool BackupInfoContent(const TFilesForBackup& BackupFiles, const TBackupDetails& BackupDetails, std::string& Out);
