// The full-backups folder kept in step with the backups folder, and the rotation steps that
// wait for the new backup to succeed.
#include "engine/BackupRotation.h"
#include "engine/BackupRotationPurge.h"
#include "engine/RotatedBackupsList.h"
#include "foundation/TextUtils.h"
#include "storage/vio/VirtualIO.h"
#include "vsphere/VMWServer.h"

namespace {

// Renames the record's folder to the name its fields give; a failed move keeps the old path.
void RenameToOwnName(TVirtualIO& AIO, TRotatedBackupInfo& ARecord, const std::string& ARoot,
                     const std::string& APrefix) {
  const std::string name = ARecord.MakeFolderName(APrefix);
  if (name.empty()) return;
  const std::string path = ARoot + "/" + name;
  if (SameTextAscii(path, ARecord.Folder)) return;
  if (AIO.RenameDir(ARecord.Folder, path)) ARecord.Folder = path;
}

}  // namespace

// Works from two complete listings: full and month copies without a backup are deleted, the others
// take their backup's kind, and a pair with an invalid side becomes invalid on both sides. The
// result is false only when a listing fails; deletions and renames do not influence it.
bool SynchronizeFullBackupsFolder(TVMWServer& Server, const std::string& BackupsFolder,
                                  const std::string& FullBackupsFolder, const std::string& FolderNamePrefix,
                                  bool DoRemoveEmptyFolders, bool DoRenameWrongFolders, std::string& ErrorDesc,
                                  TVirtualIO* LocalIO) {
  ErrorDesc.clear();
  TVirtualIO& io = RotationIO(LocalIO);
  const std::string backupsRoot = io.ExcludeTrailingPathDelim(BackupsFolder);
  const std::string copiesRoot = io.ExcludeTrailingPathDelim(FullBackupsFolder);
  TRotatedBackupsList backups(&Server);
  TRotatedBackupsList copies(&Server);
  // Read both before touching either: a copy is deleted only when its backup is known to be gone.
  for (const auto& [list, root] : {std::pair{&backups, backupsRoot}, std::pair{&copies, copiesRoot}})
    if (!list->Init(&io, root, FolderNamePrefix, DoRemoveEmptyFolders, DoRenameWrongFolders)) {
      ErrorDesc = BackupsListingFailedText(root);
      return false;
    }

  // Gathered as pointers before the loop, so that the walk does not depend on list positions while
  // copies are being deleted.
  TRotatedBackupRefs refs;
  for (std::int32_t i = copies.Count() - 1; i >= 0; --i) {
    TRotatedBackupInfo* copy = copies.GetItem(i);
    if (copy->Kind == rbkFull || copy->Kind == rbkMonth) refs.push_back(copy);
  }
  for (TRotatedBackupInfo* copy : refs) {
    TRotatedBackupInfo* own = backups.FindBackup(copy, true);
    if (!own) {
      copies.DeleteBackupFromDisk(&io, copy);
      continue;
    }
    if (SameTextAscii(copy->FolderWithoutPath(), own->FolderWithoutPath()) && copy->Kind == own->Kind &&
        copy->IsValid == own->IsValid)
      continue;
    // The backup's kind wins. When RetireFullBackup has turned a full backup into a month one, its
    // copy still says rbkFull here, takes rbkMonth and is then renamed to match.
    copy->Kind = own->Kind;
    if (!copy->IsValid || !own->IsValid) copy->IsValid = own->IsValid = false;
    RenameToOwnName(io, *copy, copiesRoot, FolderNamePrefix);
    RenameToOwnName(io, *own, backupsRoot, FolderNamePrefix);
  }
  return true;
}

bool ApplyDeferredRotation(TVMWServer& Server, const TDeferredRotation& Deferred,
                           const std::string& FullBackupsFolderToSync, std::string& ErrorDesc, TVirtualIO* LocalIO) {
  ErrorDesc.clear();
  TVirtualIO& io = RotationIO(LocalIO);
  if (!Deferred.Pending()) return true;
  const std::string& root = Deferred.BackupRootFolder;
  TRotatedBackupsList list(&Server);
  if (!list.Init(&io, root, Deferred.FolderNamePrefix, true, true)) {
    ErrorDesc = BackupsListingFailedText(root);
    return false;
  }
  // The kept backup goes only once a newer valid full backup stands beside it.
  TRotatedBackupInfo* kept = list.FindBackup(&Deferred.Kept, false);
  TRotatedBackupRefs fulls;
  list.GetFullBackupsOldestAtEnd(fulls, true);
  // The list has the oldest at its end, so front() is the newest. With a kept number of 7, a
  // newest number of 8 passes and 7 or less is refused. If the kept backup is no longer found, one
  // valid full backup is enough.
  if (fulls.empty() || fulls.front() == kept || (kept && fulls.front()->BkpNum <= kept->BkpNum)) {
    ErrorDesc = "No valid full backup newer than \"" + Deferred.Kept.FolderWithoutPath() + "\" found";
    return false;
  }
  // An invalid kept backup is not worth a month slot and is deleted even under draMakeMonth.
  if (kept && kept->Kind == rbkFull)
    RetireFullBackup(io, list, kept, Deferred.Action == draMakeMonth && kept->IsValid, root,
                     Deferred.FolderNamePrefix);
  // Runs after the retirement, so that a backup just moved to month counts too: with HistoryMonths
  // 3 and three month backups already there, it makes four and the oldest goes.
  PurgeMonthBackups(io, list, Deferred.HistoryMonths, Deferred.HistoryDayOfMonth);
  list.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&io);
  if (FullBackupsFolderToSync.empty()) return true;
  return SynchronizeFullBackupsFolder(Server, root, FullBackupsFolderToSync, Deferred.FolderNamePrefix, false, false,
                                      ErrorDesc, LocalIO);
}

// Without a pending rotation no kept backup takes up space, so the error passes through unchanged.
std::string KeptBackupNoSpaceText(const TDeferredRotation& Deferred, const std::string& ANoSpaceError) {
  if (!Deferred.Pending()) return ANoSpaceError;
  return ANoSpaceError + " (the new backup does not fit beside the kept full backup \"" +
         Deferred.Kept.FolderWithoutPath() + "\")";
}
