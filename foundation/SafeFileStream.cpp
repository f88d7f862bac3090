#include "foundation/SafeFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/SysError.h"

namespace fs = std::filesystem;

namespace {
// Keeps "." + name + ".tmp" + suffix within the 255-byte name limit.
constexpr size_t kMaxBaseName = 200;

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string s(8, 'a');
  for (char& c : s) c = kChars[rd() % (sizeof(kChars) - 1)];
  return s;
}

std::string FolderOf(const std::string& Path) {
  std::string dir = fs::path(Path).parent_path().string();
  return dir.empty() ? "." : dir;
}
}  // namespace

TSafeFileStream::TTempFile TSafeFileStream::CreateTemp(const std::string& FileName, mode_t NewFileMode) {
  auto fail = [&](int err) -> TTempFile {
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + SysErrorText(err));
  };
  if (FileName.empty() || FileName.back() == '/') return fail(EISDIR);
  std::string target = FileName;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    target = fs::weakly_canonical(target, ec).string();
    if (ec) return fail(ec.value());
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

  const std::string base = fs::path(target).filename().string().substr(0, kMaxBaseName);
  const std::string prefix = FolderOf(target) + "/." + base + ".tmp";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix + RandomSuffix();
    const int h = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : NewFileMode);
    if (h < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return fail(errno);
    }
    // The owner is kept where we may set it (root saving a user's file); the mode always.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) (void)!::fchown(h, st.st_uid, st.st_gid);
    if (exists && ::fchmod(h, st.st_mode & 07777) != 0) {
      const int err = errno;
      ::close(h);
      ::unlink(temp.c_str());
      return fail(err);
    }
    return TTempFile{target, std::move(temp), h};
  }
  return fail(EEXIST);
}

TSafeFileStream::TSafeFileStream(const std::string& FileName, mode_t NewFileMode)
    : TSafeFileStream(CreateTemp(FileName, NewFileMode)) {}

TSafeFileStream::TSafeFileStream(TTempFile Temp)
    : TFileStream(Temp.Handle, Temp.Target), FTargetName(Temp.Target), FTempName(std::move(Temp.Temp)) {}

TSafeFileStream::~TSafeFileStream() {
  if (!FCommitted) Discard();
}

void TSafeFileStream::Discard() noexcept {
  ::unlink(FTempName.c_str());
}

void TSafeFileStream::Commit() {
  if (FCommitted) return;
  try {
    Flush();
    CloseHandle();
    if (::rename(FTempName.c_str(), FTargetName.c_str()) != 0) RaiseWriteError(errno);
  } catch (...) {
    Discard();
    throw;
  }
  FCommitted = true;
  // The rename itself reaches the disk with the folder; a folder that cannot be synced (some
  // network file systems) leaves the new file in place all the same.
  const int dir = ::open(FolderOf(FTargetName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}
