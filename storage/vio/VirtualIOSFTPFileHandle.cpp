#include "storage/vio/VirtualIOSFTP.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "foundation/BigEndian.h"
#include "storage/vio/SFTPConnection.h"
#include "storage/vio/SFTPLane.h"

// The file's handle on a further lane: its open request until the server answered, then the
// handle. A lane the server refused, or where it did not open the file, stays unused.
struct TVirtualIOSFTPFileHandle::TLaneFile {
  std::size_t Lane = 0;
  std::uint32_t OpenId = 0;
  std::string Handle;
  bool Unusable = false;
  bool Open() const { return !Handle.empty(); }
};

// The remote handle and the connection it was opened on, with the file's handles on further
// lanes of that connection (LaneFiles[N - 1] on lane N).
struct TVirtualIOSFTPFileHandle::TFile {
  sftp_file File = nullptr;
  std::vector<TLaneFile> LaneFiles;
  bool LanesDone = false;  // no further lane is asked for this file
  std::uint64_t Generation = 0;
};

namespace {

// Bounds of the write window: at most what fills a 50 ms path at 300 MB/s (and what a file
// holds in memory for sending again); at least what kept a loopback server at its lowest
// processor time per byte. The window grows while fewer than kFewWaiting bytes (or an eighth
// of it) wait at the server and shrinks while more than kManyWaiting (or a quarter) do: on a
// long path the shortest delay of a round moves by a tenth with the path's jitter alone, which
// in a window of megabytes is more than the loopback bounds.
constexpr std::int64_t kMaxWriteWindow = 16 * 1024 * 1024;
constexpr std::int64_t kMinWriteWindow = 512 * 1024;
constexpr double kFewWaiting = 128 * 1024, kManyWaiting = 384 * 1024;

// Unconfirmed bytes one lane carries: its channel window, less a request for the packets'
// headers and the server's lag in opening the window again.
std::int64_t LaneBytes(const TSFTPConnection& AConnection) {
  return std::max<std::int64_t>(kSFTPRequestSize, AConnection.ChannelWindow - kSFTPRequestSize);
}

// The handle of the server's answer to an open; empty for a refusal.
std::string HandleOf(const TSFTPMessage& AMessage) {
  const std::vector<std::uint8_t>& b = AMessage.Body;
  if (AMessage.Type != SSH_FXP_HANDLE || b.size() < 4 || GetBE32(b.data()) != b.size() - 4) return {};
  return {b.begin() + 4, b.end()};
}

// Frees a remote handle of a connection that is gone, without a request.
void FreeStaleHandle(sftp_file AFile) {
  std::free(AFile->name);
  ssh_string_free(AFile->handle);
  std::free(AFile);
}

}  // namespace

TVirtualIOSFTPFileHandle::TVirtualIOSFTPFileHandle(TVirtualIOSFTP* AVirtualIO, const std::string& AFileName,
                                                   TSFTPOpenModes AModes)
    : FOriginalOpenModes(AModes), VirtualIO(AVirtualIO) {
  if (!VirtualIO) throw EVirtualIOSFTPFileError("VirtualIO not assigned");
  if (!VirtualIO->FConnection && VirtualIO->FHost.empty()) throw EVirtualIOSFTPFileError("SFTPClient not assigned");
  TVirtualIOSFTP::TWatching watching(*VirtualIO);
  std::string why;
  if (!VirtualIO->Reconnect(why)) throw EVirtualIOSFTPFileError("SFTPClient not connected : " + why);
  if (AFileName.empty()) throw EVirtualIOSFTPFileError("FileName not specified");
  CurrFileName = AFileName;
  OpenRemote(AModes);
  CurrPosition_x64 = 0;
  VirtualIO->FHandles.push_back(this);
}

TVirtualIOSFTPFileHandle::~TVirtualIOSFTPFileHandle() {
  TVirtualIOSFTP::TWatching watching(*VirtualIO);
  auto& list = VirtualIO->FHandles;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (HandleValid) PumpWrites(0);
  CloseRemote();
}

