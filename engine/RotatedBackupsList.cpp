/*
 * A folder of rotated backups is read into records that the list owns, linked into chains,
 * searched by number or kind, and pruned on the storage. Collecting reads and checks the folders,
 * then linking resolves parent numbers to pointers; the searches by chain and the deletion of
 * dependents rely on those links. Much of the code depends on the order by backup number, in which
 * a parent comes before what rests on it, so methods sort again before they walk. A failed listing
 * is remembered and blocks the deletion methods until the list is cleared, because a partial view
 * could make good backups look orphaned. Links are plain pointers into the same list and are cut
 * when their target leaves it.
 */
#include "engine/RotatedBackupsList.h"

#include <algorithm>

#include "engine/backupinfo/BackupInfo.h"
#include "engine/backupinfo/FolderListing.h"
#include "foundation/TextUtils.h"
#include "storage/vio/VirtualIO.h"
#include "vsphere/VMWServer.h"

namespace {

bool HasParent(const TRotatedBackupInfo& r) { return r.Kind == rbkDiff || r.Kind == rbkIncr; }
// A missing link of either kind counts. A backup whose parent is a month backup has Parent set but
// gets no FullBackup, so it lacks its chain as well.
bool LacksChain(const TRotatedBackupInfo& r) { return HasParent(r) && (!r.FullBackup || !r.Parent); }
// A parent that is invalid (its folder marked, its info file gone or unreadable) cannot be
// opened either, and neither can anything resting on a backup without its chain.
bool ParentFails(const TRotatedBackupInfo& r) { return r.Parent && (!r.Parent->IsValid || LacksChain(*r.Parent)); }

std::string WithoutWrongSuffix(const std::string& AName) {
  return TextEndsWith(WrongFolderSuffix, AName) ? AName.substr(0, AName.size() - 6) : AName;
}

// What reading a folder asks of the storage once the whole listing has succeeded.
enum class TFolderAction { None, Remove, MarkWrong };

}  // namespace

void TRotatedBackupsList::Clear() {
  FList.clear();
  Sorted = false;
  FListingFailed = false;
}

TRotatedBackupInfo* TRotatedBackupsList::GetItem(std::int32_t Index) const {
  return Index >= 0 && Index < Count() ? FList[Index].get() : nullptr;
}

void TRotatedBackupsList::Add(std::unique_ptr<TRotatedBackupInfo> APItem) {
  if (!APItem) return;
  FList.push_back(std::move(APItem));
  // The new record may belong anywhere in the order, so the next lookup by number has to sort
  // first. Links are not made here; that takes AssignParentBackups.
  Sorted = false;
}

void TRotatedBackupsList::AddCopy(const TRotatedBackupInfo* APItem) {
  if (!APItem) return;
  auto copy = std::make_unique<TRotatedBackupInfo>(*APItem);
  // The copied pointers still lead into the source list and would dangle once that list drops its
  // records.
  copy->Parent = nullptr;
  copy->FullBackup = nullptr;
  copy->LinkCut = false;
  Add(std::move(copy));
}

std::unique_ptr<TRotatedBackupsList> TRotatedBackupsList::CreateCopy() const {
  auto copy = std::make_unique<TRotatedBackupsList>(VMWServer);
  for (const auto& r : FList) copy->AddCopy(r.get());
  // The copy inherits the failure, so it refuses to delete folders just as its source does. Links
  // are then rebuilt from numbers and folder names, and LinkCut starts out false.
  copy->FListingFailed = FListingFailed;
  copy->FRenameWrongFolders = FRenameWrongFolders;
  copy->AssignParentBackups();
  return copy;
}

bool TRotatedBackupsList::Init(TVirtualIO* VirtualIO, const std::string& AFolder, const std::string& APrefix,
                               bool DoRemoveEmptyFolders, bool DoRenameWrongFolders) {
  Clear();
  if (!VirtualIO) return false;
  const bool listed =
      CollectAndValidateBackups(VirtualIO, AFolder, APrefix, DoRemoveEmptyFolders, DoRenameWrongFolders);
  // Linking runs after a failed listing too, so the records that were read can still be searched
  // by chain.
  AssignParentBackups();
  return listed;
}

