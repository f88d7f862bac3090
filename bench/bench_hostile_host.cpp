// A host that answers badly, against the program's own session (Connect, then the call):
//   bench_hostile_host vmx BYTES FOLDER   the ".vmx" download answered with BYTES bytes
//   bench_hostile_host endless FOLDER     the ".vmx" download answered without end
//   bench_hostile_host login              the login's answer one byte every half second after its head
// Prints the seconds the call took, its result and error, the bytes it left in FOLDER and the
// process's peak resident memory. Run an endless or trickled "before" under timeout(1).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/BackupVMX.h"
#include "tests/vsphere/TlsTestServer.h"

namespace fs = std::filesystem;

namespace {

// ABytes (< 0: without end) of body in 1 MiB slices, ended by closing the connection.
void SendBody(TAnswerWriter& W, long long ABytes) {
  static const std::string slice(1 << 20, 'x');
  if (!W.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n")) return;
  for (long long left = ABytes; ABytes < 0 || left > 0; left -= static_cast<long long>(slice.size()))
    if (!W.Send(std::string_view(slice).substr(0, ABytes < 0 ? slice.size() : std::min<long long>(left, slice.size()))))
      return;
}

std::uintmax_t FolderBytes(const std::string& AFolder) {
  std::uintmax_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(AFolder))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "vmx" && argc == 4) && !(mode == "endless" && argc == 3) && !(mode == "login" && argc == 2)) {
    std::fprintf(stderr, "usage: bench_hostile_host vmx BYTES FOLDER | endless FOLDER | login\n");
    return 2;
  }
  const TTestCert cert = MakeTestCert("esx.test", {"IP:127.0.0.1"});
  TTlsTestServer host(cert);
  const long long bytes = mode == "vmx" ? std::atoll(argv[2]) : -1;
  host.SetStreamHandler([&](const TRecordedRequest& r, TAnswerWriter& w) {
    if (r.Method != "POST") return SendBody(w, bytes);
    const std::string answer = TTlsTestServer::SessionAnswer(r);
    if (mode != "login" || r.Body.find("Login") == std::string::npos) {
      w.Send(answer);
      return;
    }
    // The head at once: a host trickles what it sends after it.
    const std::size_t body = answer.find("\r\n\r\n") + 4;
    if (!w.Send(answer.substr(0, body))) return;
    for (std::size_t i = body; i < answer.size(); ++i)
      if (!w.Send(answer.substr(i, 1)) || !w.Pause(std::chrono::milliseconds(500))) return;
  });
  TVMWServer server(nullptr);
  server.SetPinnedThumbprint(cert.Sha1Thumbprint());
  const std::string hostPort = "127.0.0.1:" + std::to_string(host.Port());
  std::string error;
  bool ok = false;
  double seconds = 0;
  std::uintmax_t left = 0;
  if (mode == "login") {
    const double start = NowSeconds();
    ok = server.Connect(hostPort, "root", "pw", error);
    seconds = NowSeconds() - start;
  } else {
    const std::string folder = argv[argc - 1];
    fs::create_directories(folder);
    if (!server.Connect(hostPort, "root", "pw", error)) {
      std::fprintf(stderr, "connect: %s\n", error.c_str());
      return 1;
    }
    std::vector<std::string> created;
    const double start = NowSeconds();
    ok = DownloadDatastoreFile(server, "ds1", "vm/", "vm.vmx", "ha-datacenter", folder, "", created, error);
    seconds = NowSeconds() - start;
    left = FolderBytes(folder);
  }
  std::printf("%s %.3f s result %s bytes-left %ju peak-rss %ld KiB error \"%s\"\n", mode.c_str(), seconds,
              ok ? "ok" : "fail", left, PeakRssKiB(), error.c_str());
  return 0;
}
