/*
 * Deletes, clears and inspects local folder trees. DeleteLocalTree and ClearLocalFolder check the
 * path, open the folder and hand its descriptor to ClearOpenFolder, which recurses relative to
 * open folders instead of rebuilding paths. Failures inside the tree are skipped, and show only
 * when a folder still holding something cannot be removed.
 */
#include "storage/vio/LocalTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// "", "/" and any spelling of the root ("//", "/.", "/..").
bool IsRootOrEmpty(const std::string& APath) {
  if (APath.empty()) return true;
  // Works on the text alone, without asking the file system: "/a/.." becomes "/" and is refused.
  const auto normal = std::filesystem::path(APath).lexically_normal().string();
  return normal.empty() || normal.find_first_not_of('/') == std::string::npos || normal == "/." ||
         normal == "/..";
}

// Empties the folder open at dirFd (which it takes over). Folders on another device are not
// entered; links are removed as links.
void ClearOpenFolder(int dirFd, dev_t device) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    // After a successful fdopendir, closedir closes the descriptor; only on failure is it still
    // ours to close.
    close(dirFd);
    return;
  }
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(dirfd(dir), e->d_name, 0);
      continue;
    }
    if (st.st_dev != device) continue;
    // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat.
    const int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    ClearOpenFolder(sub, device);
    unlinkat(dirfd(dir), e->d_name, AT_REMOVEDIR);
  }
  closedir(dir);
}

// A slash after a link's name would make lstat examine its target, so it is cut off; a lone "/"
// stays.
std::string WithoutTrailingSlashes(std::string APath) {
  while (APath.size() > 1 && APath.back() == '/') APath.pop_back();
  return APath;
}

}  // namespace

bool DeleteLocalTree(const std::string& AFolder) {
  if (IsRootOrEmpty(AFolder)) return false;
  const std::string folder = WithoutTrailingSlashes(AFolder);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    // A dangling link, or one to something other than a folder, is kept and counts as no folder.
    if (stat(folder.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return true;
    return unlink(folder.c_str()) == 0;
  }
  if (!S_ISDIR(st.st_mode)) return true;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ClearOpenFolder(fd, st.st_dev);
  // The result rests on rmdir alone: anything left inside makes it fail, while an empty folder
  // that could not be opened may still go.
  return rmdir(folder.c_str()) == 0;
}

void ClearLocalFolder(const std::string& AFolder) {
  if (IsRootOrEmpty(AFolder)) return;
  const std::string folder = WithoutTrailingSlashes(AFolder);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ClearOpenFolder(fd, st.st_dev);
}

bool IsLocalFolderEmpty(const std::string& AFolder) {
  if (AFolder.empty()) return false;
  const std::string folder = WithoutTrailingSlashes(AFolder);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return false;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool empty = true;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}