void TVirtualIOSFTPFileHandle::OpenRemote(TSFTPOpenModes AModes) {
  sftp_session sftp = VirtualIO->Sftp();
  sftp_file f = sftp_open(sftp, CurrFileName.c_str(), AModes, 0666);
  if (!f) {
    VirtualIO->LostAfterFailure();
    throw EVirtualIOSFTPFileError("Can't open \"" + CurrFileName + "\" : " + VirtualIO->ErrorText());
  }
  FileHandle = std::make_unique<TFile>();
  FileHandle->File = f;
  FileHandle->Generation = VirtualIO->FConnection->Generation;
  // Writes through one handle only where the server would not place them by their offset.
  FileHandle->LanesDone = (AModes & O_ACCMODE) == O_RDONLY || (AModes & O_APPEND) != 0;
  FWindow.Limit(FileHandle->LanesDone ? LaneBytes(*VirtualIO->FConnection)
                                      : kSFTPMaxLanes * LaneBytes(*VirtualIO->FConnection));
  HandleValid = true;
  Valid = true;
}

bool TVirtualIOSFTPFileHandle::OnCurrentConnection() const {
  return FileHandle && VirtualIO->FConnection && VirtualIO->FConnection->Generation == FileHandle->Generation;
}

// Open on the storage's connection, and that connection lives: an error here is not repeated.
bool TVirtualIOSFTPFileHandle::OnLivingConnection() const {
  return HandleValid && OnCurrentConnection() && VirtualIO->IsConnected();
}

// Closes the remote handles; those of a connection that is gone are only freed.
void TVirtualIOSFTPFileHandle::CloseRemote() {
  HandleValid = false;
  Valid = false;
  if (!FileHandle) return;
  const bool current = OnCurrentConnection();
  if (current) VirtualIO->Sftp();  // first the other handles' write confirmations
  std::string ignored;
  TakeLaneCloses(StartLaneCloses(), true, ignored);
  const std::unique_ptr<TFile> file = std::move(FileHandle);
  if (current)
    sftp_close(file->File);  // on a lost connection the close fails at once and still frees the handle
  else
    FreeStaleHandle(file->File);
}

std::vector<TVirtualIOSFTPFileHandle::TLaneClose> TVirtualIOSFTPFileHandle::StartLaneCloses() {
  std::vector<TLaneClose> closes;
  if (!FileHandle) return closes;
  const std::vector<TLaneFile> files = std::move(FileHandle->LaneFiles);
  FileHandle->LaneFiles.clear();
  // The handles of a connection that is gone went with it.
  if (!OnCurrentConnection() || !VirtualIO->IsConnected()) return closes;
  VirtualIO->Sftp();  // the other handles' replies come first on the lanes
  TSFTPConnection& c = *VirtualIO->FConnection;
  for (TLaneFile lf : files) {
    if (lf.Unusable) continue;
    if (lf.OpenId != 0) {
      // An open under way: its handle is closed once it has come.
      TSFTPMessage m;
      if (c.Await(lf.Lane, m) != TSFTPMessageReader::mrMessage || m.Id != lf.OpenId) {
        VirtualIO->DropConnection();
        return {};
      }
      lf.Handle = HandleOf(m);
    }
    if (!lf.Open()) continue;
    const std::uint32_t id = c.NextId(lf.Lane);
    std::vector<std::uint8_t>& p = FPacket;
    p.clear();
    AppendBE32(p, static_cast<std::uint32_t>(1 + 4 + 4 + lf.Handle.size()));
    p.push_back(SSH_FXP_CLOSE);
    AppendBE32(p, id);
    AppendBE32(p, static_cast<std::uint32_t>(lf.Handle.size()));
    p.insert(p.end(), lf.Handle.begin(), lf.Handle.end());
    if (ssh_channel_write(c.Channel(lf.Lane), p.data(), static_cast<std::uint32_t>(p.size())) !=
        static_cast<int>(p.size())) {
      VirtualIO->DropConnection();
      return {};
    }
    closes.push_back({lf.Lane, id, c.Generation});
  }
  return closes;
}

