#pragma once
// What an SFTP storage shares with its file handles: the connection, the request size, the
// reply timeout and the texts of the server's status codes.
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/vio/SFTPLane.h"

// One SSH connection with its SFTP channel; Generation tells file handles whether their
// remote handle still belongs to the living connection.
//
// A server grants each channel a window of bytes in flight (OpenSSH: 2 MiB), less than a long
// network path holds: a file's writes then go over further SFTP channels of the same
// connection, its lanes (SFTPLane.h), opened as the write window needs them. Lane 0 is SFTP,
// which every library call uses; lane N is Lanes[N - 1].
struct TSFTPConnection {
  ssh_session Session = nullptr;
  sftp_session SFTP = nullptr;
  TSFTPMessageReader Replies;  // the writes' replies on lane 0
  std::vector<std::unique_ptr<TSFTPLane>> Lanes;
  bool LanesRefused = false;       // the server opened no further channel: none is asked again
  std::int64_t ChannelWindow = 0;  // the window the server granted the SFTP channel
  std::uint64_t Generation = 0;
  bool Dropped = false;  // out of step with the server: kept only until the next Reconnect
  // A second descriptor of the connection's socket for the watch (SFTPWatch.h): the library
  // may close its own during a call, while this one stays open as long as the connection.
  int WatchFd = -1;
  std::chrono::milliseconds ReplyTimeout{0};  // a server silent for longer counts as lost
  bool Silent = false;                        // lost so: the server stopped answering
  ssh_channel Channel(std::size_t ALane) const { return ALane == 0 ? SFTP->channel : Lanes[ALane - 1]->Channel(); }
  TSFTPMessageReader& Reader(std::size_t ALane) { return ALane == 0 ? Replies : Lanes[ALane - 1]->Reader(); }
  std::uint32_t NextId(std::size_t ALane) { return ALane == 0 ? ++SFTP->id_counter : Lanes[ALane - 1]->NextId(); }
  // The next whole message of lane ALane, waiting at most the reply timeout.
  TSFTPMessageReader::TResult Await(std::size_t ALane, TSFTPMessage& AMessage) {
    const TSFTPMessageReader::TResult r = Reader(ALane).Read(Channel(ALane), AMessage, ReplyTimeout);
    if (r == TSFTPMessageReader::mrSilent) Silent = true;
    return r;
  }
  // Ends the library's objects, keeping WatchFd.
  void Free() {
    Lanes.clear();
    if (SFTP) sftp_free(SFTP);
    SFTP = nullptr;
    if (Session) {
      ssh_disconnect(Session);
      ssh_free(Session);
    }
    Session = nullptr;
  }
  ~TSFTPConnection() {
    Free();
    if (WatchFd >= 0) close(WatchFd);
  }
};

// OpenSSH drops a session whose request exceeds 256 KiB; 128 KiB requests were the fastest.
inline constexpr std::int32_t kSFTPRequestSize = 128 * 1024;
// How long the server may stay silent while an operation waits for it.
inline constexpr std::chrono::milliseconds kSFTPReplyTimeout{15000};
// Channels one connection opens at most for a file's writes: OpenSSH serves 10 per connection
// unless configured otherwise (MaxSessions).
inline constexpr std::size_t kSFTPMaxLanes = 8;

std::string SFTPStatusText(int code);
