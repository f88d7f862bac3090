/*
 * Lists a folder through readdir, or looks up a single path, and describes each entry from a statx
 * that does not follow links. FindFirstEntry decides between the two by looking for wildcards
 * after the last slash; NextMatch then filters by mask and attributes for both the first and the
 * following calls. The open handle and the exclusion bits live in the caller's TFindFileRec, so
 * FindNextEntry depends on an earlier successful FindFirstEntry. GetLinkType builds on the same
 * lookup, and FindFirstEntryNoLinks consults it before listing.
 */
#include "foundation/FindFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

// Owns the directory stream and closes it once; copying is deleted because two owners would close
// the same DIR twice.
class TFindHandle {
 public:
  TFindHandle(DIR* Dir, std::string Mask) : FDir(Dir), FMask(std::move(Mask)) {}
  ~TFindHandle() {
    if (FDir) closedir(FDir);
  }
  TFindHandle(const TFindHandle&) = delete;
  TFindHandle& operator=(const TFindHandle&) = delete;

  DIR* FDir;  // null for the enumeration of a single path
  std::string FMask;
};

TFindFileRec::TFindFileRec() = default;
TFindFileRec::~TFindFileRec() = default;
TFindFileRec::TFindFileRec(TFindFileRec&&) noexcept = default;
TFindFileRec& TFindFileRec::operator=(TFindFileRec&&) noexcept = default;

namespace {
bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }
}  // namespace

