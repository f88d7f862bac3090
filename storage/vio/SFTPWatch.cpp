#include "storage/vio/SFTPWatch.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

// How long ago the connection last received data; unknown for a socket that is no TCP one.
bool SinceLastReceived(int AFd, std::chrono::milliseconds& ASince) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(AFd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
  ASince = std::chrono::milliseconds(info.tcpi_last_data_recv);
  return true;
}

}  // namespace

TSFTPWatch::~TSFTPWatch() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStopping = true;
    FFd = -1;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TSFTPWatch::Arm(int AFd, std::chrono::milliseconds ASilence, std::uint64_t AConnection) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FFd = AFd;
    FConnection = AConnection;
    FSilence = ASilence;
    FArmedAt = std::chrono::steady_clock::now();
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
  }
  FChanged.notify_all();
}

void TSFTPWatch::Disarm() {
  std::lock_guard<std::mutex> g(FLock);
  FFd = -1;
}

bool TSFTPWatch::Ended(std::uint64_t AConnection) const {
  std::lock_guard<std::mutex> g(FLock);
  return AConnection != 0 && FEnded == AConnection;
}

void TSFTPWatch::Run() {
  std::unique_lock<std::mutex> g(FLock);
  while (!FStopping) {
    if (FFd < 0) {
      FChanged.wait(g);
      continue;
    }
    // Silent since the later of the arming and the last data received: a long listing that
    // keeps arriving is never cut, whatever it takes in all.
    const auto now = std::chrono::steady_clock::now();
    auto silentSince = FArmedAt;
    std::chrono::milliseconds since{};
    if (SinceLastReceived(FFd, since)) silentSince = std::max(silentSince, now - since);
    const auto end = silentSince + FSilence;
    if (now >= end) {
      shutdown(FFd, SHUT_RDWR);
      FEnded = FConnection;
      FFd = -1;
      continue;
    }
    FChanged.wait_until(g, end);
  }
}
