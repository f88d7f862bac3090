#pragma once
// The deadline of every SFTP operation. The library's blocking calls (listings, attribute
// queries, renames, deletes, opens, reads, closes) wait for the server's answer without end;
// while an operation is under way, a watch thread ends the connection whose server has sent
// nothing for the reply timeout by shutting its socket down, so the waiting call fails at once
// and the connection counts as lost.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TSFTPWatch {
 public:
  TSFTPWatch() = default;
  ~TSFTPWatch();
  TSFTPWatch(const TSFTPWatch&) = delete;
  TSFTPWatch& operator=(const TSFTPWatch&) = delete;

  // Watches the connection AConnection of socket AFd (which stays open until Disarm has
  // returned) from now on: once nothing arrived on it for ASilence, counted from now at the
  // earliest, the socket is shut down. Replaces an earlier watch.
  void Arm(int AFd, std::chrono::milliseconds ASilence, std::uint64_t AConnection);
  // Stops watching; once it returns the socket is never touched.
  void Disarm();
  // The watch shut connection AConnection down.
  bool Ended(std::uint64_t AConnection) const;

 private:
  void Run();
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  int FFd = -1;  // -1: nothing watched
  std::chrono::milliseconds FSilence{0};
  std::chrono::steady_clock::time_point FArmedAt;
  std::uint64_t FConnection = 0, FEnded = 0;
  bool FStopping = false;
  std::thread FThread;  // started by the first Arm
};