bool MatchesFindMask(const char* name, const std::string& mask) {
  if (mask == "*.*") return true;
  const char* m = mask.c_str();
  const char* starM = nullptr;
  const char* starN = nullptr;
  while (*name) {
    if (*m == '*') {
      starM = ++m;
      starN = name;
    } else if (*m == '?' || *m == *name) {
      ++m;
      // On a mismatch the last "*" takes one more character and matching resumes behind it. With
      // "a*bc" and "abbc", "*" first takes nothing, "c" fails against the second "b", then "*"
      // takes one "b" and "bc" fits.
      ++name;
    } else if (starM) {
      m = starM;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*m == '*') ++m;
  return *m == 0;
}

namespace {

// Reads the entry Name (relative to DirFd) without following a link. 0 or an errno value.
int StatEntry(int DirFd, const char* Path, const std::string& Name, TFindData& D) {
  struct statx sx {};
  if (statx(DirFd, Path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) return errno;
  D = TFindData{};
  D.Name = Name;
  D.Mode = sx.stx_mode;
  D.ModifyTime = timespec{static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  if (S_ISLNK(sx.stx_mode)) {
    struct stat target {};
    D.Attr = faReparsePoint;
    D.ReparseTag = kReparseTagSymlink;
    if (fstatat(DirFd, Path, &target, 0) == 0 && S_ISDIR(target.st_mode)) D.Attr |= faDirectory;
    else D.Attr |= faArchive;
  } else if (S_ISDIR(sx.stx_mode)) {
    D.Attr = faDirectory;
    bool mountRoot;
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
      mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else {  // older kernels: a mount root lies on another device than its parent
      struct stat parent {};
      const std::string up = std::string(Path) + "/..";
      // The root directory is its own "..", so its device never differs from its parent's; the
      // equal inode identifies it instead.
      mountRoot = fstatat(DirFd, up.c_str(), &parent, 0) == 0 &&
                  (parent.st_dev != makedev(sx.stx_dev_major, sx.stx_dev_minor) || parent.st_ino == sx.stx_ino);
    }
    if (mountRoot) {
      D.Attr |= faReparsePoint;
      D.ReparseTag = kReparseTagMountPoint;
    }
  } else {
    D.Attr = faArchive;
    if (!S_ISREG(sx.stx_mode)) D.Attr |= faSysFile;
    D.Size = static_cast<int64_t>(sx.stx_size);
  }
  if (!(sx.stx_mode & S_IWUSR)) D.Attr |= faReadOnly;
  // "." and ".." are not marked hidden, so excluding faHidden does not drop them; callers filter
  // them with IsDotEntry.
  if (Name.size() > 1 && Name[0] == '.' && Name != "..") D.Attr |= faHidden;
  return 0;
}

int NextMatch(TFindFileRec& Rec) {
  DIR* dir = Rec.FindHandle->FDir;
  for (;;) {
    // readdir returns null both at the end and on failure, and only a changed errno tells them
    // apart.
    errno = 0;
    const dirent* e = readdir(dir);
    if (!e) {
      // Taken before the handle is closed, since closedir may overwrite errno.
      const int rc = errno ? errno : ENOENT;
      FindCloseEntry(Rec);
      return rc;
    }
    if (!MatchesFindMask(e->d_name, Rec.FindHandle->FMask)) continue;
    const int rc = StatEntry(dirfd(dir), e->d_name, e->d_name, Rec.FindData);
    if (rc == ENOENT) continue;  // removed since it was listed
    if (rc != 0) {
      FindCloseEntry(Rec);
      return rc;
    }
    if (!(Rec.FindData.Attr & Rec.ExcludeAttr)) return 0;
  }
}

std::string FolderPartNoDelim(const std::string& Path) {
  const size_t p = Path.rfind('/');
  if (p == std::string::npos) return "";
  size_t end = p;
  while (end > 0 && Path[end - 1] == '/') --end;
  return Path.substr(0, end);
}
}  // namespace

int FindFirstEntry(const std::string& Path, uint32_t Attr, TFindFileRec& Rec) {
  FindCloseEntry(Rec);
  // Attr = faDirectory leaves faHidden and faSysFile excluded: 0x16 & ~0x10 = 0x06.
  Rec.ExcludeAttr = (faHidden | faSysFile | faDirectory) & ~Attr;
  if (Path.empty()) return ENOENT;
  const size_t slash = Path.rfind('/');
  const std::string mask = slash == std::string::npos ? Path : Path.substr(slash + 1);
  if (!HasWildcards(mask)) {
    // The reported name drops trailing slashes and the folder part: "/a/b/" gives "b", while "/"
    // stays "/".
    std::string name = Path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t s = name.rfind('/');
    if (s != std::string::npos && name.size() > 1) name.erase(0, s + 1);
    const int rc = StatEntry(AT_FDCWD, Path.c_str(), name, Rec.FindData);
    if (rc != 0) return rc;
    if (Rec.FindData.Attr & Rec.ExcludeAttr) return ENOENT;
    // A handle without a stream marks the single result as delivered: the next FindNextEntry
    // closes it and returns ENOENT, and one after that gets EBADF.
    Rec.FindHandle = std::make_unique<TFindHandle>(nullptr, "");
    return 0;
  }
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return errno;
  Rec.FindHandle = std::make_unique<TFindHandle>(dir, mask);
  return NextMatch(Rec);
}

int FindNextEntry(TFindFileRec& Rec) {
  if (!Rec.FindHandle) return EBADF;
  if (!Rec.FindHandle->FDir) {
    FindCloseEntry(Rec);
    return ENOENT;
  }
  return NextMatch(Rec);
}

void FindCloseEntry(TFindFileRec& Rec) { Rec.FindHandle.reset(); }

bool IsDotEntry(const TFindFileRec& Rec) { return Rec.FindData.Name == "." || Rec.FindData.Name == ".."; }

int FindFirstEntryNoLinks(const std::string& Path, uint32_t Attr, TFindFileRec& Rec) {
  const std::string folder = FolderPartNoDelim(Path);
  if (!folder.empty() && folder != Path) {
    const int t = GetLinkType(folder);
    // A missing folder also yields 1 and passes, so FindFirstEntry reports the actual errno.
    if (t != 1 && t != 3) {
      FindCloseEntry(Rec);
      return kFindRefusedLink;
    }
  }
  return FindFirstEntry(Path, Attr, Rec);
}

int GetLinkType(const std::string& Path) {
  if (Path.empty()) return 0;
  TFindFileRec rec;
  if (FindFirstEntry(Path, faAnyFile, rec) != 0) return 1;
  const TFindData& d = rec.FindData;
  if (!(d.Attr & faDirectory) || !(d.Attr & faReparsePoint)) return 1;
  if (d.ReparseTag == kReparseTagSymlink) return 2;
  if (d.ReparseTag == kReparseTagMountPoint) return 3;
  return 4;
}
