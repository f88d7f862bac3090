/*
 * Copies the listed clusters of one snapshot disk into a new container file. BackupVMDisk checks
 * its arguments, then takes a TDiskBackupRun through OpenSource, ReadDiskInfo, ReadMetadata, Copy
 * and Finish; the order matters because each step uses what earlier ones left in the run and in
 * FileForBackup. Copy creates the container and passes it with a TVixClusterSource to
 * FeedClusters, which calls the run back as its hook. Those callbacks share Done, Percent and
 * Aborted, which drive the rate limit, the progress reports and the choice between a failed and an
 * aborted result.
 */
#include "engine/BackupVMDisk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/MountableDiffDisk.h"
#include "foundation/DateStamp.h"
#include "foundation/Exception.h"
#include "foundation/TickCount.h"
#include "records/DatastorePath.h"
#include "records/DiskCapacity.h"
#include "storage/disks/ClusterFeed.h"
#include "storage/disks/DiskContainerFactory.h"
#include "storage/disks/DiskTimeStamp.h"
#include "vsphere/vix/VixDiskLibBinding.h"

TBackupRateLimit::TBackupRateLimit(std::int64_t ALimitBps, TClock& AClock)
    : FLimitBps(ALimitBps), FClock(AClock), FStartTick(AClock.TickCount()) {}

// Compares the time the bytes done should have taken with the time passed, and sleeps off the
// difference. Both count from the start, so a slow stretch is made up for later. With a limit of
// 1000000 and 30000000 bytes done, target is 30000 ms; if 18000 ms have passed, wait is 12000: two
// slices of 5000, each followed by a report, then 2000 without one.
bool TBackupRateLimit::Wait(std::int64_t ADoneBytes, const TReportFnc& AReport) {
  if (FLimitBps <= 0) return true;
  const std::int64_t elapsed = TickDiff(FStartTick, FClock.TickCount());
  // Milliseconds; multiplying before dividing keeps the fractions of a second that a plain bytes /
  // limit would drop.
  const std::int64_t target = ADoneBytes * 1000 / FLimitBps;
  if (target <= elapsed) return true;
  std::int64_t wait = target - elapsed;
  // Strictly greater: a wait of exactly SliceMs goes to the last sleep below and brings no report.
  while (wait > SliceMs) {
    FClock.Sleep(SliceMs);
    wait -= SliceMs;
    if (AReport && AReport()) return false;
  }
  if (wait > 0) FClock.Sleep(static_cast<std::uint32_t>(wait));
  return true;
}

namespace {

constexpr std::int32_t WriterBuffersCount = 16;
// At a cluster size of 65536 bytes a buffer of 32 clusters holds 2 MB, and the 16 buffers 32 MB.
constexpr std::int32_t WriterClustersInBuffer = 32;
constexpr std::uint32_t VixSectorSize = VIXDISKLIB_SECTOR_SIZE;
constexpr VixError VixBufferTooSmall = VIX_E_BUFFER_TOOSMALL;

// The first snprintf only measures, the second writes; the + 1 lets it put its terminator where
// the string keeps its own. A failed measurement gives an empty string. The arguments pass through
// C varargs, so strings must come in as c_str().
std::string Format(const char* AFormat, auto... AArgs) {
  const int n = std::snprintf(nullptr, 0, AFormat, AArgs...);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(s.data(), s.size() + 1, AFormat, AArgs...);
  return s;
}

// Cuts at the last dot only: "disk.old.vmdk" becomes "disk.old", and a name without a dot stays
// whole.
std::string WithoutExtension(const std::string& AName) {
  const std::size_t dot = AName.find_last_of('.');
  return dot == std::string::npos ? AName : AName.substr(0, dot);
}

// The listed clusters of the open disk, read through the disk library in the areas' cluster
// size; the last cluster of a disk off the cluster grid is padded with zeros. AOnFailure runs
// when a read fails.
class TVixClusterSource : public TClusterSource {
 public:
  TVixClusterSource(const TVixConnection& AVix, const TChangedDiskAreasList& AAreas, std::int64_t ACapacitySectors,
                    std::function<void()> AOnFailure)
      : FVix(AVix), FAreas(AAreas), FCapacitySectors(ACapacitySectors), FOnFailure(std::move(AOnFailure)) {}
  const TChangedDiskAreasList& Areas() const override { return FAreas; }
  // Clusters holding any of the disk; listed areas beyond them have nothing to read.
  std::int64_t EndCluster() const override {
    const std::int64_t clusterSize = FAreas.ClusterSize();
    const std::int64_t bytes = FCapacitySectors * VixSectorSize;  // fits: the capacity was checked
    // Rounds up: 2049 sectors are 1049088 bytes, which is 16 clusters of 65536 and 512 bytes more,
    // so 17 clusters.
    return bytes / clusterSize + (bytes % clusterSize != 0 ? 1 : 0);
  }
  bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer, std::string& AErrorDesc) override;

