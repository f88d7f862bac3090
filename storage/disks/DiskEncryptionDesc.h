#pragma once
// Readable description of a container's encryption for the wizards and run-log reports.
#include <string>

#include "storage/disks/DiskTypes.h"

// Empty for every format but QCOW2. With remarks, a suggested or historic scheme says so.
std::string GetDiskEncryptionDesc(TBackupFileFormat AFormat, const TDiskEncryption& AEncryption,
                                  bool AWithRemarks);
