#pragma once
// The storage interface: every walk over a tree of backup folders goes through a TVirtualIO,
// whether the tree is local or on an SFTP server. Operations never throw: they answer false,
// -1 or no object, with a text in the trailing ErrorDesc where they have one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"  // kMaxDeleteDepth, the depth of every tree deletion

class TStream;

// How many entries one listing reads at most from a server, far above any backup folder's: a
// server sending names without end would hold the listing, and its memory, for ever.
inline constexpr std::int64_t kMaxListedEntries = 1000000;

// One open file of a storage. Reads and writes name the absolute byte position of the
// transfer. The handle belongs to whoever opened it; destroying an open handle closes the
// file. It does not own its storage, which must outlive it. One thread at a time.
class TVirtualIOFileHandle {
 public:
  virtual ~TVirtualIOFileHandle() = default;
  TVirtualIOFileHandle(const TVirtualIOFileHandle&) = delete;
  TVirtualIOFileHandle& operator=(const TVirtualIOFileHandle&) = delete;

  virtual bool Close(std::string& ErrorDesc) = 0;
  // Bytes written, -1 on failure.
  virtual std::int32_t WriteBytes(std::int64_t APosition, const std::uint8_t* ABuffer,
                                  std::int32_t ACount, std::string& ErrorDesc) = 0;
  // Bytes read (0 at the end of the file), -1 on failure. ABuffer holds at least ACount bytes.
  virtual std::int32_t ReadBytes(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount,
                                 std::string& ErrorDesc) = 0;
  virtual std::int64_t GetPosition() = 0;  // -1 when unknown
  virtual bool SetPosition(std::int64_t APosition) = 0;
  virtual std::string GetFileName() = 0;

  bool Valid = false;  // true while the file is open

 protected:
  TVirtualIOFileHandle() = default;
};

using TVirtualIOFileHandlePtr = std::unique_ptr<TVirtualIOFileHandle>;

class TVirtualIO {
 public:
  virtual ~TVirtualIO() = default;

  // A storage without a connection is always reachable.
  virtual bool Reconnect(std::string& ErrorDesc) {
    ErrorDesc.clear();
    return true;
  }
  // Renames never replace an existing target.
  virtual bool RenameDir(const std::string& ASrc, const std::string& ADst) = 0;
  // Deletes a folder with everything below it: a folder that is a link goes as a link, never
  // followed, and "" and "/" are refused. In every folder of the tree the files matching
  // AFirstFilesMask (empty: none) go before anything else of it, and one of them that cannot be
  // deleted keeps the rest of its folder, so a folder that still holds such a file (a backup's
  // info file) has lost nothing, wherever the deletion stopped. Folders more than
  // kMaxDeleteDepth levels below ADirectory are never entered: such a tree fails the deletion.
  // ErrorDesc holds the reason where the deletion met a bound (a tree deeper than
  // kMaxDeleteDepth, a listing longer than kMaxListedEntries); it is empty for any other
  // failure, which the answer alone tells.
  virtual bool DeleteDir(const std::string& ADirectory, const std::string& AFirstFilesMask, std::string& ErrorDesc) = 0;
  bool DeleteDir(const std::string& ADirectory, const std::string& AFirstFilesMask) {
    std::string ignored;
    return DeleteDir(ADirectory, AFirstFilesMask, ignored);
  }
  bool DeleteDir(const std::string& ADirectory) { return DeleteDir(ADirectory, ""); }
  // Deletes everything inside the folder, within the same depth; answers whether it is empty
  // afterwards.
  virtual bool ClearDir(const std::string& ADirectory) = 0;
  virtual bool IsDirEmpty(const std::string& ADirectory) = 0;
  virtual bool RenameFile(const std::string& ASrc, const std::string& ADst) = 0;
  virtual bool DeleteFile(const std::string& AFileName) = 0;
  // Replaces the stream's content by the whole file.
  virtual bool ReadStreamFromFile(const std::string& AFileName, TStream* ADstStream,
                                  std::string& ErrorDesc) = 0;
  virtual std::int64_t GetFileSizeInt64(const std::string& AFileName) = 0;  // -1 when unknown
  // Bytes the current user may still write on the storage that holds AFolder.
  virtual bool GetFreeSpaceInt64(const std::string& AFolder, std::int64_t& AFreeSpace64,
                                 std::string& ErrorDesc) = 0;
  // Path text helpers: they use no connection and no state.
  virtual std::string IncludeTrailingPathDelim(const std::string& APath) const = 0;
  virtual std::string ExcludeTrailingPathDelim(const std::string& APath) const = 0;
  // Converts a relative path written with another storage's delimiter.
  virtual std::string AdjustPathDelim(const std::string& APath) const = 0;
  virtual char PathDelim() const = 0;
  virtual std::string ExtractFileName(const std::string& AFilePath) const = 0;
  // Up to and including the last delimiter.
  virtual std::string ExtractFilePath(const std::string& AFilePath) const = 0;
  virtual bool GetAbsolutePath(const std::string& ARelativePath, std::string& AAbsolutePath) = 0;
  // Append the bare names of the matching files (folders) directly inside AFolder; the list is
  // not emptied first. An empty mask, "*" and "*.*" match every name. A storage whose listings
  // come from a server fails one that sends more than kMaxListedEntries entries (matching or
  // not), and the listings below as well.
  virtual bool GetFileNames(const std::string& AFolder, const std::string& AMask,
                            std::vector<std::string>& AFileNames) = 0;
  virtual bool GetDirNames(const std::string& AFolder, const std::string& AMask,
                           std::vector<std::string>& ADirNames) = 0;
  // Total size of what GetFileNames would list, -1 on failure; held at INT64_MAX where the
  // sizes a server states add up to more.
  virtual std::int64_t GetFilesSize(const std::string& AFolder, const std::string& AMask) = 0;
  // Why the storage's last listing failed where it met kMaxListedEntries; empty after any
  // other outcome. The listings answer only false, so a caller adds this to its own text.
  virtual std::string LastListBoundText() const { return {}; }
  virtual bool DirectoryExists(const std::string& APath) = 0;
  virtual bool ForceDirectories(const std::string& APath, std::string& ErrorDesc) = 0;
  virtual TVirtualIOFileHandlePtr OpenFileForRead(const std::string& AFileName,
                                                  std::string& ErrorDesc) = 0;
  // Creates or replaces a file for writing. ASize >= 0 announces the final size.
  virtual TVirtualIOFileHandlePtr CreateFile(const std::string& AFileName, std::int64_t ASize,
                                             std::string& ErrorDesc) = 0;
  // Modification time in nanoseconds since 1970-01-01 UTC (folder copies keep it: differencing
  // disk chains check their parents' times). A storage may keep whole seconds only.
  virtual bool GetFileModTime(const std::string& AFileName, std::int64_t& AModTimeNs) = 0;
  virtual bool SetFileModTime(const std::string& AFileName, std::int64_t AModTimeNs) = 0;
  // Whether the entry itself is a regular file, a link never followed: listings and size
  // queries may report a link by its target. The default suits a storage whose size query
  // already answers -1 for a link.
  virtual bool IsRegularFile(const std::string& AFileName) { return GetFileSizeInt64(AFileName) >= 0; }
  // Whether the entry itself is a link, whatever it points to (nothing, too). The default
  // suits a storage that has no links.
  virtual bool IsLink(const std::string& /*APath*/) { return false; }
};

using TVirtualIOPtr = std::unique_ptr<TVirtualIO>;