 private:
  // Borrowed, like the areas: both must outlive the source, which FeedDisk keeps on its stack for
  // one feed.
  const TVixConnection& FVix;
  const TChangedDiskAreasList& FAreas;
  const std::int64_t FCapacitySectors;
  std::function<void()> FOnFailure;
};

bool TVixClusterSource::ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                                     std::string& AErrorDesc) {
  // Whole, because BackupVMDisk refuses cluster sizes that are not a multiple of the sector size.
  // For the last cluster of a 2049-sector disk with 65536-byte clusters: perCluster is 128, first
  // 2048, wanted 128 and count 1, so one sector is read and the other 65024 bytes are zeroed.
  const std::int64_t perCluster = FAreas.ClusterSize() / VixSectorSize;
  const std::int64_t first = AFirst * perCluster;
  const std::int64_t wanted = ACount * perCluster;
  // The last cluster of a disk off the cluster grid reaches past its end: that part is zeros.
  const std::int64_t count = std::max<std::int64_t>(0, std::min(wanted, FCapacitySectors - first));
  if (count < wanted)
    std::memset(ABuffer + count * VixSectorSize, 0, static_cast<std::size_t>((wanted - count) * VixSectorSize));
  // A range wholly past the disk's end succeeds as zeros without asking the library for sectors it
  // does not have.
  if (count == 0) return true;
  const VixError err =
      FVix.Read(static_cast<VixDiskLibSectorType>(first), static_cast<VixDiskLibSectorType>(count), ABuffer);
  if (err == VIX_OK) return true;
  AErrorDesc = Format("VixDiskLib_Read fail : from %lld sectors %lld (sector size %d B) : %s",
                      static_cast<long long>(first), static_cast<long long>(count), static_cast<int>(VixSectorSize),
                      VixErrorText(err).c_str());
  if (FOnFailure) FOnFailure();
  return false;
}

// One run of BackupVMDisk: its arguments and the state its steps share. As the feed's hook it
// keeps the session alive, holds the rate, reports progress and stops on an abort.
class TDiskBackupRun : public TClusterFeedHook {
 public:
  TDiskBackupRun(TVMWServer& AServer, TFileForBackup& AFile, const TChangedDiskAreasList& AAreas,
                 TTransferTally& ATally, std::string& AErrorDesc)
      : Server(AServer), File(AFile), Areas(AAreas), CallBack(ATally.ProgressCallBack),
        GrandTotal(ATally.GrandTotalBytes_x64), GrandSaved(ATally.GrandSavedBytes_x64), ErrorDesc(AErrorDesc) {}
  // Covers every way out, early returns and exceptions included; CloseSource does nothing if the
  // disk was not opened.
  ~TDiskBackupRun() { CloseSource(); }

  bool OpenSource();
  bool ReadDiskInfo();
  bool ReadMetadata();
  // Steps from the first progress report to the closed container; the result code.
  TDiskJobResult Copy(const std::string& ATarget, TBackupKind AKind, const std::string& AParentFolder,
                      const TContainerOptions& AOptions, std::int64_t ALimitBps,
                      std::vector<std::string>& ACreatedFiles);
  // The last report and log of every exit after the first report.
  void Finish(TDiskJobResult AResult, std::chrono::steady_clock::time_point AStart);

