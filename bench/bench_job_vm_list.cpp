// Time and peak memory of a backup run's VM list built from a job that names one VM many
// times: the job is saved as a settings file and loaded back, then the list the run goes
// through is built against the test host (BuildVMBackupList). Each build runs in a child
// process of its own.
//   bench_job_vm_list [ROUNDS] [ENTRIES]   medians (default 3 rounds of 6,800 entries); prints
//                                          "ENTRIES FILE_KIB PEAK_MB SECONDS LIST_ENTRIES"
//   bench_job_vm_list one ENTRIES          one build; prints "PEAK_KIB SECONDS RESULT"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "app/core/SettingsDocument.h"
#include "app/jobs/BackupVMList.h"
#include "tests/app/jobs/HostJobVMs.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/TempFolder.h"
#include "vsphere/VMWServer.h"

namespace {

int RunOne(int AEntries) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  const TVMInfo vm = FirstTestHostVM(server);
  TTempFolder folder("jobvmlist");
  const std::string file = folder.Path() + "/job.dbw";
  std::string error;
  {
    TSettingsDocument job(folder.Path() + "/LastSettings.dbw");
    job.DefaultSettings(false);
    TBackupVM entry = ConfiguredVM(vm, true);
    entry.Disks.clear();  // all its disks
    job.BackupConfig().BackupVM.assign(static_cast<std::size_t>(AEntries), entry);
    if (!job.SaveSettings(file, error)) {
      std::fprintf(stderr, "save: %s\n", error.c_str());
      return 1;
    }
  }
  TSettingsDocument job(folder.Path() + "/LastSettings.dbw");
  if (!job.LoadSettings(file, error)) {
    std::fprintf(stderr, "load: %s\n", error.c_str());
    return 1;
  }
  const TReadPeak peak;
  TVMBackupResultArray list;
  const bool ok = BuildVMBackupList(server, job.BackupConfig(), list, error);
  peak.Print(ok ? std::to_string(std::filesystem::file_size(file) / 1024) + "KiB:" + std::to_string(list.size())
                : "failed:" + error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "one") return RunOne(std::atoi(argv[2]));
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string entries = argc > 2 ? argv[2] : "6800";
  const TChildRounds m = MeasureChildRounds({SelfPath(), "one", entries}, rounds);
  std::printf("# entries file_KiB:list_entries peak_MB seconds (medians of %d)\n%s %s %.1f %.3f\n", rounds,
              entries.c_str(), m.Result.c_str(), m.PeakMiB, m.Seconds);
  return 0;
}
