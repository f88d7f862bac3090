#include "storage/vio/VirtualIOSFTP.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Compare.h"
#include "foundation/Stream.h"
#include "foundation/StreamUtils.h"
#include "foundation/TextUtils.h"
#include "storage/vio/FileMask.h"
#include "storage/vio/SFTPConnection.h"
#include "storage/vio/StatedSize.h"

namespace {

// The requests of a whole-file read.
constexpr std::size_t kReadPiece = 65536;

std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}


// "", "/" and other spellings of the root.
bool IsRemoteRootOrEmpty(const std::string& APath) {
  if (APath.empty()) return true;
  const auto normal = std::filesystem::path(APath).lexically_normal().string();
  return normal.empty() || normal.find_first_not_of('/') == std::string::npos || normal == "/." ||
         normal == "/..";
}

std::string WithoutTrailingSlash(const std::string& APath) {
  return (!APath.empty() && APath.back() == '/') ? APath.substr(0, APath.size() - 1) : APath;
}

// The folder of a listing: no trailing slash, "/" for the root.
std::string ListPath(const std::string& AFolder) {
  const std::string p = WithoutTrailingSlash(AFolder);
  return p.empty() ? "/" : p;
}

enum TEntryType { etFile, etDir, etLink, etSpecial, etUnknown };

// The server's type; for an unknown one, a long listing line of the form "drwxr-xr-x ..." decides.
TEntryType ListEntryType(const sftp_attributes a) {
  switch (a->type) {
    case SSH_FILEXFER_TYPE_REGULAR: return etFile;
    case SSH_FILEXFER_TYPE_DIRECTORY: return etDir;
    case SSH_FILEXFER_TYPE_SYMLINK: return etLink;
    case SSH_FILEXFER_TYPE_SPECIAL: return etSpecial;
    default: break;
  }
  const std::string longName = a->longname ? a->longname : "";
  if (longName.size() <= 10) return etUnknown;
  for (std::size_t i = 1; i < 10; ++i)
    if (std::string("-rwxRWX").find(longName[i]) == std::string::npos) return etUnknown;
  if (longName[0] == 'd' || longName[0] == 'D') return etDir;
  if (longName[0] == '-') return etFile;
  return etUnknown;
}

void CheckPrivateKeyFile(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.rfind("PuTTY-User-Key-File-", 0) == 0)
    throw EVirtualIOSFTPError("Private key loading fail : EVirtualIOSFTPError : \"" + AFileName +
                              "\" is a PuTTY key file; convert it to an OpenSSH key file (PuTTYgen: "
                              "Conversions, Export OpenSSH key) and choose that file");
}

// A private key file of any format names itself so ("... PRIVATE KEY-----").
bool HoldsPrivateKey(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("PRIVATE KEY-----") != std::string::npos;
}

}  // namespace

std::string SFTPStatusText(int code) {
  switch (code) {
    case SSH_FX_OK: return "";
    case SSH_FX_EOF: return "End of file";
    case SSH_FX_NO_SUCH_FILE: return "No such file";
    case SSH_FX_PERMISSION_DENIED: return "Permission denied";
    case SSH_FX_FAILURE: return "Failure";
    case SSH_FX_BAD_MESSAGE: return "Bad message";
    case SSH_FX_NO_CONNECTION: return "No connection";
    case SSH_FX_CONNECTION_LOST: return "Connection lost";
    case SSH_FX_OP_UNSUPPORTED: return "Operation unsupported";
    case SSH_FX_INVALID_HANDLE: return "Invalid handle";
    case SSH_FX_NO_SUCH_PATH: return "No such path";
    case SSH_FX_FILE_ALREADY_EXISTS: return "File already exists";
    case SSH_FX_WRITE_PROTECT: return "Write protected";
    case SSH_FX_NO_MEDIA: return "No media";
    default: return "SFTP error " + std::to_string(code);
  }
}

// ---- connection ----