void TVirtualIOSFTPFileHandle::TakeLaneCloses(const std::vector<TLaneClose>& ACloses, bool ADurable,
                                              std::string& AError) {
  for (const TLaneClose& lc : ACloses) {
    // Closes sent on a connection since replaced went with it.
    if (!VirtualIO->FConnection || VirtualIO->FConnection->Generation != lc.Generation) return;
    TSFTPConnection& c = *VirtualIO->FConnection;
    TSFTPMessage m;
    if (!VirtualIO->IsConnected() ||
        c.Await(lc.Lane, m) != TSFTPMessageReader::mrMessage ||
        m.Id != lc.Id || m.Type != SSH_FXP_STATUS || m.Body.size() < 4) {
      VirtualIO->DropConnection();
      // Once the data is on the server's disk, a connection lost at the close loses nothing.
      if (!ADurable && AError.empty())
        AError = "EVirtualIOSFTPError : Closing \"" + CurrFileName + "\" : " + VirtualIO->ErrorText();
      return;
    }
    const auto status = static_cast<int>(GetBE32(m.Body.data()));
    if (status != SSH_FX_OK && AError.empty())
      AError = "EVirtualIOSFTPError : Closing \"" + CurrFileName + "\" : " + SFTPStatusText(status);
  }
}

bool TVirtualIOSFTPFileHandle::Close(std::string& ErrorDesc) {
  if (!HandleValid) return true;
  TVirtualIOSFTP::TWatching watching(*VirtualIO);
  // Every write must be confirmed before the file counts as closed, and none refused (a
  // refusal seen by an earlier write fails the close too).
  if (!FlushWrites(0, "Write file fail : ", ErrorDesc)) {
    CloseRemote();
    return false;
  }
  if (!FWriteError.empty()) {
    ErrorDesc = FWriteError;
    CloseRemote();
    return false;
  }
  // The handles on further lanes close at once, their answers taken after the flush below: one
  // round trip for them all, rather than one each after it. Each close answers for what was
  // written through its handle.
  const std::vector<TLaneClose> laneCloses = StartLaneCloses();
  // Where the server offers it, a written file reaches its disk before the close counts. A
  // connection lost before that is replaced as for a write, and the file is flushed through
  // the reopened handle: the server flushes the file, whichever handle wrote to it, so one
  // flush also covers the writes confirmed on further lanes.
  bool durable = false;
  if ((FOriginalOpenModes & O_ACCMODE) != O_RDONLY) {
    const std::string what = "EVirtualIOSFTPError : Writing \"" + CurrFileName + "\" to the server's disk : ";
    std::string lastWhy;
    for (std::int32_t attempt = 1;; ++attempt) {
      if (OnLivingConnection()) {
        if (!sftp_extension_supported(VirtualIO->Sftp(), "fsync@openssh.com", "1")) break;
        if (sftp_fsync(FileHandle->File) == SSH_OK) {
          durable = true;
          break;
        }
        // Without the server's answer the connection is lost even where the library has not
        // noticed yet (it names such a failure "Out of memory"): the flush goes again.
        if (!VirtualIO->ServerRefused()) VirtualIO->DropConnection();
        lastWhy = what + VirtualIO->ErrorText();
        if (VirtualIO->IsConnected()) break;  // refused by the server
      } else if (lastWhy.empty()) {
        lastWhy = what + "Connection lost";
      }
      if (attempt >= VirtualIO->FileRWRetries) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, VirtualIO->FileRWRetryTimeoutMS)));
      std::string why;
      if (!ReopenHandle(why) && !why.empty()) lastWhy = what + why;
    }
    if (!durable && !lastWhy.empty()) {
      std::string ignored;
      TakeLaneCloses(laneCloses, true, ignored);
      ErrorDesc = lastWhy;
      CloseRemote();
      return false;
    }
  }
  HandleValid = false;
  Valid = false;
  if (!OnCurrentConnection()) {
    CloseRemote();
    return true;
  }
  std::string error;
  TakeLaneCloses(laneCloses, durable, error);
  const std::unique_ptr<TFile> file = std::move(FileHandle);
  sftp_session sftp = VirtualIO->Sftp();
  // The close frees the handle, failed or not; the first failure counts.
  if (sftp_close(file->File) != SSH_OK && error.empty()) {
    const int code = sftp->errnum;
    const bool refused = VirtualIO->IsConnected() &&
                         (code != SSH_FX_OK || ssh_get_error_code(VirtualIO->FConnection->Session) == SSH_REQUEST_DENIED);
    // Once the data is on the server's disk, a connection lost at the close loses nothing.
    if (durable && !refused)
      VirtualIO->DropConnection();
    else
      error = "EVirtualIOSFTPError : Closing \"" + CurrFileName + "\" : " +
              (refused && code != SSH_FX_OK ? SFTPStatusText(code) : VirtualIO->ErrorText());
  }
  if (error.empty()) return true;
  ErrorDesc = error;
  return false;
}

