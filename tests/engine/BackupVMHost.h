#pragma once
// A test host with one logged-on session, its first VM (every disk selected) and the disk
// library stand-in pointed at it, for backups of that VM. Pauses are recorded, never slept.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/BackupVM.h"
#include "foundation/AppLog.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "vsphere/VMWServer.h"

struct TBackupVMOutcome {
  std::int32_t Result = -1;
  std::string BackupFolder, DiskBackupFolder, Error;
  TBackupDetails Details;
  std::uint32_t Warnings = 0;
};

// Backups of AFormat into AFolder, rotated or simple; the rotation keeps AFull full and ADiff
// differential (or incremental) backups per full, with no size limit short of the full's size.
TVMBackupParams BackupParams(const std::string& AFolder, bool ARotated, std::int32_t AFull, std::int32_t ADiff,
                             TDiskFileFormat AFormat);

class TBackupVMHost {
 public:
  // ADiskKB > 0 gives every disk that capacity first.
  explicit TBackupVMHost(std::int64_t ADiskKB = 0);

  TBackupVMOutcome Backup(const TVMBackupParams& AParams, TBackupType AType, const TDateTime& ADTM,
                          const std::string& ASubFolder = "vm", TRotatedBackupsList* AProtected = nullptr,
                          const TProgressCallbackFnc& AProgress = {}, const TStopQueryFnc& AStop = {});
  // Where a datastore path ("[ds] dir/name") lies on this machine.
  std::string LocalPath(const std::string& ADatastorePath) const;
  // The data file the live disk writes to, and the one the newest snapshot froze.
  std::string LiveDataFile(std::size_t ADisk) const;
  std::string FrozenDataFile(std::size_t ADisk) const;
  // Writes ACount scattered runs of bytes derived from ASeed into the live disk.
  void ChangeLiveDisk(std::size_t ADisk, std::uint32_t ASeed, int ACount);
  // Names of the program's snapshots still on the VM.
  std::vector<std::string> OwnSnapshots();
  // The container file of disk ADisk that the backup-info file in AFolder names.
  static std::string BackupFile(const std::string& AFolder, std::size_t ADisk);
  // Whether a log line contains AText.
  bool Logged(const std::string& AText) const;
  // The map file the disk library stand-in reads; tests may append lines.
  std::string VixMapFile() const { return Host.VixMapFile(); }

  TTestHost Host;
  TAppLogList Log;
  // The system's ticks; sleeps are recorded, not slept.
  TFakeClock Clock;
  TVMWServer Server;
  TVMInfo VM;
  std::vector<std::uint32_t>& Sleeps = Clock.Sleeps;
};

// qemu-img compare of a stored container chain (top file given) with a raw image; empty when
// equal, else what differs. VHD chains are read with the program's own reader (qemu-img does
// not read differencing VHDs); encrypted QCOW2 chains need the password of every layer.
std::string CompareChain(const std::string& ATop, const std::string& ARaw, const std::string& APassword = "",
                         int ALayers = 1);