 private:
  std::unique_ptr<TVirtualDisk> CreateContainer(const std::string& ATarget, const std::string& AParentFile,
                                                const TContainerOptions& AOptions);
  // Feeds the clusters into the created container and closes it; the result code.
  TDiskJobResult FeedDisk(TVirtualDisk& ADisk, std::int64_t ALimitBps);
  // The hook's answers: false from any of the three bool callbacks means the progress callback
  // asked to stop, and Aborted has been set to match.
  bool Waited() override;
  bool BeforeRead(std::int64_t AFirst, std::int64_t ACount) override;
  bool Queued(std::int64_t AFirst, std::int64_t ACount) override;
  void WriterEnded(bool AWritten, std::int32_t AEmptyFreeQueue, std::int32_t AEmptyWriteQueue) override;
  // A progress report; true when the callback asks to abort.
  bool Report(TProgressPhase APhase, const std::string& ADesc);
  bool ReportRunning() { return Report(ppRunning, ""); }
  void CloseSource();

  TVMWServer& Server;
  TFileForBackup& File;
  const TChangedDiskAreasList& Areas;
  const TProgressCallbackFnc& CallBack;
  // A copy, while GrandSaved refers to the caller's tally, so the saved bytes carry on from one
  // disk to the next.
  const std::int64_t GrandTotal;
  std::int64_t& GrandSaved;
  std::string& ErrorDesc;
  // Set only after OpenDisk succeeded; CloseSource relies on it.
  bool Opened = false;
  // Stays 0 until ReadDiskInfo has found the library's capacity equal to the configured one; the
  // reads are clipped to it.
  std::int64_t CapacitySectors = 0;
  // Bytes of this disk queued so far; the progress and the rate limit both work from it.
  std::int64_t Done = 0;
  // Bytes in the listed areas, not the disk's capacity, so a small differential still runs up to
  // 100 percent.
  std::int64_t Total = 0;
  std::int32_t Percent = 0;
  std::uint32_t KeepAliveTick = 0;
  // The phase last reported; Finish uses it to avoid a second closing report.
  TProgressPhase Phase = ppInit;
  std::unique_ptr<TBackupRateLimit> Limit;  // while the clusters are fed
  bool Aborted = false;                     // the callback asked to stop the feed
};

bool TDiskBackupRun::OpenSource() {
  TVixConnection& vix = Server.Vix();
  // Opened is still false on this exit, so the destructor will not close a disk that never opened.
  if (!vix.OpenDisk(File.DiskFileName, true, ErrorDesc)) return false;
  Opened = true;
  Server.LogMsg(almtTrace, "VixDiskLib_Open OK : \"" + File.DiskFileName + "\"");
  if (const char* mode = vix.TransportMode()) Server.LogMsg(almtInfo, std::string("Transport mode : \"") + mode + "\"");
  return true;
}

void TDiskBackupRun::CloseSource() {
  if (!Opened) return;
  // Cleared before the call, so a second CloseSource has no effect.
  Opened = false;
  Server.Vix().CloseDisk();
}

// Copies the library's description of the disk into File, then insists that its capacity equals
// the configured one. Only then is CapacitySectors set, which the cluster source needs.
bool TDiskBackupRun::ReadDiskInfo() {
  const TVixConnection& vix = Server.Vix();
  VixDiskLibInfo* info = nullptr;
  const VixError err = vix.GetInfo(&info);
  if (err != VIX_OK || !info) {
    ErrorDesc = "VixDiskLib_GetInfo fail : " + VixErrorText(err);
    vix.FreeInfo(info);
    return false;
  }
  File.DiskInfo_biosGeo = {info->biosGeo.cylinders, info->biosGeo.heads, info->biosGeo.sectors};
  File.DiskInfo_physGeo = {info->physGeo.cylinders, info->physGeo.heads, info->physGeo.sectors};
  File.DiskInfo_CapacitySector = info->capacity;
  File.DiskInfo_adapterType = static_cast<std::uint32_t>(info->adapterType);
  File.DiskInfo_numLinks = info->numLinks;
  File.DiskInfo_parentFileNameHint = info->parentFileNameHint ? info->parentFileNameHint : "";
  File.DiskInfo_uuid = info->uuid ? info->uuid : "";
  // The strings were copied above, since info and what it points to must not be used after this
  // call.
  vix.FreeInfo(info);
  // Backing up at a size other than the VM's would store a disk the VM cannot use.
  // The configured capacity was checked on entry; the library's may be any 64-bit count.
  const std::int64_t configured = File.CapacitykB_x64 * 1024;
  const std::uint64_t sectors = File.DiskInfo_CapacitySector;
  // Checked before multiplying, as a larger count would overflow the signed byte size. The message
  // below falls back to sectors for the same reason.
  const bool fits = sectors <= static_cast<std::uint64_t>(INT64_MAX / VixSectorSize);
  if (fits && static_cast<std::int64_t>(sectors) * VixSectorSize == configured) {
    CapacitySectors = static_cast<std::int64_t>(sectors);
    return true;
  }
  const std::string reported =
      fits ? std::to_string(sectors * VixSectorSize) + " B" : std::to_string(sectors) + " sectors";
  ErrorDesc = "Disk capacity reported by VixDiskLib (" + reported + ") differs from the VM configuration (" +
              std::to_string(configured) + " B) of disk \"" + File.DiskFileName + "\"";
  return false;
}

