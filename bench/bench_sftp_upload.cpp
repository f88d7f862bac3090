// SFTP upload throughput: a file sent through TVirtualIOSFTP (plain handle writes, and the
// folder copy with its write-behind thread) next to OpenSSH's own sftp client putting the same
// file, to a loopback OpenSSH server; then the same through a user-space TCP relay that holds
// each direction for half of each round-trip time in DELAYS (a long network path; default
// "5 20 50" ms). The relay adds the delay alone, no bandwidth limit: the kernel's netem
// scheduler would need a module not every machine has. Each path runs ROUNDS times (default
// and at least 3); every round and the medians are printed with the load at its start, then a
// table of the medians. Threads: ours 1 (handle writes) or 2 (folder copy, with its
// write-behind thread), the sftp client 2 processes (sftp, ssh) of 1 thread each.
//
//   bench_sftp_upload [size MiB, default 256] [delayed size MiB, default the same]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/storage/vio/TestFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"
#include "storage/vio/SyncFolderThread.h"
#include "storage/vio/VirtualIOLocal.h"
#include "storage/vio/VirtualIOSFTP.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t MiB = 1048576;

// Forwards every connection made to Port() to the target port, holding each chunk of each
// direction for ADelayMs before passing it on.
class TDelayRelay {
 public:
  TDelayRelay(int ATargetPort, double ADelayMs) : FTarget(ATargetPort), FDelay(ADelayMs) {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    listen(FListen, 8);
    FAccept = std::thread([this] { AcceptLoop(); });
  }
  ~TDelayRelay() {
    shutdown(FListen, SHUT_RDWR);
    close(FListen);
    FAccept.join();
    for (auto& t : FPumps) t.join();
  }
  int Port() const { return FPort; }

 private:
  struct TChunk {
    Clock::time_point Due;
    std::vector<char> Data;  // empty: the sender closed
  };
  void AcceptLoop() {
    for (;;) {
      const int client = accept(FListen, nullptr, nullptr);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(FTarget));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(client);
        close(server);
        continue;
      }
      const int one = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto done = std::make_shared<std::atomic<int>>(0);
      FPumps.emplace_back([=, this] { Pump(client, server, done); });
      FPumps.emplace_back([=, this] { Pump(server, client, done); });
    }
  }
  // One direction: a reader stamps chunks, a writer releases them when due.
  void Pump(int AFrom, int ATo, std::shared_ptr<std::atomic<int>> ADone) {
    std::mutex m;
    std::condition_variable cv;
    std::deque<TChunk> queue;
    std::thread writer([&] {
      for (;;) {
        TChunk c;
        {
          std::unique_lock<std::mutex> l(m);
          cv.wait(l, [&] { return !queue.empty(); });
          c = std::move(queue.front());
          queue.pop_front();
        }
        std::this_thread::sleep_until(c.Due);
        if (c.Data.empty()) break;
        for (std::size_t off = 0; off < c.Data.size();) {
          const ssize_t n = send(ATo, c.Data.data() + off, c.Data.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
      }
      shutdown(ATo, SHUT_WR);
    });
    std::vector<char> buf(256 * 1024);
    for (;;) {
      const ssize_t n = recv(AFrom, buf.data(), buf.size(), 0);
      TChunk c{Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(FDelay)), {}};
      if (n > 0) c.Data.assign(buf.data(), buf.data() + n);
      {
        std::lock_guard<std::mutex> g(m);
        queue.push_back(std::move(c));
      }
      cv.notify_one();
      if (n <= 0) break;
    }
    writer.join();
    if (++*ADone == 2) {
      close(AFrom);
      close(ATo);
    }
  }
  int FTarget;
  double FDelay;
  int FListen = -1, FPort = 0;
  std::thread FAccept;
  std::vector<std::thread> FPumps;
};

double MBps(std::int64_t ABytes, Clock::duration ATook) {
  return static_cast<double>(ABytes) / 1e6 / std::chrono::duration<double>(ATook).count();
}

