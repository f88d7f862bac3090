/*
 * Chooses the place, kind and disk areas of a new backup and makes room for it by deleting old
 * ones. A rotation run first measures the used disk areas, lists the folder and removes orphans,
 * then tries the differential or incremental kind asked for. An attempt that proves not possible
 * falls through to a full backup, unless an offsite backup was given with a forced type, where the
 * run fails. Only the full path purges full and month backups, and the new folder is created last.
 * The measured areas wait in the run object until that folder exists and are then moved to the
 * result. The simple variant at the end uses the same queries but lists and purges nothing.
 */
#include "engine/BackupRotation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/BackupRotationPurge.h"
#include "engine/RotatedBackupsList.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "foundation/Exception.h"
#include "foundation/FileUtils.h"
#include "platform/SysError.h"
#include "storage/vio/VirtualIOLocal.h"
#include "vsphere/VMWServer.h"

namespace {

constexpr const char* LogSource = "PrepareBackupRotationFolder";

// The Diff query fills these fields, so they are cleared when a run starts and again when it falls
// back to a full backup. Otherwise a full backup would carry the parent of an abandoned attempt.
void ClearParentFields(TFilesForBackup& AFiles) {
  for (TFileForBackup& f : AFiles) {
    f.ParentChangeID.clear();
    f.ParentFileName.clear();
    f.ParentTimeStamp = 0;
    f.ParentGUID = TGUID();
  }
}

// A disk without a list (null) adds nothing to the total.
std::int64_t TotalSize(const TChangedDiskAreasListArray& AAreas) {
  std::int64_t total = 0;
  for (const auto& list : AAreas)
    if (list) total = AddSaturated(total, list->TotalSize_x64());  // host-sized disks: no wrap
  return total;
}

// Missing queries ask the host about the snapshot; the lambdas live only for the call.
TRotationAreaQueries WithHostQueries(TVMWServer& Server, const TVMInfo& VMInfo,
                                     const TManagedObjectReference* SnapshotRef, TRotationAreaQueries AQueries) {
  // Each query is filled in on its own, so a caller may supply one and leave the other to the
  // host. AQueries is a copy, and the caller's object stays as it was.
  if (!AQueries.Full)
    AQueries.Full = [&Server, &VMInfo, SnapshotRef](const TFilesForBackup& Files, TChangedDiskAreasListArray& Areas,
                                                    std::string& ErrorDesc) {
      return Server.GetFullBackupChangedAreas(VMInfo, SnapshotRef, Files, Areas, ErrorDesc);
    };
  if (!AQueries.Diff)
    AQueries.Diff = [&Server, &VMInfo, SnapshotRef](const std::string& ParentDir, const std::string& Ext,
                                                    TFilesForBackup& Files, TChangedDiskAreasListArray& Areas,
                                                    std::string& ErrorDesc) {
      return GetParentChangedAreas(Server, VMInfo, SnapshotRef, ParentDir, Ext, Files, Areas, ErrorDesc);
    };
  return AQueries;
}

// The name and file-name id of the new backup come from the same record as every other name.
TRotatedBackupInfo NewBackupRecord(const TDateTimeParts& ADate, std::int32_t ANumber, TRotatedBackupKind AKind,
                                   std::int32_t AParentNumber) {
  // The record has no field for seconds, which is why the run truncates its time to the minute
  // before decoding it.
  TRotatedBackupInfo r;
  r.Y = ADate.Year;
  r.M = ADate.Month;
  r.D = ADate.Day;
  r.H = ADate.Hour;
  r.N = ADate.Minute;
  r.BkpNum = ANumber;
  r.ParentBkpNum = AParentNumber;
  r.Kind = AKind;
  r.IsValid = true;
  return r;
}

// Made: the result is set and only the folder is left to create. NotPossible: the reason text is
// filled and a full backup may be made instead. Failed: ErrorDesc is filled and the run ends
// without a fallback.
enum class TAttempt { Made, NotPossible, Failed };

// One run of the rotation over the listed folder.
class TRotationRun {
 public:
  // Everything but List is held by reference, so the parameters, queries and files must outlive
  // the run. PrepareBackupRotationFolder keeps the merged queries in a local for this.
  TRotationRun(TVMWServer& AServer, const TRotationParams& AParams, const TVMInfo& AVMInfo,
               const TRotationAreaQueries& AQueries, TFilesForBackup& AFiles, TRotationFolderResult& AResult)
      : Server(AServer), P(AParams), VMInfo(AVMInfo), Queries(AQueries), Files(AFiles), Result(AResult),
        IO(RotationIO(AParams.LocalIO)), List(&AServer) {}