bool TRotatedBackupsList::CollectAndValidateBackups(TVirtualIO* VirtualIO, const std::string& AFolder,
                                                    const std::string& APrefix, bool DoRemoveEmptyFolders,
                                                    bool DoRenameWrongFolders,
                                                    const TRotatedBackupKinds& IncludeFilter) {
  if (!VirtualIO) return false;
  Sorted = false;
  // Kept beyond this call because MarkWrong also runs later, during the orphan cleanup.
  FRenameWrongFolders = DoRenameWrongFolders;
  const std::string base = VirtualIO->IncludeTrailingPathDelim(AFolder);
  std::vector<std::string> names;
  if (AFolder.empty() || !ListFolderDirs(*VirtualIO, base, APrefix + "*", names)) {
    // Without this flag a folder that could not be listed would look the same as one without
    // backups.
    FListingFailed = true;
    return false;
  }

  std::vector<std::unique_ptr<TRotatedBackupInfo>> found;
  for (const std::string& name : names) {
    const std::string upper = UpperCaseAscii(name);
    // The listing pattern already asks for the prefix, but the test also protects substr below,
    // which throws when the name is shorter than the prefix.
    if (!TextStartsWith(APrefix, upper)) continue;
    auto r = std::make_unique<TRotatedBackupInfo>();
    // A folder whose name does not parse gets no record, so nothing here renames or deletes it.
    if (!r->ParseBkpDirName(upper.substr(APrefix.size()))) continue;
    if (!IncludeFilter.empty() && !IncludeFilter.count(r->Kind)) continue;
    // The path keeps the listed spelling; the upper-case form serves matching alone, as a storage
    // may tell case apart.
    r->Folder = base + name;
    found.push_back(std::move(r));
  }

  // Nothing on the storage changes until every folder has been read: a listing that breaks off
  // midway leaves the folders as they were.
  bool failed = false;
  std::vector<TFolderAction> actions(found.size(), TFolderAction::None);
  for (std::size_t i = 0; i < found.size(); ++i) {
    TRotatedBackupInfo& r = *found[i];
    // Emptiness is tested before the validity check below, so an empty folder already marked as
    // wrong can still be removed.
    if (VirtualIO->IsDirEmpty(r.Folder)) {
      r.IsEmpty = true;
      if (r.IsValid) {
        r.IsValid = false;
        r.InvalidReason = "Empty folder";
        actions[i] = TFolderAction::MarkWrong;
      }
      // Removal replaces a planned rename. An already marked folder has no other action to
      // replace.
      if (DoRemoveEmptyFolders) actions[i] = TFolderAction::Remove;
      continue;
    }
    if (!r.IsValid) continue;
    std::string infoFile, error;
    TBackupInfoFailure failure = bifNone;
    // When the lookup fails, infoFile carries the error text instead of a file name.
    bool loaded = TBackupInfo::GetBackupInfoFileNameEx(VirtualIO, r.Folder, "", infoFile, failure);
    if (!loaded)
      error = infoFile;
    else
      loaded = TBackupInfo::LoadBackupInfoEx(VirtualIO, r.Folder, infoFile, r.BackupFiles, r.Details, error, failure);
    if (!loaded) {
      LogWarning("Backup \"" + r.Folder + "\" : is wrong : " + error);
      r.IsValid = false;
      r.InvalidReason = error;
      // A storage that could not answer says nothing about the backup itself.
      if (failure == bifStorage || failure == bifArguments)
        failed = true;
      else
        actions[i] = TFolderAction::MarkWrong;
      continue;
    }
    if (HasParent(r)) {
      // The parent folder recorded in the backup's details outranks the number in the folder name.
      // If it ends in VMW2021_03_01_22_00F%12, the parent number becomes 12; if it does not parse,
      // the number from the name stays.
      const std::string parentName = UpperCaseAscii(LastPathComponent(r.Details.ParentFolder));
      TRotatedBackupInfo parent;
      if (TextStartsWith(APrefix, parentName) && parent.ParseBkpDirName(parentName.substr(APrefix.size())))
        r.ParentBkpNum = parent.BkpNum;
      // Linking and deletion both need parents with smaller numbers, so backup 13 with parent 13
      // or 14 is invalid. A parent number of -1 passes here and simply finds no parent later.
      if (r.ParentBkpNum >= r.BkpNum) {
        r.IsValid = false;
        r.InvalidReason = "Backup number (" + std::to_string(r.BkpNum) + ") <= parent backup number (" +
                          std::to_string(r.ParentBkpNum) + ")";
        actions[i] = TFolderAction::MarkWrong;
      }
    }
  }

  // The flag is set but not reset here, so a failure from an earlier call stays in force until
  // Clear.
  if (failed) FListingFailed = true;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // After a failure all records enter the list but no folder is touched. Otherwise a folder
    // chosen for removal gets no record.
    if (!failed && actions[i] == TFolderAction::Remove) {
      DeleteFolder(VirtualIO, found[i]->Folder);
      continue;
    }
    if (!failed && actions[i] == TFolderAction::MarkWrong) MarkWrong(VirtualIO, *found[i]);
    FList.push_back(std::move(found[i]));
  }
  return !failed;
}

