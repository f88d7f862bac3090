/*
 * Carries finished backups of a rotated run to a second place while the run goes on.
 * PurgeTransportMediumFolder makes room before a forced full backup, QueueBackupCopy hands a
 * finished backup folder to one background copy thread, RunCopyPhase closes the queue and waits,
 * and CleanUp ends the thread and turns a copy failure into the run's result. A copy failure is
 * kept in CopyFailCode and CopyErrorDesc, or inside the thread, until CleanUp reads it. The thread
 * works through CopyTargetIO, so it has to end before that object is freed.
 */
#include "app/jobs/BackupCopies.h"

#include <algorithm>
#include <cmath>

#include "engine/backupinfo/BackupInfo.h"
#include "engine/backupinfo/FolderListing.h"
#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "records/TransferLimits.h"
#include "storage/vio/StorageIO.h"
#include "storage/vio/VirtualIOLocal.h"

namespace {

// Also the longest pause between two progress reports, and so the delay before a user's abort is
// noticed.
constexpr int kCopyWaitMs = 3000;
const char* const kLogSource = "BackupThread";

std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

// AFolder + delimiter + AVMSubFolder in AIO's notation; AFolder alone without a sub-folder.
std::string WithSubFolder(const TVirtualIO& AIO, const std::string& AFolder, const std::string& AVMSubFolder) {
  return AVMSubFolder.empty() ? AFolder : AIO.IncludeTrailingPathDelim(AFolder) + AVMSubFolder;
}

// Appends the backups of the VM's folder below ABase. A VM sub-folder that the storage shows not
// to have (its base folder lists, without that name in any letter case) holds nothing and
// is not read, so the list does not count as failed; any other listing failure answers false.
bool ListVMBackups(TRotatedBackupsList& AList, TVirtualIO& AIO, const std::string& ABase,
                   const std::string& AVMSubFolder, const TRotatedBackupKinds& AKinds) {
  if (ABase.empty()) return false;  // a storage without its folder is not read at its root
  const std::string folder = WithSubFolder(AIO, ABase, AVMSubFolder);
  // With folders "web" and "db" below the base, "Mail" returns true unread while "DB" goes on to
  // be collected. If the base folder itself cannot be listed, nothing is concluded here and the
  // collecting below decides the answer.
  if (!AVMSubFolder.empty()) {
    std::vector<std::string> names;
    if (ListFolderDirs(AIO, AIO.IncludeTrailingPathDelim(ABase), "*", names) &&
        std::none_of(names.begin(), names.end(), [&](const std::string& N) { return SameTextAscii(N, AVMSubFolder); }))
      return true;
  }
  return AList.CollectAndValidateBackups(&AIO, folder, RotatedFolderNamePrefix, false, false, AKinds);
}

bool IsDiffOrIncr(const TRotatedBackupInfo& R) { return R.Kind == rbkDiff || R.Kind == rbkIncr; }

// Takes the entries out of the list only. It walks from the end because a removal shifts the
// entries behind it, which a forward walk would then skip.
void DropInvalidBackups(TRotatedBackupsList& AList) {
  for (std::int32_t i = AList.Count() - 1; i >= 0; --i)
    if (!AList.GetItem(i)->IsValid) AList.RemoveBackupFromList(AList.GetItem(i));
}

// Whole percent for the progress callback. The first test also covers an empty copy, so 0 of 0
// bytes gives 100 and the division is not reached with a zero total. 1 of 3 bytes gives 33, 2 of 3
// gives 67.
std::int32_t CopyPercent(const TSyncFolderProgressData& D) {
  if (D.DoneBytes >= D.TotalBytes) return 100;
  if (D.DoneBytes <= 0 || D.TotalBytes <= 0) return 0;
  return static_cast<std::int32_t>(std::lround(static_cast<double>(D.DoneBytes) * 100.0 / D.TotalBytes));
}

}  // namespace

TBackupCopies::TBackupCopies(TAppLog* AAppLog, const TBackupConfig& AConfig, TBackupType ABackupType)
    : AppLog(AAppLog), Config(AConfig), BackupType(ABackupType) {}

TBackupCopies::~TBackupCopies() {
  CopyThread.reset();  // aborts a copy still running and waits for it
  CopyTargetIO.reset();
}

