#pragma once
// The backup job: everything a backup run needs. Plain value; each job thread works on its
// own copy. A value-initialised record is the cleared state. No function here raises.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DestFolder.h"
#include "records/DiskIdentity.h"
#include "records/RecordEnums.h"
#include "records/VMIdentity.h"
#include "storage/disks/DiskTypes.h"
#include "storage/vio/StorageSettings.h"

// Which backups the host-read transfer limit slows down.
enum TTransferLimitScope : std::uint8_t { tlsAll, tlsDiffIncr };

// One disk of a selected VM.
struct TBackupVMDisk : TDiskIdentity {
  bool DoBackup = false;
};
using TBackupVMDiskArray = std::vector<TBackupVMDisk>;

// A VM left out when every VM of the host is backed up.
using TDisabledVM = TVMIdentity;
using TDisabledVMArray = std::vector<TDisabledVM>;

// One VM selected for backup: the identity of TDisabledVM plus the disk choice.
struct TBackupVM : TDisabledVM {
  bool BackupAllDisks = false;  // every disk, whatever Disks says
  TBackupVMDiskArray Disks;
};
using TBackupVMArray = std::vector<TBackupVM>;

struct TBackupConfig {
  std::string vCenterAddr;
  // SHA-1 thumbprint ("AA:BB:...") the host's certificate must carry; empty: none pinned.
  std::string vCenterThumbprint;
  std::string vCenterUser;
  std::string vCenterPass;  // in the clear in memory only; never logged
  bool BackupsRotation = false;
  bool IncrementalBkp = false;
  TDestFolder BackupsFolder;
  std::int32_t BR_Full = 0;
  std::int32_t BR_Diff = 0;
  std::int32_t BR_Months = 0;
  std::int32_t BR_MonthDay = 0;
  std::int32_t MaxDiffSizeValue = 0;
  std::string MaxDiffSizeUnit;  // "%", "MB", "GB" or "TB"
  TDestFolder FullBackupsFolder;  // empty: none
  bool AutoPurgeFullBackupsFolder = true;
  TFullBkpFolderNotAvailAction FBFolderNotAvailAct = fbfnaaError;
  TDestFolder OffsiteTransportPath;
  std::int32_t OffsiteTransPathFullCnt = 0;
  TStorageSettings OffsiteFullStorage;
  TStorageSettings OffsiteDiffStorage;
  TBackupFileFormat DiskFileFormat = bffUnknown;
  bool LimitFileSizeTo2GB = false;
  std::int32_t FullCompression = 0;  // level; 0 = not compressed
  std::int32_t DiffCompression = 0;
  TDiskEncryption FullDiskEnc;  // empty password = not encrypted
  TDiskEncryption DiffDiskEnc;
  bool CreateMountableEmptyDisk = false;
  bool PowerOffBeforeBackup = false;
  bool QuiescedSnapshots = false;
  TLogMessageKind IfOVFDescRetrievingFail = lmkWarning;
  TTransferLimitScope TransferLimitScope = tlsAll;
  std::int32_t TransferLimitValue = 0;  // 0 = none
  TTransferLimitUnit TransferLimitUnit = tluMBps;
  bool BackupAllVM = false;  // all VMs but those in DisabledVM
  TBackupVMArray BackupVM;
  TDisabledVMArray DisabledVM;
};

void ClearBackupConfig(TBackupConfig& Config);
// The cleared state with the defaults of a new job: three full backups, four differential
// ones each, two monthly ones on the 15th, 50 % size limit, one full backup on the transport
// medium, mountable empty disks and quiesced snapshots.
void DefaultBackupConfig(TBackupConfig& Config);
void ClearBackupVMDisk(TBackupVMDisk& Disk);
void ClearBackupVM(TBackupVM& VM);
void ClearDisabledVM(TDisabledVM& VM);

// True when the job can run; otherwise false with ErrorDesc naming the first rule broken.
bool CheckBackupConfig(const TBackupConfig& Config, std::string& ErrorDesc);
