#pragma once
// The parents a scan reads from disk for its backups that rest on no scanned backup: from the
// backup itself, each differential or incremental names its parent folder, whose info file
// gives the parent (with the number and date its folder name carries) and names the next. The
// walk stops at a parent that cannot be read, at a folder already in the chain (the backup's own
// included; the same directory by any path), and after TRestoreBackupInfo::MaxParents parents;
// another VM's backup stays as an empty parent of unknown kind, which ends it. Each folder's info
// file is read once per scan, and backups naming the same parents share the parent objects, so
// the work follows the folders and files there are, not how often the info files name them.
//
// The objects made here are owned by this object (or by whoever takes them) and only pointed
// to by the backups; they must outlive those backups' use of Parent(). One thread; nothing
// raises but std::bad_alloc.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wizards/model/RestoreBackupInfo.h"

class TParentChains {
 public:
  // AInfoReads and ASteps count the info files loaded and the links walked or made.
  TParentChains(std::uint64_t& AInfoReads, std::uint64_t& ASteps) : FInfoReads(AInfoReads), FSteps(ASteps) {}

  // Gives ABackup its chain of parents read from disk (none when it names no readable parent).
  void InitParent(TRestoreBackupInfo& ABackup);
  // The parent objects made so far; the chains handed out point into them.
  std::vector<std::unique_ptr<TRestoreBackupInfo>> TakeObjects() { return std::move(FObjects); }

 private:
  struct TLoaded {
    bool Ok = false;
    std::string InfoName;
    TFilesForBackup Files;
    TBackupDetails Details;
    bool Valid = true;
    std::int32_t Number = 0;
  };
  // The parent folders that follow a first parent read for a backup of the same VM, up to the
  // chain's limit: each folder's info file names the next. Folders are never repeated (an
  // info file naming a folder already walked ends it); the last one may be another VM's.
  struct TWalk {
    std::vector<std::string> Folders;
    bool LastIsOtherVM = false;
    std::unordered_map<std::string, std::size_t> Position;  // folder identity -> index
  };

  // The same directory by any path: its device and inode, or its text when it cannot be seen.
  const std::string& Identity(const std::string& AFolder);
  const TLoaded& Load(const std::string& AFolder);
  const TWalk& Walk(const std::string& AFirst);
  // The parent for AFolder holding its backup, whose own chain has ALength - 1 more parents.
  TRestoreBackupInfo* Chain(const TWalk& AWalk, std::size_t ALength);
  TRestoreBackupInfo* Make(const std::string& AFolder, bool AEmpty);

  std::uint64_t& FInfoReads;
  std::uint64_t& FSteps;
  std::unordered_map<std::string, std::string> FIdentities;
  std::unordered_map<std::string, TLoaded> FLoaded;
  std::unordered_map<std::string, TWalk> FWalks;
  // Parents holding their folder's backup, by folder and chain length; empty parents by folder.
  std::map<std::pair<std::string, std::size_t>, TRestoreBackupInfo*> FFull;
  std::unordered_map<std::string, TRestoreBackupInfo*> FEmpty;
  std::vector<std::unique_ptr<TRestoreBackupInfo>> FObjects;
};
