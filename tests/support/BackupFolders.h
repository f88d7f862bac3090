#pragma once
// Backup folders with real backup-info files, for the tests that list, rotate or catalogue them.
#include <cstddef>
#include <string>

#include "records/BackupDetails.h"
#include "records/FileForBackup.h"
#include "records/VMInfo.h"

// The VM every sample backup belongs to, and its one disk with change tracking.
TVMInfo SampleVM();
// Another VM, "db", on the same datastore.
TVMInfo OtherSampleVM();
TFilesForBackup SampleDisks();

// Writes AFolder's info file, named by AFileNameID, for a backup of the sample VM. AParentFolder
// is the folder recorded as the parent (differential and incremental backups).
// As SaveSampleBackupInfo, for the disks given (their containers made by the caller) and a
// backup date.
// AFullBackupsFolder: where the backup recorded its full backups to lie.
void SaveBackupInfoOf(const std::string& AFolder, const std::string& AFileNameID, TBackupKind AKind,
                      const TFilesForBackup& ADisks, TDateTime ADateTime, const std::string& AParentFolder = "",
                      const TVMInfo& AVM = SampleVM(), const std::string& AFullBackupsFolder = "");
// AConfigFiller: bytes of filler in the snapshot configuration, for tests that size the file.
void SaveSampleBackupInfo(const std::string& AFolder, const std::string& AFileNameID, TBackupKind AKind,
                          const std::string& AParentFolder = "", const TVMInfo& AVM = SampleVM(),
                          std::size_t AConfigFiller = 0);

// Writes AFileName with the bytes the writer makes of the records, without its check that the
// reader takes them back: for files the reader must refuse. Fails the test when they would pass
// the size limit.
void WriteBackupInfoAsIs(const std::string& AFileName, const TFilesForBackup& AFiles, const TBackupDetails& ADetails);