// Reads every key and value into File.MetaDatas, which CreateContainer later hands to the new
// container, so this has to run before Copy. Sizes are asked for first with a null buffer, then
// the data is fetched into a buffer of that size.
bool TDiskBackupRun::ReadMetadata() {
  const TVixConnection& vix = Server.Vix();
  std::size_t required = 0;
  VixError err = vix.GetMetadataKeys(nullptr, 0, &required);
  // The size query is expected to answer "buffer too small". The error's main code sits in its low
  // 16 bits, so the rest is masked off before comparing.
  if (err != VIX_OK && (err & 0xFFFF) != VixBufferTooSmall) {
    ErrorDesc = "VixDiskLib_GetMetadataKeys fail (1) : " + VixErrorText(err);
    return false;
  }
  // A disk without metadata is no error.
  if (required == 0) return true;
  // The spare zero byte ends the last key even if the library fills the whole buffer.
  std::vector<char> keys(required + 1, '\0');
  err = vix.GetMetadataKeys(keys.data(), required, &required);
  if (err != VIX_OK) {
    ErrorDesc = "VixDiskLib_GetMetadataKeys fail (2) : " + VixErrorText(err);
    return false;
  }
  // The keys lie one after another, each ended by a zero, with an empty key closing the list. For
  // "a", "bc" and the closing zero, at goes 0, 2, 5 and stops there.
  for (std::size_t at = 0; at < keys.size() - 1 && keys[at] != '\0';) {
    TDiskMetaData pair;
    pair.Key = std::string(&keys[at]);
    at += pair.Key.size() + 1;
    std::size_t size = 0;
    err = vix.ReadMetadata(pair.Key.c_str(), nullptr, 0, &size);
    // If the size query succeeds outright there is nothing to fetch, and the pair is stored with
    // an empty value.
    if ((err & 0xFFFF) == VixBufferTooSmall) {
      std::vector<char> value(size + 1, '\0');
      err = vix.ReadMetadata(pair.Key.c_str(), value.data(), size, &size);
      if (err != VIX_OK) {
        ErrorDesc = "VixDiskLib_ReadMetadata fail (2) : " + VixErrorText(err);
        return false;
      }
      // Cut at the first zero, or at size if there is none, so the terminator does not become part
      // of the value.
      pair.Value = std::string(value.data(), ::strnlen(value.data(), size));
    } else if (err != VIX_OK) {
      ErrorDesc = "VixDiskLib_ReadMetadata fail (1) : " + VixErrorText(err);
      return false;
    }
    File.MetaDatas.push_back(pair);
    Server.LogMsg(almtDebug, Format("MetaData[%d] : \"%s\" = \"%s\"", static_cast<int>(File.MetaDatas.size()),
                                    pair.Key.c_str(), pair.Value.c_str()));
  }
  return true;
}

bool TDiskBackupRun::Report(TProgressPhase APhase, const std::string& ADesc) {
  // Recorded even without a callback, because Finish decides by it.
  Phase = APhase;
  if (!CallBack) return false;
  return CallBack({.Sender = &Server,
                   .Operation = poBackup,
                   .Phase = APhase,
                   .DonePerc = Percent,
                   .DoneBytes = Done,
                   .TotalBytes = Total,
                   .GrandDoneBytes = GrandSaved,
                   .GrandTotalBytes = GrandTotal,
                   .ProgressDesc = ADesc})
      .Abort;
}