TVirtualIOSFTP::TVirtualIOSFTP(const std::string& AHost, std::int32_t APort, const std::string& AUser,
                               const std::string& APass, const std::string& APrivateKeyFile,
                               const std::string& AServerFingerPrint, std::int32_t AFileRWRetries,
                               std::int32_t AFileRWRetryTimeoutMS, TSFTPHostKeyCheck AHostKeyCheck)
    : FServerFingerPrint(AServerFingerPrint),
      FHostKeyCheck(std::move(AHostKeyCheck)),
      FileRWRetries(AFileRWRetries),
      FileRWRetryTimeoutMS(AFileRWRetryTimeoutMS),
      FReplyTimeout(kSFTPReplyTimeout) {
  if (AHost.empty()) throw EVirtualIOSFTPError("Undefined host");
  if (APort < 0 || APort > 65535) throw EVirtualIOSFTPError("Invalid port number : " + std::to_string(APort));
  if (AUser.empty()) throw EVirtualIOSFTPError("Undefined user");
  if (APass.empty()) throw EVirtualIOSFTPError("Undefined password");
  FHost = AHost;
  FPort = APort;
  FUser = AUser;
  FPass = APass;
  FPrivateKeyFile = APrivateKeyFile;
  try {
    if (!FPrivateKeyFile.empty()) {
      struct stat st {};
      if (stat(FPrivateKeyFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EVirtualIOSFTPError("Private key file not exists \"" + FPrivateKeyFile + "\"");
      CheckPrivateKeyFile(FPrivateKeyFile);
    }
    Connect();
  } catch (...) {
    CloseConnection();
    OPENSSL_cleanse(FPass.data(), FPass.size());
    throw;
  }
}

std::unique_ptr<TVirtualIOSFTP> TVirtualIOSFTP::CreateEx(const std::string& AHost, const std::string& APort,
                                                         const std::string& AUser, const std::string& APass,
                                                         bool UsePrivateKeyAuth, const std::string& APrivateKeyFile,
                                                         const std::string& AServerFingerPrint,
                                                         std::int32_t AFileRWRetries, std::int32_t AFileRWRetryTimeoutMS,
                                                         TSFTPHostKeyCheck AHostKeyCheck) {
  if (APort.empty()) throw EVirtualIOSFTPError("Undefined port number");
  if (APort.size() > 5 || APort.find_first_not_of("0123456789") != std::string::npos || std::stoi(APort) > 65535)
    throw EVirtualIOSFTPError("Invalid port number");
  if (UsePrivateKeyAuth && APrivateKeyFile.empty()) throw EVirtualIOSFTPError("Undefined private key file");
  return std::make_unique<TVirtualIOSFTP>(AHost, std::stoi(APort), AUser, APass,
                                          UsePrivateKeyAuth ? APrivateKeyFile : std::string(), AServerFingerPrint,
                                          AFileRWRetries, AFileRWRetryTimeoutMS, std::move(AHostKeyCheck));
}

TVirtualIOSFTP::~TVirtualIOSFTP() {
  CloseConnection();
  OPENSSL_cleanse(FPass.data(), FPass.size());
}

void TVirtualIOSFTP::CloseConnection() {
  if (!FConnection) return;
  // The goodbye to a silent server is bounded as well.
  FWatch.Arm(FConnection->WatchFd, FReplyTimeout, FConnection->Generation);
  FConnection->Free();
  FWatch.Disarm();
  FConnection.reset();
}

TVirtualIOSFTP::TWatching::TWatching(TVirtualIOSFTP& AIO) : FIO(AIO) {
  if (FIO.FWatchDepth++ == 0) FIO.WatchConnection();
}

TVirtualIOSFTP::TWatching::~TWatching() {
  if (--FIO.FWatchDepth == 0) FIO.WatchConnection();
}

void TVirtualIOSFTP::WatchConnection() {
  if (FWatchDepth > 0 && FConnection && FConnection->WatchFd >= 0)
    FWatch.Arm(FConnection->WatchFd, FReplyTimeout, FConnection->Generation);
  else
    FWatch.Disarm();
}

void TVirtualIOSFTP::SetReplyTimeout(std::chrono::milliseconds ATimeout) {
  FReplyTimeout = ATimeout;
  if (FConnection) FConnection->ReplyTimeout = ATimeout;
  WatchConnection();
}

// The objects stay valid for calls already under way, which now fail at once on the closed
// socket; the next Reconnect replaces them.
void TVirtualIOSFTP::DropConnection() {
  if (!FConnection || FConnection->Dropped) return;
  FConnection->Dropped = true;
  const socket_t fd = ssh_get_fd(FConnection->Session);
  if (fd != SSH_INVALID_SOCKET) shutdown(fd, SHUT_RDWR);
}

bool TVirtualIOSFTP::IsConnected() const {
  if (!FConnection || !FConnection->Session || !FConnection->SFTP || FConnection->Dropped) return false;
  ssh_session s = FConnection->Session;
  if (!ssh_is_connected(s) || (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR))) return false;
  ssh_channel ch = FConnection->SFTP->channel;
  return ch && ssh_channel_is_open(ch) && !ssh_channel_is_eof(ch);
}

std::string TVirtualIOSFTP::ErrorText() const {
  if (!FConnection || !FConnection->Session) return "Not connected";
  // Ended here for the server's silence: the library's account of the ended socket would mislead.
  if (FConnection->Silent || FWatch.Ended(FConnection->Generation)) {
    const auto ms = FReplyTimeout.count();
    return "Connection lost : no answer from the server within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
  }
  if (!IsConnected()) {
    const std::string why = ssh_get_error(FConnection->Session);
    return why.empty() ? "Connection lost" : "Connection lost : " + why;
  }
  if (FConnection->SFTP) {
    const int code = sftp_get_error(FConnection->SFTP);
    if (code != SSH_FX_OK) return SFTPStatusText(code);
  }
  const std::string why = ssh_get_error(FConnection->Session);
  return why.empty() ? "Failure" : why;
}

// A failed call got the server's refusal, not a lost or broken connection. The SFTP status is
// cleared before each call (Sftp()), so a status left from an earlier refusal does not count.
bool TVirtualIOSFTP::ServerRefused() const {
  return IsConnected() && (FConnection->SFTP->errnum != SSH_FX_OK ||
                           ssh_get_error_code(FConnection->Session) == SSH_REQUEST_DENIED);
}

bool TVirtualIOSFTP::LostAfterFailure() {
  if (ServerRefused()) return false;
  // Without the server's answer the connection is lost, even where the library has not
  // noticed yet (it names some such failures "Out of memory").
  DropConnection();
  return true;
}

void TVirtualIOSFTP::PauseBeforeRepeat() const {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, FileRWRetryTimeoutMS)));
}

