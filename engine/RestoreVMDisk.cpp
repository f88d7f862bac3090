/*
 * Restores a backed-up disk to a host in two steps: one creates the virtual disk and fills in its
 * description, the other reads the source cluster by cluster and writes it through VixDiskLib.
 * During the upload, TDiskUpload gathers neighbouring used clusters in one buffer and writes them
 * when an unused cluster interrupts the run, at each report point and at the end. The upload needs
 * a VIX connection that is already open and writable. RestoreVMDisk runs both steps and then
 * checks the server connection, whose loss outranks the upload's result.
 */
#include "engine/RestoreVMDisk.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/ByteSize.h"
#include "foundation/DateStamp.h"
#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "foundation/TickCount.h"
#include "records/DatastorePath.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "vsphere/vix/VixDiskLibBinding.h"

namespace {

constexpr std::int64_t kSectorSize = VIXDISKLIB_SECTOR_SIZE;
// Clusters between two progress reports; also the most one write carries.
constexpr std::int64_t kReportClusters = 32;

// The checks both steps make before touching the host.
bool CheckSource(TReadVirtualDisk* SrcDisk, std::string& ErrorDesc) {
  if (!SrcDisk) {
    ErrorDesc = "Source disk is not assigned";
    return false;
  }
  // The upload addresses the disk in sectors, so a cluster must be a whole number of them for the
  // divisions in Run to be exact.
  if (SrcDisk->ClusterSizeB <= 0 || SrcDisk->ClusterSizeB % kSectorSize != 0) {
    ErrorDesc = "Disk cluster is not aligned to vix sector size";
    return false;
  }
  // The capacity is given to the host in kB and would lose a remainder. Whole kB also make a
  // trailing partial cluster a whole number of 512-byte sectors.
  if (SrcDisk->TotalSize_x64() % 1024 != 0) {
    ErrorDesc = "Disk size is not aligned to kB";
    return false;
  }
  return true;
}

// The host's adapter spelling for a stored disk; AUnknown receives a recorded value the virtual
// disk manager would refuse.
std::string AdapterType(const TFileForBackup& DiskInfo, std::string& AUnknown) {
  // The numeric field decides first, then the first "adapterType" entry of the metadata, and
  // without either the result is "busLogic". A recorded value outside the known three gives
  // "lsiLogic" and is handed back for the log.
  AUnknown.clear();
  switch (DiskInfo.DiskInfo_adapterType) {
    case VIXDISKLIB_ADAPTER_IDE: return "ide";
    case VIXDISKLIB_ADAPTER_SCSI_BUSLOGIC: return "busLogic";
    case VIXDISKLIB_ADAPTER_SCSI_LSILOGIC: return "lsiLogic";
    default: break;
  }
  for (const TDiskMetaData& m : DiskInfo.MetaDatas) {
    if (!SameTextAscii(m.Key, "adapterType")) continue;
    // Returns the spelling of this list, not the stored one: "LSILOGIC" becomes "lsiLogic".
    for (const char* known : {"ide", "busLogic", "lsiLogic"})
      if (SameTextAscii(m.Value, known)) return known;
    AUnknown = m.Value;
    return "lsiLogic";
  }
  return "busLogic";
}

std::int32_t Percent(std::int64_t Done, std::int64_t Total) {
  // Tested first so that an empty disk, 0 of 0, counts as complete and the division never sees a
  // zero total.
  if (Done >= Total) return 100;
  if (Done < 1 || Total < 1) return 0;
  // Calculated in double, as Done * 100 could overflow 64 bits. The result is rounded, so 1 of 3
  // gives 33, and 999 of 1000 already gives 100.
  return static_cast<std::int32_t>(std::lround(static_cast<double>(Done) * 100.0 / static_cast<double>(Total)));
}

// One upload: the open disk, the run of clusters waiting for its write and the counters the
// reports carry.
class TDiskUpload {
 public:
  // The server, source, callback and grand counter are held by reference and must outlive this
  // object. AGrandSaved is the caller's own counter, so its value carries on from one disk to the
  // next.
  TDiskUpload(TVMWServer& AServer, TReadVirtualDisk& ASrc, const TProgressCallbackFnc& ACallBack,
              std::int64_t AGrandTotal, std::int64_t& AGrandSaved)
      : Server(AServer), Src(ASrc), CallBack(ACallBack), GrandTotal(AGrandTotal), GrandSaved(AGrandSaved),
        Total(ASrc.TotalSize_x64()), Buffer(static_cast<std::size_t>(kReportClusters * ASrc.ClusterSizeB)) {}

