// The tests' SFTP server that misbehaves on purpose (OddSftp.h): SFTP version 3 on standard
// input and output, as the test sshd's sftp subsystem, over the real file system except where
// its mode makes it lie.
//   bg_odd_sftp_server MODE REPORT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

enum : std::uint8_t {
  kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kLstat = 7, kFstat = 8,
  kSetstat = 9, kFsetstat = 10, kOpendir = 11, kReaddir = 12, kRemove = 13, kMkdir = 14, kRmdir = 15,
  kRealpath = 16, kStat = 17, kRename = 18, kStatus = 101, kHandle = 102, kData = 103, kName = 104,
  kAttrs = 105, kExtended = 200, kExtendedReply = 201
};
enum : std::uint32_t { kOk = 0, kEof = 1, kNoSuchFile = 2, kDenied = 3, kFailure = 4, kUnsupported = 8 };
// Each bit announces a field that follows the flags word; the fields come in the order of the
// bits, with the extended pairs last.
enum : std::uint32_t { kAttrSize = 1, kAttrUidGid = 2, kAttrPerms = 4, kAttrTimes = 8, kAttrExtended = 0x80000000 };
enum : std::uint32_t { kFxRead = 1, kFxWrite = 2, kFxAppend = 4, kFxCreat = 8, kFxTrunc = 16, kFxExcl = 32 };

// A longer packet, or one of length 0, ends the server with exit code 1 before any buffer is sized
// for it.
constexpr std::size_t kMaxPacket = 1 << 20;
constexpr int kEndlessBatch = 1000;

// ParseMode fills this in. Value is the largest 64-bit number when the mode names none, which is
// what makes a bare "deep" practically bottomless.
struct TMode {
  enum { Plain, Deep, Endless, Size, Free } Kind = Plain;
  std::uint64_t Value = 0;  // deep: levels; size: bytes; free: units
  std::uint64_t Unit = 1;   // free: bytes of a unit
};

// All names exist from the start, so the first report already lists each of them, with 0 where
// nothing has happened.
struct TCounts {
  std::map<std::string, std::int64_t> Of{{"requests", 0}, {"reads", 0}, {"readdirs", 0}, {"names", 0},
                                         {"removes", 0},  {"rmdirs", 0}, {"depth", 0}};
};

// Reads a packet's fields in wire order. A read past the end sets Bad, yields 0 or an empty string
// and consumes nothing; Bad then stays set, so one check after the last field covers them all. The
// packet's bytes must outlive the reader.
class TIn {
 public:
  TIn(const std::uint8_t* AData, std::size_t ASize) : P(AData), N(ASize) {}
  // Take has already moved P past the byte, hence the negative index.
  std::uint8_t U8() { return Take(1) ? P[-1] : 0; }
  std::uint32_t U32() {
    if (!Take(4)) return 0;
    // The highest byte comes first: 00 00 01 02 gives 1 * 256 + 2 = 258.
    return std::uint32_t(P[-4]) << 24 | std::uint32_t(P[-3]) << 16 | std::uint32_t(P[-2]) << 8 | P[-1];
  }
  std::uint64_t U64() {
    const std::uint64_t high = U32();
    return high << 32 | U32();
  }
  std::string Str() {
    const std::uint32_t len = U32();
    // The stated length is checked against what is left before the string is built, so a false
    // length cannot cause a read past the packet.
    if (len > N) {
      Bad = true;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(P), len);
    P += len;
    N -= len;
    return s;
  }
  bool Bad = false;

 private:
  bool Take(std::size_t ACount) {
    if (ACount > N) {
      Bad = true;
      return false;
    }
    P += ACount;
    N -= ACount;
    return true;
  }
  const std::uint8_t* P;
  std::size_t N;
};