  bool Run(std::string& ErrorDesc);

 private:
  // Holds only for the exact type asked about. It is called with the forced types alone, so an
  // automatic run that carries POffsiteRBI still behaves like a local one.
  bool OffsiteMode(TBackupType AType) const { return P.POffsiteRBI && P.BackupType == AType; }
  TAttempt TryDifferential(std::string& AReason, std::string& ErrorDesc);
  TAttempt TryIncremental(std::string& AReason, std::string& ErrorDesc);
  TAttempt FindBaseFull(bool AIncremental, TRotatedBackupInfo*& AFull, std::string& AReason, std::string& ErrorDesc);
  // The areas changed since AParent, within the size limit; else the reason (NotPossible), or
  // the stop that ended the query (Failed).
  TAttempt MeasureChanges(const TRotatedBackupInfo& AParent, bool AIncremental, std::string& AReason,
                          std::string& ErrorDesc);
  std::string SizeRuleReason(bool AIncremental);
  void SetResult(TRotatedBackupKind AKind, std::int32_t AParentNumber, const std::string& AParentFolder);
  bool PrepareFull(std::string& ErrorDesc);
  void PurgeFullBackups();
  bool CreateFolder(std::string& ErrorDesc);

  TVMWServer& Server;
  const TRotationParams& P;
  const TVMInfo& VMInfo;
  const TRotationAreaQueries& Queries;
  TFilesForBackup& Files;
  TRotationFolderResult& Result;
  TVirtualIO& IO;
  TRotatedBackupsList List;
  std::string Root;
  TDateTimeParts Date;
  std::int32_t Number = 1;
  // FullAreas is filled in every run, because the size rule compares against it even when no full
  // backup is made. NewAreas is filled by the Diff query and emptied again on the way to a full
  // backup.
  TChangedDiskAreasListArray FullAreas;
  TChangedDiskAreasListArray NewAreas;
};

bool TRotationRun::Run(std::string& ErrorDesc) {
  Root = IO.ExcludeTrailingPathDelim(P.BackupRootFolder);
  ClearParentFields(Files);
  if (Root.empty()) {
    ErrorDesc = "Undefined backup root folder";
    return false;
  }
  // The allocated areas are both a full backup's content and the measure of the full size.
  std::string error;
  // Asked before the folder is listed, so a failed query ends the run with no backup touched.
  if (!Queries.Full(Files, FullAreas, error)) {
    ErrorDesc = "Can't obtain used disk area : " + error;
    return false;
  }
  if (!TruncToMinute(P.ADT).TryDecode(Date)) {
    ErrorDesc = "Invalid backup date-time";
    return false;
  }
  if (!List.Init(&IO, Root, P.FolderNamePrefix, true, true)) {
    ErrorDesc = BackupsListingFailedText(Root);
    return false;
  }
  // Taken before the orphans are deleted, while the list is still as read from the folder. With 7
  // as the highest number and a minimum of 12 the new backup gets 12; with a minimum of 0 it gets
  // 8.
  Number = std::max({List.GetMaxBackupNumber() + 1, P.AMinBackupNumber, 1});
  // A purge stopped midway may have left a chain without its base: whatever the run's kind, such
  // backups are settled before anything rests on them.
  List.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&IO);

  // This start value is what sends a run of the full type, or one with differential and
  // incremental backups switched off, straight to PrepareFull.
  TAttempt attempt = TAttempt::NotPossible;
  std::string reason;
  const bool diffType = P.BackupType == bcktDiff || P.BackupType == bcktAutoDiff;
  const bool incrType = P.BackupType == bcktIncr || P.BackupType == bcktAutoIncr;
  // A limit below 1 means no differential or incremental backups at all. Automatic and local
  // forced types then become full backups without a message; a forced type with an offsite backup
  // fails.
  if (P.HistoryDaysDiffIncr < 1) {
    if (OffsiteMode(bcktDiff) || OffsiteMode(bcktIncr)) {
      ErrorDesc = "Differential / incremental backups are not allowed by settings";
      return false;
    }
  } else if (diffType || incrType) {
    attempt = diffType ? TryDifferential(reason, ErrorDesc) : TryIncremental(reason, ErrorDesc);
    if (attempt == TAttempt::Failed) return false;
    // A full backup is no substitute here: the caller named an offsite full backup to build on, so
    // the reason becomes the error.
    if (attempt == TAttempt::NotPossible && (OffsiteMode(bcktDiff) || OffsiteMode(bcktIncr))) {
      ErrorDesc = "Can't create incremental backup : " + reason;
      return false;
    }
  }
  if (attempt == TAttempt::NotPossible && !PrepareFull(ErrorDesc)) return false;
  return CreateFolder(ErrorDesc);
}