  TDiskJobResult Run(std::string& ErrorDesc);
  // The closing report of a run that ended without one.
  void Finish(TDiskJobResult AResult) {
    // Fail has already reported and set ppError, so such a run is not reported twice. A completed,
    // aborted or throwing run gets its last report here, with ppError for anything but djrDone.
    if (Phase != ppDone && Phase != ppError) Report(nullptr, AResult == djrDone ? ppDone : ppError, Pct, Done, Total, Desc);
  }

  TProgressPhase Phase = ppInit;
  std::string Desc;

 private:
  void Report(const void* ASender, TProgressPhase APhase, std::int32_t APercent, std::int64_t ADone,
              std::int64_t ATotal, const std::string& ADesc) {
    // A request to abort only sets the flag; Run acts on it at the end of the current cluster.
    if (CallBack && CallBack({.Sender = ASender,
                              .Operation = poRestore,
                              .Phase = APhase,
                              .DonePerc = APercent,
                              .DoneBytes = ADone,
                              .TotalBytes = ATotal,
                              .GrandDoneBytes = GrandSaved,
                              .GrandTotalBytes = GrandTotal,
                              .ProgressDesc = ADesc})
                        .Abort)
      Aborted = true;
  }
  void Fail(const void* ASender) {
    // Set before the report so that Finish stays silent even if the callback throws.
    Phase = ppError;
    Report(ASender, ppError, Pct, Done, Total, Desc);
  }
  // Writes the waiting run of clusters; false with the write's text.
  bool Flush(std::string& ErrorDesc);

