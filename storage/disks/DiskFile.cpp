/*
 * Wraps one Linux file descriptor for container files and turns partial transfers and system
 * errors into true or false plus a text that names the file. Create or OpenRead sets the handle
 * and the name used in later messages; reads and writes carry their own offset, so calls do not
 * depend on a file position. A finished file goes through Sync and Close, an unfinished one
 * through Abandon, which empties it, or Discard, which also removes it. The handle is -1 while
 * nothing is open.
 */
#include "storage/disks/DiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/SysError.h"

TDiskFile::~TDiskFile() {
  if (FHandle >= 0) ::close(FHandle);
}

std::string TDiskFile::Failure(const char* what, int err) const {
  return std::string(what) + " \"" + FFileName + "\". " + SysErrorText(static_cast<std::uint32_t>(err));
}

bool TDiskFile::Create(const std::string& AFileName, std::string& ErrorDesc) {
  std::string ignored;
  Close(ignored);
  FFileName = AFileName;
  // A link planted at the name would send the container to its target: never written through.
  FHandle = ::open(AFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (FHandle < 0) {
    // errno is saved at once because lstat may overwrite it. ELOOP can also come from too many
    // links in the directory part, so lstat confirms that the name itself is the link.
    const int err = errno;
    struct stat st {};
    if (err == ELOOP && ::lstat(AFileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      ErrorDesc = "Cannot create file \"" + FFileName + "\". The name is a link; files are never written through a link";
    else
      ErrorDesc = Failure("Cannot create file", err);
    return false;
  }
  return true;
}

bool TDiskFile::OpenRead(const std::string& AFileName, std::string& ErrorDesc) {
  std::string ignored;
  Close(ignored);
  FFileName = AFileName;
  FHandle = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (FHandle < 0) {
    ErrorDesc = Failure("Cannot open file", errno);
    return false;
  }
  struct stat st {};
  if (::fstat(FHandle, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    ErrorDesc = Failure("Cannot open file", EINVAL) + " (not a regular file)";
    return false;
  }
  return true;
}

bool TDiskFile::Write(const void* Buffer, std::size_t Count, std::int64_t Offset,
                      std::string& ErrorDesc) {
  const char* p = static_cast<const char*>(Buffer);
  while (Count > 0) {
    const ssize_t n = ::pwrite(FHandle, p, Count, Offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ErrorDesc = Failure("Write error in file", errno);
      return false;
    }
    // A zero return would repeat this loop without progress, so it is reported as a full disk.
    if (n == 0) {
      ErrorDesc = Failure("Write error in file", ENOSPC);
      return false;
    }
    p += n;
    Count -= static_cast<std::size_t>(n);
    Offset += n;
    FUnkicked += n;
  }
  // FUnkicked adds up across calls: with a limit of 8 MiB and writes of 3 MiB, the third write
  // reaches 9 MiB, starts the device write and puts the sum back to 0.
  if (FWriteBehind > 0 && FUnkicked >= FWriteBehind) {
    FUnkicked = 0;
    // Advisory: a failure here shows again at the flush.
    ::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return true;
}

bool TDiskFile::Read(void* Buffer, std::size_t Count, std::int64_t Offset,
                     std::string& ErrorDesc) {
  char* p = static_cast<char*>(Buffer);
  while (Count > 0) {
    const ssize_t n = ::pread(FHandle, p, Count, Offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ErrorDesc = Failure("Read error in file", errno);
      return false;
    }
    if (n == 0) {
      ErrorDesc = "Read error in file \"" + FFileName + "\". Unexpected end of file";
      return false;
    }
    p += n;
    Count -= static_cast<std::size_t>(n);
    Offset += n;
  }
  return true;
}

bool TDiskFile::WriteZeros(std::int64_t Offset, std::int64_t Count, std::string& ErrorDesc) {
  // One shared 1 MiB block is the source, so 2.5 MiB goes out as 1, 1 and 0.5 MiB; a Count of zero
  // or less writes nothing.
  static const std::vector<char> zeros(1 << 20);
  while (Count > 0) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(Count, static_cast<std::int64_t>(zeros.size())));
    if (!Write(zeros.data(), n, Offset, ErrorDesc)) return false;
    Offset += static_cast<std::int64_t>(n);
    Count -= static_cast<std::int64_t>(n);
  }
  return true;
}

bool TDiskFile::SetSize(std::int64_t Size, std::string& ErrorDesc) {
  while (::ftruncate(FHandle, Size) != 0) {
    if (errno == EINTR) continue;
    ErrorDesc = Failure("Cannot set the size of file", errno);
    return false;
  }
  return true;
}

std::int64_t TDiskFile::Size(std::string& ErrorDesc) const {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) {
    ErrorDesc = Failure("Cannot get the size of file", errno);
    return -1;
  }
  return st.st_size;
}

bool TDiskFile::Preallocate(std::int64_t Size, std::string& ErrorDesc) {
  if (Size <= 0) return true;
  while (::fallocate(FHandle, 0, 0, Size) != 0) {
    if (errno == EINTR) continue;
    // ErrorDesc is left untouched here, so the caller must pass it in empty to tell this case from
    // a real failure.
    if (errno == EOPNOTSUPP || errno == ENOSYS) return false;
    ErrorDesc = Failure("Cannot allocate space for file", errno);
    return false;
  }
  return true;
}

bool TDiskFile::Sync(std::string& ErrorDesc) {
  // EINVAL and EROFS mean that the file does not support syncing, not that data was lost, so they
  // count as success.
  if (::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS) {
    ErrorDesc = Failure("Write error in file", errno);
    return false;
  }
  return true;
}

bool TDiskFile::Close(std::string& ErrorDesc) {
  if (FHandle < 0) return true;
  const int h = FHandle;
  // The handle is forgotten before the close, since Linux releases the descriptor even when close
  // reports an error; closing again could hit a number already reused.
  FHandle = -1;
  if (::close(h) != 0 && errno != EINTR) {
    ErrorDesc = Failure("Write error in file", errno);
    return false;
  }
  return true;
}

void TDiskFile::Abandon() {
  if (FHandle < 0) return;
  if (::ftruncate(FHandle, 0) != 0) {
    // Nothing more can be done; the caller deletes the file.
  }
  ::close(FHandle);
  FHandle = -1;
}

void TDiskFile::Discard() {
  if (FHandle < 0) return;
  Abandon();
  ::unlink(FFileName.c_str());
}
