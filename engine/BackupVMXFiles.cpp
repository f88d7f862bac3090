/*
 * Opens, copies and settles the local files of a backup through POSIX descriptors. The opens for
 * reading and for writing share one helper that refuses a symbolic link at the file's own name.
 * SettleBackupFile is the closing step after a file was written: it makes the second copy through
 * CopyBackupFile, then either lists the results or removes the local file.
 */
#include "engine/BackupVMXFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "foundation/FileUtils.h"
#include "platform/SysError.h"

namespace {

// O_NOFOLLOW guards the last path component only; links among the parent folders are still
// followed. An open interrupted by a signal is repeated.
int OpenNoFollow(const std::string& AFileName, int AFlags) {
  int h;
  do {
    h = ::open(AFileName.c_str(), AFlags | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (h < 0 && errno == EINTR);
  return h;
}

int CreateBackupFileHandle(const std::string& AFileName) {
  const int h = OpenNoFollow(AFileName, O_RDWR | O_CREAT | O_TRUNC);
  if (h < 0) throw EFCreateError("Cannot create file \"" + AFileName + "\". " + SysErrorText(errno));
  return h;
}

// Closes the descriptor on every early return; H is set to -1 once someone else has closed it or
// is about to.
struct TFd {
  int H = -1;
  ~TFd() {
    if (H >= 0) ::close(H);
  }
};

// A copy that failed half-way is removed, so no truncated copy is taken for a whole one.
bool FailCopy(const std::string& ADst, TFd& ADstFd, int AErr, std::string& ErrorDesc) {
  // AErr is the errno saved by the caller, since close and unlink below may overwrite it.
  ErrorDesc = SysErrorText(AErr);
  if (ADstFd.H >= 0) {
    ::close(ADstFd.H);
    // Keeps the destructor from closing the same number again, which another thread may have been
    // given meanwhile.
    ADstFd.H = -1;
    ::unlink(ADst.c_str());
  }
  return false;
}

// The destination entry itself is the source: a link at its name is no copy of the source,
// whatever it points to (and is never written through).
bool SameFile(const std::string& ASrc, const std::string& ADst) {
  struct stat src {}, dst {};
  // stat follows a link at the source, lstat does not at the destination. A destination that does
  // not exist gives false, and the copy goes ahead.
  return ::stat(ASrc.c_str(), &src) == 0 && ::lstat(ADst.c_str(), &dst) == 0 && src.st_dev == dst.st_dev &&
         src.st_ino == dst.st_ino;
}

}  // namespace

bool IsSafeFileNameComponent(const std::string& AName) {
  // A NUL would end the name early in c_str(), so the file opened would not be the one that was
  // checked.
  return !AName.empty() && AName != "." && AName != ".." && AName.find('/') == std::string::npos &&
         AName.find('\0') == std::string::npos;
}

bool BackupFolderGiven(const std::string& ADiskBackupFolder, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!ADiskBackupFolder.empty()) return true;
  ErrorDesc = "Backup folder not specified";
  return false;
}

std::string BackupFilePath(const std::string& AFolder, const std::string& AName) {
  if (!AFolder.empty() && AFolder.back() == '/') return AFolder + AName;
  return AFolder + "/" + AName;
}

TBackupFileStream::TBackupFileStream(const std::string& AFileName)
    : TFileStream(CreateBackupFileHandle(AFileName), AFileName) {}

bool CopyBackupFile(const std::string& ASrc, const std::string& ADst, bool& ACopied, std::string& ErrorDesc) {
  ACopied = false;
  ErrorDesc.clear();
  // Opening the target with O_TRUNC would empty the source itself.
  if (SameFile(ASrc, ADst)) return true;
  TFd src, dst;
  // The source is opened first, so a missing source leaves an existing destination untouched.
  src.H = OpenNoFollow(ASrc, O_RDONLY);
  if (src.H < 0) {
    ErrorDesc = SysErrorText(errno);
    return false;
  }
  dst.H = OpenNoFollow(ADst, O_WRONLY | O_CREAT | O_TRUNC);
  if (dst.H < 0) {
    ErrorDesc = SysErrorText(errno);
    return false;
  }
  const auto buffer = std::make_unique<char[]>(1 << 16);
  for (;;) {
    const ssize_t n = ::read(src.H, buffer.get(), 1 << 16);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailCopy(ADst, dst, errno, ErrorDesc);
    if (n == 0) break;
    // A write may take less than asked: of 65536 bytes read, a write of 40000 leaves 25536 for the
    // next round, starting at offset 40000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(dst.H, buffer.get() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes sets no errno and would loop forever, so it is reported as a full disk.
      if (w <= 0) return FailCopy(ADst, dst, w < 0 ? errno : ENOSPC, ErrorDesc);
      done += w;
    }
  }
  const int h = dst.H;
  // Cleared before the close, so the destructor does not close it twice. The close is checked
  // because some file systems report lost writes only there; EINTR counts as closed.
  dst.H = -1;
  if (::close(h) != 0 && errno != EINTR) {
    const int err = errno;
    ::unlink(ADst.c_str());
    ErrorDesc = SysErrorText(err);
    return false;
  }
  ACopied = true;
  return true;
}

bool SettleBackupFile(bool AWritten, bool ACreated, const std::string& ALocal, const std::string& ABackupFolder,
                      std::vector<std::string>& CreatedFiles, std::string& ACopy, std::string& ACopyError) {
  ACopy.clear();
  ACopyError.clear();
  bool result = AWritten;
  if (result && !ABackupFolder.empty()) {
    const std::size_t slash = ALocal.rfind('/');
    ACopy = BackupFilePath(ABackupFolder, slash == std::string::npos ? ALocal : ALocal.substr(slash + 1));
    bool copied = false;
    result = CopyBackupFile(ALocal, ACopy, copied, ACopyError);
    // When both folders are the same, copied is false and the file is listed once, as ALocal.
    // Otherwise the copy precedes the original.
    if (result && copied) CreatedFiles.push_back(ACopy);
  }
  // A failed copy also costs the local file when this run made it, so CreatedFiles never names
  // half of a pair.
  if (result)
    CreatedFiles.push_back(ALocal);
  else if (ACreated)
    DeleteFileForce(ALocal);
  return result;
}