bool TVirtualIOSFTP::Call(TRepeat ARepeat, const std::function<bool(sftp_session)>& AOp) {
  TWatching watching(*this);
  const std::int32_t attempts = ARepeat == TRepeat::AfterLoss ? std::max(1, FileRWRetries) : 1;
  for (std::int32_t attempt = 1;; ++attempt) {
    if (!IsConnected()) {
      // Not sent yet, so nothing is repeated: only a repeatable operation reconnects for it.
      if (ARepeat != TRepeat::AfterLoss) return false;
      if (!ReplaceConnection(FConnectError)) {
        if (attempt >= attempts) return false;
        PauseBeforeRepeat();
        continue;
      }
    }
    if (AOp(Sftp())) return true;
    if (IsConnected() || attempt >= attempts) return false;  // answered, or attempts used up
    PauseBeforeRepeat();
  }
}

bool TVirtualIOSFTP::DoServerKeyValidate(const std::string& AKeyType, const std::string& AFingerPrint) {
  FCurrServerFingerPrint.clear();
  FCurrServerKeyType = AKeyType;
  if (!TrimText(AFingerPrint).empty()) FCurrServerFingerPrint = "(MD5):" + TrimText(AFingerPrint);
  if (FCurrServerFingerPrint.empty()) return false;
  if (!FAcceptedFingerPrint.empty()) return FCurrServerFingerPrint == FAcceptedFingerPrint;
  if (!TrimText(FServerFingerPrint).empty() && SameTextAscii(TrimText(FServerFingerPrint), FCurrServerFingerPrint))
    return true;
  return FHostKeyCheck && FHostKeyCheck(FCurrServerKeyType, FCurrServerFingerPrint);
}