// Every way is timed from its connection on, as the sftp client's run includes its login.
// AChannels receives the SFTP channels the connection had open at the end.
double UploadThroughHandle(TTestSshServer& AServer, int APort, const std::string& AFingerPrint,
                           const std::string& ASrc, const std::string& ADst, std::size_t& AChannels) {
  std::string err;
  auto src = LocalVirtualIO().OpenFileForRead(ASrc, err);
  const std::int64_t size = LocalVirtualIO().GetFileSizeInt64(ASrc);
  std::vector<std::uint8_t> buf(524288);
  const auto start = Clock::now();
  TVirtualIOSFTP io("127.0.0.1", APort, AServer.User(), "unused", AServer.UserKey("ed25519"), AFingerPrint, 10, 3000);
  auto dst = io.CreateFile(ADst, size, err);
  for (std::int64_t pos = 0; pos < size;) {
    const std::int32_t n = src->ReadBytes(pos, buf.data(), static_cast<std::int32_t>(buf.size()), err);
    if (n <= 0 || dst->WriteBytes(pos, buf.data(), n, err) != n) {
      std::fprintf(stderr, "upload failed: %s\n", err.c_str());
      return 0;
    }
    pos += n;
  }
  AChannels = io.OpenChannels();
  if (!dst->Close(err)) {
    std::fprintf(stderr, "upload failed: %s\n", err.c_str());
    return 0;
  }
  return MBps(size, Clock::now() - start);
}