std::int64_t TVirtualIOSFTPFileHandle::GetPosition() { return HandleValid ? CurrPosition_x64 : -1; }

bool TVirtualIOSFTPFileHandle::SetPosition(std::int64_t APosition) {
  if (!HandleValid) return false;
  CurrPosition_x64 = APosition;
  return true;
}

std::string TVirtualIOSFTPFileHandle::GetFileName() { return HandleValid ? CurrFileName : std::string(); }

TSFTPWriteWindow::TSFTPWriteWindow() : FBytes(kMinWriteWindow), FLimit(kMaxWriteWindow) {}

void TSFTPWriteWindow::Limit(std::int64_t ABytes) {
  FLimit = std::clamp(ABytes, kMinWriteWindow, kMaxWriteWindow);
  FBytes = std::min(FBytes, FLimit);
}

void TSFTPWriteWindow::Confirmed(std::int64_t ABytes, std::chrono::steady_clock::duration ADelay) {
  FMinDelay = std::min(FMinDelay, ADelay);
  FRoundMinDelay = std::min(FRoundMinDelay, ADelay);
  FRoundBytes += ABytes;
  if (FRoundBytes < FBytes) return;
  // Bytes waiting at the server delay every confirmation of a window, the quickest too; a
  // few late ones (the path's or the processors' jitter) do not count. The share of the window
  // that the round's shortest delay above the shortest one ever seen accounts for waits there;
  // the rest travels.
  const double round = static_cast<double>(FRoundMinDelay.count());
  const double waiting = round > 0 ? static_cast<double>(FBytes) * (1.0 - static_cast<double>(FMinDelay.count()) / round) : 0;
  // Past the doubling, a window grows by an eighth (at least a request), so a long path's
  // window regains its size within a few round trips after a spell of jitter; it gives up the
  // excess of waiting bytes, at most half of itself.
  const auto window = static_cast<double>(FBytes);
  if (waiting < std::max(kFewWaiting, window / 8)) {
    FBytes = std::min(FLimit, FStarting ? 2 * FBytes : FBytes + std::max<std::int64_t>(kSFTPRequestSize, FBytes / 8));
  } else {
    FStarting = false;
    const auto excess = static_cast<std::int64_t>(waiting - std::max(kManyWaiting, window / 4));
    if (excess > 0)
      FBytes = std::max(kMinWriteWindow, FBytes - std::clamp<std::int64_t>(excess, kSFTPRequestSize, FBytes / 2));
  }
  FRoundMinDelay = std::chrono::steady_clock::duration::max();
  FRoundBytes = 0;
}

