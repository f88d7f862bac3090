#pragma once
// The backup benchmarks' test host: a 1 GiB-class disk of generated data in its first VM,
// reached through the disk-library stand-in, and whole-VM backups of that disk timed against
// the host's own share of the work.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/BackupVM.h"
#include "tests/support/TestHost.h"
#include "vsphere/VMWServer.h"

std::string LoadAverage();
double Median(std::vector<double> v);

struct TBench {
  TTestHost Host;
  TVMWServer Server{nullptr};
  TVMInfo VM;               // its first disk only marked for backup
  std::string DataFile;     // the live disk's data
  std::int64_t Size = 0;

  // Gives every disk ASize bytes and copies AInput into the first one's data; false with a
  // message on the error output.
  bool Setup(std::int64_t ASize, const std::string& AInput);
  // Setup over ASize bytes of generated data written to AInput first.
  bool SetupGenerated(std::int64_t ASize, const std::string& AInput);
  // Seconds the host has spent so far copying frozen snapshot data and comparing it for
  // changed-area queries (work a real host does otherwise); -1 when it cannot be asked.
  double HostWorkSeconds();
  // One BackupVM; seconds, or -1 on failure. APeakThreads receives the most threads at once.
  // AHostSeconds receives the host's own work within it (snapshot copy, changed-area queries).
  double Backup(const TVMBackupParams& AParams, TBackupType AType, const TDateTime& ADTM, int* APeakThreads,
                double& AHostSeconds, TBackupKind* AKind = nullptr);
  // Writes 5% of the clusters, spread over the disk.
  void ChangeScattered(std::uint32_t ASeed);
};

// Rotated incremental backups of AFormat into AFolder (one full, five incremental).
TVMBackupParams Params(const std::string& AFolder, TDiskFileFormat AFormat, bool ACompressed);
