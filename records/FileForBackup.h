#pragma once
// One disk of one backup, as the backup engine, the backup-info file and the restore side
// share it. Plain value; a value-initialised record is the cleared state (UsedSizeB_x64 -1: not
// measured). No function here raises.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskTypes.h"

// Disk geometry as the disk library publishes it.
struct TVixDiskLibGeometry {
  std::uint32_t cylinders = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectors = 0;
};

struct TFileForBackup {
  // The source disk, as in the snapshot's disk list (see TVMDiskInfo).
  std::string DiskFileName;
  std::string RootDiskFileName;
  std::int64_t CapacitykB_x64 = 0;
  std::string DiskType;
  std::int32_t DeviceKey = 0;
  bool CanBackup = false;
  bool ChangeIDAvail = false;
  std::string DiskUUID;
  std::string BackupChangeID;  // change id at this backup's snapshot
  // The container written for this disk; the time stamp counts seconds since
  // 2000-01-01 00:00 UTC.
  std::string BackupFileName;
  std::uint32_t BackupTimeStamp = 0;
  TGUID BackupGUID;
  // The parent backup's container (differential and incremental backups).
  std::string ParentChangeID;
  std::string ParentFileName;
  std::uint32_t ParentTimeStamp = 0;
  TGUID ParentGUID;
  TBackupFilesInfo Files;
  TDiskMetaDatas MetaDatas;
  std::int64_t UsedSizeB_x64 = -1;
  // What the disk library reported about the source disk.
  TVixDiskLibGeometry DiskInfo_biosGeo;
  TVixDiskLibGeometry DiskInfo_physGeo;
  std::uint64_t DiskInfo_CapacitySector = 0;  // 512-byte sectors
  std::uint32_t DiskInfo_adapterType = 0;
  std::int32_t DiskInfo_numLinks = 0;
  std::string DiskInfo_parentFileNameHint;  // byte string
  std::string DiskInfo_uuid;                // byte string
  bool DoBackup = false;
};
using TFilesForBackup = std::vector<TFileForBackup>;

void ClearFileForBackup(TFileForBackup& file);

// Every disk must carry a change id at this backup; otherwise false with ErrorText naming
// the first disk that does not. An empty list passes.
bool CheckDisksChangeTracking(const TFilesForBackup& Files, std::string& ErrorText);