std::size_t TVirtualIOSFTPFileHandle::ChooseLane() {
  TFile& file = *FileHandle;
  const std::int64_t laneBytes = LaneBytes(*VirtualIO->FConnection);
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
      kSFTPMaxLanes, (FWindow.Bytes() + laneBytes - 1) / laneBytes));
  // Lanes are asked for while no other file's writes are under way: a file reads the replies
  // to its own requests on a lane.
  while (!file.LanesDone && file.LaneFiles.size() + 1 < wanted && !VirtualIO->OthersWriting(this)) {
    if (!VirtualIO->Lane(file.LaneFiles.size() + 1)) {
      EndLanes();
      break;
    }
    TLaneFile lf;
    lf.Lane = file.LaneFiles.size() + 1;
    file.LaneFiles.push_back(std::move(lf));
  }
  OpenLaneFiles();
  if (FLaneBytes.size() < kSFTPMaxLanes) FLaneBytes.resize(kSFTPMaxLanes, 0);
  std::size_t best = 0;
  for (std::size_t i = 1; i < wanted && i <= file.LaneFiles.size(); ++i)
    if (file.LaneFiles[i - 1].Open() && FLaneBytes[i] < FLaneBytes[best]) best = i;
  return best;
}

void TVirtualIOSFTPFileHandle::EndLanes() {
  TFile& file = *FileHandle;
  file.LanesDone = true;
  const auto usable = 1 + std::count_if(file.LaneFiles.begin(), file.LaneFiles.end(),
                                        [](const TLaneFile& lf) { return !lf.Unusable; });
  FWindow.Limit(usable * LaneBytes(*VirtualIO->FConnection));
}

void TVirtualIOSFTPFileHandle::OpenLaneFiles() {
  TSFTPConnection& c = *VirtualIO->FConnection;
  for (TLaneFile& lf : FileHandle->LaneFiles) {
    if (lf.Open() || lf.Unusable) continue;
    TSFTPLane& lane = *c.Lanes[lf.Lane - 1];
    const TSFTPLane::TState state = lane.Advance();
    if (state == TSFTPLane::lsOpening) continue;
    if (state != TSFTPLane::lsReady) {
      if (state == TSFTPLane::lsRefused) c.LanesRefused = true;
      lf.Unusable = true;
      EndLanes();
      continue;
    }
    if (lf.OpenId == 0) {
      // Opened for writing alone: neither emptied nor created anew.
      const std::uint32_t id = lane.NextId();
      std::vector<std::uint8_t>& p = FPacket;
      p.clear();
      AppendBE32(p, static_cast<std::uint32_t>(1 + 4 + 4 + CurrFileName.size() + 4 + 4));
      p.push_back(SSH_FXP_OPEN);
      AppendBE32(p, id);
      AppendBE32(p, static_cast<std::uint32_t>(CurrFileName.size()));
      p.insert(p.end(), CurrFileName.begin(), CurrFileName.end());
      AppendBE32(p, SSH_FXF_WRITE);
      AppendBE32(p, 0);  // no attributes
      if (ssh_channel_write(lane.Channel(), p.data(), static_cast<std::uint32_t>(p.size())) !=
          static_cast<int>(p.size())) {
        VirtualIO->DropConnection();
        return;
      }
      lf.OpenId = id;
      continue;
    }
    TSFTPMessage m;
    const TSFTPMessageReader::TResult r = lane.Reader().Read(lane.Channel(), m, std::chrono::milliseconds(0));
    if (r == TSFTPMessageReader::mrNotYet) continue;
    if (r == TSFTPMessageReader::mrLost || m.Id != lf.OpenId) {
      VirtualIO->DropConnection();  // out of step with the server: start over on a new one
      return;
    }
    lf.OpenId = 0;
    lf.Handle = HandleOf(m);
    if (!lf.Open()) {
      // Not opened there: the window keeps to the lanes the file has.
      lf.Unusable = true;
      EndLanes();
    }
  }
}

