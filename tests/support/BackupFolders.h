#pragma once
// Backup folders with real backup-info files, for the tests that list, rotate or catalogue them.
#include <string>

#include "records/BackupDetails.h"
#include "records/FileForBackup.h"
#include "records/VMInfo.h"

// The VM every sample backup belongs to, and its one disk with change tracking.
TVMInfo SampleVM();
TFilesForBackup SampleDisks();

// Writes AFolder's info file, named by AFileNameID, for a backup of the sample VM. AParentFolder
// is the folder recorded as the parent (differential and incremental backups).
// As SaveSampleBackupInfo, for the disks given (their containers made by the caller) and a
// backup date.
// AFullBackupsFolder: where the backup recorded its full backups to lie.
void SaveBackupInfoOf(const std::string& AFolder, const std::string& AFileNameID, TBackupKind AKind,
                      const TFilesForBackup& ADisks, TDateTime ADateTime, const std::string& AParentFolder = "",
                      const TVMInfo& AVM = SampleVM(), const std::string& AFullBackupsFolder = "");
void SaveSampleBackupInfo(const std::string& AFolder, const std::string& AFileNameID, TBackupKind AKind,
                          const std::string& AParentFolder = "", const TVMInfo& AVM = SampleVM());

// A stored disk of 1 MiB: ARoot's data at the start and in the middle ("web" for the first disk,
// "web_1" for the second), zeros elsewhere; DiskPattern gives such data.
constexpr int StoredDiskBytes = 1024 * 1024;
std::string DiskPattern(char A, char B);
TFileForBackup StoredDisk(const std::string& ARoot, const std::string& AFile);
// <ARoot>/backups/web/full (two QCOW2 disks) and <ARoot>/backups/web/incr (the first disk's
// child, relative backing "../full/web.qcow2"; the second again in full), made by qemu-img. The
// frozen data sits in <ARoot>/frozen: web0.raw and web1.raw (the full), web.raw (the
// incremental's first disk). AVM: the VM the info files name. Throws std::runtime_error when
// qemu-img fails.
void MakeStoredWebBackups(const std::string& ARoot, const TVMInfo& AVM = SampleVM());
