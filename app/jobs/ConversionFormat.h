#pragma once
// The container a conversion writes for one disk, chosen from the job's per-disk settings.
#include "app/jobs/DiskJobResults.h"
#include "records/RestoreConfig.h"

// Sets AResult.Options (format, compression, encryption; a raw image never gets a mountable
// disk) from ASettings, after resetting them. False for an unknown format family.
// ACreateMountableEmptyDisk is the job's choice.
bool ChooseConversionFormat(const TDiskConversionSettings& ASettings, bool ACreateMountableEmptyDisk,
                            TVMDiskConversionResult& AResult);
