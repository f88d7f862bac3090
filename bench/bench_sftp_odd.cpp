// An SFTP server that nests, lists or states sizes beyond measure (tests/support/OddSftp.h),
// served by the test sshd: one run of one case, timed, with the storage the program uses (the
// storage factory's settings).
//   deep3000 - a purge of a folder whose server nests 3,000 levels
//   deep     - a purge of a folder whose server nests without end
//   endless  - a listing of a folder whose server sends names without end
//   size1    - a whole-file read of a 250,000-byte file whose server states 1 byte
//   sum      - the files size of a folder of three files stating 2^62 bytes each
//   free     - a folder copy of a 1,000-byte file over a 6-byte one, the server stating
//              2^63-1 free bytes
// A call still running at the cap (default 300 s) is reported so, and the process ends around
// it. Prints "CASE SECONDS PEAK_KIB THREADS RESULT" (THREADS: the most this
// process ran at once, the harness's own waiting thread among them).
//   bench_sftp_odd CASE [cap seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/AppLog.h"
#include "foundation/MemoryStream.h"
#include "storage/vio/StorageIO.h"
#include "storage/vio/SyncFolderThread.h"
#include "storage/vio/VirtualIOLocal.h"
#include "tests/support/OddSftp.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The deletion's reason where the storage gives one.
template <class TIO>
std::string Purge(TIO& AIO, const std::string& AFolder) {
  if constexpr (requires(TIO& io, std::string& why) { io.DeleteDir(AFolder, "", why); }) {
    std::string why;
    const bool ok = AIO.DeleteDir(AFolder, "", why);
    return std::string(ok ? "deleted" : "failed") + (why.empty() ? "" : " (" + why + ")");
  } else {
    return AIO.DeleteDir(AFolder) ? "deleted" : "failed";
  }
}

std::string Counts(const std::string& AReport, const char* AName) {
  return std::string(AName) + " " + std::to_string(OddSftpCounts(AReport)[AName]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int cap = argc > 2 ? std::atoi(argv[2]) : 300;
  const std::string server = mode == "deep3000"  ? "deep:3000"
                             : mode == "deep"    ? "deep"
                             : mode == "endless" ? "endless"
                             : mode == "size1"   ? "size:1"
                             : mode == "sum"     ? "size:4611686018427387904"
                             : mode == "free"    ? "free:9223372036854775807"
                                                 : "";
  if (server.empty()) {
    std::fprintf(stderr, "usage: bench_sftp_odd deep3000|deep|endless|size1|sum|free [cap seconds]\n");
    return 2;
  }
  TTestSshServer ssh({"ed25519"});
  const std::string report = ssh.NewDataFolder() + "/report";
  ssh.ServeSftpWith(OddSftpCommand(server, report));
  const std::string dir = ssh.NewDataFolder();
  if (mode == "endless") fs::create_directories(dir + "/endless");
  if (mode == "size1") WriteWholeFile(dir + "/info.bin", std::string(250000, 'i'));
  if (mode == "sum")
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteWholeFile(dir + "/huge/" + name, std::string("x"));
  if (mode == "free") WriteWholeFile(dir + "/dst/vm/b/f.bin", std::string("old!!!"));
  ssh.GiveToUser(dir);
  std::string error;
  TVirtualIOPtr io = CreateStorageIO(SftpStorage(ssh, dir), error);
  if (!io) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  TThreadPeak threads(::getpid());
  const auto start = Clock::now();
  auto result = std::async(std::launch::async, [&]() -> std::string {
    if (mode == "deep3000" || mode == "deep") return Purge(*io, dir + "/deep");
    if (mode == "endless") {
      std::vector<std::string> names;
      const bool ok = io->GetFileNames(dir + "/endless", "*", names);
      return std::string(ok ? "listed " : "failed, ") + std::to_string(names.size()) + " names";
    }
    if (mode == "size1") {
      TMemoryStream data;
      const bool ok = io->ReadStreamFromFile(dir + "/info.bin", &data, error);
      return std::string(ok ? "read " : "failed (" + error + "), ") + std::to_string(data.Size()) + " bytes";
    }
    if (mode == "sum") return "files size " + std::to_string(io->GetFilesSize(dir + "/huge", "*"));
    TTempFolder tmp;
    WriteWholeFile(tmp / "src/vm/b/f.bin", std::string(1000, 'n'));
    TAppLogList log({}, false, {});
    std::string why;
    bool failed;
    {
      TSyncFolderThread t(&log, "copy", 7, &LocalVirtualIO(), io.get(), tmp / "src", dir + "/dst", 0, "");
      t.AddFolderToQueue(tmp / "src/vm/b");
      t.AddEOLToQueue();
      while (!t.WaitFor(100)) {
      }
      failed = t.IsFailed(why);
    }
    return (failed ? "failed: " + why : std::string("copied")) + ", destination " +
           std::to_string(fs::file_size(dir + "/dst/vm/b/f.bin")) + " bytes";
  });
  const bool ended = result.wait_for(std::chrono::seconds(cap)) == std::future_status::ready;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peakKiB = PeakRssKiB();
  const int peakThreads = threads.Stop();
  std::string text = ended ? result.get() : "still running at " + std::to_string(cap) + " s";
  if (mode == "deep3000" || mode == "deep") text += ", " + Counts(report, "depth") + ", " + Counts(report, "rmdirs");
  if (mode == "endless") text += ", " + Counts(report, "names") + " sent";
  if (mode == "size1") text += ", " + Counts(report, "reads");
  std::printf("%s %.3f %ld %d %s\n", mode.c_str(), seconds, peakKiB, peakThreads, text.c_str());
  std::fflush(stdout);
  // A call still running may go on over a new connection (listings are repeated after a loss),
  // so the process ends around it, leaving no server folder behind.
  if (!ended) {
    ssh.KillConnections();
    std::error_code ec;
    fs::remove_all(ssh.Dir(), ec);
    std::_Exit(0);
  }
  return 0;
}
