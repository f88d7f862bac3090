#pragma once
// Local folders behind the storage interface. The storage keeps no state, so the one shared
// instance LocalVirtualIO() serves several threads at once without a lock.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/vio/VirtualIO.h"

class TVirtualIOWindows;

// One open local file. Owns its descriptor; the storage is not owned.
class TVirtualIOWinFileHandle : public TVirtualIOFileHandle {
 public:
  // AFlags are open(2) flags; throws EBaseException when the file cannot be opened.
  TVirtualIOWinFileHandle(TVirtualIOWindows* AVirtualIO, const std::string& AFileName, int AFlags);
  ~TVirtualIOWinFileHandle() override;

  // A file opened for writing is flushed to its medium first: a removable medium may report a
  // write error only then.
  bool Close(std::string& ErrorDesc) override;
  std::int32_t WriteBytes(std::int64_t APosition, const std::uint8_t* ABuffer, std::int32_t ACount,
                          std::string& ErrorDesc) override;
  std::int32_t ReadBytes(std::int64_t APosition, std::uint8_t* ABuffer, std::int32_t ACount,
                         std::string& ErrorDesc) override;
  std::int64_t GetPosition() override;
  bool SetPosition(std::int64_t APosition) override;
  std::string GetFileName() override;

  // Sets the length of the open file (used when a size is announced).
  void SetSize(std::int64_t ASize);

 private:
  // The file is open and positioned at APosition; otherwise false with the reason.
  bool ReadyAt(std::int64_t APosition, std::string& ErrorDesc);

  TVirtualIOWindows* VirtualIO;
  int FS = -1;  // open descriptor, -1 after Close
  bool FWriting = false;
  std::string FFileName;
  std::int64_t CurrPosition_x64 = 0;
};

// Local paths use "/" as the delimiter. Renames never replace an existing target; deletions
// never follow links nor cross mount points, and refuse "" and "/"; files are never created or
// written through a link at their name (listings and reads follow links).
class TVirtualIOWindows : public TVirtualIO {
 public:
  bool RenameDir(const std::string& ASrc, const std::string& ADst) override;
  using TVirtualIO::DeleteDir;
  bool DeleteDir(const std::string& ADirectory, const std::string& AFirstFilesMask, std::string& ErrorDesc) override;
  bool ClearDir(const std::string& ADirectory) override;
  bool IsDirEmpty(const std::string& ADirectory) override;
  bool RenameFile(const std::string& ASrc, const std::string& ADst) override;
  bool DeleteFile(const std::string& AFileName) override;
  bool ReadStreamFromFile(const std::string& AFileName, TStream* ADstStream,
                          std::string& ErrorDesc) override;
  std::int64_t GetFileSizeInt64(const std::string& AFileName) override;
  bool GetFreeSpaceInt64(const std::string& AFolder, std::int64_t& AFreeSpace64,
                         std::string& ErrorDesc) override;
  std::string IncludeTrailingPathDelim(const std::string& APath) const override;
  std::string ExcludeTrailingPathDelim(const std::string& APath) const override;
  std::string AdjustPathDelim(const std::string& APath) const override;
  char PathDelim() const override { return '/'; }
  std::string ExtractFileName(const std::string& AFilePath) const override;
  std::string ExtractFilePath(const std::string& AFilePath) const override;
  bool GetAbsolutePath(const std::string& ARelativePath, std::string& AAbsolutePath) override;
  bool GetFileNames(const std::string& AFolder, const std::string& AMask,
                    std::vector<std::string>& AFileNames) override;
  bool GetDirNames(const std::string& AFolder, const std::string& AMask,
                   std::vector<std::string>& ADirNames) override;
  std::int64_t GetFilesSize(const std::string& AFolder, const std::string& AMask) override;
  bool DirectoryExists(const std::string& APath) override;
  bool ForceDirectories(const std::string& APath, std::string& ErrorDesc) override;
  TVirtualIOFileHandlePtr OpenFileForRead(const std::string& AFileName,
                                          std::string& ErrorDesc) override;
  TVirtualIOFileHandlePtr CreateFile(const std::string& AFileName, std::int64_t ASize,
                                     std::string& ErrorDesc) override;
  bool GetFileModTime(const std::string& AFileName, std::int64_t& AModTimeNs) override;
  bool SetFileModTime(const std::string& AFileName, std::int64_t AModTimeNs) override;
  bool IsRegularFile(const std::string& AFileName) override;
  bool IsLink(const std::string& APath) override;
};

// The program's shared local storage, alive from start to exit.
TVirtualIOWindows& LocalVirtualIO();