void TRotatedBackupsList::MarkWrong(TVirtualIO* VirtualIO, TRotatedBackupInfo& ARecord) {
  // The suffix test keeps a second pass from producing a doubled ending.
  if (!VirtualIO || !FRenameWrongFolders || TextEndsWith(WrongFolderSuffix, ARecord.Folder)) return;
  const std::string renamed = ARecord.Folder + WrongFolderSuffix;
  // Folder changes only after the rename succeeded, so it goes on naming the directory that
  // exists.
  if (VirtualIO->RenameDir(ARecord.Folder, renamed)) ARecord.Folder = renamed;
}

void TRotatedBackupsList::SortByBkpNum() {
  // The comparison dereferences both sides, so empty slots must go first. Sorting moves the owning
  // pointers and not the records, which keeps Parent and FullBackup valid.
  std::erase(FList, nullptr);
  std::stable_sort(FList.begin(), FList.end(), [](const auto& a, const auto& b) {
    if (a->BkpNum != b->BkpNum) return a->BkpNum < b->BkpNum;
    return CompareDateTimeMs(a->DTM, b->DTM) < 0;
  });
  Sorted = true;
}

// One ascending pass is enough, because a parent's own FullBackup is settled before its children
// are reached. With full 10, differential 12 on 10 and incremental 13 on 12, the differential gets
// 10 as its full backup and the incremental then takes 10 from it.
void TRotatedBackupsList::AssignParentBackups() {
  SortByBkpNum();
  for (const auto& item : FList) {
    TRotatedBackupInfo& r = *item;
    std::int32_t index = -1;
    if (!HasParent(r) || !FindBackupByNumber(r.ParentBkpNum, index)) continue;
    TRotatedBackupInfo* parent = FList[index].get();
    r.Parent = parent;
    // A matching number alone is not proof, so the parent's folder name must also be the one
    // recorded in the details. The suffix is ignored since the parent may have been renamed after
    // this backup was made. Invalid records skip the test, as their details may not have been
    // loaded.
    if (r.IsValid && !SameTextAscii(WithoutWrongSuffix(parent->FolderWithoutPath()),
                                    LastPathComponent(r.Details.ParentFolder))) {
      r.Parent = nullptr;
      r.FullBackup = nullptr;
      continue;
    }
    if (parent->Kind == rbkFull)
      r.FullBackup = parent;
    else if (HasParent(*parent))
      r.FullBackup = parent->FullBackup;
  }
}

bool TRotatedBackupsList::FindBackupByNumber(std::int32_t ANum, std::int32_t& Index) {
  if (!Sorted) SortByBkpNum();
  if (ANum < 0) return false;
  const auto it = std::lower_bound(FList.begin(), FList.end(), ANum,
                                   [](const auto& r, std::int32_t num) { return r->BkpNum < num; });
  // When the number is absent, Index is where it would be inserted; for a negative number Index is
  // left alone. Of several equal numbers the search finds the earliest by time.
  Index = static_cast<std::int32_t>(it - FList.begin());
  return it != FList.end() && (*it)->BkpNum == ANum;
}

TRotatedBackupInfo* TRotatedBackupsList::FindBackup(const TRotatedBackupInfo* APBackup, bool CheckBackupContent) {
  std::int32_t index = -1;
  if (!APBackup || !FindBackupByNumber(APBackup->BkpNum, index)) return nullptr;
  TRotatedBackupInfo* r = FList[index].get();
  return r->IsSameBackup(APBackup, CheckBackupContent) ? r : nullptr;
}

std::int32_t TRotatedBackupsList::GetMaxBackupNumber() {
  SortByBkpNum();
  // Invalid backups count as well, so a number held by a wrong folder still raises the maximum. An
  // empty list gives -1.
  return FList.empty() ? -1 : FList.back()->BkpNum;
}

