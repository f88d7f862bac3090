/*
 * Acts as the server end of a Unix socket at which reads announce themselves and then wait.
 * WaitHeld accepts one connection, reads its sector line and keeps the connection open; closing it
 * in Release is what lets the read go on. At most one accepted connection is kept, in FHeld, while
 * further ones wait in the listen backlog.
 */
#include "tests/support/HeldReads.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace {

using TClock = std::chrono::steady_clock;

// Waits for AEvents on AFd until ADeadline; false when the time ran out.
bool PollUntil(int AFd, short AEvents, TClock::time_point ADeadline) {
  for (;;) {
    // Recomputed on each pass, so signals that interrupt poll do not extend the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now());
    pollfd pfd{AFd, AEvents, 0};
    // A negative timeout would make poll wait forever; a deadline already past becomes 0, which
    // still checks once.
    const int rc = poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
}

}  // namespace

THeldReads::THeldReads() : FSocket(FFolder / "hold.sock") {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array and needs room for the closing zero, so a path of exactly its size
  // is refused too.
  if (FSocket.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + FSocket);
  std::memcpy(address.sun_path, FSocket.c_str(), FSocket.size() + 1);
  FListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListen < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (bind(FListen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(FListen, 8) != 0) {
    const int error = errno;
    close(FListen);
    throw std::system_error(error, std::generic_category(), "listening on " + FSocket);
  }
}

THeldReads::~THeldReads() {
  Release();
  close(FListen);
}

std::string THeldReads::MapLines(std::uint64_t ASector) const {
  return "holdread=" + std::to_string(ASector) + "\nholdsocket=" + FSocket + "\n";
}

std::optional<std::uint64_t> THeldReads::WaitHeld(std::chrono::milliseconds ATimeout) {
  Release();
  // One deadline covers both the connection and its line. Without a connection the answer is
  // empty, but a connection that stays silent throws.
  const auto deadline = TClock::now() + ATimeout;
  if (!PollUntil(FListen, POLLIN, deadline)) return std::nullopt;
  FHeld = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
  if (FHeld < 0) throw std::system_error(errno, std::generic_category(), "accept");
  // The read sends its first sector right after connecting.
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    if (!PollUntil(FHeld, POLLIN, deadline)) throw std::runtime_error("a held read did not say where: " + line);
    // Read byte by byte, so nothing after the newline is consumed.
    const ssize_t n = read(FHeld, &c, 1);
    if (n == 0) throw std::runtime_error("a held read went away: " + line);
    if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
    if (n > 0) line += c;
  }
  return std::stoull(line);
}

void THeldReads::Release() {
  if (FHeld < 0) return;
  close(FHeld);
  FHeld = -1;
}
