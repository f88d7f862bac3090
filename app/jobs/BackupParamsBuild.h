#pragma once
// The job's settings in the form the backup engine takes them, built once per run before
// anything is connected.
#include <string>

#include "records/BackupConfig.h"
#include "records/BackupParams.h"

// False with ErrorDesc for a job the engine cannot run: a size unit other than "%", "B", "KB",
// "MB", "GB", "TB" (letter case and blanks around ignored), a size that overflows in bytes,
// an unknown file format, or a QCOW2 job asking for both compression and a password.
bool BuildVMBackupParams(const TBackupConfig& C, TVMBackupParams& P, std::string& ErrorDesc);
