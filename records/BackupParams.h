#pragma once
// The settings of one backup job in the form the backup engine takes them; built from the
// job's configuration once per run. Folders are given both as typed and as expanded.
#include <cstdint>
#include <string>

#include "records/DiskFileFormat.h"
#include "records/RecordEnums.h"
#include "storage/disks/DiskTypes.h"
#include "storage/vio/StorageSettings.h"

struct TVMBackupParams {
  bool BackupsRotation = false;  // rotated folders, else one simple folder
  bool IncrementalBkp = false;
  std::string BackupsFolder;  // expanded
  std::int32_t BR_Full = 0;
  std::int32_t BR_Diff = 0;
  std::int32_t BR_Months = 0;
  std::int32_t BR_MonthDay = 0;
  std::int64_t MaxDiffSizeValue = 0;
  TMaxDiffIncrBackupSizeUnit MaxDiffSizeUnit = mdbsuPercent;
  std::string FullBackupsFolderOriginal;
  std::string FullBackupsFolderExpanded;
  bool AutoPurgeFullBackupsFolder = false;
  TFullBkpFolderNotAvailAction FBFolderNotAvailAct = fbfnaaError;
  TDiskFileFormat FullFileFormat = dfmVMDK_Growable;
  TDiskFileFormat DiffFileFormat = dfmVMDK_Growable;
  bool FullCompressed = false;
  bool DiffCompressed = false;
  std::int32_t FullCompressionLevel = 0;
  std::int32_t DiffCompressionLevel = 0;
  bool FullCrypted = false;
  bool DiffCrypted = false;
  TDiskEncryption FullDiskEnc;
  TDiskEncryption DiffDiskEnc;
  bool CreateMountableEmptyDisk = false;
  bool PowerOffBeforeBackup = false;
  bool QuiescedSnapshots = false;
  TLogMessageKind IfOVFDescRetrievingFail = lmkNone;
  std::int64_t FullTransferLimitBps_x64 = 0;  // bytes per second; 0 = none
  std::int64_t DiffTransferLimitBps_x64 = 0;
  std::string OffsiteTransportPathOriginal;
  std::string OffsiteTransportPathExpanded;
  TStorageSettings OffsiteFullStorage;
  TStorageSettings OffsiteDiffStorage;
};