TRotatedBackupInfo* TRotatedBackupsList::GetNewestFullBackup() {
  SortByBkpNum();
  for (auto it = FList.rbegin(); it != FList.rend(); ++it)
    if ((*it)->Kind == rbkFull) return it->get();
  return nullptr;
}

TRotatedBackupInfo* TRotatedBackupsList::GetNewestIncrementalBackupForFullBackup(const TRotatedBackupInfo* APFull) {
  SortByBkpNum();
  if (!APFull) return nullptr;
  // The walk can stop at the full backup's number, since whatever rests on it has a higher one.
  // FullBackup also matches incrementals that reach it through a differential or other
  // incrementals.
  for (auto it = FList.rbegin(); it != FList.rend() && (*it)->BkpNum > APFull->BkpNum; ++it)
    if ((*it)->Kind == rbkIncr && (*it)->FullBackup == APFull) return it->get();
  return nullptr;
}

void TRotatedBackupsList::GetOldestAtEnd(TRotatedBackupKind AKind, TRotatedBackupRefs& AList,
                                         bool RequiredValueOf_IsValid) {
  SortByBkpNum();
  // Records are appended from the highest number down without clearing AList, so the oldest can be
  // taken off the end.
  for (auto it = FList.rbegin(); it != FList.rend(); ++it)
    if ((*it)->Kind == AKind && (*it)->IsValid == RequiredValueOf_IsValid) AList.push_back(it->get());
}

void TRotatedBackupsList::GetMonthBackupsOldestAtEnd(TRotatedBackupRefs& AList, bool RequiredValueOf_IsValid) {
  GetOldestAtEnd(rbkMonth, AList, RequiredValueOf_IsValid);
}

void TRotatedBackupsList::GetFullBackupsOldestAtEnd(TRotatedBackupRefs& AList, bool RequiredValueOf_IsValid) {
  GetOldestAtEnd(rbkFull, AList, RequiredValueOf_IsValid);
}

void TRotatedBackupsList::GetDiffBackupsForFullOldestAtEnd(const TRotatedBackupInfo* APFull,
                                                           TRotatedBackupRefs* AList, bool RequiredValueOf_IsValid) {
  SortByBkpNum();
  if (!APFull || !AList) return;
  for (auto it = FList.rbegin(); it != FList.rend() && (*it)->BkpNum > APFull->BkpNum; ++it)
    if ((*it)->Kind == rbkDiff && (*it)->Parent == APFull && (*it)->IsValid == RequiredValueOf_IsValid)
      AList->push_back(it->get());
}

void TRotatedBackupsList::GetIncrBackupsForFullOldestAtEnd(const TRotatedBackupInfo* APFull,
                                                           TRotatedBackupRefs* AList) {
  SortByBkpNum();
  if (!APFull || !AList) return;
  for (auto it = FList.rbegin(); it != FList.rend() && (*it)->BkpNum > APFull->BkpNum; ++it)
    if ((*it)->Kind == rbkIncr && (*it)->FullBackup == APFull) AList->push_back(it->get());
}

void TRotatedBackupsList::BackupRemoved(const TRotatedBackupInfo* APBackup) { CutLinksTo(APBackup, true); }

// Links are compared by address, so APBackup may already be out of the list but must still be
// alive. Records further down keep their link to their own parent; CutChainsOnFailingParents
// passes the break on to them. AMarkCut can set LinkCut but does not reset it.
void TRotatedBackupsList::CutLinksTo(const TRotatedBackupInfo* APBackup, bool AMarkCut) {
  if (!APBackup) return;
  for (const auto& r : FList) {
    if (r->Parent == APBackup) {
      r->Parent = nullptr;
      r->LinkCut = r->LinkCut || AMarkCut;
    }
    if (r->FullBackup == APBackup) {
      r->FullBackup = nullptr;
      r->LinkCut = r->LinkCut || AMarkCut;
    }
  }
}

