#pragma once
// Validation of a parsed backup-info file, and the lists it yields.
#include <string>

#include "engine/backupinfo/BackupInfoFormat.h"
#include "engine/backupinfo/BackupInfoReader.h"
#include "records/FileForBackup.h"

class TVirtualIO;

// Rebuilds the disk list (and each disk's content files and metadata) from index 0 and checks
// it in file order; the first failure ends the check. A missing index among the disks or
// content files fails as an entry without a file name would. Every content file must record a
// positive size. With a non-empty ACheckFolder (the backup folder with its delimiter) and
// CheckDiskFilesOnLoad set, every content file in it must exist with its recorded size;
// AVirtualIO is then used for sizes (once per name, however often the file lists it) and
// listings.
bool CheckBackupInfo(TParsedBackupInfo& AInfo, TVirtualIO& AVirtualIO, const std::string& ACheckFolder,
                     TFilesForBackup& BackupFiles, std::string& ErrorDesc, TBackupInfoFailure& Failure);

// Not empty, not "." or "..", and without "/" or "\".
bool IsBareFileName(const std::string& AName);