// Gathers the container's parameters from File and the areas. An empty AParentFile makes a
// stand-alone container. File's BackupGUID and BackupTimeStamp must already be set, which Copy
// does just before.
std::unique_ptr<TVirtualDisk> TDiskBackupRun::CreateContainer(const std::string& ATarget,
                                                              const std::string& AParentFile,
                                                              const TContainerOptions& AOptions) {
  const bool withParent = !AParentFile.empty();
  TDiskContainerParams params;
  params.FileName = ATarget;
  params.DiskSizeB_x64 = File.CapacitykB_x64 * 1024;
  params.ClusterSizeB = Areas.ClusterSize();
  params.MetaDatas = &File.MetaDatas;
  params.Options = AOptions;
  params.DiskID = File.BackupGUID;
  params.TimeStamp = File.BackupTimeStamp;
  params.ParentFileName = AParentFile;
  // The parent's format is taken from its file extension: "disk-01.vhd" gives "vhd". Without a
  // dot, or without a parent, it stays empty.
  const std::size_t dot = File.ParentFileName.find_last_of('.');
  params.ParentFileFormat = withParent && dot != std::string::npos ? File.ParentFileName.substr(dot + 1) : "";
  params.ParentDiskID = File.ParentGUID;
  params.ParentTimeStamp = File.ParentTimeStamp;
  // The parameter's pointer is not const, though the run itself treats the areas as read-only.
  params.UsedAreas = const_cast<TChangedDiskAreasList*>(&Areas);
  bool created = false;
  std::unique_ptr<TVirtualDisk> disk = CreateDiskContainer(params, created, ErrorDesc);
  // The flag decides, not the pointer: an object that could not be created on disk is dropped
  // here.
  if (!created) return nullptr;
  return disk;
}

TDiskJobResult TDiskBackupRun::Copy(const std::string& ATarget, TBackupKind AKind, const std::string& AParentFolder,
                                    const TContainerOptions& AOptions, std::int64_t ALimitBps,
                                    std::vector<std::string>& ACreatedFiles) {
  Server.LogMsg(almtTrace, "Save to file \"" + ATarget + "\"");
  Total = Areas.TotalSize_x64();
  // The answer is not used here; a stop takes effect through the reports made during the feed.
  Report(ppStarted, File.DiskFileName);

  std::string parentFile;
  if (AKind != bckkFull) {
    // Written stand-alone, a differential would claim changes only and lose everything else.
    if (AParentFolder.empty() || File.ParentFileName.empty()) {
      ErrorDesc = "Parent backup file of disk \"" + File.DiskFileName + "\" not known";
      return djrFailed;
    }
    parentFile = AParentFolder + (AParentFolder.back() == '/' ? "" : "/") + File.ParentFileName;
  }
  std::string error;
  // The time stamp and the GUID are written into the container as its identity, so both must exist
  // before it is created.
  if (!GetVHDTimeStamp(File.BackupTimeStamp, error)) {
    ErrorDesc = "Getting current timestamp fail : " + error;
    return djrFailed;
  }
  if (!CreateGUID(File.BackupGUID)) {
    ErrorDesc = "Creating disk UUID fail";
    return djrFailed;
  }
  std::unique_ptr<TVirtualDisk> disk =
      CreateContainer(ATarget, parentFile, AOptions);
  if (!disk) return djrFailed;

  Phase = ppRunning;
  TDiskJobResult result = djrFailed;
  try {
    result = FeedDisk(*disk, ALimitBps);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    result = djrFailed;
    // An exception may leave the container half written, so its files are removed here.
    disk->DeleteDiskFiles();
  }
  if (result != djrDone) {
    // The files of a failed or aborted container must not stay listed as part of the backup.
    File.Files.clear();
    return result;
  }
  // Must come before the reset, which destroys the object that knows the names. From here on a
  // failure leaves the files in place, and the caller finds them through ACreatedFiles.
  disk->AppendDiskFiles(ACreatedFiles);
  disk.reset();

  // Replaces the stamp chosen before creation with the one taken from the finished file. The
  // mountable disk below names this disk as its parent by that GUID and stamp.
  if (!GetVHDFileTimeStamp(ATarget, File.BackupTimeStamp, error)) {
    ErrorDesc = "Getting file timestamp fail : " + error;
    return djrFailed;
  }
  if (AOptions.MountableDisk) {
    // An extra beside the backup: if it fails, that is only logged, and the disk still counts as
    // done.
    if (CreateEmptyMountableDiffDisk(ATarget, AOptions.Format, File.MetaDatas, File.CapacitykB_x64 * 1024,
                                     Areas.ClusterSize(), File.BackupGUID, File.BackupTimeStamp, ACreatedFiles, error))
      Server.LogMsg(almtInfo, "Empty mountable differential disk created");
    else
      Server.LogMsg(almtError, "Create empty mountable differential disk fail : " + error);
  }
  return djrDone;
}