std::int64_t TVirtualIOSFTPFileHandle::WriteWindow() const {
  if (!OnCurrentConnection()) return FWindow.Bytes();
  const auto open = 1 + std::count_if(FileHandle->LaneFiles.begin(), FileHandle->LaneFiles.end(),
                                      [](const TLaneFile& lf) { return lf.Open(); });
  return std::min(FWindow.Bytes(), open * LaneBytes(*VirtualIO->FConnection));
}

bool TVirtualIOSFTPFileHandle::SendWrite(TPendingWrite& AWrite) {
  const std::size_t laneIndex = ChooseLane();
  if (!VirtualIO->IsConnected()) return false;
  TSFTPConnection& c = *VirtualIO->FConnection;
  std::string_view handle;
  if (laneIndex == 0) {
    const ssh_string h = FileHandle->File->handle;
    handle = {static_cast<const char*>(ssh_string_data(h)), ssh_string_len(h)};
  } else {
    handle = FileHandle->LaneFiles[laneIndex - 1].Handle;
  }
  const auto handleLen = static_cast<std::uint32_t>(handle.size());
  const auto dataLen = static_cast<std::uint32_t>(AWrite.Data.size());
  AWrite.Id = c.NextId(laneIndex);
  std::vector<std::uint8_t>& p = FPacket;
  p.clear();
  AppendBE32(p, 1 + 4 + 4 + handleLen + 8 + 4 + dataLen);
  p.push_back(SSH_FXP_WRITE);
  AppendBE32(p, AWrite.Id);
  AppendBE32(p, handleLen);
  p.insert(p.end(), handle.begin(), handle.end());
  AppendBE32(p, static_cast<std::uint32_t>(AWrite.Offset >> 32));
  AppendBE32(p, static_cast<std::uint32_t>(AWrite.Offset));
  AppendBE32(p, dataLen);
  // Header and data go as two writes of one packet: the data is not copied again.
  ssh_channel channel = c.Channel(laneIndex);
  if (ssh_channel_write(channel, p.data(), static_cast<std::uint32_t>(p.size())) != static_cast<int>(p.size()) ||
      ssh_channel_write(channel, AWrite.Data.data(), dataLen) != static_cast<int>(dataLen))
    return false;
  AWrite.Sent = true;
  AWrite.Lane = laneIndex;
  AWrite.SentAt = VirtualIO->FClock();
  FLaneBytes[laneIndex] += dataLen;
  return true;
}

void TVirtualIOSFTPFileHandle::MarkUnsent() {
  for (auto& w : FPending) w.Sent = false;
  std::fill(FLaneBytes.begin(), FLaneBytes.end(), 0);
}