// Finds the full backup to build on and checks that it is usable. An offsite full backup without a
// local counterpart gives Failed, while a missing or unusable one otherwise gives NotPossible with
// a reason. AFull may be set even when the answer is not Made, so callers must look at the answer
// first.
TAttempt TRotationRun::FindBaseFull(bool AIncremental, TRotatedBackupInfo*& AFull, std::string& AReason,
                                    std::string& ErrorDesc) {
  if (OffsiteMode(AIncremental ? bcktIncr : bcktDiff)) {
    AFull = List.FindBackup(P.POffsiteRBI, true);
    // The match must be a full backup itself; a backup of another kind counts as not found.
    if (AFull && AFull->Kind != rbkFull) AFull = nullptr;
    if (!AFull) {
      ErrorDesc = "Offsite full backup \"" + P.POffsiteRBI->FolderWithoutPath() + "\" not found in local backups";
      return TAttempt::Failed;
    }
  } else {
    AFull = List.GetNewestFullBackup();
  }
  if (!AFull)
    AReason = std::string("Suitable full backup for ") + (AIncremental ? "incremental" : "differential") +
              " backup does not exists";
  else if (!AFull->IsValid)
    AReason = "Found full backup is invalid";
  else if (AFull->DTM.Ms() <= 0)
    AReason = "Found full backup datetime is invalid";
  else if (AFull->BkpNum <= 0)
    AReason = "Found full backup number is invalid";
  else if (AFull->Folder.empty())
    AReason = "Found full backup folder is undefined";
  else
    return TAttempt::Made;
  return TAttempt::NotPossible;
}

// Returns the reason why the measured changes are too large, or an empty text when they fit. It
// reads both area members, so the Diff query must have succeeded first.
std::string TRotationRun::SizeRuleReason(bool AIncremental) {
  const std::string word = AIncremental ? "incremental" : "differential";
  const std::string shortWord = AIncremental ? "incr." : "diff.";
  try {
    const std::int64_t fullSize = TotalSize(FullAreas);
    const std::int64_t newSize = TotalSize(NewAreas);
    // Also keeps the percentage below from dividing by zero.
    if (fullSize <= 0) return "Size of full backup is invalid (<= 0)";
    // Checked ahead of the configured limit, so even a limit above 100% cannot let through a
    // backup as large as a full one.
    if (newSize >= fullSize) return "Size of " + word + " backup >= size of full backup";
    const std::string head = "Size of " + word + " backup (" + FormatByteSizeDec(newSize, 2) + ") > max allowed " +
                             shortWord + " backup size (";
    switch (P.MaxDiffIncrBackupSizeUnit) {
      case mdbsuPercent:
        // With a full size of 100 GB and a limit of 25, changes of 30 GB give 30.0 and are
        // refused, while exactly 25 GB still passes. A limit of 0 lets through only a backup
        // without changes.
        if (static_cast<double>(newSize) / static_cast<double>(fullSize) * 100.0 >
            static_cast<double>(P.MaxDiffIncrBackupSizeValue))
          return head + std::to_string(P.MaxDiffIncrBackupSizeValue) + "% of full backup size)";
        return {};
      case mdbsuByte:
        if (newSize > P.MaxDiffIncrBackupSizeValue)
          return head + FormatByteSizeDec(P.MaxDiffIncrBackupSizeValue, 2) + ")";
        return {};
    }
    // Reached only with a unit outside the two cases. It counts as a reason against the backup, so
    // the run goes the same way as for one that is too large.
    Server.LogMsgEx(almtError, LogSource,
                    AIncremental ? "Unknown MaxIncrBackupSizeUnit" : "Unknown MaxDiffBackupSizeUnit");
    return "Unknown MaxDiffBackupSizeUnit";
  } catch (const std::exception& e) {
    // An exception while summing or formatting becomes a reason too, so it does not leave the run.
    return "Differential backup size exception : " + ExceptionText(e);
  }
}

