#pragma once
// The backups of one rotated backups folder on one storage: read and validated against their
// backup-info files, linked to their parents and full backups, queried by the rotation and the
// restore side. Validation never deletes a doubtful backup: it is marked invalid and, on
// request, its folder gets the "_WRONG" ending.
//
// A listing that could not be completed (missing folder, a folder or an info file the storage
// could not list or read) is reported by Init and CollectAndValidateBackups; such a list then
// renames and deletes nothing, neither while reading nor later, because what it lacks is unknown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/RotatedBackupInfo.h"

class TVirtualIO;
class TVMWServer;

using TRotatedBackupRefs = std::vector<TRotatedBackupInfo*>;  // not owning

class TRotatedBackupsList {
 public:
  explicit TRotatedBackupsList(TVMWServer* AVMWServer = nullptr) : VMWServer(AVMWServer) {}
  TRotatedBackupsList(const TRotatedBackupsList&) = delete;
  TRotatedBackupsList& operator=(const TRotatedBackupsList&) = delete;

  void Clear();
  std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
  TRotatedBackupInfo* GetItem(std::int32_t Index) const;
  void Add(std::unique_ptr<TRotatedBackupInfo> APItem);
  void AddCopy(const TRotatedBackupInfo* APItem);
  std::unique_ptr<TRotatedBackupsList> CreateCopy() const;

  // Clear, then (with a storage) collect without filter and link parents. False when the
  // listing failed or no storage was given.
  bool Init(TVirtualIO* VirtualIO, const std::string& AFolder, const std::string& APrefix,
            bool DoRemoveEmptyFolders, bool DoRenameWrongFolders);
  // Appends the backups of AFolder. Empty folders are removed and wrong folders renamed only
  // when the whole listing succeeded.
  bool CollectAndValidateBackups(TVirtualIO* VirtualIO, const std::string& AFolder, const std::string& APrefix,
                                 bool DoRemoveEmptyFolders, bool DoRenameWrongFolders,
                                 const TRotatedBackupKinds& IncludeFilter = {});
  // False once a listing into this list failed (until Clear).
  bool ListingSucceeded() const { return !FListingFailed; }

  void SortByBkpNum();
  void AssignParentBackups();
  bool FindBackupByNumber(std::int32_t ANum, std::int32_t& Index);
  TRotatedBackupInfo* FindBackup(const TRotatedBackupInfo* APBackup, bool CheckBackupContent);
  std::int32_t GetMaxBackupNumber();
  TRotatedBackupInfo* GetNewestFullBackup();
  TRotatedBackupInfo* GetNewestIncrementalBackupForFullBackup(const TRotatedBackupInfo* APFull);
  // The "OldestAtEnd" queries append, highest number first; calling one with true and then
  // with false leaves the oldest invalid record (else the oldest valid one) last.
  void GetMonthBackupsOldestAtEnd(TRotatedBackupRefs& AList, bool RequiredValueOf_IsValid);
  void GetFullBackupsOldestAtEnd(TRotatedBackupRefs& AList, bool RequiredValueOf_IsValid);
  void GetDiffBackupsForFullOldestAtEnd(const TRotatedBackupInfo* APFull, TRotatedBackupRefs* AList,
                                        bool RequiredValueOf_IsValid);
  void GetIncrBackupsForFullOldestAtEnd(const TRotatedBackupInfo* APFull, TRotatedBackupRefs* AList);

  // Cuts every link to APBackup, whose folder is gone or no longer a full backup; the record
  // stays in the list, and the chains resting on it count as cut by this list.
  void BackupRemoved(const TRotatedBackupInfo* APBackup);
  // Hands the record to the caller and clears every link to it; null when it is not in the
  // list. The backup may still exist, so the chains resting on it do not count as cut: a caller
  // that sets a backup aside takes its chain along before cleaning orphans.
  std::unique_ptr<TRotatedBackupInfo> RemoveBackupFromList(const TRotatedBackupInfo* APBackup);
  // Takes the record out, deletes its folder (its info file first: TBackupInfo::DeleteBackupFolder)
  // and frees it (also when the folder stays); APBackup becomes null. Answers whether the folder
  // went. After a failed listing nothing is deleted and the record stays.
  bool DeleteBackupFromDisk(TVirtualIO* VirtualIO, TRotatedBackupInfo*& APBackup);
  // Deletes, newest first, every differential and incremental backup resting on APBackup however
  // deep, so that a deletion stopped at any point leaves no backup whose base is gone. Answers
  // whether all their folders went; their records leave the list either way.
  bool DeleteDependentsFromDisk(TVirtualIO* VirtualIO, const TRotatedBackupInfo* APBackup);
  // DeleteDependentsFromDisk, then DeleteBackupFromDisk once they all went; a backup something
  // still rests on stays (APBackup then stays set).
  bool DeleteBackupWithDependentsFromDisk(TVirtualIO* VirtualIO, TRotatedBackupInfo*& APBackup);
  // Differential and incremental backups whose parent is invalid (folder marked, info file gone
  // or unreadable) or itself without its chain lose their links to parent and full backup, as
  // does whatever rests on them: no chain of the list then counts as whole that cannot be opened.
  void CutChainsOnFailingParents();
  // Differential and incremental backups without their chain (a parent missing, not linked, or
  // itself invalid, and whatever rests on such a backup): those whose chain a removal from this
  // list cut are deleted; the others are marked wrong, and deleted once their number is below
  // the oldest full backup of the list.
  void DeleteDiffIncrBackupsWithoutFullBackupFromDisk(TVirtualIO* VirtualIO);
  // The first valid month backup of the month period AFull falls in; periods start on day
  // AHistoryDayOfMonth.
  TRotatedBackupInfo* GetMonthBackupForFullBackupDate(const TRotatedBackupInfo& AFull,
                                                      std::int32_t AHistoryDayOfMonth);
  // Whether a new incremental backup of the VM may rest on APPotentialParentBackup.
  bool IncrementalBackupChainIsValid(const TRotatedBackupInfo* APPotentialParentBackup, const TVMInfo& VMInfo,
                                     const TFilesForBackup& IncrementalBackupFiles);

 private:
  void LogWarning(const std::string& AMsg);
  // Deletes a backup folder from the storage, warning with the storage's reason where the
  // deletion met one of its bounds.
  bool DeleteFolder(TVirtualIO* VirtualIO, const std::string& AFolder);
  // Appends the records of one kind and validity, highest number first.
  void GetOldestAtEnd(TRotatedBackupKind AKind, TRotatedBackupRefs& AList, bool RequiredValueOf_IsValid);
  void MarkWrong(TVirtualIO* VirtualIO, TRotatedBackupInfo& ARecord);
  void CutLinksTo(const TRotatedBackupInfo* APBackup, bool AMarkCut);

  std::vector<std::unique_ptr<TRotatedBackupInfo>> FList;
  TVMWServer* VMWServer = nullptr;  // only for warnings; may be null
  bool Sorted = false;
  bool FListingFailed = false;
  bool FRenameWrongFolders = false;  // as the last listing was asked
};
