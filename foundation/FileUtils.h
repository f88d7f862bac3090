#pragma once
// Tests, sizes and deletions of local files and folders. None raises. Deletions never follow a
// link nor step into a mount point below the folder they were given.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// An entry (file, folder, link, or any entry matching a mask) exists at Path.
bool PathExists(const std::string& Path);
// One file or folder under any of its names (links followed): its device and inode.
using TFileIdentity = std::pair<std::uint64_t, std::uint64_t>;
// False when nothing can be seen at Path.
bool GetFileIdentity(const std::string& Path, TFileIdentity& Identity);
// -1 when nothing is found; errno then holds the reason.
int64_t GetFileSize64(const std::string& FileName);
// The low 32 bits of the size, as signed; -1 when nothing is found.
int32_t GetFileSize32(const std::string& FileName);
// Total size of the non-folder entries of Folder matching Mask (not recursive); 0 for an empty
// Folder or when nothing matches; held at INT64_MAX where sparse files add up past it.
int64_t GetFilesSize(const std::string& Folder, const std::string& Mask);

// How many folder levels below the folder it works on a tree deletion enters. A backup folder
// has one or two; a file system (or a server) whose every folder holds another would keep a
// deletion descending without end. Deeper folders are left as they are.
inline constexpr int kMaxDeleteDepth = 64;

// Deletes the non-folder entries matching Mask, and with Recursive the same in every sub-folder
// down to kMaxDeleteDepth levels, removing each sub-folder that became empty. Links to folders
// and mount points are neither entered nor removed; a Folder that is a link is not touched.
// Single failures are skipped.
void DeleteFolderFilesEx(const std::string& Folder, const std::string& Mask, bool Recursive, int& Dirs,
                         int& Files, int64_t& Bytes);
void DeleteFolderFiles(const std::string& Folder, const std::string& Mask, bool Recursive);
// Deletes Folder with everything below it, down to kMaxDeleteDepth levels. True when done or
// when no folder is there. Refuses "" and the root. A Folder that is a link loses only the link;
// one that is the root of a mounted file system is left whole (false).
bool DeleteFolderTreeEx(const std::string& Folder, int& Dirs, int& Files, int64_t& Bytes);
using TNamePredicate = std::function<bool(const std::string& AName)>;
// The same, where in every folder of the tree the files whose names GoesFirst picks (none without
// one) go before anything else of that folder, and one of them that cannot be deleted keeps the
// rest of its folder: a folder that still holds such a file has lost nothing.
bool DeleteFolderTree(const std::string& Folder, const TNamePredicate& GoesFirst = {});
// The same; a tree deeper than kMaxDeleteDepth fails with a reason naming Folder in ErrorDesc,
// which stays empty for any other failure.
bool DeleteFolderTree(const std::string& Folder, const TNamePredicate& GoesFirst, std::string& ErrorDesc);
// True when Folder has no entries or does not exist; false for an empty path and for a folder
// that exists but cannot be listed (a link, or no permission), so nothing is ever taken as gone.
bool IsFolderEmpty(const std::string& Folder);
// False for an empty name. True when nothing is there or it is a folder or a link to one (left
// alone); otherwise whether the delete worked. A link to a file is deleted, never its target.
bool DeleteFileForce(const std::string& FileName);
// The folder above Path: "/a/b/" gives "/a", "/a" gives "/"; false for "/", "" or a bare name.
bool TryGetParentFolder(const std::string& Path, std::string& Parent);
bool FolderExists(const std::string& Path);
// False when Path holds a control character, one of * ? " < > |, or two backslashes in a row
// (after a leading "\\?\" or "\\?\UNC\" prefix). A colon is an ordinary character in local
// paths here, since no drive letters exist. A destination whose drive label was not found
// carries a marker made of refused characters and is refused here.
bool IsValidPathChars(const std::string& Path);

// Path with one trailing "/" (nothing added to "").
std::string IncludeTrailingPathDelimiter(const std::string& Path);
