// Whole VM backups from the test host through the disk-library stand-in, against qemu-img
// convert of the same data file into the same format:
//   - full backups of one disk of the containers' mix (40% random, 30% text, 30% zero) into
//     compressed QCOW2 and stream-optimized VMDK;
//   - an incremental backup after 5% of the clusters changed, scattered, against the full one.
// The test host's own work within each backup (freezing the snapshot's data, answering the
// changed-area queries by scanning and comparing frozen copies) is counted by the host and
// taken off that backup's time for the net figures: the full and the incremental backup are
// each shown gross and net, side by side. Last, the peak resident memory of each process.
//   bench_backup [BYTES] [ROUNDS]   (default 1 GiB, 3 rounds; medians; scratch in $TMPDIR)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "bench/backup/BackupHostBench.h"
#include "engine/BackupVM.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"

namespace fs = std::filesystem;

namespace {

// qemu-img convert of AInput; seconds with the output's fsync, or -1.
double QemuConvert(const std::vector<std::string>& AOptions, const std::string& AInput, const std::string& AOutput,
                   int* AThreads) {
  std::vector<std::string> argv = {"qemu-img", "convert", "-f", "raw"};
  argv.insert(argv.end(), AOptions.begin(), AOptions.end());
  argv.push_back(AInput);
  argv.push_back(AOutput);
  const double start = NowSeconds();
  if (RunChild(argv, AThreads) != 0) return -1;
  SyncOutputFiles(AOutput);
  const double seconds = NowSeconds() - start;
  fs::remove(AOutput);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t size = argc > 1 ? std::atoll(argv[1]) : std::int64_t{1} << 30;
  const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2]) : 3);
  TTempFolder work("bgbench");
  const std::string input = work / "input.raw";
  TBench bench;
  if (!bench.SetupGenerated(size, input)) return 1;
  std::printf("cores: %ld  disk: %lld bytes  rounds: %d (medians)  load before: %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              static_cast<long long>(size), rounds, LoadAverage().c_str());
  std::printf("%-22s|%-39s|%-49s|%s\n", "", " full backup", " incremental after 5% scattered change",
              " qemu-img convert");
  std::printf("%-22s|%7s %7s %7s %8s %6s|%7s %7s %7s %8s %7s %8s|%7s %6s %6s %6s\n", "format", "s", "net s", "MB/s",
              "net MB/s", "thr", "s", "net s", "MB/s", "net MB/s", "/full", "net/net", "MB/s", "thr", "ratio", "net r.");
  struct TFormat {
    const char* Name;
    TDiskFileFormat Format;
    bool Compressed;
    std::vector<std::vector<std::string>> Qemu;  // the fastest of these counts
    const char* Ext;
  };
  const std::vector<TFormat> formats = {
      {"qcow2 compressed", dfmQCOW2, true, {{"-O", "qcow2", "-c", "-m", "16", "-W"}}, "qcow2"},
      {"vmdk streamOptimized", dfmVMDK_StreamOptimized, false,
       {{"-O", "vmdk", "-o", "subformat=streamOptimized"},
        {"-O", "vmdk", "-o", "subformat=streamOptimized", "-m", "16", "-W"}},
       "vmdk"}};
  int day = 1;
  for (const TFormat& f : formats) {
    std::vector<double> ours, qemu, incr, oursHost, incrHost;
    int threads = 0, qemuThreads = 0;
    for (int r = 0; r < rounds; ++r) {
      const std::string folder = work / ("out" + std::to_string(r));
      const TVMBackupParams p = Params(folder, f.Format, f.Compressed);
      ::sync();
      TBackupKind kind = bckkUnknown;
      double host = 0;
      const double full = bench.Backup(p, bcktAutoIncr, TDateTime::Encode(2026, 1, day++, 12, 30), &threads, host, &kind);
      if (full < 0 || kind != bckkFull) return 1;
      ours.push_back(full);
      oursHost.push_back(host);
      bench.ChangeScattered(static_cast<std::uint32_t>(day));
      ::sync();
      const double inc = bench.Backup(p, bcktAutoIncr, TDateTime::Encode(2026, 1, day++, 12, 30), nullptr, host, &kind);
      if (inc < 0 || kind != bckkIncr) return 1;
      incr.push_back(inc);
      incrHost.push_back(host);
      fs::remove_all(folder);
      double best = -1;
      for (const std::vector<std::string>& options : f.Qemu) {
        int t = 0;
        ::sync();
        const double s = QemuConvert(options, input, work / (std::string("q.") + f.Ext), &t);
        if (s > 0 && (best < 0 || s < best)) {
          best = s;
          qemuThreads = t;
        }
      }
      qemu.push_back(best);
    }
    // Each backup's own share: its time less the host's work measured within that backup.
    std::vector<double> oursNet, incrNet;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      oursNet.push_back(ours[i] - oursHost[i]);
      incrNet.push_back(incr[i] - incrHost[i]);
    }
    const double oursS = Median(ours), qemuS = Median(qemu), net = Median(oursNet);
    const double incS = Median(incr), incNet = Median(incrNet);
    std::printf("%-22s|%7.2f %7.2f %7.1f %8.1f %6d|%7.2f %7.2f %7.1f %8.1f %7.2f %8.2f|%7.1f %6d %6.2f %6.2f\n", f.Name,
                oursS, net, MBPerSecond(size, oursS), MBPerSecond(size, net), threads, incS, incNet,
                MBPerSecond(size, incS), MBPerSecond(size, incNet), incS / oursS, incNet / net,
                MBPerSecond(size, qemuS), qemuThreads, qemuS / oursS, qemuS / net);
    std::fflush(stdout);
  }
  std::printf("net: less the test host's own work within that backup (snapshot copy, changed-area queries); MB/s: "
              "disk bytes per second; ratio: qemu-img's time / ours\n");
  long hostKiB = -1;
  try {
    hostKiB = static_cast<long>(TestHostPeakMemory(bench.Host) / 1024);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peakmemory: %s\n", e.what());
  }
  std::printf("peak memory: bench %ld KiB, test host %ld KiB, qemu-img %ld KiB  load after: %s\n", PeakRssKiB(),
              hostKiB, PeakRssKiB(true), LoadAverage().c_str());
  return 0;
}
