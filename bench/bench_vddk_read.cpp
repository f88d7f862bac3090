// Reading a snapshot's disk through the binding and the stand-in library the way a backup reads
// it (read-only connection to the snapshot, 4096 sectors per call into one buffer, in order),
// against dd bs=2M and cat of the same data file to /dev/null. Warm page cache for all; the
// median of 5 runs each, with the load average shown.
//   bench_vddk_read [FOLDER]   (a scratch folder with 1 GiB free; default $TMPDIR or /tmp)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tests/support/ChildProcess.h"
#include "vsphere/vix/VixConnection.h"
#include "vsphere/vix/VixDiskLibBinding.h"

extern char** environ;

namespace {

constexpr std::int64_t kDiskBytes = std::int64_t{1} << 30;
constexpr std::uint64_t kChunkSectors = 4096;
constexpr int kRuns = 5;
const char* const kServer = "127.0.0.1:902";
const char* const kUser = "bench";
const char* const kPass = "bench";
const char* const kThumbprint = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33";

void WriteText(const std::string& AFile, const std::string& AText) {
  std::ofstream(AFile) << AText;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Runs argv, its output dropped; false unless it exits with status 0.
bool RunQuiet(const std::vector<std::string>& AArgv) { return RunProcess(AArgv) == 0; }

// One backup-style read of the whole disk; seconds, or -1 on failure.
double ReadThroughLibrary(const std::string& ADiskPath, std::vector<std::uint8_t>& ABuffer) {
  TVixConnection vix(nullptr, {});
  std::string error;
  double start = NowSeconds();
  if (!vix.VixConnect(kServer, kUser, kPass, "moid=vm-1", "snapshot-1", true, false, kThumbprint, error)) {
    std::fprintf(stderr, "connect: %s\n", error.c_str());
    return -1;
  }
  if (!vix.OpenDisk(ADiskPath, true, error)) {
    std::fprintf(stderr, "open failed: %s\n", error.c_str());
    return -1;
  }
  const std::uint64_t sectors = kDiskBytes / 512;
  for (std::uint64_t s = 0; s < sectors; s += kChunkSectors)
    if (vix.Read(s, std::min(kChunkSectors, sectors - s), ABuffer.data()) != VIX_OK) {
      std::fprintf(stderr, "read failed at sector %llu\n", static_cast<unsigned long long>(s));
      return -1;
    }
  vix.VixDisconnectEx(vcnsInitialized, error);
  return NowSeconds() - start;
}

double Timed(const std::vector<std::string>& AArgv) {
  double start = NowSeconds();
  if (!RunQuiet(AArgv)) return -1;
  return NowSeconds() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  std::filesystem::path folder = base / ("bench_vddk_read." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "ds1/vm");
  const std::string frozen = (folder / "ds1/vm/disk-snapshot-1-flat.vmdk").string();
  const std::string live = (folder / "ds1/vm/disk-flat.vmdk").string();
  std::string error;
  int rc = 1;
  if (!GenerateBenchInput(frozen, kDiskBytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
  } else {
    // The live disk has moved on; the snapshot's frozen copy is what the backup reads.
    WriteText(live, "");
    std::filesystem::resize_file(std::filesystem::path(live), kDiskBytes);
    WriteText((folder / "ds1/vm/disk.vmdk").string(),
              "capacity=" + std::to_string(kDiskBytes / 512) +
                  "\nadapter=lsilogic\nuuid=60 00 C2 90 00 00 00 01-00 00 00 00 00 00 00 01\n"
                  "data=disk-flat.vmdk\nfrozen.snapshot-1=disk-snapshot-1-flat.vmdk\n");
    WriteText((folder / "map.ini").string(), std::string("server=") + kServer + "\nthumbprint=" + kThumbprint +
                                                 "\nuser=" + kUser + "\npassword=" + kPass +
                                                 "\ndatastore.ds1=" + (folder / "ds1").string() + "\n");
    ::setenv("BG_VDDK_MAP", (folder / "map.ini").c_str(), 1);
    ::unsetenv("BG_VDDK_TRACE");

    std::vector<std::uint8_t> buffer(kChunkSectors * 512);
    RunQuiet({"cat", frozen});  // warm the page cache
    std::vector<double> lib, dd, cat;
    bool ok = true;
    std::printf("load before: %s\n", LoadAverage().c_str());
    for (int i = 0; i < kRuns && ok; ++i) {
      double t1 = ReadThroughLibrary("[ds1] vm/disk.vmdk", buffer);
      double t2 = Timed({"dd", "if=" + frozen, "of=/dev/null", "bs=2M"});
      double t3 = Timed({"cat", frozen});
      ok = t1 > 0 && t2 > 0 && t3 > 0;
      lib.push_back(t1);
      dd.push_back(t2);
      cat.push_back(t3);
    }
    std::printf("load after:  %s\n", LoadAverage().c_str());
    if (ok) {
      double mLib = MBPerSecond(kDiskBytes, Median(lib));
      double mDd = MBPerSecond(kDiskBytes, Median(dd));
      double mCat = MBPerSecond(kDiskBytes, Median(cat));
      std::printf("library read %.1f MB/s\ndd bs=2M     %.1f MB/s\ncat          %.1f MB/s\n", mLib, mDd, mCat);
      std::printf("ratio to dd %.2f, to cat %.2f\n", mLib / mDd, mLib / mCat);
      rc = 0;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  UnloadVixDiskLib();
  return rc;
}
