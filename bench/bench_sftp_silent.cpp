// A server that goes silent in the middle of the work, and a folder copy onto a planted link:
// one run of one case, timed, as the program's storage does it (the storage factory's SFTP
// settings: 10 attempts, 3 s apart, the default reply timeout).
//   list  - a listing of 100,001 entries; the server's connection is stopped (SIGSTOP) once it
//           has the folder open
//   purge - a deletion of a folder of 100,001 files; the connection is stopped after 20,000
//           removals
//   copy  - a local folder copy of a 1 MiB file whose destination name holds a link to another
//           file of that size
// A call still waiting at the cap (default 60 s) is ended by killing the server's connection.
// Prints "CASE SECONDS PEAK_KIB RESULT".
//   bench_sftp_silent list|purge|copy [cap seconds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"
#include "foundation/AppLog.h"
#include "storage/vio/StorageIO.h"
#include "storage/vio/SyncFolderThread.h"
#include "storage/vio/VirtualIOLocal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 100001;
constexpr int kRemovedBeforeStop = 20000;

int Count(const std::string& AFolder) {
  return static_cast<int>(std::distance(fs::directory_iterator(AFolder), {}));
}

void MakeFiles(const std::string& AFolder, int ACount) {
  fs::create_directories(AFolder);
  for (int i = 0; i < ACount; ++i) WriteWholeFile(AFolder + "/entry" + std::to_string(i), std::string());
}

void Report(const std::string& ACase, double ASeconds, const std::string& AResult) {
  std::printf("%s %.3f %ld %s\n", ACase.c_str(), ASeconds, PeakRssKiB(), AResult.c_str());
}

// Runs AOp while AStopWhen is polled (then the server's connection stops); a call still
// waiting at the cap is ended by killing the connection.
void RunSilent(const std::string& ACase, TTestSshServer& AServer, const std::function<bool()>& AStopWhen,
               const std::function<std::string()>& AOp, int ACapSeconds) {
  Clock::time_point stoppedAt;
  std::thread stopper([&] {
    const auto end = Clock::now() + std::chrono::seconds(ACapSeconds);
    while (Clock::now() < end && !AStopWhen()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    AServer.StopConnections();
    stoppedAt = Clock::now();
  });
  const auto start = Clock::now();
  auto result = std::async(std::launch::async, AOp);
  const bool ended = result.wait_for(std::chrono::seconds(ACapSeconds)) == std::future_status::ready;
  const auto endedAt = Clock::now();
  stopper.join();
  AServer.KillConnections();
  const std::string text = result.get();
  char after[64];
  std::snprintf(after, sizeof after, " (%.1f s after the stop)", std::chrono::duration<double>(endedAt - stoppedAt).count());
  Report(ACase, std::chrono::duration<double>(endedAt - start).count(),
         (ended ? text : "still waiting at the cap (then " + text + ")") + after);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int cap = argc > 2 ? std::atoi(argv[2]) : 60;
  if (mode == "copy") {
    TTempFolder tmp;
    const std::string src = tmp / "src/vm/b", dst = tmp / "dst/vm/b";
    WriteWholeFile(src + "/f.bin", std::string(1 << 20, 's'));
    WriteWholeFile(tmp / "other.bin", std::string(1 << 20, 'o'));
    fs::create_directories(dst);
    fs::create_symlink(tmp / "other.bin", dst + "/f.bin");
    TAppLogList log({}, false, {});
    const auto start = Clock::now();
    std::string error;
    bool failed;
    {
      TSyncFolderThread t(&log, "copy", 7, &LocalVirtualIO(), &LocalVirtualIO(), tmp / "src", tmp / "dst", 0, "");
      t.AddFolderToQueue(src);
      t.AddEOLToQueue();
      while (!t.WaitFor(100)) {
      }
      failed = t.IsFailed(error);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int cmp = RunProcess({"cmp", "-s", src + "/f.bin", dst + "/f.bin"});
    Report("copy", seconds,
           std::string(failed ? "failed: " + error : "OK") + (cmp == 0 ? ", the copy holds the source's bytes" : ", cmp differs") +
               (fs::is_symlink(dst + "/f.bin") ? ", still a link" : ""));
    return 0;
  }
  if (mode != "list" && mode != "purge") {
    std::fprintf(stderr, "usage: bench_sftp_silent list|purge|copy [cap seconds]\n");
    return 2;
  }
  TTestSshServer server({"ed25519"});
  const std::string base = server.NewDataFolder(), folder = base + "/many";
  MakeFiles(folder, kEntries);
  server.GiveToUser(base);
  std::string error;
  TVirtualIOPtr io = CreateStorageIO(SftpStorage(server, base), error);
  if (!io) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (mode == "list") {
    RunSilent(
        "list", server, [&] { return server.ConnectionsHoldOpen(folder); },
        [&] {
          std::vector<std::string> names;
          const bool ok = io->GetFileNames(folder, "*", names);
          return std::string(ok ? "listed " : "failed, ") + std::to_string(names.size()) + " names";
        },
        cap);
  } else {
    RunSilent(
        "purge", server, [&] { return Count(folder) <= kEntries - kRemovedBeforeStop; },
        [&] {
          const bool ok = io->DeleteDir(folder);
          const int left = fs::exists(folder) ? Count(folder) : 0;
          return std::string(ok ? "deleted" : "failed") + ", " + std::to_string(kEntries - left) + " removed";
        },
        cap);
  }
  return 0;
}