void TVirtualIOSFTP::Connect() {
  auto conn = std::make_unique<TSFTPConnection>();
  conn->Generation = NextGeneration();
  conn->ReplyTimeout = FReplyTimeout;
  conn->Session = ssh_new();
  if (!conn->Session) throw EVirtualIOSFTPError("Not connected");
  ssh_session s = conn->Session;
  const std::string where = FHost + ":" + std::to_string(FPort);
  // No ~/.ssh/config, agent or known_hosts file is read: the stored fingerprint decides.
  bool processConfig = false;
  int nodelay = 1;  // without it SFTP writes crawl
  long timeout = static_cast<long>(FReplyTimeout.count() / 1000);
  long timeoutUsec = static_cast<long>(FReplyTimeout.count() % 1000) * 1000;
  unsigned int port = static_cast<unsigned int>(FPort);
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
  // The library would read the known_hosts files to prefer the key types listed there, so the
  // negotiated host key, and with it the fingerprint, would depend on files of no concern here.
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  if (ssh_options_set(s, SSH_OPTIONS_HOST, FHost.c_str()) != SSH_OK)
    throw EVirtualIOSFTPError("Invalid host \"" + FHost + "\"");
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, FUser.c_str());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &timeoutUsec);
  ssh_options_set(s, SSH_OPTIONS_NODELAY, &nodelay);
  if (ssh_connect(s) != SSH_OK)
    throw EVirtualIOSFTPError("Can't connect to " + where + " : " + ssh_get_error(s));
  // The library bounds the connecting alone: the steps after it, opening the channel above
  // all, are watched like any operation.
  conn->WatchFd = fcntl(ssh_get_fd(s), F_DUPFD_CLOEXEC, 0);
  struct TConnectWatch {
    TVirtualIOSFTP& IO;
    ~TConnectWatch() { IO.WatchConnection(); }
  } connectWatch{*this};
  if (conn->WatchFd >= 0) FWatch.Arm(conn->WatchFd, FReplyTimeout, conn->Generation);

  ssh_key serverKey = nullptr;
  if (ssh_get_server_publickey(s, &serverKey) != SSH_OK)
    throw EVirtualIOSFTPError("Can't get the host key of " + where + " : " + ssh_get_error(s));
  unsigned char* hash = nullptr;
  size_t hashLen = 0;
  std::string fingerPrint;
  if (ssh_get_publickey_hash(serverKey, SSH_PUBLICKEY_HASH_MD5, &hash, &hashLen) == SSH_OK) {
    static const char* hex = "0123456789abcdef";
    for (size_t i = 0; i < hashLen; ++i) {
      if (i) fingerPrint += ':';
      fingerPrint += hex[hash[i] >> 4];
      fingerPrint += hex[hash[i] & 15];
    }
    ssh_clean_pubkey_hash(&hash);
  }
  const char* keyType = ssh_key_type_to_char(ssh_key_type(serverKey));
  ssh_key_free(serverKey);
  const bool reconnecting = !FAcceptedFingerPrint.empty();
  if (!DoServerKeyValidate(keyType ? keyType : "unknown", fingerPrint)) {
    std::string msg = "Host key " + FCurrServerKeyType + " " + FCurrServerFingerPrint + " of " + where;
    if (reconnecting)
      msg += " differs from the key " + FAcceptedFingerPrint + " of the first connection";
    else if (!TrimText(FServerFingerPrint).empty())
      msg += " does not match the expected fingerprint " + TrimText(FServerFingerPrint);
    else
      msg += " is not trusted: no fingerprint stored";
    throw EVirtualIOSFTPError(msg);
  }
  FAcceptedFingerPrint = FCurrServerFingerPrint;

  int rc;
  if (FPrivateKeyFile.empty()) {
    rc = ssh_userauth_password(s, nullptr, FPass.c_str());
  } else {
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(FPrivateKeyFile.c_str(), FPass.c_str(), nullptr, nullptr, &key) != SSH_OK) {
      ssh_key pub = nullptr;
      if (!HoldsPrivateKey(FPrivateKeyFile) && ssh_pki_import_pubkey_file(FPrivateKeyFile.c_str(), &pub) == SSH_OK) {
        ssh_key_free(pub);
        throw EVirtualIOSFTPError("Private key not found in file \"" + FPrivateKeyFile + "\"");
      }
      throw EVirtualIOSFTPError("Private key loading fail : EVirtualIOSFTPError : \"" + FPrivateKeyFile +
                                "\" is no readable private key, or the pass phrase is wrong");
    }
    rc = ssh_userauth_publickey(s, nullptr, key);
    ssh_key_free(key);
  }
  if (rc != SSH_AUTH_SUCCESS)
    throw EVirtualIOSFTPError("Authentication of user \"" + FUser + "\" on " + where + " fail" +
                              (rc == SSH_AUTH_DENIED ? std::string(" : access denied")
                                                     : std::string(" : ") + ssh_get_error(s)));

  conn->SFTP = sftp_new(s);
  if (!conn->SFTP) throw EVirtualIOSFTPError("Can't open the SFTP channel on " + where + " : " + ssh_get_error(s));
  if (sftp_init(conn->SFTP) != SSH_OK)
    throw EVirtualIOSFTPError("Can't start SFTP on " + where + " : " + SFTPStatusText(sftp_get_error(conn->SFTP)) +
                              " " + ssh_get_error(s));
  conn->ChannelWindow = ssh_channel_window_size(conn->SFTP->channel);
  FConnection = std::move(conn);
  if (!IsConnected()) throw EVirtualIOSFTPError("Not connected");
}

std::size_t TVirtualIOSFTP::OpenChannels() const {
  if (!IsConnected()) return 0;
  const auto& lanes = FConnection->Lanes;
  return 1 + static_cast<std::size_t>(std::count_if(lanes.begin(), lanes.end(), [](const auto& l) {
           return l->State() == TSFTPLane::lsReady;
         }));
}

void TVirtualIOSFTP::SetConfirmationClock(std::function<std::chrono::steady_clock::time_point()> AClock) {
  FClock = std::move(AClock);
}

bool TVirtualIOSFTP::OthersWriting(const TVirtualIOSFTPFileHandle* AHandle) const {
  return std::any_of(FHandles.begin(), FHandles.end(),
                     [&](const TVirtualIOSFTPFileHandle* h) { return h != AHandle && !h->FPending.empty(); });
}

TSFTPLane* TVirtualIOSFTP::Lane(std::size_t AIndex) {
  TSFTPConnection& c = *FConnection;
  if (AIndex == 0 || AIndex > c.Lanes.size() + 1 || AIndex > kSFTPMaxLanes - 1) return nullptr;
  if (AIndex == c.Lanes.size() + 1) {
    // A server may refuse further channels (OpenSSH's MaxSessions): the file's writes then
    // keep to the lanes it has.
    if (c.LanesRefused || !IsConnected()) return nullptr;
    c.Lanes.push_back(std::make_unique<TSFTPLane>(c.Session));
  }
  TSFTPLane* lane = c.Lanes[AIndex - 1].get();
  if (lane->Advance() == TSFTPLane::lsRefused) c.LanesRefused = true;
  return lane->State() == TSFTPLane::lsOpening || lane->State() == TSFTPLane::lsReady ? lane : nullptr;
}