std::unique_ptr<TRotatedBackupInfo> TRotatedBackupsList::RemoveBackupFromList(const TRotatedBackupInfo* APBackup) {
  if (!APBackup) return nullptr;
  const auto it = std::find_if(FList.begin(), FList.end(), [&](const auto& r) { return r.get() == APBackup; });
  if (it == FList.end()) return nullptr;
  std::unique_ptr<TRotatedBackupInfo> taken = std::move(*it);
  // The emptied slot must be erased before CutLinksTo, which dereferences every entry. Passing
  // false leaves LinkCut unchanged, so merely taking a record out does not mark its dependents for
  // deletion; the caller now owns the record.
  FList.erase(it);
  CutLinksTo(taken.get(), false);
  return taken;
}

bool TRotatedBackupsList::DeleteBackupFromDisk(TVirtualIO* VirtualIO, TRotatedBackupInfo*& APBackup) {
  if (!APBackup || !VirtualIO || FListingFailed) return false;
  // This must precede the removal, which clears the same links without marking them. The mark is
  // what later lets the orphan cleanup delete the dependents.
  BackupRemoved(APBackup);
  std::unique_ptr<TRotatedBackupInfo> taken = RemoveBackupFromList(APBackup);
  if (!taken) return false;
  // The record dies when this method returns, so the caller's pointer is cleared first. By now it
  // has left the list, even if deleting the folder fails.
  APBackup = nullptr;
  return DeleteFolder(VirtualIO, taken->Folder);
}

bool TRotatedBackupsList::DeleteDependentsFromDisk(TVirtualIO* VirtualIO, const TRotatedBackupInfo* APBackup) {
  if (!APBackup || !VirtualIO || FListingFailed) return false;
  SortByBkpNum();
  // The step bound guards links that loop (an invalid record may name itself as its parent).
  const auto restsOn = [&](const TRotatedBackupInfo& r) {
    std::int32_t steps = 0;
    for (const TRotatedBackupInfo* p = r.Parent; p && steps <= Count(); p = p->Parent, ++steps)
      if (p == APBackup) return true;
    return false;
  };
  // Parents have smaller numbers: from the highest number down, nothing goes before what rests on it.
  TRotatedBackupRefs doomed;
  // The dependents are gathered before any deletion, because deleting erases list entries and cuts
  // the very links restsOn follows.
  for (auto it = FList.rbegin(); it != FList.rend(); ++it)
    if (it->get() != APBackup && HasParent(**it) && restsOn(**it)) doomed.push_back(it->get());
  bool all = true;
  // The deletion stands left of the operator so that it still runs after an earlier one failed.
  for (TRotatedBackupInfo* r : doomed) all = DeleteBackupFromDisk(VirtualIO, r) && all;
  return all;
}

bool TRotatedBackupsList::DeleteBackupWithDependentsFromDisk(TVirtualIO* VirtualIO, TRotatedBackupInfo*& APBackup) {
  // If a dependent could not be deleted, the backup itself stays on the storage and APBackup keeps
  // its value.
  return DeleteDependentsFromDisk(VirtualIO, APBackup) && DeleteBackupFromDisk(VirtualIO, APBackup);
}

void TRotatedBackupsList::CutChainsOnFailingParents() {
  SortByBkpNum();
  // Parents have smaller numbers: a break passes down the chain, and with it whether this list made it.
  for (const auto& r : FList)
    if (HasParent(*r) && ParentFails(*r)) {
      // The parent's mark has to be read before Parent is cleared. Suppose 12 was deleted, 13
      // rested on it and 14 rests on 13: 13 already has the mark, and 14 takes it over here. Under
      // a parent that is merely invalid, 14 loses its links but gets no mark.
      r->LinkCut = r->LinkCut || r->Parent->LinkCut;
      r->Parent = nullptr;
      r->FullBackup = nullptr;
    }
}

void TRotatedBackupsList::DeleteDiffIncrBackupsWithoutFullBackupFromDisk(TVirtualIO* VirtualIO) {
  if (!VirtualIO || FListingFailed) return;
  CutChainsOnFailingParents();
  // The list is ascending, so the first full backup met is the oldest one; -1 means there is none.
  std::int32_t oldestFull = -1;
  for (const auto& r : FList)
    if (r->Kind == rbkFull) {
      oldestFull = r->BkpNum;
      break;
    }
  // Going down by index lets an entry be erased without shifting those still to be visited, and
  // dependents go before their parents.
  for (std::size_t i = FList.size(); i-- > 0;) {
    TRotatedBackupInfo& r = *FList[i];
    if (!LacksChain(r)) continue;
    if (!r.LinkCut) {
      // Not this list's doing: the chain may have been broken by hand or by a failed read.
      if (r.IsValid) {
        r.IsValid = false;
        r.InvalidReason = "Missing parent backup";
      }
      // An unmarked orphan is kept, and marked wrong, unless it is older than every full backup in
      // the list. With 20 as the oldest full backup, orphan 23 stays and orphan 15 is deleted.
      // With no full backup at all, each unmarked orphan stays.
      if (oldestFull < 0 || r.BkpNum >= oldestFull) {
        MarkWrong(VirtualIO, r);
        continue;
      }
    }
    std::unique_ptr<TRotatedBackupInfo> taken = std::move(FList[i]);
    FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
    // The record is out of the list but still alive, so links to it can be found by address and
    // marked as cut.
    BackupRemoved(taken.get());
    DeleteFolder(VirtualIO, taken->Folder);
  }
}