// Sends what is not sent yet, then reads replies until at most AWindow bytes are unconfirmed.
TVirtualIOSFTPFileHandle::TPumpResult TVirtualIOSFTPFileHandle::PumpWrites(std::int64_t AWindow) {
  if (FPending.empty()) return prOk;
  if (!OnCurrentConnection() || !VirtualIO->IsConnected()) return prLost;
  for (auto& w : FPending)
    if (!w.Sent && !SendWrite(w)) return prLost;
  while (FPendingBytes > AWindow) {
    // Each lane's server answers in order: the oldest write's lane has the next reply due.
    const std::size_t lane = FPending.front().Lane;
    TSFTPConnection& c = *VirtualIO->FConnection;
    TSFTPMessage reply;
    if (c.Await(lane, reply) != TSFTPMessageReader::mrMessage ||
        reply.Type != SSH_FXP_STATUS || reply.Body.size() < 4) {
      // A reply that comes too late, or one that answers no write, puts the channel out of
      // step: start over on a new connection.
      VirtualIO->DropConnection();
      return prLost;
    }
    const std::uint32_t id = reply.Id;
    const std::uint32_t status = GetBE32(reply.Body.data());
    auto it = std::find_if(FPending.begin(), FPending.end(),
                           [&](const TPendingWrite& w) { return w.Sent && w.Lane == lane && w.Id == id; });
    if (it == FPending.end()) {
      VirtualIO->DropConnection();
      return prLost;
    }
    const auto size = static_cast<std::int64_t>(it->Data.size());
    FPendingBytes -= size;
    FLaneBytes[lane] -= size;
    const std::uint64_t offset = it->Offset;
    if (status == SSH_FX_OK) FWindow.Confirmed(size, VirtualIO->FClock() - it->SentAt);
    if (FSpare.size() < 4) FSpare.push_back(std::move(it->Data));
    FPending.erase(it);
    if (status != SSH_FX_OK) {
      std::string message;
      if (reply.Body.size() >= 8) {
        const std::uint32_t msgLen = GetBE32(&reply.Body[4]);
        if (msgLen <= reply.Body.size() - 8) message.assign(reinterpret_cast<const char*>(&reply.Body[8]), msgLen);
      }
      FWriteError = "Write file fail : EVirtualIOSFTPError : \"" + CurrFileName + "\" at " + std::to_string(offset) +
                    " : " + SFTPStatusText(static_cast<int>(status));
      if (!message.empty() && message != SFTPStatusText(static_cast<int>(status))) FWriteError += " (" + message + ")";
      return prRefused;
    }
  }
  return prOk;
}

void TVirtualIOSFTPFileHandle::DrainWrites() {
  if (!FPending.empty() && PumpWrites(0) == prLost) MarkUnsent();  // sent again after the reconnect
}

// Writes are confirmed by the server in the background, up to the write window behind; a
// write the server refused fails the next write or Close. After a lost connection the
// unconfirmed writes are sent again on a new one (same host key), as for a failed transfer.
bool TVirtualIOSFTPFileHandle::FlushWrites(std::int64_t AWindow, const char* APrefix, std::string& ErrorDesc) {
  std::string lastWhy;
  for (std::int32_t attempt = 1;; ++attempt) {
    const TPumpResult r = PumpWrites(AWindow);
    if (r == prOk) return true;
    if (r == prRefused) {
      ErrorDesc = FWriteError;
      return false;
    }
    if (attempt >= VirtualIO->FileRWRetries) {
      ErrorDesc = std::string(APrefix) +
                  (lastWhy.empty() ? "EVirtualIOSFTPError : \"" + CurrFileName + "\" : " + VirtualIO->ErrorText() : lastWhy);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, VirtualIO->FileRWRetryTimeoutMS)));
    if (!ReopenHandle(lastWhy) && HandleValid) {
      ErrorDesc = std::string(APrefix) + lastWhy;
      return false;  // the connection lives: nothing to repeat
    }
  }
}

std::int32_t TVirtualIOSFTPFileHandle::WriteBytes(std::int64_t APosition, const std::uint8_t* ABuffer,
                                                  std::int32_t ACount, std::string& ErrorDesc) {
  if (!HandleValid) {
    ErrorDesc = "File not opened";
    return -1;
  }
  if (!FWriteError.empty()) {
    ErrorDesc = FWriteError;
    return -1;
  }
  TVirtualIOSFTP::TWatching watching(*VirtualIO);
  // OpenSSH drops a session whose request exceeds 256 KiB: one write goes in several requests.
  for (std::int32_t done = 0; done < ACount;) {
    const std::int32_t n = std::min(kSFTPRequestSize, ACount - done);
    TPendingWrite w;
    w.Offset = static_cast<std::uint64_t>(APosition + done);
    if (!FSpare.empty()) {
      w.Data = std::move(FSpare.back());
      FSpare.pop_back();
    }
    w.Data.assign(ABuffer + done, ABuffer + done + n);
    FPending.push_back(std::move(w));
    FPendingBytes += n;
    done += n;
    if (!FlushWrites(WriteWindow(), "Write file fail : ", ErrorDesc)) return -1;
  }
  CurrPosition_x64 = APosition + ACount;
  return ACount;
}

