#pragma once
// The further SFTP channels of a connection, its lanes (SFTPConnection.h), and the reading of
// the server's messages on any of its channels.
#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <vector>

// One message of the server: its type, request id (the version, for a version message) and
// what follows.
struct TSFTPMessage {
  std::uint8_t Type = 0;
  std::uint32_t Id = 0;
  std::vector<std::uint8_t> Body;
};

// Reads whole messages of one channel and never a byte past the message: the library reads
// the connection's first channel after the writes' replies were taken.
class TSFTPMessageReader {
 public:
  enum TResult { mrMessage, mrNotYet, mrLost, mrSilent };
  // With AWait above zero, until the message is whole; a server silent for AWait counts as
  // lost (mrSilent). With zero, only what has arrived: mrNotYet keeps a part read for the next
  // call.
  TResult Read(ssh_channel AChannel, TSFTPMessage& AMessage, std::chrono::milliseconds AWait);

 private:
  std::vector<std::uint8_t> FIn;  // the message read so far
};

// A further SFTP channel. It speaks the few messages a file's writes need itself (version,
// open, write, close), each sent at once and its answer taken once it has arrived: on a long
// path every step costs a round trip, and waiting for each one (the library's calls) drained
// the other lanes' writes four round trips per lane opened and one per lane closed.
class TSFTPLane {
 public:
  enum TState { lsOpening, lsReady, lsRefused, lsLost };
  // Asks the server for the channel at once.
  explicit TSFTPLane(ssh_session ASession);
  ~TSFTPLane();
  TSFTPLane(const TSFTPLane&) = delete;
  TSFTPLane& operator=(const TSFTPLane&) = delete;

  // Takes the opening on as far as the server's answers allow, without waiting for them.
  TState Advance();
  TState State() const { return FState; }
  ssh_channel Channel() const { return FChannel; }
  std::uint32_t NextId() { return ++FLastId; }
  TSFTPMessageReader& Reader() { return FReader; }

 private:
  enum TStep { stChannel, stSubsystem, stVersion, stDone };
  TState Failed();
  ssh_session FSession;
  ssh_channel FChannel = nullptr;
  TStep FStep = stChannel;
  TState FState = lsOpening;
  std::uint32_t FLastId = 0;
  TSFTPMessageReader FReader;
};
