/*
 * Carries out the storage operations on the local file system with POSIX calls, std::filesystem
 * and shared file helpers. Operations that may throw run inside Guarded, which turns an exception
 * into the failure answer. OpenFileForRead and CreateFile build a handle whose constructor throws
 * when the file cannot be opened, so their callers get a null pointer and the text. An open handle
 * remembers its file position, which lets consecutive reads or writes go on without a seek, until
 * Close or the destructor gives up the descriptor.
 */
#include "storage/vio/VirtualIOLocal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "foundation/Compare.h"
#include "foundation/Exception.h"
#include "foundation/FileSave.h"
#include "foundation/FileUtils.h"
#include "foundation/Stream.h"
#include "platform/SysError.h"
#include "storage/vio/FileMask.h"
#include "storage/vio/StatedSize.h"

namespace {

// The storage answers and never throws: std::filesystem and allocations can, so every
// operation runs guarded and answers AFail (with the text where it has one) instead.
template <typename T, typename Fn>
T Guarded(T AFail, Fn&& AFn) noexcept {
  try {
    return AFn();
  } catch (...) {
    return AFail;
  }
}

// The overload for operations with a text. An exception not derived from std::exception leaves
// ErrorDesc as it was.
template <typename T, typename Fn>
T Guarded(T AFail, std::string& ErrorDesc, Fn&& AFn) noexcept {
  try {
    return AFn();
  } catch (const std::exception& e) {
    // Making the text allocates and may throw in its turn. The function is noexcept, so an
    // exception escaping from here would end the program.
    try {
      ErrorDesc = ExceptionText(e);
    } catch (...) {
    }
  } catch (...) {
  }
  return AFail;
}

enum class TEntryKind { File, Dir, Other };

// Kind of a listed entry, links followed (a link to a folder lists as a folder); entries that
// are neither regular files nor folders (devices, sockets, dangling links) are never listed.
TEntryKind EntryKind(int dirFd, const char* name, std::int64_t& size) {
  struct stat st {};
  size = 0;
  // The name is looked up relative to the open folder, with links followed. An entry deleted since
  // it was listed fails here like a dangling link and counts as Other.
  if (fstatat(dirFd, name, &st, 0) != 0) return TEntryKind::Other;
  if (S_ISDIR(st.st_mode)) return TEntryKind::Dir;
  if (S_ISREG(st.st_mode)) {
    size = st.st_size;
    return TEntryKind::File;
  }
  return TEntryKind::Other;
}

// Calls AOnEntry for every entry but "." and ".."; false when the folder cannot be listed.
bool ForEachEntry(const std::string& AFolder,
                  const std::function<void(int dirFd, const char* name)>& AOnEntry) {
  DIR* dir = opendir(AFolder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The descriptor belongs to dir and is valid only until closedir, so the callback must use it
    // at once and not keep it.
    AOnEntry(dirfd(dir), e->d_name);
  }
  closedir(dir);
  return true;
}

// Answers whether at least one name was added: an empty folder, a mask without a match and a
// folder that cannot be opened all give false.
bool ListNames(const std::string& AFolder, const std::string& AMask, TEntryKind AKind,
               std::vector<std::string>& ANames) {
  if (AFolder.empty()) return false;
  bool added = false;
  ForEachEntry(AFolder, [&](int dirFd, const char* name) {
    std::int64_t size;
    // The mask is tested first, which spares a stat call for every name that does not match.
    if (!MatchesFileMask(name, AMask) || EntryKind(dirFd, name, size) != AKind) return;
    ANames.emplace_back(name);
    added = true;
  });
  return added;
}

// Renames that never replace ADst. Where the filesystem does not know the no-replace flag,
// files are linked and unlinked; where it has no links either, and for folders, the target is
// checked first (a narrow race remains there, as on any such filesystem).
bool RenameNoReplace(const std::string& ASrc, const std::string& ADst) {
  if (ASrc.empty() || ADst.empty()) return false;
  // The kernel checks the target and renames in one step, so no other process can create ADst in
  // between.
  if (renameat2(AT_FDCWD, ASrc.c_str(), AT_FDCWD, ADst.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two codes lead to the fallbacks, as they can mean that the flag or the call is not
  // supported. Any other, such as EEXIST for a taken target, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st {};
  if (lstat(ASrc.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    // link fails with EEXIST when the target exists, so this way cannot replace anything either.
    // For a moment the file has both names.
    if (link(ASrc.c_str(), ADst.c_str()) == 0) {
      if (unlink(ASrc.c_str()) == 0) return true;
      // The old name could not be removed, so the new one is taken back and the file is left under
      // its old name.
      unlink(ADst.c_str());
      return false;
    }
    // These codes mean that a hard link cannot be made here, and the checked rename below is
    // tried. Others, EEXIST among them, end the attempt.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EMLINK) return false;
  }
  struct stat dst {};
  // Only ENOENT shows that the name is free. lstat also finds a dangling link there, and an error
  // such as a missing permission proves nothing.
  if (lstat(ADst.c_str(), &dst) == 0 || errno != ENOENT) return false;
  return rename(ASrc.c_str(), ADst.c_str()) == 0;
}

}  // namespace

// ---- file handle ----

TVirtualIOWinFileHandle::TVirtualIOWinFileHandle(TVirtualIOWindows* AVirtualIO,
                                                 const std::string& AFileName, int AFlags)
    : VirtualIO(AVirtualIO), FFileName(AFileName) {
  const bool creating = (AFlags & O_CREAT) != 0;
  // Kept for Close, which syncs only files opened for writing.
  FWriting = (AFlags & O_ACCMODE) != O_RDONLY;
  // A link planted at the name would send the data to its target: writes never follow one.
  if (FWriting) AFlags |= O_NOFOLLOW;
  FS = AFileName.empty() ? -1 : open(AFileName.c_str(), AFlags | O_CLOEXEC, 0666);
  if (FS < 0) {
    // errno is saved first, since the lstat below may overwrite it. An empty name never reached
    // open and is reported as not found.
    const int code = AFileName.empty() ? ENOENT : errno;
    struct stat link {};
    // ELOOP also comes from too many links within the path, so the entry itself is looked at
    // before the text blames a link at the name.
    const bool isLink = code == ELOOP && FWriting && lstat(AFileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    const std::string why = isLink ? "The name is a link; files are never written through a link" : SysErrorText(code);
    if (creating) throw EFCreateError("Cannot create file \"" + AFileName + "\". " + why);
    throw EFOpenError("Cannot open file \"" + AFileName + "\". " + why);
  }
  struct stat st {};
  // Opening a folder read-only succeeds, so it has to be turned away here. The descriptor is
  // closed by hand because the destructor does not run when a constructor throws.
  if (fstat(FS, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FS);
    FS = -1;
    throw EFOpenError("Cannot open file \"" + AFileName + "\". " + SysErrorText(EISDIR));
  }
  CurrPosition_x64 = lseek(FS, 0, SEEK_CUR);
  Valid = true;
}

// Closes without syncing and without a way to report an error. A writer that must know whether its
// data arrived calls Close first.
TVirtualIOWinFileHandle::~TVirtualIOWinFileHandle() {
  if (FS >= 0) ::close(FS);
}

void TVirtualIOWinFileHandle::SetSize(std::int64_t ASize) {
  if (ftruncate(FS, ASize) != 0)
    throw EFCreateError("Cannot set the size of file \"" + FFileName + "\". " + SysErrorText(errno));
}

bool TVirtualIOWinFileHandle::Close(std::string& ErrorDesc) {
  // A repeated call has nothing left to do and answers true, whatever the first one answered.
  if (FS < 0) return true;
  // The handle counts as closed before anything can fail. A second close of the same number could
  // hit a file opened meanwhile. EINVAL from fsync is no failure: it means that this kind of file
  // cannot be synced.
  Valid = false;
  const int fd = FS;
  FS = -1;
  // The descriptor goes whatever happens; the texts are made afterwards.
  const int syncError = FWriting && fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  const int closeError = ::close(fd) != 0 ? errno : 0;
  // Building the texts can throw, and the answer is then still false. A sync error is reported
  // ahead of a close error.
  return Guarded(false, ErrorDesc, [&] {
    if (syncError != 0) {
      ErrorDesc = "EWriteError : Writing file \"" + FFileName + "\" to its medium failed. " + SysErrorText(syncError);
      return false;
    }
    if (closeError != 0) {
      ErrorDesc = "EInOutError : Closing file \"" + FFileName + "\" failed. " + SysErrorText(closeError);
      return false;
    }
    return true;
  });
}

bool TVirtualIOWinFileHandle::ReadyAt(std::int64_t APosition, std::string& ErrorDesc) {
  if (FS < 0) {
    ErrorDesc = "File not opened";
    return false;
  }
  // A seek is made only when the caller leaves the sequence, for example when 4096 is asked for
  // while the file stands at 8192.
  if (APosition != CurrPosition_x64 && !SetPosition(APosition)) {
    ErrorDesc = "Can't set file position";
    return false;
  }
  return true;
}

// Answers the full ACount or -1, never a part. If 600 of 1000 bytes go out, the loop goes on at
// ABuffer + 600 with the remaining 400; should that fail, the remembered position still moves by
// 600, matching the descriptor.
std::int32_t TVirtualIOWinFileHandle::WriteBytes(std::int64_t APosition, const std::uint8_t* ABuffer,
                                                 std::int32_t ACount, std::string& ErrorDesc) {
  return Guarded(-1, ErrorDesc, [&]() -> std::int32_t {
    if (!ReadyAt(APosition, ErrorDesc)) return -1;
    std::int32_t done = 0;
    while (done < ACount) {
      const ssize_t n = ::write(FS, ABuffer + done, static_cast<std::size_t>(ACount - done));
      // A signal interrupted the call before anything was transferred, so the same piece is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A short write is a failure with the reason, never a silently shorter file.
        CurrPosition_x64 += done;
        ErrorDesc = "EWriteError : Writing file \"" + FFileName + "\" failed. " + SysErrorText(n < 0 ? errno : ENOSPC);
        return -1;
      }
      done += static_cast<std::int32_t>(n);
    }
    CurrPosition_x64 += done;
    return done;
  });
}

// Reads on until ACount bytes are there or the file ends, so a short count means the end of the
// file. At position 900 of a 1000-byte file a request for 256 gets 100, then 0, and answers 100.
std::int32_t TVirtualIOWinFileHandle::ReadBytes(std::int64_t APosition, std::uint8_t* ABuffer,
                                                std::int32_t ACount, std::string& ErrorDesc) {
  return Guarded(-1, ErrorDesc, [&]() -> std::int32_t {
    if (!ReadyAt(APosition, ErrorDesc)) return -1;
    std::int32_t done = 0;
    while (done < ACount) {
      const ssize_t n = ::read(FS, ABuffer + done, static_cast<std::size_t>(ACount - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        CurrPosition_x64 += done;
        ErrorDesc = "EReadError : Reading file \"" + FFileName + "\" failed. " + SysErrorText(errno);
        return -1;
      }
      if (n == 0) break;
      done += static_cast<std::int32_t>(n);
    }
    CurrPosition_x64 += done;
    return done;
  });
}

// Asks the system and refreshes the remembered position with its answer; a failed query leaves
// that position unchanged.
std::int64_t TVirtualIOWinFileHandle::GetPosition() {
  if (FS < 0) return -1;
  const off_t pos = lseek(FS, 0, SEEK_CUR);
  if (pos < 0) return -1;
  CurrPosition_x64 = pos;
  return pos;
}

bool TVirtualIOWinFileHandle::SetPosition(std::int64_t APosition) {
  if (FS < 0) return false;
  // The result is not looked at here because GetPosition below reads the real offset back. After a
  // refused seek, such as to a negative position, it restores the remembered position and the
  // comparison gives false.
  lseek(FS, APosition, SEEK_SET);
  CurrPosition_x64 = APosition;
  return GetPosition() == APosition;
}

std::string TVirtualIOWinFileHandle::GetFileName() { return FS < 0 ? std::string() : FFileName; }

// ---- storage ----

bool TVirtualIOWindows::RenameDir(const std::string& ASrc, const std::string& ADst) {
  return Guarded(false, [&] { return RenameNoReplace(ASrc, ADst); });
}

// Does the same as RenameDir: RenameNoReplace goes by what ASrc is on disk, not by which of the
// two was called.
bool TVirtualIOWindows::RenameFile(const std::string& ASrc, const std::string& ADst) {
  return Guarded(false, [&] { return RenameNoReplace(ASrc, ADst); });
}

// The tree helpers never follow links nor cross mount points, and refuse "" and "/".
bool TVirtualIOWindows::DeleteDir(const std::string& ADirectory, const std::string& AFirstFilesMask,
                                  std::string& ErrorDesc) {
  ErrorDesc.clear();
  // The predicate stays unset for an empty mask. In listings an empty mask matches every name,
  // while here it stands for no files at all.
  TNamePredicate first;
  if (!AFirstFilesMask.empty())
    first = [&](const std::string& AName) { return MatchesFileMask(AName, AFirstFilesMask); };
  return Guarded(false, [&] { return DeleteFolderTree(ADirectory, first, ErrorDesc); });
}

bool TVirtualIOWindows::ClearDir(const std::string& ADirectory) {
  return Guarded(false, [&] {
    // A folder that does not exist counts as cleared.
    if (!FolderExists(ADirectory)) return true;
    DeleteFolderFiles(ADirectory, "*.*", true);
    // The answer comes from looking at the folder again, not from the deletion, so anything left
    // behind gives false.
    return IsFolderEmpty(ADirectory);
  });
}

// A folder that exists but cannot be listed (a link, no permission) is not empty.
bool TVirtualIOWindows::IsDirEmpty(const std::string& ADirectory) {
  return Guarded(false, [&] { return IsFolderEmpty(ADirectory); });
}

// A folder, or a link to one, is left alone; a link to a file goes, never its target.
bool TVirtualIOWindows::DeleteFile(const std::string& AFileName) {
  return Guarded(false, [&] { return DeleteFileForce(AFileName); });
}

// Follows links and answers 0 for a folder, so a size of 0 or more does not prove a regular file.
// That is why IsRegularFile has its own version here instead of the inherited one.
std::int64_t TVirtualIOWindows::GetFileSizeInt64(const std::string& AFileName) {
  struct stat st {};
  if (AFileName.empty() || stat(AFileName.c_str(), &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 0 : st.st_size;
}

bool TVirtualIOWindows::IsRegularFile(const std::string& AFileName) {
  struct stat st {};
  return !AFileName.empty() && lstat(AFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TVirtualIOWindows::IsLink(const std::string& APath) {
  struct stat st {};
  // With a trailing "/" the system would resolve the link and describe the folder behind it, so
  // the delimiter is taken off first. "/" becomes empty and is no link.
  const std::string path = ExcludeTrailingPathDelim(APath);
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool TVirtualIOWindows::GetFreeSpaceInt64(const std::string& AFolder, std::int64_t& AFreeSpace64,
                                          std::string& ErrorDesc) {
  return Guarded(false, ErrorDesc, [&] {
    if (AFolder.empty()) return false;
    struct statvfs vfs {};
    if (statvfs(AFolder.c_str(), &vfs) != 0) {
      ErrorDesc = SysErrorText(errno);
      return false;
    }
    // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
    // f_frsize, not f_bsize.
    AFreeSpace64 = StatedBytes(vfs.f_bavail, vfs.f_frsize);
    return true;
  });
}

// An empty path becomes "/", the root folder.
std::string TVirtualIOWindows::IncludeTrailingPathDelim(const std::string& APath) const {
  return (!APath.empty() && APath.back() == '/') ? APath : APath + '/';
}

// Takes off one delimiter at most: "/a//" becomes "/a/", and "/" becomes empty, which callers
// handling the root must allow for.
std::string TVirtualIOWindows::ExcludeTrailingPathDelim(const std::string& APath) const {
  return (!APath.empty() && APath.back() == '/') ? APath.substr(0, APath.size() - 1) : APath;
}

// Both storages write relative paths with "/", and "\" is an ordinary name character in local
// names, so nothing needs converting.
std::string TVirtualIOWindows::AdjustPathDelim(const std::string& APath) const { return APath; }

// Gives "c" for "/a/c" and an empty name for "/a/c/", so a folder path must lose its trailing
// delimiter first.
std::string TVirtualIOWindows::ExtractFileName(const std::string& AFilePath) const {
  const auto p = AFilePath.rfind('/');
  return p == std::string::npos ? AFilePath : AFilePath.substr(p + 1);
}

// Gives "/a/" for "/a/c" and an empty text for a bare "c". Joined with the result of
// ExtractFileName it gives the whole path again.
std::string TVirtualIOWindows::ExtractFilePath(const std::string& AFilePath) const {
  const auto p = AFilePath.rfind('/');
  return p == std::string::npos ? std::string() : AFilePath.substr(0, p + 1);
}

bool TVirtualIOWindows::GetAbsolutePath(const std::string& ARelativePath, std::string& AAbsolutePath) {
  AAbsolutePath.clear();
  return Guarded(false, [&] {
    if (ARelativePath.empty()) return false;
    std::error_code ec;
    // Relative paths start from the current folder of the process. The path need not exist, and
    // ".." is then resolved in the text alone: "/a/b/../c" becomes "/a/c" even where b is a link
    // to somewhere else.
    const auto abs = std::filesystem::absolute(ARelativePath, ec);
    if (ec) return false;
    AAbsolutePath = abs.lexically_normal().string();
    return !AAbsolutePath.empty();
  });
}

bool TVirtualIOWindows::GetFileNames(const std::string& AFolder, const std::string& AMask,
                                     std::vector<std::string>& AFileNames) {
  return Guarded(false, [&] { return ListNames(AFolder, AMask, TEntryKind::File, AFileNames); });
}

bool TVirtualIOWindows::GetDirNames(const std::string& AFolder, const std::string& AMask,
                                    std::vector<std::string>& ADirNames) {
  return Guarded(false, [&] { return ListNames(AFolder, AMask, TEntryKind::Dir, ADirNames); });
}

std::int64_t TVirtualIOWindows::GetFilesSize(const std::string& AFolder, const std::string& AMask) {
  return Guarded<std::int64_t>(-1, [&]() -> std::int64_t {
    if (AFolder.empty()) return -1;
    // -1 also when nothing at all matches the mask; a folder's own "." entries match "*".
    bool found = MatchesFileMask(".", AMask) || MatchesFileMask("..", AMask);
    std::int64_t total = 0;
    const bool listed = ForEachEntry(AFolder, [&](int dirFd, const char* name) {
      if (!MatchesFileMask(name, AMask)) return;
      // A matching folder counts as found but adds no bytes, so a mask that matches only folders
      // gives 0 and not -1.
      found = true;
      std::int64_t size;
      // The sum stops at the largest value instead of overflowing into a negative one, which would
      // read as a failure.
      if (EntryKind(dirFd, name, size) == TEntryKind::File) total = AddSaturated(total, size);
    });
    return (listed && found) ? total : -1;
  });
}

bool TVirtualIOWindows::DirectoryExists(const std::string& APath) {
  return Guarded(false, [&] { return FolderExists(APath); });
}

bool TVirtualIOWindows::ForceDirectories(const std::string& APath, std::string& ErrorDesc) {
  ErrorDesc.clear();
  return Guarded(false, ErrorDesc, [&] {
    if (APath.empty()) {
      ErrorDesc = "EInOutError : Unable to create directory";
      return false;
    }
    // The root keeps its "/", since stripping it would leave an empty path.
    const std::string path = APath.size() > 1 ? ExcludeTrailingPathDelim(APath) : APath;
    if (FolderExists(path)) return true;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Success is judged by the folder being there, so one that another thread or process made
    // meanwhile is fine too. If it is missing although no error was given, ENOTDIR serves as the
    // reason.
    if (FolderExists(path)) return true;
    // The caller's message names the folder; the system says why it could not be made.
    ErrorDesc = SysErrorText(static_cast<std::uint32_t>(ec ? ec.value() : ENOTDIR));
    return false;
  });
}

bool TVirtualIOWindows::ReadStreamFromFile(const std::string& AFileName, TStream* ADstStream,
                                           std::string& ErrorDesc) {
  if (!ADstStream) {
    ErrorDesc = "Stream not assigned";
    return false;
  }
  return Guarded(false, ErrorDesc, [&] { return LoadFileToStream(AFileName, *ADstStream, ErrorDesc); });
}

TVirtualIOFileHandlePtr TVirtualIOWindows::OpenFileForRead(const std::string& AFileName,
                                                           std::string& ErrorDesc) {
  return Guarded(TVirtualIOFileHandlePtr(), ErrorDesc, [&] {
    return TVirtualIOFileHandlePtr(std::make_unique<TVirtualIOWinFileHandle>(this, AFileName, O_RDONLY));
  });
}

// Never through a link at the name: the handle refuses it.
TVirtualIOFileHandlePtr TVirtualIOWindows::CreateFile(const std::string& AFileName, std::int64_t ASize,
                                                      std::string& ErrorDesc) {
  return Guarded(TVirtualIOFileHandlePtr(), ErrorDesc, [&] {
    auto handle = std::make_unique<TVirtualIOWinFileHandle>(this, AFileName, O_RDWR | O_CREAT | O_TRUNC);
    // 0 is a size like any other; only a negative one leaves the file to grow as it is written.
    // With a size given, the file has its full length before any data arrives, so its length alone
    // does not show that it is complete.
    if (ASize >= 0) {
      handle->SetSize(ASize);
      handle->SetPosition(0);
    }
    return TVirtualIOFileHandlePtr(std::move(handle));
  });
}

// Made at the first call, which the language keeps safe between threads, and shared by all
// callers, who must not delete it.
TVirtualIOWindows& LocalVirtualIO() {
  static TVirtualIOWindows instance;
  return instance;
}

bool TVirtualIOWindows::GetFileModTime(const std::string& AFileName, std::int64_t& AModTimeNs) {
  struct stat st {};
  if (AFileName.empty() || stat(AFileName.c_str(), &st) != 0) return false;
  // 5 s and 250 ns give 5000000250. A link is followed, so the time is that of its target.
  AModTimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool TVirtualIOWindows::SetFileModTime(const std::string& AFileName, std::int64_t AModTimeNs) {
  if (AFileName.empty()) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(AModTimeNs / 1000000000);
  times[1].tv_nsec = static_cast<long>(AModTimeNs % 1000000000);
  // Division rounds toward zero, so a time before 1970 gives a negative remainder, which utimensat
  // refuses. For -1 ns the parts 0 s and -1 ns become -1 s and 999999999 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    --times[1].tv_sec;
  }
  return utimensat(AT_FDCWD, AFileName.c_str(), times, 0) == 0;
}
