#pragma once
// The conversion job: converts every disk of a stored backup chain into a container file in a
// local folder, then copies the VM's ".vmx"/".vmxf" files and writes its OVF descriptor when
// asked. Run as TConvertThread: started, waited for and read as TDiskChainJob says.
// The readers of the job's disks are shared with the creator and used only by this thread
// while it runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/DiskChainJob.h"
#include "app/jobs/DiskJobResults.h"
#include "engine/RestoredFiles.h"
#include "foundation/AppLog.h"
#include "records/Progress.h"
#include "records/RestoreConfig.h"

class TChangedDiskAreasList;

class TConvertJob : public TDiskChainJob<TVMDiskConversionResult> {
 public:
  TConvertJob(TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig, TProgressCallbackFnc AProgressCallbackFnc,
              TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback);

 private:
  bool Execute() override;
  bool PrepareFolders();
  bool PrepareDisks(std::vector<std::unique_ptr<TChangedDiskAreasList>>& AUsedAreas,
                    std::int64_t& AGrandTotal);
  void ConvertDisks(std::vector<std::unique_ptr<TChangedDiskAreasList>>& AUsedAreas,
                    std::int64_t AGrandTotal, TRestoredFiles& AConverted);
  void SaveVMFiles(const TRestoredFiles& AConverted);
  void CopyVMFile(const std::string& AFileName, const std::string& AKind, bool AReportMissing);
  bool WouldReplaceSource(const std::string& ATarget) const;
};

// The job on a thread of its own, started by its owner.
using TConvertThread = TJobOnThread<TConvertJob>;
