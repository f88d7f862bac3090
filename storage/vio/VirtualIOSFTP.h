#pragma once
// A folder tree on an SFTP server behind the storage interface (delimiter "/"). The storage
// connects in its constructor and raises when it cannot; every other operation reports through
// its result. Any failure the server did not answer counts as a lost connection. Reads and
// writes of open files, listings, attribute queries and folder creation are repeated on a new
// connection after a loss; renames and deletes are not. A storage and its handles belong to
// one thread at a time.
//
// Writes are sent at once and confirmed by the server in the background, up to a window that
// follows the confirmation delay (at most 16 MiB, over several SFTP channels of the connection
// where one channel's window holds less), so a long network path stays full: a write the
// server refuses fails the next write, read or Close of that handle, and only a successful
// Close means every byte arrived.
//
// Every operation ends when the server stays silent for the reply timeout (15 s): the
// connection then counts as lost. What a server sends is bounded as well: a listing fails past
// kMaxListedEntries entries, a deletion past kMaxDeleteDepth levels, sizes it states are
// summed without overflow, and a file is read whole in pieces of a fixed size whatever size
// the server states for it.
//
// The server's host key is checked before any password or key is sent: a key whose MD5
// fingerprint equals the expected one goes on; otherwise the host-key check decides, and
// without one the connection is refused. A reconnect must meet the key accepted first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "storage/vio/SFTPWatch.h"
#include "storage/vio/VirtualIO.h"
#include "storage/vio/VirtualIOSFTPFileHandle.h"

class EVirtualIOSFTPError : public EBaseException {
 public:
  explicit EVirtualIOSFTPError(const std::string& message) : EBaseException("EVirtualIOSFTPError", message) {}
};

// Asked during the connection when the server's key does not match the expected fingerprint
// (or none is expected): the key's type (e.g. "ssh-ed25519") and its "(MD5):..." fingerprint.
// Answers whether to trust the key for this storage's life.
using TSFTPHostKeyCheck = std::function<bool(const std::string& AKeyType, const std::string& AFingerPrint)>;

struct TSFTPConnection;
class TSFTPLane;

class TVirtualIOSFTP : public TVirtualIO {
 public:
  // Connects at once. An empty APrivateKeyFile means password login; otherwise APass is the
  // key's pass phrase. Raises EVirtualIOSFTPError.
  TVirtualIOSFTP(const std::string& AHost, std::int32_t APort, const std::string& AUser, const std::string& APass,
                 const std::string& APrivateKeyFile, const std::string& AServerFingerPrint,
                 std::int32_t AFileRWRetries, std::int32_t AFileRWRetryTimeoutMS,
                 TSFTPHostKeyCheck AHostKeyCheck = {});
  // Checks the port text and the key choice first (the wizard's edit fields).
  static std::unique_ptr<TVirtualIOSFTP> CreateEx(const std::string& AHost, const std::string& APort,
                                                  const std::string& AUser, const std::string& APass,
                                                  bool UsePrivateKeyAuth, const std::string& APrivateKeyFile,
                                                  const std::string& AServerFingerPrint, std::int32_t AFileRWRetries,
                                                  std::int32_t AFileRWRetryTimeoutMS,
                                                  TSFTPHostKeyCheck AHostKeyCheck = {});
  ~TVirtualIOSFTP() override;

  // "(MD5):" and 16 colon-separated lower-case hex pairs of the last connection's host key.
  const std::string& CurrServerFingerPrint() const { return FCurrServerFingerPrint; }
  const std::string& CurrServerKeyType() const { return FCurrServerKeyType; }
  // The SFTP channel is open over a connection not known to be lost. Only a round trip tells
  // whether the server is still there: Reconnect makes one.
  bool IsConnected() const;
  // SFTP channels open on the connection: one, and more once a file's writes needed them.
  std::size_t OpenChannels() const;
  // The clock that times write confirmations (tests stop it to make every path look long).
  void SetConfirmationClock(std::function<std::chrono::steady_clock::time_point()> AClock);
  // How long the server may stay silent during any operation, and while a later connection is
  // made, before the connection counts as lost (15 s; tests shorten it).
  void SetReplyTimeout(std::chrono::milliseconds ATimeout);