double UploadThroughFolderCopy(TTestSshServer& AServer, int APort, const std::string& AFingerPrint,
                               const std::string& ASrcBase, const std::string& ASrcFolder, const std::string& ADstBase) {
  const auto start = Clock::now();
  TVirtualIOSFTP io("127.0.0.1", APort, AServer.User(), "unused", AServer.UserKey("ed25519"), AFingerPrint, 10, 3000);
  TSyncFolderThread t(nullptr, "bench", 1, &LocalVirtualIO(), &io, ASrcBase, ADstBase, 0, "");
  t.AddFolderToQueue(ASrcFolder);
  t.AddEOLToQueue();
  while (!t.IsNotRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto took = Clock::now() - start;
  std::string err;
  if (t.IsFailed(err)) {
    std::fprintf(stderr, "folder copy failed: %s\n", err.c_str());
    return 0;
  }
  return MBps(t.GetCurrentProgressData().GrandDoneBytes, took);
}

// The client checks the server's host key against a known_hosts file of its own.
double UploadThroughSftpClient(TTestSshServer& AServer, int APort, const std::string& ASrc, const std::string& ADst,
                               const std::string& ABatchFile, const std::string& AKnownHosts) {
  std::ofstream(ABatchFile) << "put " << ASrc << " " << ADst << "\n";
  const auto start = Clock::now();
  std::string out;
  const int code = RunProcess({"sftp", "-q", "-b", ABatchFile, "-P", std::to_string(APort), "-i",
                               AServer.UserKey("ed25519"), "-F", "none", "-o", "HostKeyAlias=bench-server", "-o",
                               "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + AKnownHosts, "-o",
                               "GlobalKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR",
                               AServer.User() + "@127.0.0.1"},
                              &out);
  const auto took = Clock::now() - start;
  if (code != 0) {
    std::fprintf(stderr, "sftp failed (%d): %s\n", code, out.c_str());
    return 0;
  }
  return MBps(static_cast<std::int64_t>(std::filesystem::file_size(ASrc)), took);
}

// The 1-, 5- and 15-minute load averages.
std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const std::size_t n = AValues.size();
  return n == 0 ? 0 : n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

void Print(const std::string& AName, const char* ARound, std::int64_t ASize, const std::string& ALoad,
           const std::array<double, 3>& AValues, std::size_t AChannels) {
  const auto [handle, copy, client] = AValues;
  std::printf("%-10s %-7s %4lld MiB, load %s: TVirtualIOSFTP writes %7.1f MB/s (%zu channels), folder copy %7.1f "
              "MB/s, sftp client %7.1f MB/s (ratio %.2f / %.2f)\n",
              AName.c_str(), ARound, static_cast<long long>(ASize / MiB), ALoad.c_str(), handle, AChannels, copy,
              client, client > 0 ? handle / client : 0.0, client > 0 ? copy / client : 0.0);
  std::fflush(stdout);
}

struct TSummary {
  std::string Name, Load;
  std::array<double, 3> Medians{};
  std::size_t Channels = 0;
};

// The three ways in turn, ARounds times; the medians of each way.
TSummary Rounds(const std::string& AName, TTestSshServer& AServer, int APort, std::int64_t ASize, int ARounds,
                TTempFolder& ATmp) {
  const std::string folder = ATmp / ("src/" + AName);
  const std::string src = folder + "/upload.bin";
  WriteWholeFile(src, Pattern(static_cast<std::size_t>(ASize), 42));
  const std::string fp = AServer.HostFingerPrint("ed25519");
  const std::string knownHosts = ATmp / "known_hosts";
  std::ofstream(knownHosts) << "bench-server " << ReadWholeFile(AServer.HostKeyPub("ed25519"));
  std::array<std::vector<double>, 3> all;
  std::vector<double> channels;
  const std::string firstLoad = Load();
  for (int round = 1; round <= ARounds; ++round) {
    const std::string load = Load();
    const std::string dst = AServer.NewDataFolder();
    std::size_t open = 0;
    const std::array<double, 3> v{
        UploadThroughHandle(AServer, APort, fp, src, dst + "/handle.bin", open),
        UploadThroughFolderCopy(AServer, APort, fp, ATmp / "src", folder, dst),
        UploadThroughSftpClient(AServer, APort, src, dst + "/client.bin", ATmp / "batch", knownHosts)};
    for (std::size_t i = 0; i < 3; ++i) all[i].push_back(v[i]);
    channels.push_back(static_cast<double>(open));
    Print(AName, ("#" + std::to_string(round)).c_str(), ASize, load, v, open);
    std::filesystem::remove_all(dst);
  }
  TSummary out{AName, firstLoad + " .. " + Load(), {Median(all[0]), Median(all[1]), Median(all[2])},
               static_cast<std::size_t>(Median(channels))};
  Print(AName, "median", ASize, out.Load, out.Medians, out.Channels);
  std::filesystem::remove_all(folder);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t size = (argc > 1 ? std::atoll(argv[1]) : 256) * MiB;
  const std::int64_t delayedSize = argc > 2 ? std::atoll(argv[2]) * MiB : size;
  const int rounds = std::max(3, std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 3);
  std::vector<int> delays;
  std::istringstream list(std::getenv("DELAYS") ? std::getenv("DELAYS") : "5 20 50");
  for (int ms; list >> ms;)
    if (ms > 0) delays.push_back(ms);
  std::printf("nproc %u, rounds %d (medians)\n", std::thread::hardware_concurrency(), rounds);
  TTestSshServer server({"ed25519"});
  TTempFolder tmp;
  std::vector<TSummary> table{Rounds("loopback", server, server.Port(), size, rounds, tmp)};
  for (int ms : delays) {
    // Half of the round trip each way; the relay's own time on loopback is well below a millisecond.
    TDelayRelay relay(server.Port(), ms / 2.0);
    table.push_back(Rounds("rtt-" + std::to_string(ms) + "ms", server, relay.Port(), delayedSize, rounds, tmp));
  }
  std::printf("\n%-10s %12s %9s %12s %10s %7s %7s  %s\n", "path", "ours MB/s", "channels", "copy MB/s",
              "sftp MB/s", "ratio", "copy r.", "load (first .. last round)");
  for (const TSummary& t : table) {
    const auto [handle, copy, client] = t.Medians;
    std::printf("%-10s %12.1f %9zu %12.1f %10.1f %7.2f %7.2f  %s\n", t.Name.c_str(), handle, t.Channels, copy,
                client, client > 0 ? handle / client : 0.0, client > 0 ? copy / client : 0.0, t.Load.c_str());
  }
  return 0;
}