sftp_session TVirtualIOSFTP::Sftp() {
  // Replies to writes still in flight must be read before the library reads the channel.
  for (TVirtualIOSFTPFileHandle* h : FHandles) h->DrainWrites();
  FConnection->SFTP->errnum = SSH_FX_OK;
  return FConnection->SFTP;
}

bool TVirtualIOSFTP::ReplaceConnection(std::string& ErrorDesc) {
  ErrorDesc.clear();
  try {
    CloseConnection();
    Connect();
    return IsConnected();
  } catch (const std::exception& e) {
    CloseConnection();
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

bool TVirtualIOSFTP::Reconnect(std::string& ErrorDesc) {
  TWatching watching(*this);
  ErrorDesc.clear();
  if (IsConnected()) {
    // The library learns of a dead peer only when it next reads: an idle connection whose
    // server went away looks alive until a round trip tells.
    if (char* real = sftp_canonicalize_path(Sftp(), ".")) {
      ssh_string_free_char(real);
      return true;
    }
    if (!LostAfterFailure()) return true;  // the server answered
  }
  return ReplaceConnection(ErrorDesc);
}

// ---- path text ----

std::string TVirtualIOSFTP::IncludeTrailingPathDelim(const std::string& APath) const {
  return (APath.empty() || APath.back() == '/') ? APath : APath + '/';
}

std::string TVirtualIOSFTP::ExcludeTrailingPathDelim(const std::string& APath) const {
  return WithoutTrailingSlash(APath);
}

std::string TVirtualIOSFTP::AdjustPathDelim(const std::string& APath) const {
  std::string s = APath;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string TVirtualIOSFTP::ExtractFileName(const std::string& AFilePath) const {
  const auto p = AFilePath.rfind('/');
  return p == std::string::npos ? AFilePath : AFilePath.substr(p + 1);
}

std::string TVirtualIOSFTP::ExtractFilePath(const std::string& AFilePath) const {
  const auto p = AFilePath.rfind('/');
  return p == std::string::npos ? std::string() : AFilePath.substr(0, p + 1);
}

// ---- operations ----

// A lost connection is dropped for the next Reconnect (or repeatable operation) to replace.
bool TVirtualIOSFTP::Fail() {
  LostAfterFailure();
  return false;
}

bool TVirtualIOSFTP::RenameDir(const std::string& ASrc, const std::string& ADst) {
  // The plain SFTP rename never replaces an existing target. Renames and deletes are never
  // repeated: after a lost answer the server may have done them.
  if (ASrc == ADst || ASrc.empty() || ADst.empty()) return false;
  return Call(TRepeat::Never, [&](sftp_session sftp) {
    return sftp_rename(sftp, ASrc.c_str(), ADst.c_str()) == SSH_OK || Fail();
  });
}

bool TVirtualIOSFTP::RenameFile(const std::string& ASrc, const std::string& ADst) { return RenameDir(ASrc, ADst); }

bool TVirtualIOSFTP::DeleteFile(const std::string& AFileName) {
  if (AFileName.empty()) return false;
  return Call(TRepeat::Never, [&](sftp_session sftp) { return sftp_unlink(sftp, AFileName.c_str()) == SSH_OK || Fail(); });
}

bool TVirtualIOSFTP::IsLink(const std::string& APath) {
  bool link = false;
  Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    sftp_attributes a = sftp_lstat(sftp, WithoutTrailingSlash(APath).c_str());
    if (!a) return Fail();
    link = a->type == SSH_FILEXFER_TYPE_SYMLINK;
    sftp_attributes_free(a);
    return true;
  });
  return link;
}

bool TVirtualIOSFTP::DeleteDir(const std::string& ADirectory, const std::string& AFirstFilesMask,
                               std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (IsRemoteRootOrEmpty(ADirectory)) return false;
  const std::string path = WithoutTrailingSlash(ADirectory);
  // A folder that is a link goes as a link: what it points to is never emptied. A connection
  // lost while asking ends the deletion, as within the tree.
  if (IsLink(ADirectory))
    return Call(TRepeat::Never, [&](sftp_session sftp) { return sftp_unlink(sftp, path.c_str()) == SSH_OK || Fail(); });
  if (!IsConnected()) return false;
  if (!ClearTree(path, AFirstFilesMask, ErrorDesc)) return false;
  return Call(TRepeat::Never, [&](sftp_session sftp) { return sftp_rmdir(sftp, path.c_str()) == SSH_OK || Fail(); });
}

bool TVirtualIOSFTP::ClearDir(const std::string& ADirectory) {
  std::string ignored;
  return !ADirectory.empty() && ClearTree(WithoutTrailingSlash(ADirectory), "", ignored);
}

bool TVirtualIOSFTP::ClearTree(const std::string& APath, const std::string& AFirstFilesMask, std::string& ErrorDesc) {
  // Depth first with a stack of its own. Each level keeps its sub-folders' names and where its
  // path ends in the one path text of the walk, so what is held grows with the names of the
  // levels open, never with a path per level.
  struct TLevel {
    std::size_t PathLength;
    std::vector<std::string> Dirs;
    std::size_t Next = 0;
  };
  std::vector<TLevel> levels;
  std::string path = APath;
  // Everything in the folder at path that is not a folder goes as an entry of its own: a link
  // is removed, never followed. Its sub-folders (listed as folders, links excluded) make the
  // next level. The first failure stops the deletion, so the files asked to go first keep the
  // rest.
  const auto enter = [&]() -> bool {
    if (IsLink(path) || !IsConnected()) return false;
    const std::string folder = path + "/";
    std::vector<std::string> others, dirs;
    if (!ListDir(folder, "", TListType::NonDir, &others, nullptr, &ErrorDesc)) return false;
    if (!AFirstFilesMask.empty())
      std::stable_partition(others.begin(), others.end(),
                            [&](const std::string& AName) { return MatchesFileMask(AName, AFirstFilesMask); });
    for (const auto& name : others)
      if (!DeleteFile(folder + name)) return false;
    if (!ListDir(folder, "", TListType::Dir, &dirs, nullptr, &ErrorDesc)) return false;
    levels.push_back({path.size(), std::move(dirs)});
    return true;
  };
  if (!enter()) return false;
  for (;;) {
    TLevel& level = levels.back();
    path.resize(level.PathLength);
    if (level.Next < level.Dirs.size()) {
      path += '/';
      path += level.Dirs[level.Next++];
      // A sub-folder that is a link goes as a link, as DeleteDir takes it.
      if (IsLink(path)) {
        const bool removed =
            Call(TRepeat::Never, [&](sftp_session sftp) { return sftp_unlink(sftp, path.c_str()) == SSH_OK || Fail(); });
        if (!removed) return false;
        continue;
      }
      if (!IsConnected()) return false;
      if (levels.size() > static_cast<std::size_t>(kMaxDeleteDepth)) {
        ErrorDesc = "Deleting folder \"" + ListPath(APath) + "\" stopped : folders nest more than " +
                    std::to_string(kMaxDeleteDepth) + " levels deep";
        return false;
      }
      if (!enter()) return false;
      continue;
    }
    // Every sub-folder went: the folder is empty now, unless something came meanwhile.
    std::vector<std::string> left;
    if (!ListDir(path + "/", "", TListType::Any, &left, nullptr, &ErrorDesc) || !left.empty()) return false;
    levels.pop_back();
    if (levels.empty()) return true;
    const bool removed =
        Call(TRepeat::Never, [&](sftp_session sftp) { return sftp_rmdir(sftp, path.c_str()) == SSH_OK || Fail(); });
    if (!removed) return false;
  }
}

bool TVirtualIOSFTP::IsDirEmpty(const std::string& ADirectory) {
  std::vector<std::string> names;
  return ListDir(ADirectory, "", TListType::Any, &names, nullptr) && names.empty();
}

bool TVirtualIOSFTP::GetFileNames(const std::string& AFolder, const std::string& AMask,
                                  std::vector<std::string>& AFileNames) {
  return ListDir(AFolder, AMask, TListType::File, &AFileNames, nullptr);
}

bool TVirtualIOSFTP::GetDirNames(const std::string& AFolder, const std::string& AMask,
                                 std::vector<std::string>& ADirNames) {
  return ListDir(AFolder, AMask, TListType::Dir, &ADirNames, nullptr);
}

std::int64_t TVirtualIOSFTP::GetFilesSize(const std::string& AFolder, const std::string& AMask) {
  std::int64_t size = 0;
  return ListDir(AFolder, AMask, TListType::File, nullptr, &size) ? size : -1;
}

bool TVirtualIOSFTP::ListDir(const std::string& AFolder, const std::string& AMask, TListType AType,
                             std::vector<std::string>* ANames, std::int64_t* ASize, std::string* AWhy) {
  std::vector<std::string> names;  // appended only when the whole listing succeeded
  std::int64_t size = 0;
  std::string why;
  FListBoundText.clear();
  if (!Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
        names.clear();
        size = 0;
        return ListOnce(sftp, AFolder, AMask, AType, names, size, why);
      })) {
    FListBoundText = why;
    if (AWhy) *AWhy = why;
    return false;
  }
  if (ANames) ANames->insert(ANames->end(), names.begin(), names.end());
  if (ASize) *ASize = size;
  return true;
}

