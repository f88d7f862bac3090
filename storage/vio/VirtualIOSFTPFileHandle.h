#pragma once
// An open file of an SFTP storage (VirtualIOSFTP.h) and the window of its unconfirmed writes.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "storage/vio/VirtualIO.h"

class EVirtualIOSFTPFileError : public EBaseException {
 public:
  explicit EVirtualIOSFTPFileError(const std::string& message)
      : EBaseException("EVirtualIOSFTPFileError", message) {}
};

// Open modes of a remote file, POSIX style (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, ...).
using TSFTPOpenModes = int;

class TVirtualIOSFTP;
struct TSFTPConnection;

// How many bytes of a file's writes may wait for the server's confirmation. A long network
// path needs its bandwidth-delay product in flight; where the server is the slower side, bytes
// in flight only wait in its buffers, and OpenSSH's server then spends up to twice the
// processor time per byte. As in delay-based congestion control, the confirmation delay above
// the shortest one seen tells how many bytes wait there rather than travel: the shortest delay
// of each window of confirmations, as jitter delays only some of them. The window doubles each
// window of confirmations until bytes start to wait, then grows by an eighth per window of
// confirmations while few wait, and gives up the excess when many do.
class TSFTPWriteWindow {
 public:
  TSFTPWriteWindow();
  std::int64_t Bytes() const { return FBytes; }
  // A write of ABytes confirmed ADelay after it was sent.
  void Confirmed(std::int64_t ABytes, std::chrono::steady_clock::duration ADelay);
  // The window stays within ABytes from now on (what the connection's channels can carry).
  void Limit(std::int64_t ABytes);

 private:
  std::int64_t FBytes;
  std::int64_t FLimit;
  bool FStarting = true;  // doubling: no bytes seen waiting yet
  std::chrono::steady_clock::duration FMinDelay = std::chrono::steady_clock::duration::max();
  std::chrono::steady_clock::duration FRoundMinDelay = std::chrono::steady_clock::duration::max();
  std::int64_t FRoundBytes = 0;
};

class TVirtualIOSFTPFileHandle : public TVirtualIOFileHandle {
 public:
  // Raises EVirtualIOSFTPFileError when the storage is missing or cannot reconnect, or the
  // file cannot be opened.
  TVirtualIOSFTPFileHandle(TVirtualIOSFTP* AVirtualIO, const std::string& AFileName, TSFTPOpenModes AModes);
  ~TVirtualIOSFTPFileHandle() override;

  bool Close(std::string& ErrorDesc) override;
  std::int32_t WriteBytes(std::int64_t APosition, const std::uint8_t* ABuffer, std::int32_t ACount,
                          std::string& ErrorDesc) override;
  std::int32_t ReadBytes(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount,
                         std::string& ErrorDesc) override;
  std::int64_t GetPosition() override;
  bool SetPosition(std::int64_t APosition) override;
  std::string GetFileName() override;

 private:
  friend class TVirtualIOSFTP;
  struct TFile;
  struct TLaneFile;
  // A close sent on a further lane whose answer is still to be taken.
  struct TLaneClose {
    std::size_t Lane = 0;
    std::uint32_t Id = 0;
    std::uint64_t Generation = 0;
  };
  struct TPendingWrite {
    std::uint64_t Offset = 0;
    std::vector<std::uint8_t> Data;
    std::uint32_t Id = 0;
    std::size_t Lane = 0;  // the connection's lane it was sent on
    bool Sent = false;
    std::chrono::steady_clock::time_point SentAt;
  };
  enum TPumpResult { prOk, prRefused, prLost };
  std::int32_t Transfer(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount, std::string& ErrorDesc);
  std::int32_t ReadOnce(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount, std::string& ErrorDesc);
  bool SendWrite(TPendingWrite& AWrite);
  // The lane for the next write: the least loaded of those the window needs whose handle on
  // the file is open. Asks for further lanes as the window needs them and takes their opening
  // on, never waiting for it.
  std::size_t ChooseLane();
  void OpenLaneFiles();
  // No further lane for the file: the window keeps to the lanes it has.
  void EndLanes();
  // The write window, within what the file's open lanes carry.
  std::int64_t WriteWindow() const;
  // Sends the close of every handle the file has on further lanes (an open under way is
  // waited for first), which leave the file; TakeLaneCloses takes the answers, the first
  // refusal as AError, and a lost connection as well unless the data is ADurable.
  std::vector<TLaneClose> StartLaneCloses();
  void TakeLaneCloses(const std::vector<TLaneClose>& ACloses, bool ADurable, std::string& AError);
  void MarkUnsent();
  TPumpResult PumpWrites(std::int64_t AWindow);
  bool FlushWrites(std::int64_t AWindow, const char* APrefix, std::string& ErrorDesc);
  // Reads the replies to this handle's writes so the library may use the channel.
  void DrainWrites();
  bool OnCurrentConnection() const;
  bool OnLivingConnection() const;
  void OpenRemote(TSFTPOpenModes AModes);
  bool ReopenHandle(std::string& AWhy);
  void CloseRemote();

  TSFTPOpenModes FOriginalOpenModes;
  TVirtualIOSFTP* VirtualIO;  // not owned
  std::unique_ptr<TFile> FileHandle;
  bool HandleValid = false;
  std::int64_t CurrPosition_x64 = 0;
  std::string CurrFileName;
  std::deque<TPendingWrite> FPending;  // sent (or to be sent again) and not yet confirmed
  std::int64_t FPendingBytes = 0;
  std::string FWriteError;  // a write the server refused
  std::vector<std::uint8_t> FPacket;
  TSFTPWriteWindow FWindow;
  std::vector<std::int64_t> FLaneBytes;  // unconfirmed bytes on each lane
  // Buffers of confirmed writes, used again: fresh ones of a request's size cost page faults.
  std::vector<std::vector<std::uint8_t>> FSpare;
};
