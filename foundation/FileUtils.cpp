#include "foundation/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "foundation/Compare.h"
#include "foundation/FindFile.h"
#include "foundation/TextUtils.h"

namespace {
std::string WithoutTrailingDelims(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool IsMountRoot(int DirFd, const char* Name, dev_t ParentDev) {
  struct statx sx {};
  if (statx(DirFd, Name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) return true;
  if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) return true;
  return makedev(sx.stx_dev_major, sx.stx_dev_minor) != ParentDev;
}

// "/" however spelt ("/..", "/./"): never emptied.
bool IsRootOrEmpty(const std::string& Folder) {
  std::error_code ec;
  return Folder.empty() || std::filesystem::equivalent(Folder, "/", ec);
}

struct TCounters {
  int Dirs = 0, Files = 0;
  int64_t Bytes = 0;
  bool TooDeep = false;  // a folder below kMaxDeleteDepth levels was left as it is
};

// One open folder of a walk: its descriptor, its device, and the sub-folders still to enter.
struct TOpenFolder {
  int Fd = -1;
  dev_t Dev = 0;
  std::vector<std::string> Folders;
  std::size_t Next = 0;
};

// Deletes the files of the folder open at AFolder.Fd and keeps its sub-folders for the walk.
// Names are resolved relative to the descriptor and never followed, so a folder swapped for a
// link meanwhile is never entered. The files GoesFirst picks go first, and one of them that
// stays keeps the rest of the folder as it is, its sub-folders too.
void DeleteFilesOf(TOpenFolder& AFolder, const std::string& Mask, const TNamePredicate& GoesFirst, TCounters& C) {
  struct stat self {};
  if (fstat(AFolder.Fd, &self) != 0) return;
  AFolder.Dev = self.st_dev;
  const int listFd = dup(AFolder.Fd);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return;
  }
  std::vector<std::string> files, folders;
  while (const dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat st {};
    if (fstatat(AFolder.Fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(e->d_name);
    } else if (S_ISLNK(st.st_mode)) {
      // A link to a folder counts as a folder entry, which is never entered nor removed.
      struct stat target {};
      if (fstatat(AFolder.Fd, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) continue;
      files.emplace_back(e->d_name);
    } else {
      files.emplace_back(e->d_name);
    }
  }
  closedir(dir);

  auto isFirst = [&](const std::string& N) { return GoesFirst && GoesFirst(N); };
  if (GoesFirst) std::stable_partition(files.begin(), files.end(), isFirst);
  for (const std::string& name : files) {
    if (!MatchesFindMask(name.c_str(), Mask)) continue;
    struct stat st {};
    if (fstatat(AFolder.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlinkat(AFolder.Fd, name.c_str(), 0) == 0) {
      ++C.Files;
      C.Bytes = AddSaturated(C.Bytes, st.st_size);
    } else if (errno != ENOENT && isFirst(name)) {
      return;
    }
  }
  AFolder.Folders = std::move(folders);
}

// Works below the open folder ADirFd (the caller's), depth first with a stack of its own: each
// level holds a descriptor and its sub-folders' names, down to kMaxDeleteDepth levels. A
// sub-folder goes once its own walk is done, when it is empty by then.
void DeleteFilesAt(int ADirFd, const std::string& Mask, const TNamePredicate& GoesFirst, bool Recursive,
                   TCounters& C) {
  std::vector<TOpenFolder> open(1);
  open[0].Fd = ADirFd;
  DeleteFilesOf(open[0], Mask, GoesFirst, C);
  if (!Recursive) return;
  while (!open.empty()) {
    TOpenFolder& folder = open.back();
    if (folder.Next == folder.Folders.size()) {
      const int fd = folder.Fd;
      open.pop_back();
      if (open.empty()) return;
      close(fd);
      const TOpenFolder& parent = open.back();
      if (unlinkat(parent.Fd, parent.Folders[parent.Next - 1].c_str(), AT_REMOVEDIR) == 0) ++C.Dirs;
      continue;
    }
    const std::string& name = folder.Folders[folder.Next++];
    if (IsMountRoot(folder.Fd, name.c_str(), folder.Dev)) continue;
    if (static_cast<int>(open.size()) > kMaxDeleteDepth) {
      C.TooDeep = true;
      continue;
    }
    const int sub = openat(folder.Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    struct stat subSt {};
    if (fstat(sub, &subSt) != 0 || subSt.st_dev != folder.Dev) {
      close(sub);
      continue;
    }
    TOpenFolder next;
    next.Fd = sub;
    open.push_back(std::move(next));
    DeleteFilesOf(open.back(), Mask, GoesFirst, C);
  }
}
}  // namespace

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  if (Path.empty() || Path.back() == '/') return Path;
  return Path + "/";
}

bool PathExists(const std::string& Path) {
  TFindFileRec rec;
  return FindFirstEntry(Path, faAnyFile, rec) == 0;
}

bool GetFileIdentity(const std::string& Path, TFileIdentity& Identity) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return false;
  Identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

int64_t GetFileSize64(const std::string& FileName) {
  TFindFileRec rec;
  const int rc = FindFirstEntry(FileName, faAnyFile, rec);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return rec.FindData.Size;
}

int32_t GetFileSize32(const std::string& FileName) {
  const int64_t size = GetFileSize64(FileName);
  if (size < 0) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(size));
}

int64_t GetFilesSize(const std::string& Folder, const std::string& Mask) {
  if (Folder.empty()) return 0;
  int64_t total = 0;
  TFindFileRec rec;
  for (int rc = FindFirstEntry(IncludeTrailingPathDelimiter(Folder) + Mask, faAnyFile, rec); rc == 0;
       rc = FindNextEntry(rec)) {
    if (!(rec.FindData.Attr & faDirectory) && !IsDotEntry(rec)) total = AddSaturated(total, rec.FindData.Size);
  }
  return total;
}

namespace {
void DeleteFolderFilesAt(const std::string& Folder, const std::string& Mask, const TNamePredicate& GoesFirst,
                         bool Recursive, TCounters& C) {
  const std::string folder = WithoutTrailingDelims(Folder);
  if (IsRootOrEmpty(folder)) return;
  // O_NOFOLLOW refuses a Folder that is itself a link. A mount root given by the caller is fine.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DeleteFilesAt(fd, Mask, GoesFirst, Recursive, C);
  close(fd);
}

bool DeleteTree(const std::string& Folder, const TNamePredicate& GoesFirst, TCounters& C) {
  const std::string folder = WithoutTrailingDelims(TrimText(Folder));
  if (IsRootOrEmpty(folder)) return false;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return true;  // no folder there
  // The root of a mounted file system is not emptied: it cannot be removed afterwards, so
  // the tree deletion would fail having destroyed a whole file system's data.
  if (GetLinkType(folder) != 3) DeleteFolderFilesAt(folder, "*.*", GoesFirst, true, C);
  struct stat lst {};
  if (lstat(folder.c_str(), &lst) != 0) return false;
  const int rc = S_ISLNK(lst.st_mode) ? unlink(folder.c_str()) : rmdir(folder.c_str());
  if (rc != 0) return false;
  ++C.Dirs;
  return true;
}
}  // namespace

void DeleteFolderFilesEx(const std::string& Folder, const std::string& Mask, bool Recursive, int& Dirs,
                         int& Files, int64_t& Bytes) {
  TCounters c;
  DeleteFolderFilesAt(Folder, Mask, {}, Recursive, c);
  Dirs = c.Dirs;
  Files = c.Files;
  Bytes = c.Bytes;
}

void DeleteFolderFiles(const std::string& Folder, const std::string& Mask, bool Recursive) {
  int d, f;
  int64_t b;
  DeleteFolderFilesEx(Folder, Mask, Recursive, d, f, b);
}

bool DeleteFolderTreeEx(const std::string& Folder, int& Dirs, int& Files, int64_t& Bytes) {
  TCounters c;
  const bool result = DeleteTree(Folder, {}, c);
  Dirs = c.Dirs;
  Files = c.Files;
  Bytes = c.Bytes;
  return result;
}

bool DeleteFolderTree(const std::string& Folder, const TNamePredicate& GoesFirst) {
  std::string ignored;
  return DeleteFolderTree(Folder, GoesFirst, ignored);
}

bool DeleteFolderTree(const std::string& Folder, const TNamePredicate& GoesFirst, std::string& ErrorDesc) {
  ErrorDesc.clear();
  TCounters c;
  const bool result = DeleteTree(Folder, GoesFirst, c);
  if (!result && c.TooDeep)
    ErrorDesc = "Deleting folder \"" + WithoutTrailingDelims(Folder) + "\" stopped : folders nest more than " +
                std::to_string(kMaxDeleteDepth) + " levels deep";
  return result;
}

bool IsFolderEmpty(const std::string& Folder) {
  if (Folder.empty()) return false;
  const std::string folder = IncludeTrailingPathDelimiter(Folder);
  TFindFileRec rec;
  int rc = FindFirstEntryNoLinks(folder + "*.*", faAnyFile, rec);
  if (rc == 0) {
    for (; rc == 0; rc = FindNextEntry(rec))
      if (!IsDotEntry(rec)) return false;
    return rc == ENOENT;  // any other answer is a listing that broke off
  }
  return !PathExists(folder);
}

bool DeleteFileForce(const std::string& FileName) {
  if (FileName.empty()) return false;
  struct stat st {};
  if (lstat(FileName.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(st.st_mode)) return true;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (stat(FileName.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return true;
  }
  return unlink(FileName.c_str()) == 0 || errno == ENOENT;
}

bool TryGetParentFolder(const std::string& Path, std::string& Parent) {
  const std::string s = WithoutTrailingDelims(TrimText(Path));
  if (s.empty()) return false;
  const size_t slash = s.rfind('/');
  if (slash == std::string::npos) return false;
  std::string parent = WithoutTrailingDelims(s.substr(0, slash));
  Parent = parent.empty() ? "/" : parent;
  return true;
}

bool FolderExists(const std::string& Path) {
  if (Path.empty()) return false;
  struct stat st {};
  return stat(IncludeTrailingPathDelimiter(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsValidPathChars(const std::string& Path) {
  std::string s = Path;
  if (s.size() >= 8 && (s.compare(0, 8, "\\\\?\\UNC\\") == 0 || s.compare(0, 8, "\\\\?\\unc\\") == 0)) {
    s.erase(0, 7);
  } else if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    s.erase(0, 1);
    if (s.size() >= 3 && s[1] == '?' && s[2] == '\\') s.erase(0, 3);
  }
  if (s.find("\\\\") != std::string::npos) return false;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 32) return false;
    if (strchr("*?\"<>|", c)) return false;
  }
  return true;
}