TAttempt TRotationRun::MeasureChanges(const TRotatedBackupInfo& AParent, bool AIncremental, std::string& AReason,
                                      std::string& ErrorDesc) {
  std::string error;
  if (!Queries.Diff(AParent.Folder, P.RequiredParentFileExt, Files, NewAreas, error)) {
    AReason = std::string("Can't obtain changed disk area for ") + (AIncremental ? "incremental" : "differential") +
              " backup : " + error;
    // A stopped run neither falls back to a full backup nor purges for one.
    if (Server.StopTaken()) {
      ErrorDesc = AReason;
      return TAttempt::Failed;
    }
    Server.LogMsgEx(almtWarning, LogSource, AReason);
    return TAttempt::NotPossible;
  }
  AReason = SizeRuleReason(AIncremental);
  return AReason.empty() ? TAttempt::Made : TAttempt::NotPossible;
}

// The changes are measured before any old differential is deleted, so an attempt that fails on its
// base or its size has removed none of them. Every differential rests directly on the full backup,
// whatever others exist.
TAttempt TRotationRun::TryDifferential(std::string& AReason, std::string& ErrorDesc) {
  TRotatedBackupInfo* full = nullptr;
  const TAttempt judged = FindBaseFull(false, full, AReason, ErrorDesc);
  if (judged != TAttempt::Made) return judged;
  if (const TAttempt measured = MeasureChanges(*full, false, AReason, ErrorDesc); measured != TAttempt::Made)
    return measured;

  const auto listDiffs = [&] {
    TRotatedBackupRefs refs;
    // Two calls add to one list, valid backups first, so the invalid ones stand at the end and are
    // deleted first.
    List.GetDiffBackupsForFullOldestAtEnd(full, &refs, true);
    List.GetDiffBackupsForFullOldestAtEnd(full, &refs, false);
    return refs;
  };
  TRotatedBackupRefs diffs = listDiffs();
  const auto count = [&diffs] { return static_cast<std::int64_t>(diffs.size()); };
  // Only the forced type makes room by deletion. With a limit of 3 and three backups listed, the
  // oldest goes and two remain, leaving a place for the new one. If a deletion does not shorten
  // the list, the loop ends and the backup is made all the same, beyond the limit.
  if (P.BackupType == bcktDiff)
    while (!diffs.empty() && count() >= P.HistoryDaysDiffIncr) {
      // Listed afresh after each deletion: what rested on the oldest went with it.
      const std::size_t before = diffs.size();
      TRotatedBackupInfo* oldest = diffs.back();
      List.DeleteBackupWithDependentsFromDisk(&IO, oldest);
      diffs = listDiffs();
      if (diffs.size() >= before) break;  // kept: something resting on it could not go
    }
  // The automatic type deletes nothing here: a full set of differentials is its signal to start
  // over with a full backup.
  if (count() >= P.HistoryDaysDiffIncr && P.BackupType != bcktDiff) {
    AReason = "Max count of differential backups was reached";
    return TAttempt::NotPossible;
  }
  SetResult(rbkDiff, full->BkpNum, full->Folder);
  return TAttempt::Made;
}

// Rests the new backup on the newest incremental of the chain, or on the full backup when there is
// none. No old incremental is deleted, since later ones depend on it.
TAttempt TRotationRun::TryIncremental(std::string& AReason, std::string& ErrorDesc) {
  TRotatedBackupInfo* full = nullptr;
  const TAttempt judged = FindBaseFull(true, full, AReason, ErrorDesc);
  if (judged != TAttempt::Made) return judged;
  TRotatedBackupInfo* parent = full;
  TRotatedBackupInfo* newest = List.GetNewestIncrementalBackupForFullBackup(full);
  // An invalid newest incremental backup makes the new one rest on the full backup, uncounted.
  if (newest && newest->IsValid && newest->DTM.Ms() > 0 && newest->BkpNum > 0 && !newest->Folder.empty()) {
    // Only the automatic type is held to the count. With a limit of 6, the sixth incremental is
    // still made and the next run turns to a full backup; the forced type lets the chain grow.
    if (P.BackupType == bcktAutoIncr) {
      TRotatedBackupRefs incrs;
      List.GetIncrBackupsForFullOldestAtEnd(full, &incrs);
      if (static_cast<std::int64_t>(incrs.size()) >= P.HistoryDaysDiffIncr) {
        AReason = "Max count of incremental backups was reached";
        return TAttempt::NotPossible;
      }
    }
    parent = newest;
  }
  // Checked before the host is asked for changes, because a new link is useless if an earlier one
  // cannot be read. The parent may be the full backup itself.
  if (!List.IncrementalBackupChainIsValid(parent, VMInfo, Files)) {
    AReason = "Incremental backup chain for backup \"" + parent->FolderWithoutPath() + "\" is invalid";
    return TAttempt::NotPossible;
  }
  // Measured against the direct parent, not the full backup, so the size limit applies to this one
  // step and not to the chain as a whole.
  if (const TAttempt measured = MeasureChanges(*parent, true, AReason, ErrorDesc); measured != TAttempt::Made)
    return measured;
  SetResult(rbkIncr, parent->BkpNum, parent->Folder);
  return TAttempt::Made;
}

