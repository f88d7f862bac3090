#pragma once
// Jobs and settings-file texts the settings tests share.
#include <string>

#include "app/core/SettingsFile.h"
#include "records/BackupConfig.h"

// Stored texts of the full job's five passwords, as an earlier save wrote them.
extern const char* const kStoredVCenterPass;     // "vc-Pass;1"
extern const char* const kStoredFullEncPass;     // "enc#Full"
extern const char* const kStoredDiffEncPass;     // "enc-Diff"
extern const char* const kStoredOffsiteFullPass; // "sftp|full"
extern const char* const kStoredOffsiteDiffPass; // "sftp<diff>"

// A job with every part of the file: host with thumbprint, rotation, full-backups folder,
// offsite transport path with an SFTP and a folder storage, encryption, two VMs with disks and
// an excluded VM. Its passwords are the five above.
TBackupConfig FullJob();
// The caches that make FullJob save to FullJobFileText.
TStoredPasswordTexts FullJobCaches();
// The settings file FullJob saves to, byte for byte.
std::string FullJobFileText();
// The default job's file, byte for byte.
std::string DefaultJobFileText();
// A settings file of the header, ABody (whole lines) and then unknown keys until it holds ABytes:
// the padding a file needs for the entries sparse keys make.
std::string PaddedSettingsFileText(const std::string& ABody, std::size_t ABytes);

// Field-by-field equality with a readable difference ("" when equal).
std::string ConfigDifference(const TBackupConfig& A, const TBackupConfig& B);