  TVMWServer& Server;
  TReadVirtualDisk& Src;
  const TProgressCallbackFnc& CallBack;
  const std::int64_t GrandTotal;
  std::int64_t& GrandSaved;
  const std::int64_t Total;
  std::vector<std::uint8_t> Buffer;
  // The run waiting in Buffer: RunClusters gives the place of the next cluster, RunSectors the
  // length to write. The two differ in proportion when the run ends with a partial cluster.
  // RunClusters at 0 means nothing waits.
  std::int64_t RunFirstSector = 0, RunSectors = 0, RunClusters = 0;
  // Done counts each cluster passed, including skipped ones; Copied counts only bytes that were
  // written.
  std::int64_t Done = 0, Copied = 0;
  std::int32_t Pct = 0;
  bool Aborted = false;
};

bool TDiskUpload::Flush(std::string& ErrorDesc) {
  if (RunClusters == 0) return true;
  const VixError err = Server.Vix().Write(static_cast<VixDiskLibSectorType>(RunFirstSector),
                                          static_cast<VixDiskLibSectorType>(RunSectors), Buffer.data());
  // Saved for the error text, because the run is cleared whether or not the write succeeded.
  const std::int64_t first = RunFirstSector, sectors = RunSectors;
  RunClusters = RunSectors = 0;
  if (err != VIX_OK) {
    ErrorDesc = "VixDiskLib_Write fail : from " + std::to_string(first) + " sectors " + std::to_string(sectors) +
                " (sector size " + std::to_string(kSectorSize) + " B) : " + VixErrorText(err);
    return false;
  }
  Copied += sectors * kSectorSize;
  return true;
}

TDiskJobResult TDiskUpload::Run(std::string& ErrorDesc) {
  const std::int64_t clusterB = Src.ClusterSizeB;
  Phase = ppStarted;
  Report(nullptr, ppStarted, 0, 0, 0, Desc);
  Phase = ppRunning;
  Server.LogMsg(almtInfo, "Disk size " + FormatByteSizeDec(Total, 2));
  TVirtualDiskThreadVars threadVars;
  std::uint32_t lastCheck = Server.Clock().TickCount();
  const std::int64_t clusters = Src.TotalClusters_x64();
  for (std::int64_t i = 0; i < clusters; ++i) {
    // The cluster is read directly behind the waiting run, which avoids a copy. An unused cluster
    // does not advance RunClusters, so the next read overwrites its slot.
    std::uint8_t* slot = Buffer.data() + RunClusters * clusterB;
    bool unused = false, zeroed = false;
    std::string readError;
    if (!Src.ReadCluster_x64(threadVars, i, slot, unused, zeroed, readError)) {
      ErrorDesc = "SrcDisk.ReadCluster fail : cluster " + std::to_string(i) + " (cluster size " +
                  std::to_string(clusterB) + " B) : " + readError;
      Fail(nullptr);
      return djrFailed;
    }
    // Only the part of a trailing partial cluster inside the disk is written and counted.
    const std::int64_t inDisk = std::min(clusterB, Total - i * clusterB);
    if (unused) {
      // One write covers consecutive sectors only, so a gap ends the run. With 128 sectors per
      // cluster, used clusters 5 and 6 followed by an unused 7 are written as 256 sectors from
      // sector 640.
      if (!Flush(ErrorDesc)) {
        Fail(&Server);
        return djrFailed;
      }
    } else {
      if (RunClusters == 0) RunFirstSector = i * (clusterB / kSectorSize);
      ++RunClusters;
      // For a 100 KB disk with 64 KB clusters, the second cluster has 36 KB inside the disk and
      // adds 72 sectors, not 128.
      RunSectors += inDisk / kSectorSize;
    }
    // Skipped clusters count as progress too; otherwise a sparse disk would never reach its total.
    GrandSaved += inDisk;
    Done += inDisk;
    Pct = Percent(Done, Total);
    // This flush also keeps the run within Buffer. Cluster 0 is written alone, then clusters 1 to
    // 32 fill at most the 32 places, and so on.
    if (i % kReportClusters == 0) {
      if (!Flush(ErrorDesc)) {
        Fail(&Server);
        return djrFailed;
      }
      Report(nullptr, ppRunning, Pct, Done, Total, std::string());
    }
    // Checked after the flush, so an abort requested by the report just made leaves no cluster
    // waiting. Finish sends the closing report.
    if (Aborted) {
      ErrorDesc = "Aborted";
      return djrAborted;
    }
    std::string keepAliveError;
    // A failure here is only logged and does not end the upload.
    if (!Server.KeepSessionaLive(lastCheck, keepAliveError))
      Server.LogMsg(almtDebug, "KeepSessionaLive fail : " + keepAliveError);
  }
  // Writes what gathered since the last report point: with 40 used clusters, the flushes at 0 and
  // 32 leave clusters 33 to 39 for this one.
  if (!Flush(ErrorDesc)) {
    Fail(&Server);
    return djrFailed;
  }
  Server.LogMsg(almtInfo, "Copied " + FormatByteSizeDec(Copied, 2) + " (Disk size " + FormatByteSizeDec(Total, 2) +
                              ", Skipped " + FormatByteSizeDec(Total - Copied, 2) + ")");
  return djrDone;
}

}  // namespace