// Folder name and file-name id are built from one record, so date, number, kind and parent agree
// in both. FullBackupFolder receives the direct parent, which for an incremental backup may be
// another incremental.
void TRotationRun::SetResult(TRotatedBackupKind AKind, std::int32_t AParentNumber, const std::string& AParentFolder) {
  const TRotatedBackupInfo r = NewBackupRecord(Date, Number, AKind, AParentNumber);
  Result.ResultFolder = Root + "/" + r.MakeFolderName(P.FolderNamePrefix);
  Result.ResultFileNameID = r.MakeFileNameID(P.FolderNamePrefix);
  Result.FullBackupFolder = AParentFolder;
  Result.BackupKind = AKind == rbkDiff ? bckkDiff : AKind == rbkIncr ? bckkIncr : bckkFull;
}

bool TRotationRun::PrepareFull(std::string& ErrorDesc) {
  ClearParentFields(Files);
  NewAreas.clear();
  SetResult(rbkFull, -1, "");
  // CreateFolder makes the same check, but only after the purge. Here it stops the run while the
  // old backups are still there.
  if (FolderExists(Result.ResultFolder) && !IsFolderEmpty(Result.ResultFolder)) {
    ErrorDesc = "Folder for backup \"" + Result.ResultFolder + "\" is not empty";
    return false;
  }
  // Nothing is purged for a full backup that has nowhere to go.
  if (!P.FullBackupsFolderAvailable) {
    ErrorDesc = FullBackupFolderNotAvailableText;
    return false;
  }
  PurgeFullBackups();
  // Follows the purge of full backups, which may just have turned one of them into a month backup.
  // Orphans come last, once both purges have removed what they will.
  PurgeMonthBackups(IO, List, P.HistoryMonths, P.HistoryDayOfMonth);
  List.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&IO);
  return true;
}

// Shrinks the list from its oldest end until the new full backup fits within HistoryDaysFull. With
// a limit of 3 and four listed, two are taken off and two remain beside the new one.
void TRotationRun::PurgeFullBackups() {
  TRotatedBackupRefs fulls;
  List.GetFullBackupsOldestAtEnd(fulls, true);
  List.GetFullBackupsOldestAtEnd(fulls, false);
  // Valid backups are listed first, so the front is the newest valid one, if there is one. It can
  // only be reached as the last entry of the list.
  const TRotatedBackupInfo* newestValid = !fulls.empty() && fulls.front()->IsValid ? fulls.front() : nullptr;
  const bool offsiteFull = OffsiteMode(bcktFull);
  while (!fulls.empty() && static_cast<std::int64_t>(fulls.size()) >= P.HistoryDaysFull) {
    TRotatedBackupInfo* oldest = fulls.back();
    fulls.pop_back();
    const bool newestOfList = fulls.empty();
    // With an offsite backup given, the last valid entry, the offsite backup's local counterpart
    // and protected ones stay on disk. They have already left the list and so count as removed;
    // the folder may therefore hold more than the limit.
    if (offsiteFull && ((oldest->IsValid && newestOfList) || oldest->IsSameBackup(P.POffsiteRBI, false) ||
                        (P.ProtectedBackups && P.ProtectedBackups->FindBackup(oldest, false))))
      continue;
    // A month backup is made only from a valid full backup, and only if the list has none yet for
    // that backup's date.
    const bool toMonth = oldest->IsValid && P.HistoryMonths > 0 && P.HistoryDayOfMonth > 0 &&
                         !List.GetMonthBackupForFullBackupDate(*oldest, P.HistoryDayOfMonth);
    if (oldest == newestValid) {
      // Left in the list with its chain linked, so nothing resting on it counts as orphaned.
      TDeferredRotation& d = Result.Deferred;
      d.Action = toMonth ? draMakeMonth : draDelete;
      // A copy, because the list ends with the run while the deferred action is carried out later.
      // Its links are cleared for the same reason: they would point at records that are gone.
      d.Kept = *oldest;
      d.Kept.Parent = d.Kept.FullBackup = nullptr;
      d.BackupRootFolder = Root;
      d.FolderNamePrefix = P.FolderNamePrefix;
      d.HistoryDayOfMonth = P.HistoryDayOfMonth;
      d.HistoryMonths = P.HistoryMonths;
      Server.LogMsgEx(almtInfo, LogSource,
                      "Newest valid full backup \"" + oldest->FolderWithoutPath() +
                          "\" is kept until the new backup succeeds");
      continue;
    }
    RetireFullBackup(IO, List, oldest, toMonth, Root, P.FolderNamePrefix);
  }
}