// The log is optional; without one the message is dropped, so callers need no test of their own.
void TBackupCopies::LogThreadMsg(TAppLogMsgType AKind, const std::string& AText) {
  if (AppLog) AppLog->LogMsg(AKind, kLogSource, AText);
}

void TBackupCopies::PurgeTransportMediumFolder(const std::string& AVMSubFolder,
                                               TRotatedBackupsList& AProtectedBackups) {
  // Only a forced full run puts backups on the medium, so only such a run may thin it out. The
  // expanded path is tested as well, because an empty one would leave just the VM's sub-folder
  // name as the path to purge.
  if (!Config.BackupsRotation || BackupType != bcktFull || Config.OffsiteTransportPath.Original.empty() ||
      Config.OffsiteTransportPath.Expanded.empty())
    return;
  try {
    TVirtualIO& local = LocalVirtualIO();
    TRotatedBackupsList list;
    list.Init(&local, WithSubFolder(local, Config.OffsiteTransportPath.Expanded, AVMSubFolder),
              RotatedFolderNamePrefix, false, false);
    TRotatedBackupRefs fulls;
    list.GetFullBackupsOldestAtEnd(fulls, true);
    // The loop below takes from the back, so what this second call adds is deleted before what the
    // first call added, and within a group the oldest goes first.
    list.GetFullBackupsOldestAtEnd(fulls, false);
    // With a configured count of 2 and four backups found, two are deleted and two stay. An entry
    // leaves the vector before its deletion is tried, so a failed deletion gives a warning and the
    // loop moves on to the next one instead of trying the same folder for ever.
    while (!fulls.empty() && static_cast<std::int64_t>(fulls.size()) > Config.OffsiteTransPathFullCnt) {
      TRotatedBackupInfo* oldest = fulls.back();
      fulls.pop_back();
      // Copied beforehand because the log lines need the name after the entry has been given to
      // the deletion.
      const std::string folder = oldest->Folder;
      if (list.DeleteBackupFromDisk(&local, oldest))
        LogThreadMsg(almtInfo, "Removed backup from transport medium folder " + Quoted(folder));
      else
        LogThreadMsg(almtWarning, "Remove backup from transport medium folder " + Quoted(folder) + " fail");
    }
    // Ownership of the survivors moves to the caller's list. A backup whose deletion failed has
    // already left the vector and is not handed over, so it gets no protection.
    for (TRotatedBackupInfo* kept : fulls)
      if (auto taken = list.RemoveBackupFromList(kept)) AProtectedBackups.Add(std::move(taken));
  } catch (const std::exception& e) {
    // The backup run goes on after this; only backups handed over before the exception are
    // protected.
    LogThreadMsg(almtWarning, "Removing backups from transport medium folder fail : " + ExceptionText(e));
  }
}

void TBackupCopies::QueueBackupCopy(const std::string& ABackupFolder, const std::string& AVMSubFolder,
                                    TBackupKind ABackupKind) {
  if (!Config.BackupsRotation || Config.OffsiteTransportPath.Original.empty()) return;
  // Both the run's type and the kind really made must match: a forced differential run that ended
  // up making a full backup for a VM queues nothing.
  const bool toTransport = BackupType == bcktFull && ABackupKind == bckkFull;
  const bool toOffsite =
      (BackupType == bcktDiff && ABackupKind == bckkDiff) || (BackupType == bcktIncr && ABackupKind == bckkIncr);
  if (!toTransport && !toOffsite) return;
  // Set to the code of the chosen target before anything can throw, so that the catch block
  // records the right one.
  TBackupRunResult code = RunFailed;
  std::string desc;
  bool queued = false;
  try {
    if (toTransport) {
      code = CopyToTransportFailCode;
      desc = "Copy full backups to transport medium folder " + Quoted(Config.OffsiteTransportPath.Expanded);
      // After a first failure CopyFailCode stays set and nothing more is queued, but later backups
      // still get their "will be not copied" line below.
      if (CopyFailCode == RunDone) queued = QueueTransportCopy(ABackupFolder, desc);
    } else {
      code = CopyToOffsiteFailCode;
      const std::string word = BackupType == bcktDiff ? "differential" : "incremental";
      desc = "Copy " + word + " backups to offsite folder " + Quoted(Config.OffsiteDiffStorage.Folder);
      if (CopyFailCode == RunDone) queued = QueueOffsiteCopy(ABackupFolder, AVMSubFolder, word, desc);
    }
  } catch (const std::exception& e) {
    CopyFailCode = code;
    CopyErrorDesc = desc + " fail : " + ExceptionText(e);
    LogThreadMsg(almtError, CopyErrorDesc);
  }
  if (toTransport)
    LogThreadMsg(queued ? almtInfo : almtError,
                 "Backup folder " + Quoted(ABackupFolder) +
                     (queued ? " will be copied to transport medium folder." : " will be not copied to transport medium folder."));
  else if (!queued)
    LogThreadMsg(almtError, "Backup folder " + Quoted(ABackupFolder) + " will be not copied to offsite storage.");
}