TDiskJobResult TDiskBackupRun::FeedDisk(TVirtualDisk& ADisk, std::int64_t ALimitBps) {
  // Made here rather than earlier, so the time spent opening the disk and creating the container
  // does not count towards the rate.
  Limit = std::make_unique<TBackupRateLimit>(ALimitBps, Server.Clock());
  // A failed read is reported at once as ppError, which also keeps Finish from reporting the end
  // again.
  TVixClusterSource source(Server.Vix(), Areas, CapacitySectors, [this] { Report(ppError, File.DiskFileName); });
  TClusterFeedSettings settings;
  settings.BuffersCount = WriterBuffersCount;
  settings.ClustersInBuffer = WriterClustersInBuffer;
  settings.Hook = this;
  const bool fed = FeedClusters(ADisk, source, settings, File.Files, ErrorDesc);
  Limit.reset();
  if (fed) return djrDone;
  // FeedClusters returns false for an error and for a stop alike; Aborted tells them apart, and a
  // stop replaces whatever error text the feed left.
  if (!Aborted) return djrFailed;
  ErrorDesc = "Aborted";
  return djrAborted;
}

bool TDiskBackupRun::Waited() {
  Aborted = ReportRunning();
  return !Aborted;
}

bool TDiskBackupRun::BeforeRead(std::int64_t, std::int64_t) {
  std::string error;
  // A failed keep-alive is logged but does not stop the copy.
  if (!Server.KeepSessionaLive(KeepAliveTick, error)) Server.LogMsg(almtDebug, "KeepSessionaLive fail : " + error);
  // Done does not yet include the buffer about to be read, so the first read never waits. Each
  // report during the wait can end it, which Wait passes on as false.
  Aborted = !Limit->Wait(Done, [this] { return ReportRunning(); });
  return !Aborted;
}

// Counts whole clusters, so the zero padding of a last partial cluster is included in Done and in
// the job's saved bytes.
bool TDiskBackupRun::Queued(std::int64_t, std::int64_t ACount) {
  const std::int64_t bytes = ACount * Areas.ClusterSize();
  GrandSaved += bytes;
  Done += bytes;
  // The first test also gives 100 when Total is 0 and so guards the division. With 2 MB of 3 MB
  // done, 66.67 is rounded to 67.
  Percent = Done >= Total ? 100 : (Done <= 0 || Total <= 0) ? 0
                                : static_cast<std::int32_t>(std::lround(100.0 * Done / Total));
  Aborted = ReportRunning();
  return !Aborted;
}

void TDiskBackupRun::WriterEnded(bool AWritten, std::int32_t AEmptyFreeQueue, std::int32_t AEmptyWriteQueue) {
  Server.LogMsg(almtDebug, Format("VirtualDiskWriter Free queue empty : %d, Write queue empty : %d", AEmptyFreeQueue,
                                  AEmptyWriteQueue));
  // After a failed write the used size keeps the 0 that BackupVMDisk set at the start.
  if (!AWritten) return;
  const std::int64_t capacity = CapacitySectors * VixSectorSize;
  Server.LogMsg(almtDebug, Format("VixDiskLib_Read Total %lld B (disk size %lld B, skipped %lld B)",
                                  static_cast<long long>(Done), static_cast<long long>(capacity),
                                  static_cast<long long>(capacity - Done)));
  File.UsedSizeB_x64 = Done;
}

