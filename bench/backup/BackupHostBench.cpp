/*
 * Prepares a test host whose first VM carries a known disk, then times whole-VM backups of it.
 * Setup must succeed first: it connects Server and fills VM, Size and DataFile, which the other
 * TBench methods rely on. Backup brackets each run with two readings of the host's work counter,
 * so a caller can subtract the host's share, and ChangeScattered alters the live data file between
 * backups to give an incremental something to find.
 */
#include "bench/backup/BackupHostBench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/BenchSupport.h"
#include "foundation/MemoryStream.h"
#include "vsphere/SslHttpCli.h"

namespace fs = std::filesystem;

std::string LoadAverage() {
  // The first three fields are the 1, 5 and 15 minute load averages.
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Takes its vector by value, so sorting leaves the caller's order alone. An even count yields the
// upper middle value: {1, 2, 3, 4} gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool TBench::SetupGenerated(std::int64_t ASize, const std::string& AInput) {
  std::string error;
  if (!GenerateBenchInput(AInput, ASize, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return Setup(ASize, AInput);
}

bool TBench::Setup(std::int64_t ASize, const std::string& AInput) {
  ::setenv("BG_VDDK_MAP", Host.VixMapFile().c_str(), 1);
  Server.SetPinnedThumbprint(Host.Thumbprint());
  std::string error;
  TObjContentInfoList vms;
  TVMBackupSnapshots own;
  if (!Server.Connect(Host.HostPort(), Host.User(), Host.Password(), error) ||
      !Server.GetVirtualMachines(vms, error) || vms.empty()) {
    std::fprintf(stderr, "connect: %s\n", error.c_str());
    return false;
  }
  // The host writes every VM's disks anew; a loaded machine needs more than the usual 30 s.
  TQLSslHttpCli cli;
  cli.ExpectedSha1Thumbprint = Host.Thumbprint();
  cli.Username = Host.User();
  cli.Password = Host.Password();
  cli.Timeout = 900;
  // The size travels in KiB: 1 GiB is sent as kb=1048576.
  cli.URL = "https://" + Host.HostPort() + "/testhost/disksize?kb=" + std::to_string(ASize / 1024);
  TMemoryStream answer;
  cli.RcvStream = &answer;
  cli.Post();
  // Asked only after the resize, so that VM describes the disks at their new size.
  if (!Server.GetVMInfo(vms[0]->Text(), vms[0]->ObjType(), VM, own, error) || VM.DisksInfo.empty()) {
    std::fprintf(stderr, "vm: %s\n", error.c_str());
    return false;
  }
  for (std::size_t i = 0; i < VM.DisksInfo.size(); ++i) VM.DisksInfo[i].DoBackup = i == 0;
  Size = ASize;
  // "[ds] folder/name.vmdk" -> the data file beside its descriptor.
  const std::string& root = VM.DisksInfo[0].RootFileName;
  // With datastore ds1, "[ds1] vm/a.vmdk" has 15 characters: 6 of prefix are skipped and 5 of
  // extension dropped, leaving "vm/a" and so "vm/a-flat.vmdk" under the datastore's folder.
  for (const TTestHostDatastore& ds : Host.Datastores())
    if (root.rfind("[" + ds.Name + "] ", 0) == 0)
      DataFile = ds.Folder + "/" + root.substr(ds.Name.size() + 3, root.size() - ds.Name.size() - 3 - 5) +
                 "-flat.vmdk";
  std::error_code ec;
  // Must follow the resize, which rewrites the disks and would wipe the input.
  fs::copy_file(AInput, DataFile, fs::copy_options::overwrite_existing, ec);
  if (ec) std::fprintf(stderr, "copy: %s\n", ec.message().c_str());
  return !ec;
}

double TBench::HostWorkSeconds() {
  TQLSslHttpCli cli;
  cli.ExpectedSha1Thumbprint = Host.Thumbprint();
  cli.Username = Host.User();
  cli.Password = Host.Password();
  cli.URL = "https://" + Host.HostPort() + "/testhost/hostwork";
  TMemoryStream answer;
  cli.RcvStream = &answer;
  try {
    cli.Get();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hostwork: %s\n", e.what());
    return -1;
  }
  const std::string text(reinterpret_cast<const char*>(answer.Memory()), static_cast<std::size_t>(answer.Size()));
  // The host answers in nanoseconds: "2500000000" becomes 2.5.
  return text.empty() ? -1 : std::atof(text.c_str()) / 1e9;
}

double TBench::Backup(const TVMBackupParams& AParams, TBackupType AType, const TDateTime& ADTM, int* APeakThreads,
                      double& AHostSeconds, TBackupKind* AKind) {
  // A working copy, so nothing done to it carries over into the next backup.
  TVMInfo vm = VM;
  const TBackupVMRequest request{.DatacenterPathName = VM.VMHostInfo.DatacenterPath,
                                 .VMSubFolder = "vm",
                                 .ProtectedBackups = nullptr,
                                 .BackupDTM = ADTM,
                                 .BackupType = AType,
                                 .ProgressCallBack = {}};
  TBackupVMOutput made;
  std::string error;
  TThreadPeak threads(getpid());
  // The counter is cumulative, so only the difference counts: 12.0 before and 14.5 after gives
  // 2.5. Both readings stay outside the timed span.
  const double hostBefore = HostWorkSeconds();
  const double start = NowSeconds();
  const std::int32_t rc = BackupVM(Server, AParams, vm, request, made, error);
  const double seconds = NowSeconds() - start;
  if (APeakThreads) *APeakThreads = threads.Stop();
  if (AKind) *AKind = made.BackupDetails.BackupKind;
  const double hostAfter = HostWorkSeconds();
  // On failure AHostSeconds is left unset, though the thread peak and kind are already written.
  if (rc != 0 || hostBefore < 0 || hostAfter < 0) {
    std::fprintf(stderr, "BackupVM %d: %s\n", rc, error.c_str());
    return -1;
  }
  AHostSeconds = hostAfter - hostBefore;
  return seconds;
}

void TBench::ChangeScattered(std::uint32_t ASeed) {
  // Opening for both reading and writing keeps the existing contents; out alone would truncate the
  // disk.
  std::fstream f(DataFile, std::ios::in | std::ios::out | std::ios::binary);
  const std::int64_t clusters = Size / BenchClusterSize;
  std::vector<char> data(BenchClusterSize);
  std::uint64_t x = ASeed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::int64_t c = 0; c < clusters; ++c) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Each cluster has about a 5% chance, so the count is approximate: near 819 of the 16384 in 1
    // GiB. The same seed picks the same clusters.
    if (x % 100 >= 5) continue;
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((x >> (i % 56)) + i / 97);
    f.seekp(c * BenchClusterSize);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
}

TVMBackupParams Params(const std::string& AFolder, TDiskFileFormat AFormat, bool ACompressed) {
  TVMBackupParams p;
  p.BackupsRotation = true;
  p.IncrementalBkp = true;
  p.BackupsFolder = AFolder;
  p.BR_Full = 1;
  p.BR_Diff = 5;
  p.MaxDiffSizeValue = 100;
  p.FullFileFormat = p.DiffFileFormat = AFormat;
  p.FullCompressed = p.DiffCompressed = ACompressed;
  // Level 6 applies only when ACompressed is set; otherwise it is 0, as for the stream-optimized
  // VMDK run.
  p.FullCompressionLevel = p.DiffCompressionLevel = ACompressed ? 6 : 0;
  return p;
}
