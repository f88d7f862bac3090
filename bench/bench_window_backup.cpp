// A full backup of the test host's generated disk into compressed QCOW2 by the main window's
// run path (Backup Now on an open job: run log, job thread, the nested wait, drain, totals),
// off-screen in this process, against the engine's BackupVM of the same disk with the same
// settings in the same session. The two sides take turns, each round in the other order.
// Per side: the wall time, the test host's own share of it (snapshot copy), the most threads
// at once; for the window, the main thread's processor time (CLOCK_THREAD_CPUTIME_ID) as a
// share of wall time over the whole run and during the nested wait alone.
//   bench_window_backup [BYTES] [ROUNDS]   (default 1 GiB, 3 rounds; medians; scratch in $TMPDIR)
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/core/SettingsDocument.h"
#include "app/jobs/BackupParamsBuild.h"
#include "bench/backup/BackupHostBench.h"
#include "controls/AppLocale.h"
#include "foundation/ProgramPaths.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/NamedControl.h"
#include "window/MainForm.h"
#include "window/UnattendedUiPrompts.h"

namespace fs = std::filesystem;

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The job: the bench's VM with only its first disk, rotated as the engine side's parameters
// are (one full, five incremental, no size limit short of 1 TB), compressed QCOW2 at level 6,
// into AFolder.
TBackupConfig BenchJob(const TBench& ABench, const std::string& AFolder) {
  TBackupConfig C;
  DefaultBackupConfig(C);
  C.vCenterAddr = ABench.Host.HostPort();
  C.vCenterUser = ABench.Host.User();
  C.vCenterPass = ABench.Host.Password();
  C.vCenterThumbprint = ABench.Host.Thumbprint();
  TBackupVM VM;
  VM.GuestName = ABench.VM.GuestName;
  VM.Text = ABench.VM.Text;
  VM.Type_ = ABench.VM.Type_;
  VM.VMName = ABench.VM.VMName;
  VM.VMPath = ABench.VM.VMPath;
  VM.VMSMBIOSID = ABench.VM.VMSMBIOSID;
  VM.VMInstanceID = ABench.VM.VMInstanceID;
  for (const TVMDiskInfo& D : ABench.VM.DisksInfo) {
    TBackupVMDisk Disk;
    Disk.FileName = D.FileName;
    Disk.RootFileName = D.RootFileName;
    Disk.DiskUUID = D.DiskUUID;
    Disk.DiskType = D.DiskType;
    Disk.DeviceKey = D.DeviceKey;
    Disk.CapacitykB_x64 = D.CapacitykB_x64;
    Disk.DoBackup = D.DoBackup;
    VM.Disks.push_back(Disk);
  }
  C.BackupVM = {VM};
  C.BackupsRotation = true;
  C.IncrementalBkp = true;
  C.BR_Full = 1;
  C.BR_Diff = 5;
  C.MaxDiffSizeValue = 1;
  C.MaxDiffSizeUnit = "TB";
  C.DiskFileFormat = bffQCOW2;
  C.FullCompression = C.DiffCompression = 6;
  C.QuiescedSnapshots = false;
  C.BackupsFolder.Original = AFolder;
  return C;
}

struct TWindowRun {
  double Seconds = -1, HostSeconds = 0, MainCpuSeconds = 0;
  // The main thread's processor time / wall time between the first and the last tick of a
  // timer that fires only while the run's nested wait handles events; -1 with fewer than two.
  double WaitCpuShare = -1;
  int Threads = 0;
};

