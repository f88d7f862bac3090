#pragma once
// Shared pieces of the folder-copy tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ForwardingIO.h"
#include "tests/support/SshServer.h"
#include "storage/vio/SyncFolderThread.h"
#include "storage/vio/VirtualIOSFTP.h"

constexpr std::int64_t MiB = 1048576;
// The mask of backup-info file names, which the backup jobs hand to every copy.
inline const std::string InfoFileMask = "Brontavex*.bin";

struct TCopyResult {
  bool Failed = false;
  std::string Error;
  TSyncFolderProgressData Progress;
  std::vector<std::string> Log;  // "I*text" / "E*text" with the stamp cut out
};

// Queues AFolders and waits until the thread has ended; AWhileRunning runs once per poll. The
// copy puts the files matching InfoFileMask last, as the backup jobs' copies do.
TCopyResult RunCopy(TVirtualIO& ASrc, TVirtualIO& ADst, const std::string& ASrcBase, const std::string& ADstBase,
                    const std::vector<std::string>& AFolders, std::int64_t ALimit = 0,
                    const std::function<void(TSyncFolderThread&)>& AWhileRunning = {});
// A source folder with the sizes that matter: empty, small, just below and at the write-behind
// threshold, a larger file with an old modification time, and a sub-folder.
void MakeSourceFolder(const std::string& AFolder);
// The destination holds exactly the source's files, byte for byte, with their times.
void ExpectSameFiles(const std::string& ASrc, const std::string& ADst, bool AWholeSeconds);
std::unique_ptr<TVirtualIOSFTP> Connect(TTestSshServer& AServer, std::int32_t ARetries = 10, std::int32_t APauseMs = 100);

// Copies a folder's file onto an entry of each kind standing at its name in a folder below
// ADstBase (a local path, where the entries are planted; AHandOver gives a planted tree to the
// storage's user): only a regular file of the source's size stays as copied; a link (to a file
// of that size, to a folder, to nothing) goes, never what it points to, and another size is
// replaced; a folder fails the copy with an error naming it and stays as it was.
void ExpectOnlyARegularFileCountsAsCopied(TVirtualIO& ADst, const std::string& ADstBase,
                                          const std::function<void(const std::string&)>& AHandOver);

// A backup folder as a backup leaves it: its info file, two disks of several pieces, a mountable
// disk, the .vmx, .vmxf and OVF files; some with old modification times.
void MakeBackupFolderToCopy(const std::string& AFolder);
// The same, with its info file named so that the folder's listing does not give it first (as
// file systems order names, that takes a few tries at most): a deletion that followed the
// listing would take another file before it. Answers the info file's name.
std::string MakeBackupFolderToDelete(const std::string& AFolder);

// The local storage listing a folder's names in byte order, so a backup's info file
// ("Brontavex...") comes before the VM's lowercase file names whatever the file system's order.
class TSortedLocalIO : public TForwardingIO {
 public:
  TSortedLocalIO();
  bool GetFileNames(const std::string& F, const std::string& M, std::vector<std::string>& N) override;
};

// What a stopped copy may leave: a file of ASrc matching InfoFileMask is in ADst only when every
// file of ASrc is there under its own name with the same bytes.
void ExpectInfoFileOnlyWhenWhole(const std::string& ASrc, const std::string& ADst);

// The points a child passes, counted from 0 on any thread: just before the one numbered AStopAt
// it reports "stopped before " and what the point is (see KilledAtEachPoint) and waits for its end.
class TStopPoints {
 public:
  TStopPoints(int AStopAt, int AReportFd);
  void Point(const std::string& AWhat);

 private:
  const int StopAt;
  const int ReportFd;
  std::atomic<int> Points{0};
};

// Copies ASrcFolder (below ASrcBase) to a fresh destination base (ANewDstBase) in a child
// process, once for each point where the copy changes what its destination holds: the child's
// destination (the storage AMakeDst makes in the child) stops just before the Nth point and the
// child is killed there (SIGKILL: nothing of the copy's clean-up runs); then AAfterKill gets
// that base and the point. N counts from 0 until a child gets through the whole copy. The
// points: making, deleting or renaming a folder, creating a file, its second write (one piece
// is written) and renaming it. Closing a file, setting its time or removing a stale temporary
// name give no state of their own that these do not show. Answers the number of kills.
int CopyKilledAtEachPoint(
    const std::string& ASrcBase, const std::string& ASrcFolder, const std::function<std::string()>& ANewDstBase,
    const std::function<std::unique_ptr<TVirtualIO>()>& AMakeDst,
    const std::function<void(const std::string& ADstBase, const std::string& APoint)>& AAfterKill);