std::int32_t TVirtualIOSFTPFileHandle::ReadBytes(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount,
                                                 std::string& ErrorDesc) {
  if (!HandleValid) {
    ErrorDesc = "File not opened";
    return -1;
  }
  TVirtualIOSFTP::TWatching watching(*VirtualIO);
  if (!FlushWrites(0, "Write file fail : ", ErrorDesc)) return -1;
  return Transfer(APosition, ABuffer, ACount, ErrorDesc);
}

// One read: all pieces are asked for at once, and the bytes up to the first short piece count.
std::int32_t TVirtualIOSFTPFileHandle::ReadOnce(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount,
                                                std::string& ErrorDesc) {
  auto fail = [&] {
    ErrorDesc = "Read file fail : EVirtualIOSFTPError : \"" + CurrFileName + "\" : " + VirtualIO->ErrorText();
    return -1;
  };
  if (!OnLivingConnection()) return fail();
  VirtualIO->Sftp();  // other handles' write confirmations must not reach the library's queue
  sftp_file f = FileHandle->File;
  if (sftp_seek64(f, static_cast<std::uint64_t>(APosition)) != 0) return fail();
  std::vector<std::pair<int, std::int32_t>> requests;  // request id, length
  for (std::int32_t off = 0; off < ACount; off += kSFTPRequestSize) {
    const std::int32_t n = std::min(kSFTPRequestSize, ACount - off);
    const int id = sftp_async_read_begin(f, static_cast<std::uint32_t>(n));
    if (id < 0) break;
    requests.emplace_back(id, n);
  }
  std::int32_t done = 0;
  bool stopped = false, failed = requests.empty() && ACount > 0;
  for (const auto& [id, n] : requests) {
    // Every begun request is collected, so no reply is left behind for a later call.
    const int r = sftp_async_read(f, ABuffer + done, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(id));
    if (stopped) continue;
    if (r < 0) {
      failed = true;
      stopped = true;
      continue;
    }
    done += r;
    if (r < n) stopped = true;
  }
  if (failed) {
    // A failure the server did not answer is a lost connection: the read is repeated.
    if (!VirtualIO->ServerRefused()) VirtualIO->DropConnection();
    return fail();
  }
  CurrPosition_x64 = APosition + done;
  return done;
}

std::int32_t TVirtualIOSFTPFileHandle::Transfer(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount,
                                                std::string& ErrorDesc) {
  std::int32_t result = ReadOnce(APosition, ABuffer, ACount, ErrorDesc);
  // An error on a living connection is not repeated. After a lost connection each further
  // attempt pauses, reconnects (meeting the same host key) and reopens the file; a reconnect
  // that fails uses up its attempt, so a server that is back within the attempts is reached.
  for (std::int32_t attempt = 1; result < 0 && attempt < VirtualIO->FileRWRetries; ++attempt) {
    if (OnLivingConnection()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, VirtualIO->FileRWRetryTimeoutMS)));
    std::string why;
    if (!ReopenHandle(why)) {
      if (!why.empty()) ErrorDesc = "Read file fail : " + why;
      continue;
    }
    result = ReadOnce(APosition, ABuffer, ACount, ErrorDesc);
  }
  return result;
}

bool TVirtualIOSFTPFileHandle::ReopenHandle(std::string& AWhy) {
  if (OnLivingConnection()) return false;
  CloseRemote();
  if (!VirtualIO->Reconnect(AWhy)) return false;
  // A file being written is reopened for writing alone: neither emptied nor created anew.
  const TSFTPOpenModes modes = (FOriginalOpenModes & O_ACCMODE) == O_RDONLY ? O_RDONLY : O_WRONLY;
  try {
    OpenRemote(modes);
  } catch (const std::exception& e) {
    AWhy = ExceptionText(e);
    return false;
  }
  MarkUnsent();  // unconfirmed writes go again
  return true;
}

