#pragma once
// Rotated backup folders with real backup-info files, for the list tests.
#include <string>

#include "engine/RotatedBackupInfo.h"

// The VM every sample backup belongs to, and its one disk with change tracking.
TVMInfo SampleVM();
TFilesForBackup SampleDisks();

// Creates ARoot/AName with an info file named by the name's file-name id. AParentName is the
// folder name recorded as the parent (differential and incremental backups); AVM the VM backed up.
void MakeBackupFolder(const std::string& ARoot, const std::string& AName, const std::string& AParentName = "",
                      const TVMInfo& AVM = SampleVM());