// Creates the target and the thread on the first call and reuses them afterwards, so the
// description and base folders of that first call hold for the whole run. False means the thread
// had failed before this folder could be queued.
bool TBackupCopies::QueueTransportCopy(const std::string& ABackupFolder, const std::string& ADesc) {
  if (!CopyTargetIO) CopyTargetIO = std::make_unique<TVirtualIOWindows>();
  if (!CopyThread) {
    CopyCaption = "Copy full backups to transport medium folder";
    // Has to be the folder the full backups were really written below, since the copies keep their
    // path relative to it. With a base of D:\Full, D:\Full\web\x arrives as web\x below the
    // transport folder.
    const std::string& srcBase = Config.FullBackupsFolder.Original.empty() ? Config.BackupsFolder.Expanded
                                                                           : Config.FullBackupsFolder.Expanded;
    CopyThread = std::make_unique<TSyncFolderThread>(AppLog, ADesc, CopyToTransportFailCode, &LocalVirtualIO(),
                                                     CopyTargetIO.get(), srcBase,
                                                     Config.OffsiteTransportPath.Expanded, 0,
                                                     TBackupInfo::FileNameMask());
  }
  std::string err;
  // A thread that failed on an earlier folder takes no more work. Its error is only stored here;
  // CleanUp logs it.
  if (CopyThread->IsFailed(err)) {
    CopyFailCode = CopyToTransportFailCode;
    CopyErrorDesc = err;
    return false;
  }
  CopyThread->AddFolderToQueue(ABackupFolder);
  return true;
}

// Queues the new backup together with older ones still missing offsite. A false answer means the
// connection could not be opened or the thread had already failed; CopyFailCode is then set, which
// keeps QueueBackupCopy from trying again for later VMs.
bool TBackupCopies::QueueOffsiteCopy(const std::string& ABackupFolder, const std::string& AVMSubFolder,
                                     const std::string& AWord, const std::string& ADesc) {
  std::vector<std::string> folders;
  // When the offsite state cannot be told, only the new backup is copied.
  if (!CollectOffsiteCopies(AVMSubFolder, folders)) folders.clear();
  // The new backup already lies in the local folder and may have been collected as missing, so it
  // is taken out before it is put in front; otherwise it would be queued twice. Collected D1, D2
  // and a new D2 give D2, D1.
  std::erase_if(folders, [&](const std::string& F) { return SameTextAscii(F, ABackupFolder); });
  folders.insert(folders.begin(), ABackupFolder);

  const TStorageSettings& storage = Config.OffsiteDiffStorage;
  if (!CopyTargetIO) {
    std::string err;
    CopyTargetIO = CreateStorageIO(storage, err);
    if (!CopyTargetIO) {
      CopyFailCode = CopyToOffsiteFailCode;
      CopyErrorDesc = "Can't connect to offsite " + AWord + " backups storage : " + err;
      LogThreadMsg(almtError, CopyErrorDesc);
      return false;
    }
  }
  if (!CopyThread) {
    CopyCaption = "Copy " + AWord + " backups to offsite storage";
    CopyThread = std::make_unique<TSyncFolderThread>(
        AppLog, ADesc, CopyToOffsiteFailCode,
        &LocalVirtualIO(), CopyTargetIO.get(), Config.BackupsFolder.Expanded, storage.Folder,
        TransferLimitToBytesPerSec(storage.TransferLimitValue, storage.TransferLimitUnit), TBackupInfo::FileNameMask());
  }
  std::string err;
  if (CopyThread->IsFailed(err)) {
    CopyFailCode = CopyToOffsiteFailCode;
    CopyErrorDesc = err;
    return false;
  }
  for (const std::string& F : folders) {
    CopyThread->AddFolderToQueue(F);
    LogThreadMsg(almtInfo, "Backup folder " + Quoted(F) + " will be copied to offsite storage.");
  }
  return true;
}