TDiskJobResult RestoreVMDisk_Create(TVMWServer& Server, TReadVirtualDisk* SrcDisk, const TFileForBackup& DiskInfo,
                                    const std::string& DiskFullName, TRestoreDiskFormat DiskFormat,
                                    const TVMDisksInfo& VMConfigDisksInfo, const TRestoreStorage& RestoreStorage,
                                    bool CreateDisk, TVMVirtualDiskInfo& CreatedDiskInfo, const TTransferTally& Tally,
                                    std::string& ErrorDesc) {
  try {
    if (!CheckSource(SrcDisk, ErrorDesc)) return djrFailed;
    std::string diskType = "thick", diskMode = "persistent";
    bool writeThrough = false;
    for (const TVMDiskInfo& d : VMConfigDisksInfo) {
      // All five properties must agree before the layout of a configuration disk is adopted.
      // Without a match the defaults above stay: thick, persistent, no write-through.
      if (!SameTextAscii(d.RootFileName, DiskInfo.RootDiskFileName) || !SameTextAscii(d.DiskUUID, DiskInfo.DiskUUID) ||
          !SameTextAscii(d.DiskType, DiskInfo.DiskType) || d.CapacitykB_x64 != DiskInfo.CapacitykB_x64 ||
          d.DeviceKey != DiskInfo.DeviceKey)
        continue;
      diskType = d.ThinProvisioned ? "thin" : d.EagerlyScrub ? "eagerZeroedThick" : "thick";
      diskMode = d.DiskMode;
      writeThrough = d.WriteThrough;
      break;
    }
    switch (DiskFormat) {
      case rdfThickLazy: diskType = "thick"; break;
      case rdfThickEager: diskType = "eagerZeroedThick"; break;
      case rdfThin: diskType = "thin"; break;
      case rdfOriginal: break;
    }
    // Comes after the caller's choice, so an explicitly requested format also falls back to
    // "thick" when the datastore does not support it.
    if ((diskType == "thin" && !RestoreStorage.ThinProvSupported) ||
        (diskType == "eagerZeroedThick" && !RestoreStorage.EagerlyScrubSupported))
      diskType = "thick";
    std::string unknownAdapter;
    const std::string adapterType = AdapterType(DiskInfo, unknownAdapter);
    if (!unknownAdapter.empty())
      Server.LogMsg(almtInfo, "Adapter type \"" + unknownAdapter + "\" of \"" + DiskInfo.RootDiskFileName +
                                  "\" is not offered for new disks, \"" + adapterType + "\" used");
    const std::int64_t capacityKB = SrcDisk->TotalSize_x64() / 1024;
    // Without CreateDisk the host is not asked for a disk; only the description is filled in, with
    // Exists false.
    if (CreateDisk) {
      const TManagedObjectReference datacenter{RestoreStorage.DataCenterType, RestoreStorage.DataCenterText};
      std::string error;
      if (!Server.CreateVirtualDisk(DiskFullName, &datacenter, diskType, adapterType, capacityKB,
                                    Tally.ProgressCallBack, error)) {
        ErrorDesc = "Creating virtual disk fail";
        if (!error.empty()) ErrorDesc += " : " + error;
        // Kept apart from djrFailed so that the caller can tell a refused creation from other
        // errors.
        return djrNotCreated;
      }
    }
    // Reached only once the disk exists or none was requested; earlier failures leave the caller's
    // record as it was.
    CreatedDiskInfo = TVMVirtualDiskInfo{};
    // The key by which a VM's configuration disk is later matched to this restored one.
    CreatedDiskInfo.OriginalFullFileName = DiskInfo.RootDiskFileName;
    CreatedDiskInfo.DataStoreText = RestoreStorage.DSText;
    CreatedDiskInfo.DataStoreType = RestoreStorage.DSType;
    CreatedDiskInfo.FullFileName = DiskFullName;
    CreatedDiskInfo.CapacityKB = capacityKB;
    CreatedDiskInfo.diskMode = diskMode;
    CreatedDiskInfo.split = false;
    CreatedDiskInfo.writeThrough = writeThrough;
    // Derived from the final diskType, so the description shows the fallback to "thick" and not
    // the format first asked for.
    CreatedDiskInfo.thinProvisioned = diskType == "thin";
    CreatedDiskInfo.eagerlyScrub = diskType == "eagerZeroedThick";
    CreatedDiskInfo.Exists = CreateDisk;
    return djrDone;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return djrFailed;
  }
}

