#include "storage/vio/SFTPLane.h"

#include <libssh/sftp.h>

#include "foundation/BigEndian.h"
#include "storage/vio/SFTPConnection.h"

namespace {

// Status, handle and version messages stay far below this; a longer one means a channel out
// of step with its server.
constexpr std::uint32_t kMaxMessage = 65536;
constexpr std::uint32_t kSFTPVersion = 3;

// The library's calls return at once while the session does not block, leaving the rest of
// their work to a later call.
class TNoWait {
 public:
  explicit TNoWait(ssh_session ASession) : FSession(ASession) { ssh_set_blocking(FSession, 0); }
  ~TNoWait() { ssh_set_blocking(FSession, 1); }
  TNoWait(const TNoWait&) = delete;
  TNoWait& operator=(const TNoWait&) = delete;

 private:
  ssh_session FSession;
};

}  // namespace

TSFTPMessageReader::TResult TSFTPMessageReader::Read(ssh_channel AChannel, TSFTPMessage& AMessage,
                                                     std::chrono::milliseconds AWait) {
  const bool wait = AWait.count() > 0;
  for (;;) {
    std::size_t whole = 4;
    if (FIn.size() >= 4) {
      const std::uint32_t len = GetBE32(FIn.data());
      if (len < 5 || len > kMaxMessage) return mrLost;
      whole = 4 + len;
      if (FIn.size() == whole) {
        AMessage.Type = FIn[4];
        AMessage.Id = GetBE32(&FIn[5]);
        AMessage.Body.assign(FIn.begin() + 9, FIn.end());
        FIn.clear();
        return mrMessage;
      }
    }
    const std::size_t had = FIn.size();
    FIn.resize(whole);
    const auto want = static_cast<std::uint32_t>(whole - had);
    const int n = wait ? ssh_channel_read_timeout(AChannel, FIn.data() + had, want, 0, static_cast<int>(AWait.count()))
                       : ssh_channel_read_nonblocking(AChannel, FIn.data() + had, want, 0);
    FIn.resize(had + static_cast<std::size_t>(std::max(n, 0)));
    if (n < 0) return mrLost;
    if (n == 0 && (ssh_channel_is_eof(AChannel) || !ssh_channel_is_open(AChannel))) return mrLost;
    if (n == 0) return wait ? mrSilent : mrNotYet;
  }
}

TSFTPLane::TSFTPLane(ssh_session ASession) : FSession(ASession), FChannel(ssh_channel_new(ASession)) {
  if (!FChannel) FState = lsRefused;
  Advance();
}

TSFTPLane::~TSFTPLane() {
  if (FChannel) ssh_channel_free(FChannel);
}

TSFTPLane::TState TSFTPLane::Failed() {
  const bool alive = ssh_is_connected(FSession) && !(ssh_get_status(FSession) & (SSH_CLOSED | SSH_CLOSED_ERROR));
  return FState = alive ? lsRefused : lsLost;
}

TSFTPLane::TState TSFTPLane::Advance() {
  if (FState != lsOpening) return FState;
  if (FStep == stChannel || FStep == stSubsystem) {
    int rc = SSH_ERROR;
    {
      TNoWait noWait(FSession);
      if (FStep == stChannel) {
        rc = ssh_channel_open_session(FChannel);
        if (rc == SSH_OK) FStep = stSubsystem;
      }
      // The first call sends the request, later ones look for its answer.
      if (FStep == stSubsystem) rc = ssh_channel_request_subsystem(FChannel, "sftp");
    }
    if (rc == SSH_AGAIN) return FState;
    if (rc != SSH_OK) return Failed();
    std::uint8_t init[9];
    PutBE32(init, 5);
    init[4] = SSH_FXP_INIT;
    PutBE32(init + 5, kSFTPVersion);
    if (ssh_channel_write(FChannel, init, sizeof init) != static_cast<int>(sizeof init)) return Failed();
    FStep = stVersion;
  }
  TSFTPMessage m;
  switch (FReader.Read(FChannel, m, std::chrono::milliseconds(0))) {
    case TSFTPMessageReader::mrNotYet: return FState;
    case TSFTPMessageReader::mrLost:
    case TSFTPMessageReader::mrSilent: return Failed();
    case TSFTPMessageReader::mrMessage: break;
  }
  // Writes at offsets and handles as strings: every version from 3 on.
  if (m.Type != SSH_FXP_VERSION || m.Id < kSFTPVersion) return FState = lsRefused;
  FStep = stDone;
  return FState = lsReady;
}