bool TRotationRun::CreateFolder(std::string& ErrorDesc) {
  const std::string& folder = Result.ResultFolder;
  // Differential and incremental backups are checked only here. An existing empty folder is
  // accepted.
  if (FolderExists(folder) && !IsFolderEmpty(folder)) {
    ErrorDesc = "Folder for backup \"" + folder + "\" is not empty";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // create_directories also returns false when the folder already exists, so only the error code
  // tells a failure.
  if (ec) {
    ErrorDesc = "Can't create folder for backup \"" + folder + "\" : " + SysErrorText(ec.value());
    return false;
  }
  // The last step, since the areas are moved out and the run cannot use them again.
  Result.ChangedAreas = std::move(Result.BackupKind == bckkFull ? FullAreas : NewAreas);
  return true;
}

}  // namespace

void TRotationFolderResult::Clear() { *this = TRotationFolderResult(); }

bool PrepareBackupRotationFolder(TVMWServer& Server, const TRotationParams& Params, const TVMInfo& VMInfo,
                                 const TManagedObjectReference* SnapshotRef, TFilesForBackup& FilesForBackup,
                                 TRotationFolderResult& Result, std::string& ErrorDesc,
                                 const TRotationAreaQueries& AreaQueries) {
  ErrorDesc.clear();
  Result.Clear();
  const TRotationAreaQueries queries = WithHostQueries(Server, VMInfo, SnapshotRef, AreaQueries);
  TRotationRun run(Server, Params, VMInfo, queries, FilesForBackup, Result);
  if (run.Run(ErrorDesc)) return true;
  // Drops the folder names and the deferred action of a failed run. Backups purged before the
  // failure do not come back.
  Result.Clear();
  return false;
}

bool PrepareSimpleBackupFolder(TVMWServer& Server, const std::string& BackupFolder,
                               const std::string& ResultFileNameID, const TVMInfo& VMInfo,
                               const TManagedObjectReference* SnapshotRef, TFilesForBackup& FilesForBackup,
                               TChangedDiskAreasListArray& ChangedAreas, std::string& ResultFolder,
                               std::string& ErrorDesc, const TRotationAreaQueries& AreaQueries) {
  ErrorDesc.clear();
  ChangedAreas.clear();
  ResultFolder = LocalVirtualIO().ExcludeTrailingPathDelim(BackupFolder);
  ClearParentFields(FilesForBackup);
  // Every failure goes through here, so the caller never gets a folder or areas along with an
  // error.
  const auto fail = [&](const std::string& AError) {
    ErrorDesc = AError;
    ResultFolder.clear();
    ChangedAreas.clear();
    return false;
  };
  if (ResultFolder.empty()) return fail("Undefined backup folder");
  std::string infoName = TBackupInfo::FileNamePattern;
  // The pattern must contain "%s": without it find returns npos and replace raises
  // std::out_of_range.
  infoName.replace(infoName.find("%s"), 2, ResultFileNameID);
  // Only the info file with this id blocks the backup; other files in the folder are not looked
  // at. The check precedes the host query, so a name clash costs no query.
  if (PathExists(ResultFolder + "/" + infoName))
    return fail("Backup with this name already exists in backup folder");
  const TRotationAreaQueries queries = WithHostQueries(Server, VMInfo, SnapshotRef, AreaQueries);
  std::string error;
  if (!queries.Full(FilesForBackup, ChangedAreas, error)) return fail("Can't obtain used disk area : " + error);
  std::error_code ec;
  std::filesystem::create_directories(ResultFolder, ec);
  if (ec) return fail("Can't create folder for backup \"" + ResultFolder + "\" : " + SysErrorText(ec.value()));
  return true;
}
