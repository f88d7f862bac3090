// The program itself, backing up one VM unattended as a scheduler starts it, stopped by one
// SIGTERM once it asks the test host for the full backup's changed areas while the host answers
// a few bytes at a time: the seconds from the signal to the run log's result line and to the
// process's end (which includes the disk library's unload pause every run ends with), its exit
// status, its peak resident memory (wait4) and its threads when signalled. Each round has a host
// of its own; a run still going at the cap is killed and reported as still running.
//   bench_stop_signal [ROUNDS] [CAP_SECONDS]   (default 3 rounds, cap 120 s; medians) for a 32 MiB
//                                              disk answered one byte an answer and a 16 MiB disk
//                                              one 512-byte sector an answer
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/core/SettingsDocument.h"
#include "records/BackupConfig.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/window/ProgramFolder.h"
#include "vsphere/VMWServer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct TRound {
  double ResultSeconds = -1;  // from the signal to the run log's result line; -1: none
  double Seconds = -1;        // from the signal to the end; -1: still running at the cap
  int Status = -1;      // exit status; -1: ended by a signal or killed
  long PeakKiB = 0;
  int Threads = 0;
};

int ThreadsOf(pid_t APid) {
  std::ifstream status("/proc/" + std::to_string(APid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// Whether the one run log in AFolder holds its result line.
bool HasResultLine(const std::string& AFolder) {
  const std::vector<std::string> logs = FilesIn(AFolder);
  if (logs.size() != 1) return false;
  std::ifstream log(logs.front());
  for (std::string line; std::getline(log, line);)
    if (line.rfind("Result: ", 0) == 0) return true;
  return false;
}

pid_t Spawn(const std::vector<std::string>& AArgs, const std::vector<std::string>& AEnv) {
  std::vector<char*> argv, envp;
  for (const std::string& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : AEnv) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    const std::string name(*e, std::string(*e).find('=') + 1);
    if (std::none_of(AEnv.begin(), AEnv.end(), [&](const std::string& s) { return s.rfind(name, 0) == 0; }))
      envp.push_back(*e);
  }
  envp.push_back(nullptr);
  // Started as a scheduler starts it: the stop signals at their defaults, none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t stops, none;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &stops);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  return pid;
}

TRound RunOnce(std::int64_t ADiskKB, std::int64_t APiece, int ACapSeconds) {
  TRound r;
  TTestHost host;
  TestHostControl(host, "disksize?kb=" + std::to_string(ADiskKB), true);
  TVMInfo vm;
  {
    TVMWServer server(nullptr);
    ConnectToTestHost(server, host);
    vm = FirstTestHostVM(server);
  }
  TProgramFolder program(BG_PROGRAM_FILE, BG_VIX_DISK_LIB);
  TBackupConfig config;
  DefaultBackupConfig(config);
  config.vCenterAddr = host.HostPort();
  config.vCenterUser = host.User();
  config.vCenterPass = host.Password();
  config.vCenterThumbprint = host.Thumbprint();
  config.BackupVM = {ConfiguredVM(vm, true)};
  config.BackupsFolder.Original = program.Root / "backups";
  config.DiskFileFormat = bffQCOW2;
  config.QuiescedSnapshots = false;
  const std::string job = program.Root / "job.dbw";
  TSettingsDocument document(program.Root / "unused.dbw");
  document.SetBackupConfig(config);
  std::string error;
  if (!document.SaveSettings(job, error)) {
    std::fprintf(stderr, "saving the job: %s\n", error.c_str());
    return r;
  }
  TestHostControl(host, "changedareas?piece=" + std::to_string(APiece), true);

  const pid_t pid = Spawn({program.Program, job, "-cB"}, {"BG_VDDK_MAP=" + host.VixMapFile(), "DISPLAY=",
                                                          "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  if (pid < 0) return r;
  int status = 0;
  rusage usage{};
  const auto reaped = [&] { return wait4(pid, &status, WNOHANG, &usage) == pid; };
  bool ended = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
    if ((ended = reaped())) break;
    if (!TestHostControl(host, "lastrequest?op=QueryChangedDiskAreas", false).empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  if (ended) {
    std::fprintf(stderr, "the run ended before it asked for changed areas\n");
    return r;
  }
  r.Threads = ThreadsOf(pid);
  const double start = NowSeconds();
  kill(pid, SIGTERM);
  while (!(ended = reaped()) && NowSeconds() - start < ACapSeconds) {
    if (r.ResultSeconds < 0 && HasResultLine(program.Logs)) r.ResultSeconds = NowSeconds() - start;
    std::this_thread::sleep_for(10ms);
  }
  if (ended && r.ResultSeconds < 0 && HasResultLine(program.Logs)) r.ResultSeconds = NowSeconds() - start;
  if (ended) {
    r.Seconds = NowSeconds() - start;
  } else {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
  }
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.PeakKiB = usage.ru_maxrss;
  return r;
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int cap = argc > 2 ? std::atoi(argv[2]) : 120;
  const struct {
    const char* Name;
    std::int64_t DiskKB, Piece;
  } inputs[] = {{"32MiB-1B", 32 * 1024, 1}, {"16MiB-512B", 16 * 1024, 512}};
  std::printf("# input seconds_to_result_line seconds_to_end exit_statuses peak_MiB threads"
              " (medians of %d; cap %d s)\n",
              rounds, cap);
  for (const auto& in : inputs) {
    std::vector<double> results, seconds, peaks;
    std::string statuses, threads;
    int stillRunning = 0;
    for (int i = 0; i < rounds; ++i) {
      const TRound r = RunOnce(in.DiskKB, in.Piece, cap);
      if (r.Seconds < 0) ++stillRunning;
      results.push_back(r.ResultSeconds < 0 ? cap : r.ResultSeconds);
      seconds.push_back(r.Seconds < 0 ? cap : r.Seconds);
      peaks.push_back(static_cast<double>(r.PeakKiB) / 1024.0);
      statuses += (statuses.empty() ? "" : ",") + std::to_string(r.Status);
      threads += (threads.empty() ? "" : ",") + std::to_string(r.Threads);
      std::fprintf(stderr, "%s round %d: result line %.2f s, end %.2f s, status %d, peak %.1f MiB, threads %d\n",
                   in.Name, i + 1, r.ResultSeconds, r.Seconds, r.Status, static_cast<double>(r.PeakKiB) / 1024.0,
                   r.Threads);
    }
    const bool capped = stillRunning * 2 > rounds;
    const std::string still = "still-running-at-" + std::to_string(cap) + "s";
    std::printf("%s %s %s %s %.1f %s\n", in.Name, capped ? still.c_str() : std::to_string(Median(results)).c_str(),
                capped ? still.c_str() : std::to_string(Median(seconds)).c_str(), statuses.c_str(), Median(peaks),
                threads.c_str());
  }
  return 0;
}