// Builds a packet from its type byte on, numbers with the highest byte first. The length in front
// of it is added by Send, when the size is known.
class TOut {
 public:
  explicit TOut(std::uint8_t AType) { U8(AType); }
  TOut& U8(std::uint8_t V) {
    B.push_back(V);
    return *this;
  }
  TOut& U32(std::uint32_t V) {
    for (int s = 24; s >= 0; s -= 8) B.push_back(static_cast<std::uint8_t>(V >> s));
    return *this;
  }
  TOut& U64(std::uint64_t V) {
    U32(static_cast<std::uint32_t>(V >> 32));
    return U32(static_cast<std::uint32_t>(V));
  }
  TOut& Str(const std::string& S) {
    U32(static_cast<std::uint32_t>(S.size()));
    B.insert(B.end(), S.begin(), S.end());
    return *this;
  }
  std::vector<std::uint8_t> B;
};

// An open file has Fd, an open folder has Dir and, outside the deep modes, Listing. There is no
// destructor: kClose must release both before the entry is erased.
struct THandle {
  bool Dir = false;
  int Fd = -1;
  DIR* Listing = nullptr;
  std::string Path;
  bool Ended = false;  // a real listing has sent its last real entry
  // The folder's single batch was already given, so the next read of this handle answers end of
  // file.
  bool DeepSent = false;
};