TDiskJobResult RestoreVMDisk_Upload(TVMWServer& Server, TReadVirtualDisk* SrcDisk, const std::string& DiskFullName,
                                    TTransferTally& Tally, std::string& ErrorDesc) {
  if (!CheckSource(SrcDisk, ErrorDesc)) return djrFailed;
  TVixConnection& vix = Server.Vix();
  if (vix.Data().ConnectState < vcnsConnected) {
    ErrorDesc = "VIX not connected";
    return djrFailed;
  }
  if (vix.Data().ReadOnly) {
    ErrorDesc = "VIX connected in ReadOnly mode";
    return djrFailed;
  }
  // From here on the disk is open. Exceptions of the upload are caught below, so that control
  // reaches CloseDisk.
  if (!vix.OpenDisk(DiskFullName, false, ErrorDesc)) return djrFailed;
  Server.LogMsg(almtTrace, "VixDiskLib_Open OK : \"" + DiskFullName + "\"");
  if (const char* mode = vix.TransportMode()) Server.LogMsg(almtInfo, std::string("Transport mode : \"") + mode + "\"");

  TDiskJobResult result = djrFailed;
  const auto tick = [&Server] { return Server.Clock().TickCount(); };
  const std::uint32_t startTick = tick();
  try {
    TDiskUpload upload(Server, *SrcDisk, Tally.ProgressCallBack, Tally.GrandTotalBytes_x64,
                       Tally.GrandSavedBytes_x64);
    upload.Desc = ExtractDSFileName(DiskFullName);
    Server.LogMsg(almtTrace, "Save to file \"" + DiskFullName + "\"");
    // The inner handler covers Run, so that Finish still sends a closing report after an
    // exception. The outer one covers the rest, such as a failed buffer allocation in the
    // constructor or a callback that throws during Finish.
    try {
      result = upload.Run(ErrorDesc);
    } catch (const std::exception& e) {
      ErrorDesc = ExceptionText(e);
      result = djrFailed;
    }
    upload.Finish(result);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    result = djrFailed;
  }
  Server.LogMsg(almtDebug, "Elapsed restore time : " + DurationMsToStr(TickDiff(startTick, tick())));
  vix.CloseDisk();
  return result;
}

TDiskJobResult RestoreVMDisk(TVMWServer& Server, TReadVirtualDisk* SrcDisk, const TFileForBackup& DiskInfo,
                             const std::string& DiskFullName, TRestoreDiskFormat DiskFormat,
                             const TVMDisksInfo& VMConfigDisksInfo, const TRestoreStorage& RestoreStorage,
                             TVMVirtualDiskInfo& CreatedDiskInfo, TTransferTally& Tally, std::string& ErrorDesc) {
  TDiskJobResult result = RestoreVMDisk_Create(Server, SrcDisk, DiskInfo, DiskFullName, DiskFormat, VMConfigDisksInfo,
                                               RestoreStorage, true, CreatedDiskInfo, Tally, ErrorDesc);
  // Without a created disk there is nothing to upload; the connection check below is skipped as
  // well.
  if (result != djrDone) return result;
  result = RestoreVMDisk_Upload(Server, SrcDisk, DiskFullName, Tally, ErrorDesc);
  bool reconnected = false;
  std::string error;
  // Runs after a failed upload too, since a lost connection may be its cause. If it cannot be
  // restored, djrCritical and the new text replace the upload's own result, even djrDone.
  if (!Server.ReconnectIfDisconnected(reconnected, error)) {
    ErrorDesc = "Connection lost, reconnection fail : " + error;
    Server.LogMsg(almtError, ErrorDesc);
    return djrCritical;
  }
  // A restored connection does not repeat the upload; its result is returned as it was.
  if (reconnected) Server.LogMsg(almtInfo, "Connection lost, reconnected");
  return result;
}