// Backup Now on the job saved at AJob; the run's figures, Seconds -1 when it did not back up.
TWindowRun RunFromWindow(TMainForm& AForm, TBench& ABench, const std::string& AJob) {
  TWindowRun Run;
  const bool Opened = AForm.OpenSettingsFile(AJob);
  AForm.SelectPage(Named<QWidget>(AForm, "tsBackup"));
  if (!Opened || !Named<QAction>(AForm, "ActBackupNow")->isEnabled()) {
    std::fprintf(stderr, "the window cannot run %s\n", AJob.c_str());
    return Run;
  }
  const int LogsBefore = AForm.LogInfoList().Count();
  TThreadPeak Threads(getpid());
  const double HostBefore = ABench.HostWorkSeconds();
  std::vector<std::pair<double, double>> Ticks;  // wall, main-thread processor seconds
  QTimer Ticker;
  Ticker.setInterval(500);
  QObject::connect(&Ticker, &QTimer::timeout, [&] { Ticks.emplace_back(NowSeconds(), ThreadCpuSeconds()); });
  Ticker.start();
  const double Cpu = ThreadCpuSeconds();
  const double Start = NowSeconds();
  Named<QAction>(AForm, "ActBackupNow")->trigger();
  const double Seconds = NowSeconds() - Start;
  Run.MainCpuSeconds = ThreadCpuSeconds() - Cpu;
  Ticker.stop();
  if (Ticks.size() >= 2)
    Run.WaitCpuShare = 100.0 * (Ticks.back().second - Ticks.front().second) / (Ticks.back().first - Ticks.front().first);
  Run.Threads = Threads.Stop();
  Run.HostSeconds = ABench.HostWorkSeconds() - HostBefore;
  const TLogInfoList& Logs = AForm.LogInfoList();
  std::string Result;
  for (int I = 0; I < Logs.Count(); ++I) Result += Logs.GetItem(I)->LogResult + "|";
  AForm.btCloseClick();
  if (Logs.Count() != LogsBefore + 1 || Result.find("ALL VM BACKUPED") == std::string::npos) {
    std::fprintf(stderr, "the window's run did not back up the VM: %s\n", Result.c_str());
    return Run;
  }
  Run.Seconds = Seconds;
  return Run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t size = argc > 1 ? std::atoll(argv[1]) : std::int64_t{1} << 30;
  const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2]) : 3);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication App(argc, argv);
  RestoreNumericLocale();
  TTempFolder work("bgbench");
  const std::string input = work / "input.raw";
  TBench bench;
  if (!bench.SetupGenerated(size, input)) return 1;
  std::string error;

  fs::create_directories(work / "prog/Logs");
  TProgramPaths paths = MakeProgramPaths(work / "prog/BrontavexG2");
  paths.LogsFolder = work / "prog/Logs";
  TUnattendedUiPrompts prompts;
  TMainForm form(paths, TCommandLine{}, prompts);
  if (!form.FormCreate()) return 1;
  form.resize(900, 620);
  form.show();

  std::printf("cores: %ld  disk: %lld bytes  rounds: %d (medians)  load before: %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              static_cast<long long>(size), rounds, LoadAverage().c_str());
  std::vector<double> ours, oursNet, engine, engineNet, ratio, extra, cpuShare, waitShare;
  int windowThreads = 0, engineThreads = 0;
  int day = 1;
  for (int r = 0; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool windowTurn = (turn == 0) == (r % 2 == 0);
      const std::string folder = work / ((windowTurn ? "window" : "engine") + std::to_string(r));
      const TBackupConfig C = BenchJob(bench, folder);
      if (!CheckBackupConfig(C, error)) {
        std::fprintf(stderr, "the job: %s\n", error.c_str());
        return 1;
      }
      ::sync();
      if (windowTurn) {
        const std::string job = work / ("job" + std::to_string(r) + ".dbw");
        TSettingsDocument document(work / "unused.dbw");
        document.SetBackupConfig(C);
        if (!document.SaveSettings(job, error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        const TWindowRun run = RunFromWindow(form, bench, job);
        if (run.Seconds < 0) return 1;
        ours.push_back(run.Seconds);
        oursNet.push_back(run.Seconds - run.HostSeconds);
        cpuShare.push_back(100.0 * run.MainCpuSeconds / run.Seconds);
        waitShare.push_back(run.WaitCpuShare);
        windowThreads = std::max(windowThreads, run.Threads);
      } else {
        TVMBackupParams p;
        if (!BuildVMBackupParams(C, p, error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        p.BackupsFolder = folder;
        double host = 0;
        int threads = 0;
        TBackupKind kind = bckkUnknown;
        const double s = bench.Backup(p, bcktAutoIncr, TDateTime::Encode(2026, 1, day++, 12, 30), &threads, host, &kind);
        if (s < 0 || kind != bckkFull) return 1;
        engine.push_back(s);
        engineNet.push_back(s - host);
        engineThreads = std::max(engineThreads, threads);
      }
      fs::remove_all(folder);
    }
    ratio.push_back(ours.back() / engine.back());
    extra.push_back(ours.back() - engine.back());
  }
  std::printf("%-10s|%8s %8s %7s %5s|%s\n", "", "s", "net s", "MB/s", "thr", " per round");
  std::printf("%-10s|%8.2f %8.2f %7.1f %5d|", "window", Median(ours), Median(oursNet), MBPerSecond(size, Median(ours)),
              windowThreads);
  for (double s : ours) std::printf(" %.2f", s);
  std::printf("\n%-10s|%8.2f %8.2f %7.1f %5d|", "BackupVM", Median(engine), Median(engineNet),
              MBPerSecond(size, Median(engine)), engineThreads);
  for (double s : engine) std::printf(" %.2f", s);
  std::printf("\nwindow / BackupVM: %.3fx (rounds:", Median(ratio));
  for (double x : ratio) std::printf(" %.3f", x);
  std::printf(")  window - BackupVM: %.2f s (rounds:", Median(extra));
  for (double x : extra) std::printf(" %.2f", x);
  std::printf(")\nmain thread CPU / wall over the window's run: %.2f%% (rounds:", Median(cpuShare));
  for (double x : cpuShare) std::printf(" %.2f", x);
  std::printf(")\nmain thread CPU / wall during the wait: %.2f%% (rounds:", Median(waitShare));
  for (double x : waitShare) std::printf(" %.2f", x);
  std::printf(")\nnet: less the test host's own work within that backup; thr: most threads at once\n");
  std::printf("load after: %s\n", LoadAverage().c_str());
  return 0;
}