// Compares two lists built on the same full backups: withLocal adds the local chains to them,
// inTransit the offsite ones. What is only in the first is to be copied; what is only in the
// second and has no full backup may be deleted.
bool TBackupCopies::CollectOffsiteCopies(const std::string& AVMSubFolder, std::vector<std::string>& AFolders) {
  TVirtualIO& local = LocalVirtualIO();
  // Offsite chains are deleted only when nothing that could hold their full backup, nor their
  // local twins, went unread.
  bool listedAll = true;

  TRotatedBackupsList inTransit;  // full backups in transit and offsite, then the offsite chains
  const std::string& transport = Config.OffsiteTransportPath.Expanded;
  if (!transport.empty())
    listedAll &= ListVMBackups(inTransit, local, transport, AVMSubFolder, {rbkFull});
  const TStorageSettings& full = Config.OffsiteFullStorage;
  if (full.Kind != skNone || !full.Folder.empty()) {
    std::string err;
    if (TVirtualIOPtr io = CreateStorageIO(full, err)) {
      listedAll &= ListVMBackups(inTransit, *io, full.Folder, AVMSubFolder, {rbkFull});
    } else {
      listedAll = false;
      LogThreadMsg(almtWarning, "Can't connect to offsite full backups storage : " + err);
    }
  }
  // A full backup without its info file (a purge or a copy stopped midway) or marked wrong is no
  // base for a chain: what rests on it is treated as resting on nothing.
  DropInvalidBackups(inTransit);
  if (inTransit.Count() == 0) return false;

  // Must be taken before the offsite chains join inTransit, or they would show up in withLocal and
  // count as local backups.
  std::unique_ptr<TRotatedBackupsList> withLocal = inTransit.CreateCopy();  // those fulls, then the local chains
  listedAll &= ListVMBackups(*withLocal, local, Config.BackupsFolder.Expanded, AVMSubFolder, {rbkDiff, rbkIncr});
  // Links first, then cuts: afterwards a FullBackup that is set means the whole chain down to a
  // valid full backup holds, which the loops below rely on.
  withLocal->AssignParentBackups();
  withLocal->CutChainsOnFailingParents();

  const TStorageSettings& diff = Config.OffsiteDiffStorage;
  std::string err;
  TVirtualIOPtr diffIO = CreateStorageIO(diff, err);
  if (!diffIO) return false;
  ListVMBackups(inTransit, *diffIO, diff.Folder, AVMSubFolder, {rbkDiff, rbkIncr});
  inTransit.AssignParentBackups();
  // A chain with a link that cannot be opened (a copy or a deletion stopped midway) is as
  // orphaned as one without its full backup.
  inTransit.CutChainsOnFailingParents();

  if (listedAll) {
    for (std::int32_t i = inTransit.Count() - 1; i >= 0; --i) {
      TRotatedBackupInfo* r = inTransit.GetItem(i);
      // A chain element goes only if it has no full backup and no local twin either. The walk runs
      // from the end because a deletion takes the entry out of the list.
      if (!IsDiffOrIncr(*r) || r->FullBackup || withLocal->FindBackup(r, true)) continue;
      const std::string folder = r->Folder;
      if (inTransit.DeleteBackupFromDisk(diffIO.get(), r))
        LogThreadMsg(almtInfo, "Removed offsite backup folder " + Quoted(folder));
    }
  }

  auto Missing = [&](const TRotatedBackupInfo& R) {
    const TRotatedBackupInfo* offsite = inTransit.FindBackup(&R, true);
    // A damaged offsite twin counts as missing, so the backup is copied again.
    return !offsite || !offsite->IsValid;
  };
  // Differentials come before incrementals, and the two loops walk in opposite directions. With
  // differentials at positions 2 and 4 and incrementals at 3 and 5, the order is 4, 2, 3, 5.
  for (std::int32_t i = withLocal->Count() - 1; i >= 0; --i) {
    const TRotatedBackupInfo* r = withLocal->GetItem(i);
    if (r->Kind == rbkDiff && r->IsValid && r->FullBackup && Missing(*r)) AFolders.push_back(r->Folder);
  }
  for (std::int32_t i = 0; i < withLocal->Count(); ++i) {
    const TRotatedBackupInfo* r = withLocal->GetItem(i);
    if (r->Kind == rbkIncr && r->IsValid && r->FullBackup && Missing(*r)) AFolders.push_back(r->Folder);
  }
  return true;
}

