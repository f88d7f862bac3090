#pragma once
// A restore or conversion job. Plain value, except for the opened reader chains of the stored
// disks: those are shared, so copies of one job (the wizard's and a job thread's) keep the
// readers alive until the last copy lets go, and no copy frees them under another.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/BackupDetails.h"
#include "records/FileForBackup.h"
#include "records/RecordEnums.h"
#include "records/RestoreTargets.h"
#include "storage/disks/DiskTypes.h"

// The target container of a disk written by a conversion.
struct TDiskConversionSettings {
  TBackupFileFormat DiskFileFormat = bffUnknown;
  bool LimitFileSizeTo2GB = false;
  bool Preallocated = false;
  std::int32_t Compression = 0;  // level; 0 = none
  TDiskEncryption DiskEncryption;  // QCOW2 only
  std::int32_t DlgFormatID = 0;    // the restore wizard's format choice
};

// One stored disk to restore or convert.
struct TRestoreDiskInfo {
  TFileForBackup BackupInfo;
  TRestoreStorage DestStorage;  // target datastore of a restore
  std::string DestFolder;
  std::string DestName;
  TRestoreDiskFormat DestFormat = rdfOriginal;
  std::int64_t UsedBytes_x64 = -1;  // measured by the restore wizard; -1 unknown
  TRestoreDiskFormat OriginalDiskFormat = rdfOriginal;
  TDiskConversionSettings ConversionSettings;
  // The opened reader chain: the backup's container first, then those it rests on. A reader
  // refers to its parent without owning it; this array keeps every link alive.
  std::vector<std::shared_ptr<TReadVirtualDisk>> Disk;
};
using TRestoreDisksArray = std::vector<TRestoreDiskInfo>;

struct TRestoreConfig {
  bool RestoreToESX = false;  // false: convert into files
  bool ConvertStandAloneDisk = false;
  std::string vCenterAddr;
  // SHA-1 thumbprint ("AA:BB:...") the host's certificate must carry; empty: none pinned.
  std::string vCenterThumbprint;
  std::string vCenterUser;
  std::string vCenterPass;  // never logged
  TRestoreStorage VMStorage;
  std::string VMName;
  std::string BackupFolder;
  std::string OutputFolder;
  bool CreateMountableEmptyDisk = false;
  bool RestoreVMX = false;
  bool RestoreOVF = false;
  std::int32_t NotRestoredDisksCount = 0;
  bool RemoveNotRestoredDisksFromVMConfig = false;
  bool RemoveProblematicDevicesFromVMConfig = false;
  TBackupDetails BackupDetails;
  TRestoreDisksArray DiskInfo;
};

// Empties every text, zeroes every number and flag, clears the records and lets go of every
// reader (a reader is freed once no other copy of the job holds it).
void ClearRestoreConfig(TRestoreConfig& Config);