void TDiskBackupRun::Finish(TDiskJobResult AResult, std::chrono::steady_clock::time_point AStart) {
  // An aborted run closes with ppError too; only djrDone is reported as ppDone.
  if (Phase != ppDone && Phase != ppError) Report(AResult == djrDone ? ppDone : ppError, File.DiskFileName);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - AStart);
  Server.LogMsg(almtDebug, "Elapsed backup time : " + DurationMsToStr(ms.count()));
}

}  // namespace

TDiskJobResult BackupVMDisk(TVMWServer& Server, TBackupKind BackupKind, const std::string& BackupFolder,
                            const std::string& ParentFolder, const TVMInfo& VMInfo,
                            const std::string& BackupFileNamePrefix, const std::string& BackupFileNameID,
                            TFileForBackup& FileForBackup, const TChangedDiskAreasList& ChangedAreas,
                            const TContainerOptions& Options, std::int64_t DownloadLimitBps_x64,
                            TTransferTally& Tally, std::vector<std::string>& CreatedFiles, std::string& ErrorDesc) {
  (void)VMInfo;
  const TDiskFileFormat FileFormat = Options.Format;
  // The results of an earlier attempt are cleared before the first check, so a refusal does not
  // leave old files or sizes behind.
  FileForBackup.Files.clear();
  FileForBackup.MetaDatas.clear();
  FileForBackup.UsedSizeB_x64 = 0;
  ErrorDesc.clear();
  if (BackupFolder.empty()) {
    ErrorDesc = "Destination folder for backup not specified";
    return djrFailed;
  }
  if (!Server.VixConnected()) {
    ErrorDesc = "VIX not connected";
    return djrFailed;
  }
  const std::string ext = DiskFileFormatExt(FileFormat);
  if (FileFormat == dfmRAW || ext.empty()) {
    ErrorDesc = "Unsupported disk format \"" + DiskFileFormatName(FileFormat) + "\"";
    return djrFailed;
  }
  const std::string name =
      BackupFileNamePrefix + WithoutExtension(ExtractDSFileName(FileForBackup.RootDiskFileName)) + BackupFileNameID;
  if (name.empty()) {
    ErrorDesc = "Empty file name created from original file name \"" + FileForBackup.DiskFileName + "\"";
    return djrFailed;
  }
  FileForBackup.BackupFileName = name + "." + ext;
  const std::string target = BackupFolder + (BackupFolder.back() == '/' ? "" : "/") + FileForBackup.BackupFileName;
  // Reads are made in whole sectors: 65536 is 128 of them, while 1000 would leave a remainder.
  // Zero would be a division by zero later on.
  if (ChangedAreas.ClusterSize() <= 0 || ChangedAreas.ClusterSize() % VixSectorSize != 0) {
    ErrorDesc = "Invalid cluster size " + std::to_string(ChangedAreas.ClusterSize()) + " of the disk areas";
    return djrFailed;
  }
  // Every size below counts the disk in bytes.
  if (!ValidDiskCapacitykB(FileForBackup.CapacitykB_x64)) {
    ErrorDesc = InvalidDiskCapacityText(FileForBackup.DiskFileName, FileForBackup.CapacitykB_x64);
    return djrFailed;
  }

  // Declared outside the try blocks, so the disk stays open until the function returns and is
  // closed after Finish has run.
  TDiskBackupRun run(Server, FileForBackup, ChangedAreas, Tally, ErrorDesc);
  try {
    // Stops at the first step that fails. Nothing has been reported yet, so these exits skip
    // Finish.
    if (!run.OpenSource() || !run.ReadDiskInfo() || !run.ReadMetadata()) return djrFailed;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return djrFailed;
  }

  const auto start = std::chrono::steady_clock::now();
  TDiskJobResult result = djrFailed;
  try {
    result = run.Copy(target, BackupKind, ParentFolder, Options, DownloadLimitBps_x64, CreatedFiles);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    result = djrFailed;
  }
  run.Finish(result, start);
  return result;
}
