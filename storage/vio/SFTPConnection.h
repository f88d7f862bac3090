#pragma once
// What an SFTP storage shares with its file handles: the connection, the request size, the
// reply timeout and the texts of the server's status codes.
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cstdint>
#include <string>

// One SSH connection with its SFTP channel; Generation tells file handles whether their
// remote handle still belongs to the living connection.
struct TSFTPConnection {
  ssh_session Session = nullptr;
  sftp_session SFTP = nullptr;
  std::uint64_t Generation = 0;
  bool Dropped = false;  // out of step with the server: kept only until the next Reconnect
  ~TSFTPConnection() {
    if (SFTP) sftp_free(SFTP);
    if (Session) {
      ssh_disconnect(Session);
      ssh_free(Session);
    }
  }
};

// OpenSSH drops a session whose request exceeds 256 KiB; 128 KiB requests were the fastest.
inline constexpr std::int32_t kSFTPRequestSize = 128 * 1024;
inline constexpr long kSFTPTimeoutSeconds = 15;

std::string SFTPStatusText(int code);
