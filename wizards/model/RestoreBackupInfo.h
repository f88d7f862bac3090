#pragma once
// One backup as the restore wizard lists it: a scanned backup folder, a parent read from disk for
// it, or a folder of loose disk files (a pseudo-backup the conversion offers). Plain data apart
// from the parent link; nothing here raises.
#include <cstdint>
#include <memory>
#include <string>

#include "records/BackupDetails.h"
#include "records/FileForBackup.h"
#include "records/VMInfo.h"

class TRestoreBackupInfo {
 public:
  // A walk along parents read from disk stops after this many, so a damaged catalogue whose
  // parents name each other far away still ends.
  static constexpr int MaxParents = 100;

  TRestoreBackupInfo(std::string AFolder, std::string AFileName, TFilesForBackup ABackupFiles,
                     TBackupDetails ABackupDetails, bool ABackupIsValid, std::int32_t ABackupNumber);
  // A parent read from disk, named by another spelling of a folder already read as ARead: it
  // shows ARead's files and details (Content()) and keeps its own folder as named, with what
  // that name gives (validity, number, and the date where the info file records none); ARead
  // must outlive it. Its own details hold only the kind and that date.
  TRestoreBackupInfo(std::string AFolder, const TRestoreBackupInfo& ARead, bool ABackupIsValid,
                     std::int32_t ABackupNumber, const TDateTime& ABackupDateTime);
  TRestoreBackupInfo(const TRestoreBackupInfo&) = delete;
  TRestoreBackupInfo& operator=(const TRestoreBackupInfo&) = delete;

  std::string Folder;    // without trailing delimiter
  std::string FileName;  // the info file's name; "X" for a folder of loose disks
  TFilesForBackup BackupFiles;
  TBackupDetails BackupDetails;
  bool BackupIsValid = false;
  std::int32_t BackupNumber = 0;
  bool NotBackupedDisksValid = false;
  TVMDisksInfo NotBackupedDisks;

  // The first parent of the chain that starts at this backup. A parent read from disk is shared
  // by every chain that reaches it, and where such a chain ends depends on where it started:
  // its own Parent() is only the next folder its info file names. Follow chains with
  // TParentWalk.
  TRestoreBackupInfo* Parent() const { return FParent; }
  // The object whose files and details this backup shows: itself, or the one read under another
  // spelling of its folder.
  const TRestoreBackupInfo& Content() const { return FRead ? *FRead : *this; }
  // A parent read from disk for this object, which keeps it alive.
  void SetParent(std::unique_ptr<TRestoreBackupInfo> AParent);
  // A parent owned by someone else (the scanned list, or the parents a scan read from disk,
  // TParentChains), which outlives this object.
  void SetParent(TRestoreBackupInfo* AParent);
  // Parents read from disk, shared with other chains and owned by someone else: this backup's
  // chain takes ACount of them (at least 1), AFirst and those its Parent() links lead to.
  void SetSharedParents(TRestoreBackupInfo* AFirst, int ACount);

 private:
  friend class TParentWalk;
  TRestoreBackupInfo* FParent = nullptr;
  std::unique_ptr<TRestoreBackupInfo> FOwnedParent;
  int FSharedCount = 0;  // 0: FParent's own links say where the chain goes on
  const TRestoreBackupInfo* FRead = nullptr;
};

// The parents of one backup's chain, newest first, as the links made for it give them.
class TParentWalk {
 public:
  explicit TParentWalk(const TRestoreBackupInfo& AFrom) : FAt(&AFrom) {}
  // The next older parent; null once the chain has ended.
  TRestoreBackupInfo* Next();

 private:
  const TRestoreBackupInfo* FAt;
  int FSharedLeft = 0;  // shared parents the chain still takes, FAt included
};

// Same VM: names equal without case, the same ".vmx" path and the same BIOS / instance ids.
bool IsSameBackupVM(const TVMInfo& A, const TVMInfo& B);
// The backup number and date-time a folder's last name component carries; 0 and zero when the
// name does not parse.
void ParseBackupFolderName(const std::string& AFolder, std::int32_t& ANumber, TDateTime& ADateTime);
// A path without its trailing "/" or "\".
std::string WithoutTrailingDelimiter(std::string APath);
