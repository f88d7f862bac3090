#pragma once
// The parents a scan reads from disk for its backups that rest on no scanned backup: from the
// backup itself, each differential or incremental names its parent folder, whose info file
// gives the parent (with the number and date its folder name carries) and names the next. The
// walk stops at a parent that cannot be read, at a folder already in the chain (the backup's own
// included; the same directory by any path), and after TRestoreBackupInfo::MaxParents parents;
// another VM's backup stays as an empty parent of unknown kind, which ends it.
//
// Each directory's info file is read once per scan, whatever path names it, into one parent
// object shared by every chain that reaches it wherever the chain started
// (TRestoreBackupInfo::SetSharedParents). A chain shows a parent's folder as its child names it:
// another spelling of a directory already read gets a small object of its own that shows the
// one read (TRestoreBackupInfo::Content). Memory follows the directories and the names there
// are, and a walk costs at most MaxParents steps of pointer chasing.
//
// The objects made here are owned by this object (or by whoever takes them) and only pointed
// to by the backups; they must outlive those backups' chains. One thread; nothing raises but
// std::bad_alloc.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "wizards/model/RestoreBackupInfo.h"

class TParentChains {
 public:
  // AInfoReads and ASteps count the info files loaded and the links walked.
  TParentChains(std::uint64_t& AInfoReads, std::uint64_t& ASteps) : FInfoReads(AInfoReads), FSteps(ASteps) {}

  // Gives ABackup its chain of parents read from disk (none when it names no readable parent).
  void InitParent(TRestoreBackupInfo& ABackup);
  // The parent objects some chain uses; the chains handed out point into them.
  std::vector<std::unique_ptr<TRestoreBackupInfo>> TakeObjects() { return std::move(FObjects); }

 private:
  struct TFolder;
  // One directory, by device and inode (a path that cannot be seen is a directory of its own).
  struct TDirectory {
    bool Looked = false;                        // its info file was looked for
    TRestoreBackupInfo* Backup = nullptr;       // its backup, when the info file could be read
    std::unique_ptr<TRestoreBackupInfo> Owned;  // that backup until a chain takes it
    bool DatedByFile = false;                   // else the name it was read under gave the date
    bool NextLooked = false;
    TFolder* Next = nullptr;  // the folder its backup names as parent, if it names one
    std::uint64_t SeenBy = 0;  // the last walk to reach it
  };
  // A directory as an info file names it.
  struct TFolder {
    const std::string* Path = nullptr;  // the key it is kept under
    TDirectory* Directory = nullptr;
    TRestoreBackupInfo* AsNamed = nullptr;  // its backup as a parent named so
    TRestoreBackupInfo* Empty = nullptr;    // it as another VM's backup
  };

  TFolder& Folder(const std::string& APath);
  // The directory's backup (read on first use, under AFolder's name), or null when its info file
  // cannot be read.
  TRestoreBackupInfo* Load(TFolder& AFolder);
  // The folder's backup as a chain takes it after a backup of AChildVM: the backup as named, or
  // an empty parent when it is another VM's; null when it cannot be read.
  TRestoreBackupInfo* AsParent(TFolder& AFolder, const TVMInfo& AChildVM);
  TRestoreBackupInfo* AsNamed(TFolder& AFolder);
  TFolder* NamedParent(TDirectory& ADirectory);
  bool Seen(const TFolder& AFolder) const { return AFolder.Directory->SeenBy == FWalk; }
  void See(const TFolder& AFolder) { AFolder.Directory->SeenBy = FWalk; }

  std::uint64_t& FInfoReads;
  std::uint64_t& FSteps;
  std::unordered_map<std::string, TFolder> FFolders;         // by path as named; nodes stay put
  std::unordered_map<std::string, TDirectory> FDirectories;  // by device and inode (or path)
  std::uint64_t FWalk = 0;
  std::vector<std::unique_ptr<TRestoreBackupInfo>> FObjects;
};