bool TVirtualIOSFTP::ListOnce(sftp_session ASftp, const std::string& AFolder, const std::string& AMask,
                              TListType AType, std::vector<std::string>& ANames, std::int64_t& ASize,
                              std::string& AWhy) {
  AWhy.clear();
  sftp_dir dir = sftp_opendir(ASftp, ListPath(AFolder).c_str());
  if (!dir) return Fail();
  // Every entry the server sends counts, matching or not: the reply watch never cuts a listing
  // that keeps coming.
  std::int64_t entries = 0;
  bool tooMany = false;
  while (sftp_attributes a = sftp_readdir(ASftp, dir)) {
    if (entries++ == kMaxListedEntries) {
      sftp_attributes_free(a);
      tooMany = true;
      break;
    }
    const std::string name = a->name ? a->name : "";
    // Names a server could use to point outside the folder are never listed; "\" is an
    // ordinary character of a name.
    const bool usable = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    const TEntryType type = ListEntryType(a);
    bool accepted = usable && MatchesFileMask(name, AMask);
    if (accepted && type != etUnknown) {
      if (AType == TListType::File) accepted = type == etFile;
      if (AType == TListType::Dir) accepted = type == etDir;
      if (AType == TListType::NonDir) accepted = type != etDir;
    }
    if (accepted) {
      ANames.push_back(name);
      // A size no file can have counts as the largest one.
      if (a->flags & SSH_FILEXFER_ATTR_SIZE) {
        const std::int64_t size = StatedFileSize(a->size);
        ASize = AddSaturated(ASize, size < 0 ? INT64_MAX : size);
      }
    }
    sftp_attributes_free(a);
  }
  if (tooMany) {
    // The server answered every request: the connection goes on.
    if (sftp_closedir(dir) != SSH_OK) LostAfterFailure();
    AWhy = "Listing of folder \"" + ListPath(AFolder) + "\" stopped : more than " + std::to_string(kMaxListedEntries) +
           " entries";
    return false;
  }
  const bool complete = sftp_dir_eof(dir) != 0;
  if (!complete) LostAfterFailure();  // judged before the close sets the state anew
  // A failed close of a complete listing loses no name; a lost connection is still noted.
  if (sftp_closedir(dir) != SSH_OK && complete) LostAfterFailure();
  return complete;
}

