/*
 * Implements a stream over a POSIX file descriptor, which the object owns from construction until
 * CloseHandle or the destructor. System call failures become exceptions that name the file and the
 * system's reason. Reads and writes repeat a call interrupted by a signal but may move fewer bytes
 * than asked, so callers must use the returned count.
 */
#include "foundation/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/SysError.h"

namespace {
// One read or write syscall moves at most this much (Linux caps at 0x7ffff000).
constexpr int64_t kMaxIo = 1 << 30;
}  // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode, mode_t CreateMode) : FFileName(FileName) {
  // Every bit of fmCreate must be present; a mode that shares only some of them opens an existing
  // file.
  const bool create = (Mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // Only the low two bits choose the access; a value other than the two write modes opens
    // read-only.
    switch (Mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  do {
    FHandle = ::open(FileName.c_str(), flags, CreateMode);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) {
    const std::string reason = SysErrorText(errno);
    if (create) throw EFCreateError("Cannot create file \"" + FileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + reason);
  }
  struct stat st {};
  // A directory can be opened read-only, so it is refused here instead of at the first read. The
  // handle is closed by hand because the destructor does not run when a constructor throws.
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + SysErrorText(EISDIR));
  }
}

TFileStream::TFileStream(int Handle, std::string FileName) : FFileName(std::move(FileName)), FHandle(Handle) {}

TFileStream::~TFileStream() {
  // A close error goes unreported here, as a destructor must not throw; call CloseHandle first to
  // learn of it.
  if (FHandle >= 0) ::close(FHandle);
}

void TFileStream::CloseHandle() {
  if (FHandle < 0) return;
  const int h = FHandle;
  // Cleared before closing, so that if the close raises, the destructor does not close the same
  // number again, which may by then belong to another file.
  FHandle = -1;
  // The descriptor is gone after close whatever it answers; EINTR must not be retried.
  if (::close(h) != 0 && errno != EINTR) RaiseWriteError(errno);
}

void TFileStream::RaiseWriteError(int Err) const {
  throw EWriteError("Cannot write file \"" + FFileName + "\". " + SysErrorText(Err));
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    // Returns 0 at the end of the file. A request for 3 GiB gets at most 1 GiB per call.
    const ssize_t n = ::read(FHandle, Buffer, static_cast<size_t>(std::min(Count, kMaxIo)));
    if (n >= 0) return n;
    if (errno != EINTR) throw EReadError("Cannot read file \"" + FFileName + "\". " + SysErrorText(errno));
  }
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(FHandle, Buffer, static_cast<size_t>(std::min(Count, kMaxIo)));
    // A partial write counts as success; the caller has to send the rest.
    if (n > 0) return n;
    // A write of 0 bytes for a non-empty buffer means no room: report it as a full disk.
    if (n == 0) RaiseWriteError(ENOSPC);
    if (errno != EINTR) RaiseWriteError(errno);
  }
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soCurrent ? SEEK_CUR : Origin == soEnd ? SEEK_END : SEEK_SET;
  const off_t pos = ::lseek(FHandle, Offset, whence);
  if (pos < 0)
    throw EStreamError("Cannot seek in file \"" + FFileName + "\" to " + std::to_string(Offset) + ". " +
                       SysErrorText(errno));
  return pos;
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0)
    throw EStreamError("Cannot get size of file \"" + FFileName + "\". " + SysErrorText(errno));
  // Block devices report their size only through seeking.
  if (!S_ISREG(st.st_mode)) return TStream::Size();
  // For regular files the size comes from the file's metadata, so the position is not moved.
  return st.st_size;
}

void TFileStream::SetSize(int64_t NewSize) {
  int rc;
  do {
    rc = ::ftruncate(FHandle, NewSize);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) RaiseWriteError(errno);
  // ftruncate leaves the position alone. After cutting to 40 bytes, a position of 100 is moved
  // back to 40, so the next write leaves no gap.
  if (Position() > NewSize) SetPosition(NewSize);
}

void TFileStream::Flush() {
  // Waits until the system has passed the file's data to the storage device; a failure is raised
  // as a write error.
  if (::fsync(FHandle) != 0) RaiseWriteError(errno);
}
