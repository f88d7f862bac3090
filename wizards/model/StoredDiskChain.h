#pragma once
// Opening the selected stored disks of a backup as reader chains (the stored container, then each
// parent down to a full one) and measuring their used bytes. Files that moved are looked for in
// the search folders, then the user is asked to locate them; encrypted containers ask for a
// password once for the whole opening. Runs on the caller's thread; the wizard puts it on a
// worker it joins. Nothing here raises.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/RestoreConfig.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "wizards/model/RestoreBackupInfo.h"

// The questions the opening asks; the wizard answers them with its dialogs.
class TChainOpenPrompts {
 public:
  virtual ~TChainOpenPrompts() = default;
  // The file being opened, for the progress dialog's text line.
  virtual void ShowOpening(const std::string& AText) { (void)AText; }
  // False: cancelled.
  virtual bool AskPassword(const std::string& ACaption, const std::string& AText, std::string& APassword) = 0;
  // AQuestion ends with "Do you want open required disk file by dialog?"; false: No.
  virtual bool AskLocate(const std::string& AQuestion) = 0;
  // A file named AName chosen near ACurrentPath; false: closed without a choice.
  virtual bool ChooseFile(const std::string& ACurrentPath, const std::string& AName, std::string& AChosen) = 0;
};

// A chain holding this many readers takes no further parent.
inline constexpr int MaxStoredChainReaders = 101;

// The folders a moved file is looked for in: the one above the backup's folder and the recorded
// full-backups folder.
std::vector<std::string> InitialSearchFolders(const TRestoreBackupInfo& ABackup);

// Opens every disk of ADisks (their BackupInfo set, Disk empty) from ABackup's folder. Disks
// naming one container (by device and inode, else by path) share the readers of the first one.
// A parent using a file the chain already holds (a container or a VMDK's extent, under any
// name) is passed over as a candidate and fails the opening when it is the one named. On false
// every chain is released; ErrorDesc is empty when the user declined to locate a file.
bool OpenSelectedDiskChains(const TRestoreBackupInfo& ABackup, TRestoreDisksArray& ADisks,
                            TChainOpenPrompts& APrompts, std::string& ErrorDesc);

// For each disk, the first disk holding the same opened chain (its own index when none before
// it does): measuring that one measures them all.
std::vector<std::size_t> FirstDisksOfChains(const TRestoreDisksArray& ADisks);

// The bytes the chain of ADisk uses. AAbort is polled while scanning; AProgress gets 0..100.
// On abort false with "Aborted" and AAborted set.
bool MeasureDiskUsedSpace(TReadVirtualDisk& ADisk, const std::atomic<bool>& AAbort,
                          const std::function<void(int)>& AProgress, std::int64_t& AUsedBytes, bool& AAborted,
                          std::string& ErrorDesc);

// Releases every reader of every disk (the stored container first) and empties the list.
void ClearSelectedBackupDisks(TRestoreDisksArray& ADisks);