std::int64_t TVirtualIOSFTP::GetFileSizeInt64(const std::string& AFileName) {
  if (AFileName.empty()) return -1;
  std::int64_t result = -1;
  Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    sftp_attributes a = sftp_lstat(sftp, AFileName.c_str());
    if (!a) return Fail();
    const TEntryType type = ListEntryType(a);
    if ((type == etFile || type == etUnknown) && (a->flags & SSH_FILEXFER_ATTR_SIZE)) result = StatedFileSize(a->size);
    sftp_attributes_free(a);
    return true;
  });
  return result;
}

bool TVirtualIOSFTP::GetFreeSpaceInt64(const std::string& AFolder, std::int64_t& AFreeSpace64,
                                       std::string& ErrorDesc) {
  ErrorDesc.clear();
  bool known = false;
  Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    ErrorDesc.clear();
    if (!sftp_extension_supported(sftp, "statvfs@openssh.com", "2")) return true;
    sftp_statvfs_t vfs = sftp_statvfs(sftp, ListPath(AFolder).c_str());
    if (!vfs) {
      Fail();
      ErrorDesc = "EVirtualIOSFTPError : Free space of \"" + ListPath(AFolder) + "\" : " + ErrorText();
      return false;
    }
    // Bytes available to the user: total f_blocks x f_frsize, unused f_bavail x f_frsize.
    known = vfs->f_blocks > 0 && vfs->f_frsize > 0;
    if (known) AFreeSpace64 = StatedBytes(vfs->f_bavail, vfs->f_frsize);
    sftp_statvfs_free(vfs);
    return true;
  });
  return known;
}

bool TVirtualIOSFTP::GetAbsolutePath(const std::string& ARelativePath, std::string& AAbsolutePath) {
  const std::string path = WithoutTrailingSlash(ARelativePath);
  std::string absolute;
  const bool ok = Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    if (path.empty()) {
      absolute = "/";
      return true;
    }
    char* real = sftp_canonicalize_path(sftp, path.c_str());
    if (!real) return Fail();
    absolute = real;
    ssh_string_free_char(real);
    return true;
  });
  if (!ok || absolute.empty()) return false;
  AAbsolutePath = absolute;
  return true;
}

bool TVirtualIOSFTP::DirectoryExists(const std::string& APath) {
  if (APath.empty() || APath == "/") return true;
  return Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    sftp_attributes a = sftp_lstat(sftp, APath.c_str());
    if (!a) return Fail();
    sftp_attributes_free(a);
    return true;
  });
}

