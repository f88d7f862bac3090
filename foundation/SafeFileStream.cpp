#include "foundation/SafeFileStream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string_view>

#include "platform/SysError.h"

namespace fs = std::filesystem;

namespace {
// Keeps "." + name + ".tmp" + suffix within the 255-byte name limit.
constexpr size_t kMaxBaseName = 200;
constexpr std::string_view kSuffixChars = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffixLength = 8;

std::string RandomSuffix() {
  std::random_device rd;
  std::string s(kSuffixLength, 'a');
  for (char& c : s) c = kSuffixChars[rd() % kSuffixChars.size()];
  return s;
}

bool IsTempName(std::string_view Name, std::string_view Prefix) {
  return Name.size() == Prefix.size() + kSuffixLength && Name.starts_with(Prefix) &&
         Name.find_first_not_of(kSuffixChars, Prefix.size()) == std::string_view::npos;
}

// Removes the regular files in Folder named as temporaries of Prefix (other than Own) that were
// last written TSafeFileStream::kStaleTempSeconds or more before Now. Best effort.
void RemoveStaleTemps(const std::string& Folder, const std::string& Prefix, const std::string& Own, time_t Now) {
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTempName(e->d_name, Prefix) || Own == e->d_name) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_mtime <= Now - TSafeFileStream::kStaleTempSeconds)
      ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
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

  const std::string folder = FolderOf(target);
  const std::string prefix = "." + fs::path(target).filename().string().substr(0, kMaxBaseName) + ".tmp";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + RandomSuffix();
    std::string temp = folder + "/" + name;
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
    // The new file's time stamp is the file system's own clock, so a server's clock that runs
    // apart from ours cannot make a save under way look stale.
    struct stat own {};
    if (::fstat(h, &own) == 0) RemoveStaleTemps(folder, prefix, name, own.st_mtime);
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
