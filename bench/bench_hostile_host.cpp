// A host that answers badly, against the program's own session (Connect, then the call):
//   bench_hostile_host vmx BYTES FOLDER   the ".vmx" download answered with BYTES bytes
//   bench_hostile_host endless FOLDER     the ".vmx" download answered without end
//   bench_hostile_host login              the login's answer one byte every half second after its head
//   bench_hostile_host silent             the session's first call never answered
//   bench_hostile_host think-login        the login's head at once, 28 s thinking, then its body
//                                         (4,100 bytes) at 2 KiB/s
//   bench_hostile_host think-vmx FOLDER   the ".vmx" download (22,722 bytes) after 20 s thinking, at
//                                         2 KiB/s
//   bench_hostile_host think-download FOLDER  the same download of 1 MiB after 29.7 s thinking, at
//                                         64 KiB/s
// The client keeps its default time-out (30 s).
// Prints the seconds the call took, its result and error, the bytes it left in FOLDER and the
// process's peak resident memory. Run an endless or trickled "before" under timeout(1).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
  const bool loginOnly = mode == "login" || mode == "silent" || mode == "think-login";
  if (!(mode == "vmx" && argc == 4) && !((mode == "endless" || mode.starts_with("think-")) && !loginOnly && argc == 3) &&
      !(loginOnly && argc == 2)) {
    std::fprintf(stderr,
                 "usage: bench_hostile_host vmx BYTES FOLDER | endless FOLDER | login | silent | think-login | "
                 "think-vmx FOLDER | think-download FOLDER\n");
    return 2;
  }
  // The answers a thinking host gives: how long, and how paced.
  const auto thinking = [](long long ABodyBytes, TAnswerPacing APacing) {
    return [=](TAnswerWriter& w) {
      w.SendPaced(TTlsTestServer::Answer(200, "OK", "application/octet-stream", std::string(ABodyBytes, '#')),
                  APacing);
    };
  };
  std::function<void(TAnswerWriter&)> download;
  if (mode == "think-vmx")
    download = thinking(22722, {.BeforeHead = std::chrono::seconds(20), .BodyBytesPerSecond = 2048});
  if (mode == "think-download")
    download = thinking(1 << 20, {.BeforeHead = std::chrono::milliseconds(29700), .BodyBytesPerSecond = 64 << 10});
  const TTestCert cert = MakeTestCert("esx.test", {"IP:127.0.0.1"});
  TTlsTestServer host(cert);
  const long long bytes = mode == "vmx" ? std::atoll(argv[2]) : -1;
  host.SetStreamHandler([&](const TRecordedRequest& r, TAnswerWriter& w) {
    if (r.Method != "POST") return download ? download(w) : SendBody(w, bytes);
    if (mode == "silent") {
      w.Pause(std::chrono::seconds(600));
      return;
    }
    const std::string answer = TTlsTestServer::SessionAnswer(r);
    if (r.Body.find("Login") == std::string::npos || (mode != "login" && mode != "think-login")) {
      w.Send(answer);
      return;
    }
    if (mode == "think-login") {
      const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
      w.SendPaced(TTlsTestServer::Answer(200, "OK", "text/xml; charset=utf-8",
                                         body + std::string(4100 - body.size(), '\n')),
                  {.AfterHead = std::chrono::seconds(28), .BodyBytesPerSecond = 2048});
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
  if (loginOnly) {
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