bool TVirtualIOSFTP::ForceDirectories(const std::string& APath, std::string& ErrorDesc) {
  if (APath.empty() || APath == "/") return true;
  const std::string path = WithoutTrailingSlash(APath);
  if (DirectoryExists(path)) return true;
  if (!IsConnected()) {
    ErrorDesc = "SFTP not connected";
    AppendNonEmptyWithSep(ErrorDesc, FConnectError, " : ");
    return false;
  }
  if (!ForceDirectories(ExtractFilePath(path), ErrorDesc)) return false;
  bool sent = false;
  std::string why;
  const bool made = Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    // A repeat may find the folder that the lost answer was about.
    if (sent) {
      if (sftp_attributes a = sftp_lstat(sftp, path.c_str())) {
        sftp_attributes_free(a);
        return true;
      }
      if (LostAfterFailure()) return false;
    }
    sent = true;
    if (sftp_mkdir(sftp, path.c_str(), 0777) == SSH_OK) return true;
    Fail();
    why = ErrorText();
    return false;
  });
  if (!made) {
    if (!IsConnected() && !FConnectError.empty()) why = FConnectError;
    ErrorDesc = "EVirtualIOSFTPError : Can't create folder \"" + path + "\" : " + why;
  }
  return made;
}

bool TVirtualIOSFTP::ReadStreamFromFile(const std::string& AFileName, TStream* ADstStream, std::string& ErrorDesc) {
  if (!ADstStream) {
    ErrorDesc = "Stream not assigned";
    return false;
  }
  if (AFileName.empty()) {
    ErrorDesc = "FileName not specified";
    return false;
  }
  if (!FConnection) {
    ErrorDesc = "SFTPClient not assigned";
    return false;
  }
  if (!IsConnected()) {
    ErrorDesc = "SFTP not connected";
    return false;
  }
  TWatching watching(*this);
  sftp_file file = nullptr;
  try {
    ADstStream->SetSize(0);
    ADstStream->SetPosition(0);
    // Failures the server did not answer leave the connection for Reconnect to replace.
    auto failure = [&](const std::string& AWhat) {
      LostAfterFailure();
      return EVirtualIOSFTPError(AWhat + " \"" + AFileName + "\" : " + ErrorText());
    };
    file = sftp_open(Sftp(), AFileName.c_str(), O_RDONLY, 0);
    if (!file) throw failure("Open");
    bool empty = false;
    if (sftp_attributes a = sftp_fstat(file)) {
      empty = (a->flags & SSH_FILEXFER_ATTR_SIZE) && a->size == 0;
      sftp_attributes_free(a);
    }
    if (empty) {
      sftp_close(file);
      return false;
    }
    // The size stated is no piece size: a server stating a few bytes would get a request per
    // few bytes. The caller's stream bounds what a file that never ends adds.
    std::vector<std::uint8_t> buf(kReadPiece);
    for (;;) {
      Sftp();
      const ssize_t n = sftp_read(file, buf.data(), buf.size());
      if (n < 0) throw failure("Read");
      if (n == 0) break;
      StreamWriteAll(*ADstStream, buf.data(), n);
    }
    sftp_close(file);
    return true;
  } catch (const std::exception& e) {
    if (file) sftp_close(file);
    ErrorDesc = "SFTP Read file fail : " + ExceptionText(e);
    return false;
  }
}

TVirtualIOFileHandlePtr TVirtualIOSFTP::OpenFileForRead(const std::string& AFileName, std::string& ErrorDesc) {
  try {
    return std::make_unique<TVirtualIOSFTPFileHandle>(this, AFileName, O_RDONLY);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return nullptr;
  }
}

// The announced size is not sent: a version-3 server has no allocation attribute.
TVirtualIOFileHandlePtr TVirtualIOSFTP::CreateFile(const std::string& AFileName, std::int64_t /*ASize*/,
                                                   std::string& ErrorDesc) {
  try {
    return std::make_unique<TVirtualIOSFTPFileHandle>(this, AFileName, O_WRONLY | O_CREAT | O_TRUNC);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return nullptr;
  }
}

bool TVirtualIOSFTP::GetFileModTime(const std::string& AFileName, std::int64_t& AModTimeNs) {
  if (AFileName.empty()) return false;
  bool known = false;
  Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    sftp_attributes a = sftp_stat(sftp, AFileName.c_str());
    if (!a) return Fail();
    known = (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) != 0;
    if (known) AModTimeNs = static_cast<std::int64_t>(a->mtime) * 1000000000;
    sftp_attributes_free(a);
    return true;
  });
  return known;
}

// The protocol keeps whole seconds. Setting the same time again misleads no one, so it is
// repeated after a lost connection as attribute queries are.
bool TVirtualIOSFTP::SetFileModTime(const std::string& AFileName, std::int64_t AModTimeNs) {
  if (AFileName.empty() || AModTimeNs < 0) return false;
  return Call(TRepeat::AfterLoss, [&](sftp_session sftp) {
    sftp_attributes a = sftp_stat(sftp, AFileName.c_str());
    if (!a) return Fail();
    struct timeval times[2];
    times[0].tv_sec = static_cast<time_t>(a->atime);
    times[0].tv_usec = 0;
    times[1].tv_sec = static_cast<time_t>(AModTimeNs / 1000000000);
    times[1].tv_usec = 0;
    sftp_attributes_free(a);
    return sftp_utimes(Sftp(), AFileName.c_str(), times) == SSH_OK || Fail();
  });
}