// Answers one request at a time, in the order received: Run reads a packet, Handle turns it into
// one reply and Send writes it. The open handles, the counts and the depth removed so far carry
// over from one request to the next.
class TServer {
 public:
  TServer(TMode AMode, const std::string& AReport) : FMode(AMode) {
    // Truncated at the start, so counts of an earlier run cannot be taken for this one's. If it
    // cannot be opened, the server runs on without a report.
    FReport = open(AReport.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }

  int Run() {
    std::vector<std::uint8_t> packet;
    for (;;) {
      std::uint8_t head[4];
      if (!ReadFull(head, 4)) return 0;
      const std::size_t len = TIn(head, 4).U32();
      if (len == 0 || len > kMaxPacket) return 1;
      packet.resize(len);
      if (!ReadFull(packet.data(), len)) return 0;
      TIn in(packet.data(), len);
      const std::uint8_t type = in.U8();
      ++FCounts.Of["requests"];
      // The opening exchange carries no request id, so it is answered before one is read. Naming
      // the statvfs extension here tells the client that it may ask for free space.
      if (type == kInit) {
        TOut out(kVersion);
        out.U32(3).Str("statvfs@openssh.com").Str("2");
        Send(out);
        continue;
      }
      const std::uint32_t id = in.U32();
      TOut reply = Handle(type, id, in);
      Send(reply);
    }
  }

 private:
  // A read from a pipe may return fewer bytes than asked for, so this goes on until the count is
  // complete. End of input gives false, even in the middle of a packet.
  bool ReadFull(std::uint8_t* ABuffer, std::size_t ACount) {
    for (std::size_t done = 0; done < ACount;) {
      const ssize_t n = read(0, ABuffer + done, ACount - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The counts reach the report before the answer leaves, so a client that has its answer
  // finds them there.
  void Send(const TOut& AOut) {
    std::string text;
    for (const auto& [name, count] : FCounts.Of) text += name + " " + std::to_string(count) + "\n";
    // Written over the old text from offset 0 without truncating. That works because the counts
    // only grow, so the text never gets shorter than the one it replaces.
    if (FReport >= 0) pwrite(FReport, text.data(), text.size(), 0);
    std::vector<std::uint8_t> b;
    const auto len = static_cast<std::uint32_t>(AOut.B.size());
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(len >> s));
    b.insert(b.end(), AOut.B.begin(), AOut.B.end());
    for (std::size_t done = 0; done < b.size();) {
      const ssize_t n = write(1, b.data() + done, b.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // Nobody is left to read the answer, so the process ends at once.
      if (n <= 0) _exit(0);
      done += static_cast<std::size_t>(n);
    }
  }

  static TOut Status(std::uint32_t AId, std::uint32_t ACode) {
    TOut out(kStatus);
    out.U32(AId).U32(ACode).Str(ACode == kOk ? "Success" : "Failure").Str("");
    return out;
  }
  // Call it directly after the failed system call, before anything else can change errno.
  static TOut Errno(std::uint32_t AId) {
    return Status(AId, errno == ENOENT || errno == ENOTDIR ? kNoSuchFile
                       : errno == EACCES || errno == EPERM ? kDenied
                                                           : kFailure);
  }

  void PutAttrs(TOut& AOut, const struct stat& ASt) const {
    std::uint64_t size = static_cast<std::uint64_t>(ASt.st_size);
    // Only regular files state the false size; folders and links keep their own, so a client can
    // still walk the tree.
    if (FMode.Kind == TMode::Size && S_ISREG(ASt.st_mode)) size = FMode.Value;
    AOut.U32(kAttrSize | kAttrUidGid | kAttrPerms | kAttrTimes)
        .U64(size)
        .U32(ASt.st_uid)
        .U32(ASt.st_gid)
        .U32(ASt.st_mode)
        .U32(static_cast<std::uint32_t>(ASt.st_atime))
        .U32(static_cast<std::uint32_t>(ASt.st_mtime));
  }
  static struct stat FolderStat() {
    struct stat st {};
    st.st_mode = S_IFDIR | 0755;
    st.st_size = 4096;
    return st;
  }
  static std::string LongName(const std::string& AName, const struct stat& ASt) {
    return std::string(S_ISDIR(ASt.st_mode) ? "d" : "-") + "rwxr-xr-x 1 0 0 " + std::to_string(ASt.st_size) +
           " Jan  1 00:00 " + AName;
  }
  void PutName(TOut& AOut, const std::string& AName, const struct stat& ASt) const {
    AOut.Str(AName).Str(LongName(AName, ASt));
    PutAttrs(AOut, ASt);
  }

  // Folders named "d" below the path given: the depth of a folder of the deep modes.
  static std::int64_t Depth(const std::string& APath) {
    // "/srv/d/d" splits into "", "srv", "d" and "d" and gives 2. Any part named "d" counts, also
    // one in the base path.
    std::int64_t depth = 0;
    std::size_t start = 0;
    while (start <= APath.size()) {
      const std::size_t end = std::min(APath.find('/', start), APath.size());
      if (APath.compare(start, end - start, "d") == 0) ++depth;
      start = end + 1;
    }
    return depth;
  }
  // A deep folder holds its "d" while it lies above the last level and its "d" was not removed.
  bool DeepHasChild(std::int64_t ADepth) const {
    // With "deep:3", depths 0, 1 and 2 have a child and depth 3 has none. Once the folder at depth
    // 3 is removed, 2 + 1 < 3 is false, so depth 2 is empty too and can be removed next.
    return static_cast<std::uint64_t>(ADepth) < FMode.Value && ADepth + 1 < FRemovedDepth;
  }

  std::string NewHandle(THandle AHandle) {
    // Numbers are not used again, so a handle that was closed is not found rather than meaning a
    // newer file.
    const std::string name = "h" + std::to_string(++FLastHandle);
    FHandles[name] = std::move(AHandle);
    return name;
  }

  // Must step over each announced field, wanted or not, or the next one would be read from the
  // wrong place. The flags are always stored when asked for; the other outputs keep the caller's
  // value when their field is absent.
  static void SkipAttrs(TIn& AIn, std::uint32_t* AFlags = nullptr, std::uint32_t* APerms = nullptr,
                        std::uint32_t* AMtime = nullptr, std::uint32_t* AAtime = nullptr) {
    const std::uint32_t flags = AIn.U32();
    if (AFlags) *AFlags = flags;
    if (flags & kAttrSize) AIn.U64();
    // User and group id, two 32-bit numbers skipped as one of 64 bits.
    if (flags & kAttrUidGid) AIn.U64();
    if (flags & kAttrPerms) {
      const std::uint32_t perms = AIn.U32();
      if (APerms) *APerms = perms;
    }
    if (flags & kAttrTimes) {
      const std::uint32_t atime = AIn.U32(), mtime = AIn.U32();
      if (AAtime) *AAtime = atime;
      if (AMtime) *AMtime = mtime;
    }
    if (flags & kAttrExtended)
      for (std::uint32_t i = AIn.U32(); i > 0 && !AIn.Bad; --i) {
        AIn.Str();
        AIn.Str();
      }
  }

  // Each case reads its fields in wire order and returns exactly one reply with the request's id,
  // since the client matches answers to requests by it.
  TOut Handle(std::uint8_t AType, std::uint32_t AId, TIn& AIn) {
    switch (AType) {
      case kRealpath: {
        std::string path = AIn.Str();
        // The login folder is thus the root. Other paths come back as given, without resolving
        // links or "..".
        if (path.empty() || path == ".") path = "/";
        TOut out(kName);
        out.U32(AId).U32(1);
        PutName(out, path, FolderStat());
        return out;
      }
      case kStat:
      case kLstat: {
        const std::string path = AIn.Str();
        struct stat st {};
        // Every path is a folder here, whether or not it was removed; the real file system is not
        // asked.
        if (FMode.Kind == TMode::Deep) {
          st = FolderStat();
        } else if ((AType == kStat ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
          return Errno(AId);
        }
        TOut out(kAttrs);
        out.U32(AId);
        PutAttrs(out, st);
        return out;
      }
      case kFstat: {
        const auto h = FHandles.find(AIn.Str());
        struct stat st {};
        // Folder handles have no descriptor and fail here.
        if (h == FHandles.end() || h->second.Fd < 0 || fstat(h->second.Fd, &st) != 0) return Status(AId, kFailure);
        TOut out(kAttrs);
        out.U32(AId);
        PutAttrs(out, st);
        return out;
      }
      case kOpendir: {
        THandle h;
        h.Dir = true;
        h.Path = AIn.Str();
        // A deep listing is made up by ReadDir, so no real folder is opened and Listing stays
        // null.
        if (FMode.Kind != TMode::Deep) {
          h.Listing = opendir(h.Path.c_str());
          if (!h.Listing) return Errno(AId);
        }
        TOut out(kHandle);
        out.U32(AId).Str(NewHandle(std::move(h)));
        return out;
      }
      case kReaddir: {
        ++FCounts.Of["readdirs"];
        const auto it = FHandles.find(AIn.Str());
        if (it == FHandles.end() || !it->second.Dir) return Status(AId, kFailure);
        return ReadDir(AId, it->second);
      }
      case kClose: {
        const auto it = FHandles.find(AIn.Str());
        if (it == FHandles.end()) return Status(AId, kFailure);
        if (it->second.Listing) closedir(it->second.Listing);
        if (it->second.Fd >= 0) close(it->second.Fd);
        FHandles.erase(it);
        return Status(AId, kOk);
      }
      case kOpen: {
        THandle h;
        h.Path = AIn.Str();
        const std::uint32_t pflags = AIn.U32();
        // The attributes sent with an open are not applied: a new file gets 0644 less the umask.
        SkipAttrs(AIn);
        int flags = (pflags & kFxRead) && (pflags & kFxWrite) ? O_RDWR : (pflags & kFxWrite) ? O_WRONLY : O_RDONLY;
        if (pflags & kFxAppend) flags |= O_APPEND;
        if (pflags & kFxCreat) flags |= O_CREAT;
        if (pflags & kFxTrunc) flags |= O_TRUNC;
        if (pflags & kFxExcl) flags |= O_EXCL;
        h.Fd = open(h.Path.c_str(), flags | O_CLOEXEC, 0644);
        if (h.Fd < 0) return Errno(AId);
        TOut out(kHandle);
        out.U32(AId).Str(NewHandle(std::move(h)));
        return out;
      }
      case kRead: {
        ++FCounts.Of["reads"];
        const auto it = FHandles.find(AIn.Str());
        const std::uint64_t offset = AIn.U64();
        // A longer request gets a short answer: of 100000 bytes asked for, at most 65536 are sent,
        // and the client has to ask for the rest.
        const std::uint32_t len = std::min<std::uint32_t>(AIn.U32(), 65536);
        if (it == FHandles.end() || it->second.Fd < 0) return Status(AId, kFailure);
        std::string data(len, '\0');
        // Reads the real file in every mode, so under "size:N" the data ends where the file does,
        // whatever size was stated.
        const ssize_t n = pread(it->second.Fd, data.data(), len, static_cast<off_t>(offset));
        if (n < 0) return Errno(AId);
        if (n == 0) return Status(AId, kEof);
        data.resize(static_cast<std::size_t>(n));
        TOut out(kData);
        out.U32(AId).Str(data);
        return out;
      }
      case kWrite: {
        const auto it = FHandles.find(AIn.Str());
        const std::uint64_t offset = AIn.U64();
        const std::string data = AIn.Str();
        // Bad is checked before writing, so a packet cut short leaves the file unchanged.
        if (it == FHandles.end() || it->second.Fd < 0 || AIn.Bad) return Status(AId, kFailure);
        const ssize_t n = pwrite(it->second.Fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0) return Errno(AId);
        return Status(AId, static_cast<std::size_t>(n) == data.size() ? kOk : kFailure);
      }
      case kRemove: {
        ++FCounts.Of["removes"];
        const std::string path = AIn.Str();
        if (FMode.Kind == TMode::Deep) return Status(AId, kNoSuchFile);
        return unlink(path.c_str()) == 0 ? Status(AId, kOk) : Errno(AId);
      }
      case kMkdir: {
        const std::string path = AIn.Str();
        return mkdir(path.c_str(), 0777) == 0 ? Status(AId, kOk) : Errno(AId);
      }
      case kRmdir: {
        ++FCounts.Of["rmdirs"];
        const std::string path = AIn.Str();
        if (FMode.Kind == TMode::Deep) {
          const std::int64_t depth = Depth(path);
          // A folder that still has its child is refused, as a real one would be, which forces the
          // client to remove from the bottom up.
          if (DeepHasChild(depth)) return Status(AId, kFailure);
          // One number is enough because the folders form a single chain: it is the shallowest
          // depth removed so far.
          FRemovedDepth = std::min(FRemovedDepth, depth);
          return Status(AId, kOk);
        }
        return rmdir(path.c_str()) == 0 ? Status(AId, kOk) : Errno(AId);
      }
      case kRename: {
        const std::string from = AIn.Str(), to = AIn.Str();
        // An existing target is kept and the rename answers with a failure; plain rename would
        // replace it.
        return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? Status(AId, kOk)
                                                                                              : Errno(AId);
      }
      case kSetstat: {
        const std::string path = AIn.Str();
        std::uint32_t flags = 0, perms = 0, atime = 0, mtime = 0;
        SkipAttrs(AIn, &flags, &perms, &mtime, &atime);
        // The mask drops the file type bits a client may send along: 0100644 becomes 0644.
        if ((flags & kAttrPerms) && chmod(path.c_str(), perms & 07777) != 0) return Errno(AId);
        if (flags & kAttrTimes) {
          // utimes takes the access time first, then the modification time.
          const struct timeval times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
          if (utimes(path.c_str(), times) != 0) return Errno(AId);
        }
        return Status(AId, kOk);
      }
      case kExtended: {
        const std::string request = AIn.Str();
        if (request != "statvfs@openssh.com") return Status(AId, kUnsupported);
        const std::string path = AIn.Str();
        struct statvfs vfs {};
        if (statvfs(path.c_str(), &vfs) != 0) return Errno(AId);
        if (FMode.Kind == TMode::Free) {
          // The unit goes into both size fields, so the free bytes are the same whichever one a
          // client multiplies by: "free:1000:4096" states 4096000. The path must still exist, as
          // the real statvfs runs first.
          vfs.f_bsize = vfs.f_frsize = FMode.Unit;
          vfs.f_blocks = vfs.f_bfree = vfs.f_bavail = FMode.Value;
        }
        TOut out(kExtendedReply);
        out.U32(AId);
        // The order is the reply's wire format, eleven 64-bit numbers. The 0 stands in the place
        // of the mount flags.
        for (const std::uint64_t v : {vfs.f_bsize, vfs.f_frsize, vfs.f_blocks, vfs.f_bfree, vfs.f_bavail, vfs.f_files,
                                      vfs.f_ffree, vfs.f_favail, vfs.f_fsid, 0ul, vfs.f_namemax})
          out.U64(v);
        return out;
      }
      default:
        // Requests not handled above still get an answer, so the client does not wait for one.
        return Status(AId, kUnsupported);
    }
  }

  // Sends one batch of a listing. The client repeats the request until it gets end of file, so
  // each branch records in the handle how far it has come, and an empty batch means the end.
  TOut ReadDir(std::uint32_t AId, THandle& AHandle) {
    TOut out(kName);
    out.U32(AId);
    std::vector<std::pair<std::string, struct stat>> names;
    if (FMode.Kind == TMode::Deep) {
      const std::int64_t depth = Depth(AHandle.Path);
      FCounts.Of["depth"] = std::max(FCounts.Of["depth"], depth);
      if (!AHandle.DeepSent && DeepHasChild(depth)) names.emplace_back("d", FolderStat());
      AHandle.DeepSent = true;
    } else {
      while (!AHandle.Ended && names.size() < 100) {
        errno = 0;
        const dirent* e = readdir(AHandle.Listing);
        if (!e) {
          AHandle.Ended = true;
          break;
        }
        struct stat st {};
        // An entry that vanished since readdir named it is left out.
        if (lstat((AHandle.Path + "/" + e->d_name).c_str(), &st) == 0) names.emplace_back(e->d_name, st);
      }
      // Made-up names start only when a batch has no real entry left. The first such batch sends
      // n1 to n1000, the next starts at n1001; the counter belongs to the server, so two listings
      // do not share a name.
      if (FMode.Kind == TMode::Endless && names.empty()) {
        struct stat file {};
        file.st_mode = S_IFREG | 0644;
        for (int i = 0; i < kEndlessBatch; ++i) names.emplace_back("n" + std::to_string(++FEndlessName), file);
      }
    }
    if (names.empty()) return Status(AId, kEof);
    FCounts.Of["names"] += static_cast<std::int64_t>(names.size());
    // The count precedes the entries on the wire, which is why the names are collected first.
    out.U32(static_cast<std::uint32_t>(names.size()));
    for (const auto& [name, st] : names) PutName(out, name, st);
    return out;
  }

  TMode FMode;
  int FReport = -1;
  TCounts FCounts;
  std::map<std::string, THandle> FHandles;
  std::uint64_t FLastHandle = 0, FEndlessName = 0;
  // Starts at the largest value, meaning that nothing was removed yet.
  std::int64_t FRemovedDepth = std::numeric_limits<std::int64_t>::max();
};

// "free:5:4096" gives the kind "free", Value 5 and, because the number stopped at a second colon,
// Unit 4096. "size" and "free" are refused without a colon, since they mean nothing without a
// number.
bool ParseMode(const std::string& AText, TMode& AMode) {
  const std::size_t colon = AText.find(':');
  const std::string kind = AText.substr(0, colon);
  AMode.Value = std::numeric_limits<std::uint64_t>::max();
  if (colon != std::string::npos) {
    char* end = nullptr;
    AMode.Value = std::strtoull(AText.c_str() + colon + 1, &end, 10);
    if (*end == ':') AMode.Unit = std::strtoull(end + 1, nullptr, 10);
  }
  if (kind == "plain") AMode.Kind = TMode::Plain;
  else if (kind == "deep") AMode.Kind = TMode::Deep;
  else if (kind == "endless") AMode.Kind = TMode::Endless;
  else if (kind == "size" && colon != std::string::npos) AMode.Kind = TMode::Size;
  else if (kind == "free" && colon != std::string::npos) AMode.Kind = TMode::Free;
  else return false;
  return true;
}

}  // namespace

// Exits with 2 on wrong arguments, before the report file is created; otherwise the exit code is
// Run's.
int main(int argc, char** argv) {
  TMode mode;
  if (argc != 3 || !ParseMode(argv[1], mode)) {
    std::fprintf(stderr, "usage: bg_odd_sftp_server plain|deep[:LEVELS]|endless|size:BYTES|free:UNITS[:UNIT] REPORT\n");
    return 2;
  }
  return TServer(mode, argv[2]).Run();
}
