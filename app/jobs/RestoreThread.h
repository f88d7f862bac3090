#pragma once
// The restore job: restores every disk of a stored backup chain to a host as a new disk, with
// or without a new VM around them (create-VM mode: RestoreVMX with a VM name). Run as
// TRestoreThread: started, waited for and read as TDiskChainJob says. The thread owns its host
// session; the readers of the job's disks are shared with the creator and used only by this
// thread while it runs. The host's certificate must carry the job's pinned thumbprint.
#include <cstdint>
#include <string>

#include "app/jobs/DiskChainJob.h"
#include "app/jobs/DiskJobResults.h"
#include "records/VMInfo.h"
#include "vsphere/data/ConfigSpec.h"

class TVMWServer;

class TRestoreJob : public TDiskChainJob<TVMDiskRestoreResult> {
 public:
  TRestoreJob(TAppLog* AAppLog, const TRestoreConfig& ARestoreConfig, TProgressCallbackFnc AProgressCallbackFnc,
              TSetProgressCaptionCallbackFnc ASetProgressCaptionCallback);

 private:
  bool Execute() override;
  bool PrepareDisks(std::int64_t& AGrandTotal);
  bool RunOnHost(TVMWServer& AServer, std::int64_t AGrandTotal);
  // The steps of RunOnHost, in order; each false ends the run with its failure recorded.
  bool ConnectHost(TVMWServer& AServer);
  bool ReadStoredVMDisks(TVMDisksInfo& AVMDisks);
  bool MakeDiskFolders(TVMWServer& AServer);
  bool CreateDisks(TVMWServer& AServer, const TVMDisksInfo& AVMDisks, TVMVirtualDiskInfoArray& ACreated);
  bool CreateVM(TVMWServer& AServer, const TVMVirtualDiskInfoArray& ACreated, std::string& AVMSpec);
  bool UploadDisks(TVMWServer& AServer, const TVMDisksInfo& AVMDisks, const std::string& AVMSpec,
                   std::int64_t AGrandTotal);
  // The disk's outcome into the main fields and the log; false when the run must end.
  bool DiskOutcome(std::size_t AIndex, const char* ACriticalText, const char* AErrorText, bool ALog);

  std::string FVMFolder;  // "[datastore] name" in create-VM mode, else empty
};

// The job on a thread of its own, started by its owner.
using TRestoreThread = TJobOnThread<TRestoreJob>;
