/*
 * Finds out from the offsite storages what a new backup of this VM has to build on: the newest
 * full backup and the highest backup number seen. LookupOffsiteBackups lists the full backups
 * first, moves the newest into Lookup, then reuses the same list for the differential or
 * incremental storage. At the end it checks whether that full backup can carry the requested type
 * of backup. Errors go through Fail, which logs the text as well as returning it.
 */
#include "engine/BackupVMOffsite.h"

#include <algorithm>
#include <exception>

#include "engine/RotatedBackupsList.h"
#include "engine/VMSubFolderListing.h"
#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "storage/vio/StorageIO.h"
#include "vsphere/VMWServer.h"

namespace {

constexpr const char* LogSource = "BackupVM";

// Opens a storage and its folder for this VM; none with ErrorText. A VM sub-folder the storage
// does not have yet is read as an empty list: the VM has no backups there so far.
TVirtualIOPtr OpenOffsite(const TStorageSettings& Settings, const std::string& VMSubFolder, std::string& Folder,
                          std::string& ErrorText) {
  TVirtualIOPtr io = CreateStorageIO(Settings, ErrorText);
  if (!io) return nullptr;
  // Set only once the storage is open; the path is joined with that storage's own delimiter.
  Folder = Settings.Folder;
  if (!VMSubFolder.empty()) Folder = io->IncludeTrailingPathDelim(Folder) + VMSubFolder;
  return io;
}

// With the bound the storage met, where one ended the listing.
std::string ListingFailedText(const TVirtualIO& AIO, const std::string& AFolder) {
  std::string text = "Retrieving backups from the offsite storage fail : listing of \"" + AFolder + "\" failed";
  AppendNonEmptyWithSep(text, AIO.LastListBoundText(), " : ");
  return text;
}

// Returns false in every case, so a caller can log, set ErrorDesc and leave in one statement.
bool Fail(TVMWServer& Server, const std::string& AText, std::string& ErrorDesc) {
  ErrorDesc = AText;
  Server.LogMsgEx(almtError, LogSource, ErrorDesc);
  return false;
}

}  // namespace

bool LookupOffsiteBackups(TVMWServer& Server, const TVMBackupParams& Params, const std::string& VMSubFolder,
                          TRotatedBackupsList* ProtectedBackups, TBackupType BackupType, const TVMInfo& VMInfo,
                          TOffsiteLookup& Lookup, std::string& ErrorDesc) {
  // Starts empty and is filled along the way: a false return may leave the newest full backup in
  // it, while an exception empties it again.
  Lookup = TOffsiteLookup{};
  try {
    TRotatedBackupsList list(&Server);
    if (Params.OffsiteFullStorage.Folder.empty())
      return Fail(Server, "Offsite full backups folder not specified", ErrorDesc);
    std::string folder, error;
    {
      TVirtualIOPtr io = OpenOffsite(Params.OffsiteFullStorage, VMSubFolder, folder, error);
      if (!io) return Fail(Server, "Connection to offsite full backups storage fail : " + error, ErrorDesc);
      // The missing sub-folder is tested first, so a VM without offsite backups skips the listing
      // and goes on with an empty list.
      if (!VMSubFolderIsMissing(*io, Params.OffsiteFullStorage.Folder, VMSubFolder) &&
          !list.Init(io.get(), folder, RotatedFolderNamePrefix, false, false))
        return Fail(Server, ListingFailedText(*io, folder), ErrorDesc);
      if (ProtectedBackups)
        for (std::int32_t i = 0; i < list.Count(); ++i) ProtectedBackups->AddCopy(list.GetItem(i));
      // Moved out of the list, so it survives the Clear that makes room for the second storage.
      Lookup.NewestOffsiteFull = list.RemoveBackupFromList(list.GetNewestFullBackup());
    }

    const std::string word = Params.IncrementalBkp ? "incremental" : "differential";
    if (Params.OffsiteDiffStorage.Folder.empty())
      return Fail(Server, "Offsite " + word + " backups folder not specified", ErrorDesc);
    list.Clear();
    {
      TVirtualIOPtr io = OpenOffsite(Params.OffsiteDiffStorage, VMSubFolder, folder, error);
      if (!io) return Fail(Server, "Connection to offsite " + word + " backups storage fail : " + error, ErrorDesc);
      if (!VMSubFolderIsMissing(*io, Params.OffsiteDiffStorage.Folder, VMSubFolder) &&
          !list.CollectAndValidateBackups(io.get(), folder, RotatedFolderNamePrefix, false, false, {}))
        return Fail(Server, ListingFailedText(*io, folder), ErrorDesc);
      list.AssignParentBackups();
    }
    // Never below 0. If the second storage's highest number is 12 and the protected full backups
    // have 9 and 15, the result is 15.
    Lookup.MinBackupNumber = std::max(list.GetMaxBackupNumber(), 0);
    if (ProtectedBackups)
      for (std::int32_t i = 0; i < ProtectedBackups->Count(); ++i)
        Lookup.MinBackupNumber = std::max(Lookup.MinBackupNumber, ProtectedBackups->GetItem(i)->BkpNum);
  } catch (const std::exception& e) {
    Lookup = TOffsiteLookup{};
    return Fail(Server, "Retrieving backups from the offsite storage fail : " + ExceptionText(e), ErrorDesc);
  }

  // Only a view: Lookup keeps the ownership. It is null when no full backup was found.
  const TRotatedBackupInfo* newest = Lookup.NewestOffsiteFull.get();
  const std::string name = newest ? "\"" + newest->FolderWithoutPath() + "\"" : "";
  // These two types cannot exist without a full backup, so it must be present, valid and of this
  // same VM. For other types a missing one is accepted silently, and an invalid one only brings a
  // warning.
  if (BackupType == bcktDiff || BackupType == bcktIncr) {
    if (!newest) return Fail(Server, "None full backup found in the offsite storage", ErrorDesc);
    if (!newest->IsValid)
      return Fail(Server, "Newest offsite full backup " + name + " is invalid : " + newest->InvalidReason, ErrorDesc);
    std::string reason;
    if (!newest->IsSameVirtualMachine(VMInfo, {}, reason))
      return Fail(Server, "Newest offsite full backup " + name + " is not backup of backuped machine : " + reason,
                  ErrorDesc);
    Server.LogMsgEx(almtInfo, LogSource, "Backup will be created for newest offsite full backup " + name);
  } else if (newest) {
    if (newest->IsValid)
      Server.LogMsgEx(almtInfo, LogSource, "Newest offsite full backup " + name);
    else
      Server.LogMsgEx(almtWarning, LogSource, "Newest offsite full backup " + name + " is invalid : " +
                                                  newest->InvalidReason);
  }
  return true;
}
