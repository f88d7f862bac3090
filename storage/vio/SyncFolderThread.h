#pragma once
// Copies finished backup folders from one storage to another on a thread of its own while the
// job goes on. Each queued folder is copied flat (its regular files: no sub-folders, and links
// are skipped with a warning); each file goes to a temporary name first (name + ".part" where
// that fits) and takes its final name when complete, keeping the source's modification time.
// A destination file counts as copied only when the entry itself is a regular file of the
// source's size; a link at its name gives way to the copy (never what it points to), and a
// folder there fails the copy.
// Files of 10 MiB and more are written behind by a TSyncWriter. The files of a folder that
// match the last-files mask (a backup's info file) go after all its other files are complete
// under their names, so a destination folder that holds one is whole, wherever a copy stopped.
//
// Owner's sequence: create (the thread starts at once); AddFolderToQueue as folders are ready;
// AddEOLToQueue (or Abort); poll GetCurrentProgressData and IsFailed, or wait in slices with
// WaitFor(ms); when IsNotRunning, Terminate, WaitFor, read IsFailed. The destructor aborts a copy still running and waits.
// The source storage must allow AddFolderToQueue's size query from the owner's thread while
// the copy runs (the local storage does).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/AppLog.h"
#include "foundation/Event.h"
#include "storage/vio/VirtualIO.h"

struct TSyncFolderProgressData {
  std::int64_t DoneBytes = 0;        // of the current file
  std::int64_t TotalBytes = 0;       // size of the current file
  std::int64_t GrandDoneBytes = 0;   // copied or found present, all files so far
  std::int64_t GrandTotalBytes = 0;  // all folders queued so far
  std::string ProgressDesc;          // current file name
};

class TSyncFolderThread {
 public:
  // Storages and log are not owned and must outlive the thread; AAppLog may be null.
  // ACopyLimitBps_x64 <= 0 means no transfer limit. ALastFilesMask (a file mask; empty: none)
  // names the files that complete a folder.
  TSyncFolderThread(TAppLog* AAppLog, const std::string& AThreadDescription, std::int32_t AThreadFailErrorCode,
                    TVirtualIO* ASrcVirtualIO, TVirtualIO* ADstVirtualIO, const std::string& ASrcBaseFolder,
                    const std::string& ADstBaseFolder, std::int64_t ACopyLimitBps_x64,
                    const std::string& ALastFilesMask);
  ~TSyncFolderThread();
  TSyncFolderThread(const TSyncFolderThread&) = delete;
  TSyncFolderThread& operator=(const TSyncFolderThread&) = delete;

  // ASrcFolder must lie inside the source base folder.
  void AddFolderToQueue(const std::string& ASrcFolder);
  void AddEOLToQueue();  // the thread ends after the folders queued before
  bool IsNotRunning();
  bool IsFailed(std::string& AErrorDesc);
  void Abort(const std::string& AErrDesc = "");  // empty gives "Aborted"
  TSyncFolderProgressData GetCurrentProgressData();
  void Terminate();
  void WaitFor();
  // Waits at most ATimeoutMs for the thread to end; true when it has ended (and was joined).
  bool WaitFor(int ATimeoutMs);

  const std::string ThreadDescription;
  const std::int32_t ThreadFailErrorCode;  // the owner's result code for a failure

 private:
  void Execute();
  bool CopyFolder(const std::string& ASrcFolder, std::string& ErrorDesc);
  bool CopyFileDirect(const std::string& ASrcFile, const std::string& ADstFile, std::string& ErrorDesc);
  bool CopyFileBuffered(const std::string& ASrcFile, const std::string& ADstFile, std::string& ErrorDesc);
  bool OpenFiles(const std::string& ASrcFile, const std::string& ADstFile, std::int64_t& ASize,
                 TVirtualIOFileHandlePtr& ASrc, TVirtualIOFileHandlePtr& ADst, std::string& ErrorDesc);
  bool WaitForFreeBuffer(class TSyncWriter& AWriter, struct TSyncWriterBuffer*& ABuffer, std::int64_t ADone,
                         std::string& ErrorDesc);
  void LogMessage(TAppLogMsgType AKind, const std::string& AText);
  std::string GetFailedDesc();
  bool UpdateProgress(std::int64_t ADone, std::int64_t AGrandDone);
  bool StartFileProgress(std::int64_t ADone, std::int64_t ATotal, std::int64_t AGrandDone, const std::string& ADesc);

  TSyncFolderProgressData FProgressData;  // guarded by Lock
  std::int64_t FGrandSavedBytes_x64 = 0;  // copy thread only
  TAppLog* AppLog;
  std::mutex Lock;  // guards FProgressData, SrcFolders, ErrorDesc, Failed, FFinished
  TEvent hDataAvailable{true};
  TEvent hEnded{false};  // set when Execute has returned
  std::deque<std::string> SrcFolders;
  std::string ErrorDesc;
  bool Failed = false;
  bool FFinished = false;
  std::atomic<bool> FTerminated{false};
  TVirtualIO* SrcVirtualIO;
  TVirtualIO* DstVirtualIO;
  const std::string SrcBaseFolder, DstBaseFolder;
  const std::int64_t CopyLimitBps_x64;
  const std::string LastFilesMask;
  std::thread FThread;
};
