#pragma once
// The parents a scan reads from disk for its backups that rest on no scanned backup: from the
// backup itself, each differential or incremental names its parent folder, whose info file
// gives the parent (with the number and date its folder name carries) and names the next. The
// walk stops at a parent that cannot be read, at a folder already in the chain (the backup's own
// included; the same directory by any path), and after TRestoreBackupInfo::MaxParents parents;
// another VM's backup stays as an empty parent of unknown kind, which ends it.
//
// Each folder's info file is read once per scan into one parent object, shared by every chain
// that reaches it wherever the chain started (TRestoreBackupInfo::SetSharedParents): memory
// follows the folders there are, and a walk costs at most MaxParents steps of pointer chasing.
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
  // A folder as an info file names it; the same directory named in two ways is two of these
  // with one identity (their parents carry the folder as named).
  struct TFolder {
    const std::string* Path = nullptr;  // the key it is kept under
    std::size_t Identity = 0;
    bool Looked = false;                        // its info file was looked for
    TRestoreBackupInfo* Backup = nullptr;       // its backup, when the info file could be read
    std::unique_ptr<TRestoreBackupInfo> Owned;  // that backup until a chain takes it
    TRestoreBackupInfo* Empty = nullptr;        // it as another VM's backup
    bool NextLooked = false;
    TFolder* Next = nullptr;  // the folder its backup names as parent, if it names one
  };

  TFolder& Folder(const std::string& APath);
  // Its backup (loaded on first use), or null when its info file cannot be read.
  TRestoreBackupInfo* Load(TFolder& AFolder);
  // The folder's backup as a chain takes it after a backup of AChildVM: the backup itself, or
  // an empty parent when it is another VM's; null when it cannot be read.
  TRestoreBackupInfo* AsParent(TFolder& AFolder, const TVMInfo& AChildVM);
  TFolder* NamedParent(TFolder& AFolder);
  bool Seen(const TFolder& AFolder) const { return FSeen[AFolder.Identity] == FWalk; }
  void See(const TFolder& AFolder) { FSeen[AFolder.Identity] = FWalk; }

  std::uint64_t& FInfoReads;
  std::uint64_t& FSteps;
  std::unordered_map<std::string, TFolder> FFolders;          // by path as named; nodes stay put
  std::unordered_map<std::string, std::size_t> FIdentities;  // device and inode (or path) -> index
  std::vector<std::uint64_t> FSeen;                           // per identity: the last walk to see it
  std::uint64_t FWalk = 0;
  std::vector<std::unique_ptr<TRestoreBackupInfo>> FObjects;
};