// Calls the callback without testing it, so the caller must have made sure that it is set.
bool TBackupCopies::ReportProgress(const TProgressCallbackFnc& AProgressCallbackFnc, TProgressPhase APhase,
                                   const TSyncFolderProgressData& AData, const std::string& ADesc) {
  return AProgressCallbackFnc({.Operation = poSynchronizeFolders,
                               .Phase = APhase,
                               .DonePerc = CopyPercent(AData),
                               .DoneBytes = AData.DoneBytes,
                               .TotalBytes = AData.TotalBytes,
                               .GrandDoneBytes = AData.GrandDoneBytes,
                               .GrandTotalBytes = AData.GrandTotalBytes,
                               .ProgressDesc = ADesc})
      .Abort;
}

void TBackupCopies::RunCopyPhase(std::int32_t& AMainResultCode, std::string& AMainErrorDesc,
                                 const TProgressCallbackFnc& AProgressCallbackFnc,
                                 const TSetProgressCaptionCallbackFnc& ASetProgressCaptionCallback) {
  if (!CopyThread) return;
  // Tells the thread that no more folders follow; without it the waits below would have no end to
  // wait for.
  CopyThread->AddEOLToQueue();
  std::string err;
  if (!CopyThread->IsNotRunning() && !CopyThread->IsFailed(err)) {
    if (AMainResultCode != RunDone) {
      CopyThread->Abort("Aborted due backup error");
    } else {
      if (ASetProgressCaptionCallback) {
        bool ignored = false;
        ASetProgressCaptionCallback(CopyCaption, "Copy", ignored);
      }
      // A start value unlike a real description, so that the first pass reports ppStarted. Later a
      // changed description does so again, and passes in between report ppRunning with an empty
      // text.
      std::string lastDesc = "*";
      do {
        if (AProgressCallbackFnc) {
          const TSyncFolderProgressData data = CopyThread->GetCurrentProgressData();
          bool aborted = false;
          if (data.ProgressDesc != lastDesc) {
            lastDesc = data.ProgressDesc;
            aborted = ReportProgress(AProgressCallbackFnc, ppStarted, data, data.ProgressDesc);
          } else {
            aborted = ReportProgress(AProgressCallbackFnc, ppRunning, data, "");
          }
          if (aborted) {
            AMainResultCode = RunAborted;
            AMainErrorDesc = "Copying aborted";
            // The loop is not left here: it goes on until the thread has really ended. RunAborted
            // also keeps CleanUp from replacing the result with the thread's own failure.
            CopyThread->Abort("Aborted");
          }
        }
      } while (!CopyThread->WaitFor(kCopyWaitMs));
      if (AProgressCallbackFnc) {
        const TSyncFolderProgressData data = CopyThread->GetCurrentProgressData();
        ReportProgress(AProgressCallbackFnc, CopyThread->IsFailed(err) ? ppError : ppDone, data, data.ProgressDesc);
      }
    }
  }
  // Reached on every path with a thread, aborted ones included, so the result read next is final.
  // A failure is left for CleanUp to log.
  CopyThread->WaitFor();
  if (!CopyThread->IsFailed(err)) LogThreadMsg(almtInfo, CopyThread->ThreadDescription + " OK");
}

// The first failure wins: an error of the run itself stays, then comes the thread's error, then
// the stored CopyFailCode. With a successful run and a failed transport copy the result becomes 7.
void TBackupCopies::CleanUp(std::int32_t& AMainResultCode, std::string& AMainErrorDesc) {
  if (CopyThread) {
    CopyThread->Terminate();
    CopyThread->WaitFor();
    std::string err;
    if (CopyThread->IsFailed(err)) {
      const std::string text = CopyThread->ThreadDescription + " fail : " + err;
      LogThreadMsg(almtError, text);
      if (AMainResultCode == RunDone) {
        AMainResultCode = CopyThread->ThreadFailErrorCode;
        AMainErrorDesc = text;
      }
    }
    CopyThread.reset();
  }
  if (CopyFailCode != RunDone && AMainResultCode == RunDone) {
    AMainResultCode = CopyFailCode;
    AMainErrorDesc = CopyErrorDesc;
  }
  // Freed only after the thread above has ended, because the thread still uses it until then.
  CopyTargetIO.reset();
}