  // Answers a connection the server still answers on; replaces any other with a new one that
  // must meet the first connection's host key.
  bool Reconnect(std::string& ErrorDesc) override;
  bool RenameDir(const std::string& ASrc, const std::string& ADst) override;
  using TVirtualIO::DeleteDir;
  bool DeleteDir(const std::string& ADirectory, const std::string& AFirstFilesMask, std::string& ErrorDesc) override;
  bool ClearDir(const std::string& ADirectory) override;
  bool IsDirEmpty(const std::string& ADirectory) override;
  bool RenameFile(const std::string& ASrc, const std::string& ADst) override;
  bool DeleteFile(const std::string& AFileName) override;
  bool ReadStreamFromFile(const std::string& AFileName, TStream* ADstStream, std::string& ErrorDesc) override;
  std::int64_t GetFileSizeInt64(const std::string& AFileName) override;
  bool GetFreeSpaceInt64(const std::string& AFolder, std::int64_t& AFreeSpace64, std::string& ErrorDesc) override;
  std::string IncludeTrailingPathDelim(const std::string& APath) const override;
  std::string ExcludeTrailingPathDelim(const std::string& APath) const override;
  std::string AdjustPathDelim(const std::string& APath) const override;
  char PathDelim() const override { return '/'; }
  std::string ExtractFileName(const std::string& AFilePath) const override;
  std::string ExtractFilePath(const std::string& AFilePath) const override;
  bool GetAbsolutePath(const std::string& ARelativePath, std::string& AAbsolutePath) override;
  bool GetFileNames(const std::string& AFolder, const std::string& AMask,
                    std::vector<std::string>& AFileNames) override;
  bool GetDirNames(const std::string& AFolder, const std::string& AMask, std::vector<std::string>& ADirNames) override;
  std::int64_t GetFilesSize(const std::string& AFolder, const std::string& AMask) override;
  std::string LastListBoundText() const override { return FListBoundText; }
  bool DirectoryExists(const std::string& APath) override;
  bool ForceDirectories(const std::string& APath, std::string& ErrorDesc) override;
  TVirtualIOFileHandlePtr OpenFileForRead(const std::string& AFileName, std::string& ErrorDesc) override;
  TVirtualIOFileHandlePtr CreateFile(const std::string& AFileName, std::int64_t ASize,
                                     std::string& ErrorDesc) override;
  bool GetFileModTime(const std::string& AFileName, std::int64_t& AModTimeNs) override;
  bool SetFileModTime(const std::string& AFileName, std::int64_t AModTimeNs) override;
  bool IsLink(const std::string& APath) override;

 private:
  friend class TVirtualIOSFTPFileHandle;
  // While one lives (they nest), the current connection, and any that replaces it, is watched
  // for a silent server.
  class TWatching {
   public:
    explicit TWatching(TVirtualIOSFTP& AIO);
    ~TWatching();
    TWatching(const TWatching&) = delete;
    TWatching& operator=(const TWatching&) = delete;

   private:
    TVirtualIOSFTP& FIO;
  };
  // Arms the watch for the current connection while an operation is under way, else disarms it.
  void WatchConnection();
  // The SFTP session for a library call, once every handle's writes are confirmed.
  struct sftp_session_struct* Sftp();
  // Lane AIndex (1 on) of the connection (SFTPConnection.h), opening or open; its opening
  // starts when it is the next one. nullptr when the server opens no further channel.
  TSFTPLane* Lane(std::size_t AIndex);
  bool OthersWriting(const TVirtualIOSFTPFileHandle* AHandle) const;
  enum class TListType { Any, File, Dir, NonDir };
  // Lists AFolder; false when it cannot be listed, with AWhy set (when given) where the
  // listing passed kMaxListedEntries.
  bool ListDir(const std::string& AFolder, const std::string& AMask, TListType AType,
               std::vector<std::string>* ANames, std::int64_t* ASize, std::string* AWhy = nullptr);
  bool ListOnce(struct sftp_session_struct* ASftp, const std::string& AFolder, const std::string& AMask,
                TListType AType, std::vector<std::string>& ANames, std::int64_t& ASize, std::string& AWhy);
  // Empties the folder APath (no trailing "/"): ClearDir, with the files matching
  // AFirstFilesMask (empty: none) first in every folder; ErrorDesc as DeleteDir's.
  bool ClearTree(const std::string& APath, const std::string& AFirstFilesMask, std::string& ErrorDesc);
  void Connect();
  void CloseConnection();
  bool ReplaceConnection(std::string& ErrorDesc);
  // Ends a connection that is out of step with the server without freeing it under a caller.
  void DropConnection();
  // The last failed library call was answered by the server with a refusal.
  bool ServerRefused() const;
  // After a failed library call: drops the connection unless the server answered; true when
  // it was lost.
  bool LostAfterFailure();
  // The same, for an operation's failure path: always false.
  bool Fail();
  void PauseBeforeRepeat() const;
  // Queries (listings, attributes, folder creation) can be asked again without misleading the
  // caller; renames and deletes cannot, as the server may have done them before the loss.
  enum class TRepeat { Never, AfterLoss };
  // Runs AOp on the connection. With AfterLoss, a connection found lost (before or by AOp) is
  // replaced and AOp tried again, within the attempts and pauses of reads and writes; with
  // Never, a lost connection fails the operation. AOp calls Fail() on a failed library call.
  bool Call(TRepeat ARepeat, const std::function<bool(struct sftp_session_struct*)>& AOp);
  bool DoServerKeyValidate(const std::string& AKeyType, const std::string& AFingerPrint);
  std::string ErrorText() const;

  std::string FHost, FUser, FPass, FPrivateKeyFile;
  std::int32_t FPort = 0;
  std::string FServerFingerPrint;  // expected; empty = the host-key check decides
  TSFTPHostKeyCheck FHostKeyCheck;
  std::string FAcceptedFingerPrint;  // set by the first connection; reconnects must match it
  std::string FCurrServerFingerPrint, FCurrServerKeyType;
  std::int32_t FileRWRetries = 1;
  std::int32_t FileRWRetryTimeoutMS = 0;
  std::unique_ptr<TSFTPConnection> FConnection;
  std::string FConnectError;  // why the last replacement of a lost connection failed
  std::string FListBoundText;  // LastListBoundText
  std::vector<TVirtualIOSFTPFileHandle*> FHandles;  // open handles, not owned
  std::function<std::chrono::steady_clock::time_point()> FClock = std::chrono::steady_clock::now;
  std::chrono::milliseconds FReplyTimeout;
  int FWatchDepth = 0;  // operations under way (TWatching)
  TSFTPWatch FWatch;
};