TRotatedBackupInfo* TRotatedBackupsList::GetMonthBackupForFullBackupDate(const TRotatedBackupInfo& AFull,
                                                                        std::int32_t AHistoryDayOfMonth) {
  SortByBkpNum();
  std::int32_t startY = AFull.Y, startM = AFull.M;
  // The period runs from the history day to the day before it in the next month. With history day
  // 15, a full backup of 10 January 2021 steps back to December 2020, so the period is 15 December
  // to 14 January. The decrement happens only when the day lies before the history day.
  if (AFull.D < AHistoryDayOfMonth && --startM < 1) {
    startM = 12;
    --startY;
  }
  std::int32_t endY = startY, endM = startM + 1;
  if (endM > 12) {
    endM = 1;
    ++endY;
  }
  // Of several valid month backups in the period, the one with the lowest number is returned.
  for (const auto& r : FList)
    if (r->Kind == rbkMonth && r->IsValid &&
        ((r->Y == startY && r->M == startM && r->D >= AHistoryDayOfMonth) ||
         (r->Y == endY && r->M == endM && r->D < AHistoryDayOfMonth)))
      return r.get();
  return nullptr;
}

bool TRotatedBackupsList::IncrementalBackupChainIsValid(const TRotatedBackupInfo* APPotentialParentBackup,
                                                        const TVMInfo& VMInfo,
                                                        const TFilesForBackup& IncrementalBackupFiles) {
  std::string reason;
  // The disks of the new backup are checked before the chain, since without change tracking on
  // them no parent would serve.
  if (!CheckDisksChangeTracking(IncrementalBackupFiles, reason)) {
    if (!reason.empty()) LogWarning(reason);
    return false;
  }
  const TRotatedBackupInfo* b = APPotentialParentBackup;
  if (!b) return false;
  // Parents have smaller numbers; the bound only guards records linked by hand.
  for (std::int32_t steps = 0;; ++steps) {
    if (!b->IsValid) {
      reason = b->InvalidReason;
      break;
    }
    // The new backup's disks are compared with each backup on the way up, so a disk added after
    // the full backup breaks the chain even if a later incremental holds it.
    if (!b->IsSameVirtualMachine(VMInfo, IncrementalBackupFiles, reason)) break;
    if (!CheckDisksChangeTracking(b->BackupFiles, reason)) break;
    // The kind recorded in the details decides where the chain ends, not the letter in the folder
    // name.
    if (b->Details.BackupKind == bckkFull) return true;
    if (b->Details.BackupKind == bckkUnknown) {
      reason = "Unknown backup kind";
      break;
    }
    if (!b->Parent || steps > Count()) {
      reason = "Missing parent backup";
      break;
    }
    b = b->Parent;
  }
  // Each break leaves b on the backup that failed, so the message names that folder and not the
  // one the walk began with.
  LogWarning("Invalid backup in incremental backup chain \"" + b->Folder + "\" : " + reason);
  return false;
}

void TRotatedBackupsList::LogWarning(const std::string& AMsg) {
  // Without a server object the messages are dropped and the work goes on.
  if (VMWServer) VMWServer->LogMsg(almtWarning, AMsg);
}

bool TRotatedBackupsList::DeleteFolder(TVirtualIO* VirtualIO, const std::string& AFolder) {
  std::string why;
  const bool deleted = TBackupInfo::DeleteBackupFolder(VirtualIO, AFolder, why);
  // Any text the deletion hands back is logged, whatever its result.
  if (!why.empty()) LogWarning(why);
  return deleted;
}
