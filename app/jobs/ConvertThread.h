#pragma once
// The conversion job: converts every disk of a stored backup chain into a container file in a
// local folder, then copies the VM's ".vmx"/".vmxf" files and writes its OVF descriptor when
// asked. Started by the constructor; the creator waits with WaitFor and reads MainResultCode,
// MainErrorDesc and ConversionResult only after a wait answered true. The readers of the job's
// disks are shared with the creator and used only by this thread while it runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/DiskJobResults.h"
#include "app/jobs/JobThread.h"
#include "engine/RestoredFiles.h"
#include "foundation/AppLog.h"
#include "records/Progress.h"
#include "records/RestoreConfig.h"

class TChangedDiskAreasList;

class TConvertThread {
 public:
  // AAppLog may be nullptr; it and the callbacks must outlive the thread and be thread-safe.
  TConvertThread(TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig,
                 TProgressCallbackFnc AProgressCallbackFnc,
                 TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback);
  ~TConvertThread() = default;  // waits for the run

  bool WaitFor(int ATimeoutMs) { return FThread.WaitFor(ATimeoutMs); }
  void WaitFor() { FThread.WaitFor(); }

  TVMDiskConversionResultArray ConversionResult;  // one per entry of RestoreConfig.DiskInfo
  std::string MainErrorDesc;
  std::int32_t MainResultCode = djrNotDone;  // djrNotDone running; djrDone, djrAborted, else the failing code

 private:
  void Execute();
  bool PrepareFolders();
  bool PrepareDisks(std::vector<std::unique_ptr<TChangedDiskAreasList>>& AUsedAreas,
                    std::int64_t& AGrandTotal);
  void ConvertDisks(std::vector<std::unique_ptr<TChangedDiskAreasList>>& AUsedAreas,
                    std::int64_t AGrandTotal, TRestoredFiles& AConverted);
  void SaveVMFiles(const TRestoredFiles& AConverted);
  void CopyVMFile(const std::string& AFileName, const std::string& AKind, bool AReportMissing);
  bool WouldReplaceSource(const std::string& ATarget) const;
  void LogMsg(TAppLogMsgType AKind, const std::string& AText);
  void Fail(std::int32_t ACode, const std::string& AText);

  TAppLog* AppLog;
  TRestoreConfig RestoreConfig;
  TProgressCallbackFnc ProgressCallbackFnc;
  TSetProgressCaptionCallbackFnc SetProgressCaptionCallback;
  TJobThread FThread;  // last: joined before the fields above go
};
