#pragma once
// Free-space checks of the backup folders, and the per-VM sub-folder of a configured folder.
#include <cstdint>
#include <string>

// Whether the file system of Folder offers RequiredBytes to the calling user. ACode, one of
// BackupVM's codes (BackupVMResult.h): -1 before the test, bvmrDone with enough space, bvmrError when the file
// system gave no figure, bvmrNoSpace when there is too little; ErrorDesc holds the reason for
// the last two. IsFullBackupsFolder only words the text.
bool CheckBackupFolderFreeSpace(const std::string& Folder, std::int64_t RequiredBytes, bool IsFullBackupsFolder,
                                std::int32_t& ACode, std::string& ErrorDesc);

// AFolder + "/" + ASubFolder; an empty AFolder stays empty (an unconfigured folder stays so).
void AppendSubFolder(std::string& AFolder, const std::string& ASubFolder);
