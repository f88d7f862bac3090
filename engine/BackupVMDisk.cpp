#include "engine/BackupVMDisk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/MountableDiffDisk.h"
#include "foundation/DateStamp.h"
#include "foundation/Exception.h"
#include "foundation/TickCount.h"
#include "records/DatastorePath.h"
#include "records/DiskCapacity.h"
#include "storage/disks/DiskContainerFactory.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/VirtualDiskWriter.h"
#include "vsphere/vix/VixDiskLibBinding.h"

TBackupRateLimit::TBackupRateLimit(std::int64_t ALimitBps, TSleepFnc ASleep, TTickFnc ATick)
    : FLimitBps(ALimitBps), FSleep(std::move(ASleep)), FTick(std::move(ATick)), FStartTick(FTick()) {}

bool TBackupRateLimit::Wait(std::int64_t ADoneBytes, const TReportFnc& AReport) {
  if (FLimitBps <= 0) return true;
  const std::int64_t elapsed = TickDiff(FStartTick, FTick());
  const std::int64_t target = ADoneBytes * 1000 / FLimitBps;
  if (target <= elapsed) return true;
  std::int64_t wait = target - elapsed;
  while (wait > SliceMs) {
    FSleep(SliceMs);
    wait -= SliceMs;
    if (AReport && AReport()) return false;
  }
  if (wait > 0) FSleep(static_cast<std::uint32_t>(wait));
  return true;
}

namespace {

constexpr std::int32_t WriterBuffersCount = 16;
constexpr std::int32_t WriterClustersInBuffer = 32;
constexpr std::uint32_t VixSectorSize = VIXDISKLIB_SECTOR_SIZE;
constexpr VixError VixBufferTooSmall = VIX_E_BUFFER_TOOSMALL;

std::string Format(const char* AFormat, auto... AArgs) {
  const int n = std::snprintf(nullptr, 0, AFormat, AArgs...);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(s.data(), s.size() + 1, AFormat, AArgs...);
  return s;
}

std::string WithoutExtension(const std::string& AName) {
  const std::size_t dot = AName.find_last_of('.');
  return dot == std::string::npos ? AName : AName.substr(0, dot);
}

// One run of BackupVMDisk: its arguments and the state its steps share.
class TDiskBackupRun {
 public:
  TDiskBackupRun(TVMWServer& AServer, TFileForBackup& AFile, const TChangedDiskAreasList& AAreas,
                 const TProgressCallbackFnc& ACallBack, std::int64_t AGrandTotal, std::int64_t& AGrandSaved,
                 std::string& AErrorDesc)
      : Server(AServer), File(AFile), Areas(AAreas), CallBack(ACallBack), GrandTotal(AGrandTotal),
        GrandSaved(AGrandSaved), ErrorDesc(AErrorDesc), Lib(VixDiskLibEntryPoints()) {}
  ~TDiskBackupRun() { CloseSource(); }

  bool OpenSource();
  bool ReadDiskInfo();
  bool ReadMetadata();
  // Steps from the first progress report to the closed container; the result code.
  int Copy(const std::string& ATarget, TBackupKind AKind, const std::string& AParentFolder, TDiskFileFormat AFormat,
           bool ACompressed, std::int32_t ALevel, bool ACrypted, const TDiskEncryption& AEncryption,
           bool AMountable, std::int64_t ALimitBps, std::vector<std::string>& ACreatedFiles);
  // The last report and log of every exit after the first report.
  void Finish(int AResult, std::chrono::steady_clock::time_point AStart);

 private:
  std::unique_ptr<TVirtualDisk> CreateContainer(const std::string& ATarget, const std::string& AParentFile,
                                                TDiskFileFormat AFormat, bool ACompressed, std::int32_t ALevel,
                                                bool ACrypted, const TDiskEncryption& AEncryption);
  int CopyClusters(TVirtualDiskWriter& AWriter, std::int64_t ALimitBps);
  // Waits for a free writer buffer; nullptr with the result code set when there is none.
  TWriterBuffer* WaitForFreeBuffer(TVirtualDiskWriter& AWriter, int& AResult);
  bool ReadSectors(std::int64_t AFirstCluster, std::int64_t AClusters, std::uint8_t* ABuffer);
  // A progress report; true when the callback asks to abort.
  bool Report(TProgressPhase APhase, const std::string& ADesc);
  bool ReportRunning() { return Report(ppRunning, ""); }
  void CloseSource();
  void LogWriterCounters(TVirtualDiskWriter& AWriter);

  TVMWServer& Server;
  TFileForBackup& File;
  const TChangedDiskAreasList& Areas;
  const TProgressCallbackFnc& CallBack;
  const std::int64_t GrandTotal;
  std::int64_t& GrandSaved;
  std::string& ErrorDesc;
  TVixDiskLibEntryPoints Lib;
  bool Opened = false;
  std::int64_t CapacitySectors = 0;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::int32_t Percent = 0;
  std::uint32_t KeepAliveTick = 0;
  TProgressPhase Phase = ppInit;
};

bool TDiskBackupRun::OpenSource() {
  TVixGlobalData& vix = Server.VixData();
  if (!Lib.Open) {
    ErrorDesc = "VIX not connected";
    return false;
  }
  VixDiskLibHandle handle = nullptr;
  const VixError err = Lib.Open(vix.Connection, File.DiskFileName.c_str(), VIXDISKLIB_FLAG_OPEN_READ_ONLY, &handle);
  if (err != VIX_OK) {
    ErrorDesc = "VixDiskLib_Open \"" + File.DiskFileName + "\" fail : " + VixErrorText(err);
    return false;
  }
  vix.DiskHandle = handle;
  vix.DiskFile = File.DiskFileName;
  vix.ConnectState = vcnsOpened;
  Opened = true;
  Server.LogMsg(almtTrace, "VixDiskLib_Open OK : \"" + File.DiskFileName + "\"");
  const char* mode = nullptr;
  try {
    mode = Lib.GetTransportMode(handle);
  } catch (...) {
    mode = nullptr;
  }
  if (mode) Server.LogMsg(almtInfo, std::string("Transport mode : \"") + mode + "\"");
  return true;
}

void TDiskBackupRun::CloseSource() {
  if (!Opened) return;
  Opened = false;
  std::string ignored;
  Server.VixDisconnectEx(vcnsConnected, ignored);
}

bool TDiskBackupRun::ReadDiskInfo() {
  VixDiskLibInfo* info = nullptr;
  const VixError err = Lib.GetInfo(Server.VixData().DiskHandle, &info);
  if (err != VIX_OK || !info) {
    ErrorDesc = "VixDiskLib_GetInfo fail : " + VixErrorText(err);
    if (info) Lib.FreeInfo(info);
    return false;
  }
  File.DiskInfo_biosGeo = {info->biosGeo.cylinders, info->biosGeo.heads, info->biosGeo.sectors};
  File.DiskInfo_physGeo = {info->physGeo.cylinders, info->physGeo.heads, info->physGeo.sectors};
  File.DiskInfo_CapacitySector = info->capacity;
  File.DiskInfo_adapterType = static_cast<std::uint32_t>(info->adapterType);
  File.DiskInfo_numLinks = info->numLinks;
  File.DiskInfo_parentFileNameHint = info->parentFileNameHint ? info->parentFileNameHint : "";
  File.DiskInfo_uuid = info->uuid ? info->uuid : "";
  Lib.FreeInfo(info);
  // Backing up at a size other than the VM's would store a disk the VM cannot use.
  // The configured capacity was checked on entry; the library's may be any 64-bit count.
  const std::int64_t configured = File.CapacitykB_x64 * 1024;
  const std::uint64_t sectors = File.DiskInfo_CapacitySector;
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

bool TDiskBackupRun::ReadMetadata() {
  const VixDiskLibHandle handle = Server.VixData().DiskHandle;
  std::size_t required = 0;
  VixError err = Lib.GetMetadataKeys(handle, nullptr, 0, &required);
  if (err != VIX_OK && (err & 0xFFFF) != VixBufferTooSmall) {
    ErrorDesc = "VixDiskLib_GetMetadataKeys fail (1) : " + VixErrorText(err);
    return false;
  }
  if (required == 0) return true;
  std::vector<char> keys(required + 1, '\0');
  err = Lib.GetMetadataKeys(handle, keys.data(), required, &required);
  if (err != VIX_OK) {
    ErrorDesc = "VixDiskLib_GetMetadataKeys fail (2) : " + VixErrorText(err);
    return false;
  }
  for (std::size_t at = 0; at < keys.size() - 1 && keys[at] != '\0';) {
    TDiskMetaData pair;
    pair.Key = std::string(&keys[at]);
    at += pair.Key.size() + 1;
    std::size_t size = 0;
    err = Lib.ReadMetadata(handle, pair.Key.c_str(), nullptr, 0, &size);
    if ((err & 0xFFFF) == VixBufferTooSmall) {
      std::vector<char> value(size + 1, '\0');
      err = Lib.ReadMetadata(handle, pair.Key.c_str(), value.data(), size, &size);
      if (err != VIX_OK) {
        ErrorDesc = "VixDiskLib_ReadMetadata fail (2) : " + VixErrorText(err);
        return false;
      }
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
  Phase = APhase;
  if (!CallBack) return false;
  bool aborted = false;
  CallBack(&Server, poBackup, APhase, Percent, Done, Total, GrandSaved, GrandTotal, ADesc, aborted);
  return aborted;
}

std::unique_ptr<TVirtualDisk> TDiskBackupRun::CreateContainer(const std::string& ATarget,
                                                              const std::string& AParentFile, TDiskFileFormat AFormat,
                                                              bool ACompressed, std::int32_t ALevel, bool ACrypted,
                                                              const TDiskEncryption& AEncryption) {
  const bool withParent = !AParentFile.empty();
  TDiskContainerParams params;
  params.FileName = ATarget;
  params.DiskSizeB_x64 = File.CapacitykB_x64 * 1024;
  params.ClusterSizeB = Areas.ClusterSize();
  params.MetaDatas = &File.MetaDatas;
  params.Compressed = ACompressed;
  params.CompressionLevel = ALevel;
  params.Crypted = ACrypted;
  params.Encryption = &AEncryption;
  params.DiskID = File.BackupGUID;
  params.TimeStamp = File.BackupTimeStamp;
  params.ParentFileName = AParentFile;
  const std::size_t dot = File.ParentFileName.find_last_of('.');
  params.ParentFileFormat = withParent && dot != std::string::npos ? File.ParentFileName.substr(dot + 1) : "";
  params.ParentDiskID = File.ParentGUID;
  params.ParentTimeStamp = File.ParentTimeStamp;
  params.UsedAreas = const_cast<TChangedDiskAreasList*>(&Areas);
  bool created = false;
  std::unique_ptr<TVirtualDisk> disk = CreateDiskContainer(AFormat, params, created, ErrorDesc);
  if (!created) return nullptr;
  return disk;
}

int TDiskBackupRun::Copy(const std::string& ATarget, TBackupKind AKind, const std::string& AParentFolder,
                         TDiskFileFormat AFormat, bool ACompressed, std::int32_t ALevel, bool ACrypted,
                         const TDiskEncryption& AEncryption, bool AMountable, std::int64_t ALimitBps,
                         std::vector<std::string>& ACreatedFiles) {
  Server.LogMsg(almtTrace, "Save to file \"" + ATarget + "\"");
  Total = Areas.TotalSize_x64();
  Report(ppStarted, File.DiskFileName);

  std::string parentFile;
  if (AKind != bckkFull) {
    // Written stand-alone, a differential would claim changes only and lose everything else.
    if (AParentFolder.empty() || File.ParentFileName.empty()) {
      ErrorDesc = "Parent backup file of disk \"" + File.DiskFileName + "\" not known";
      return BackupVMDiskFailed;
    }
    parentFile = AParentFolder + (AParentFolder.back() == '/' ? "" : "/") + File.ParentFileName;
  }
  std::string error;
  if (!GetVHDTimeStamp(File.BackupTimeStamp, error)) {
    ErrorDesc = "Getting current timestamp fail : " + error;
    return BackupVMDiskFailed;
  }
  if (!CreateGUID(File.BackupGUID)) {
    ErrorDesc = "Creating disk UUID fail";
    return BackupVMDiskFailed;
  }
  std::unique_ptr<TVirtualDisk> disk =
      CreateContainer(ATarget, parentFile, AFormat, ACompressed, ALevel, ACrypted, AEncryption);
  if (!disk) return BackupVMDiskFailed;

  Phase = ppRunning;
  int result = BackupVMDiskFailed;
  {
    std::unique_ptr<TVirtualDiskWriter> writer;
    try {
      writer = std::make_unique<TVirtualDiskWriter>(*disk, WriterBuffersCount, WriterClustersInBuffer);
      result = CopyClusters(*writer, ALimitBps);
    } catch (const std::exception& e) {
      ErrorDesc = ExceptionText(e);
      result = BackupVMDiskFailed;
    }
    if (writer) {
      if (result == BackupVMDiskDone) {
        writer->AddEOFWriteBuffer();
        writer->WaitFor();
        if (writer->IsFailed(ErrorDesc)) result = BackupVMDiskFailed;
      } else {
        writer->Abort();
        writer->WaitFor();
      }
      LogWriterCounters(*writer);
    }
  }
  if (result == BackupVMDiskDone) {
    const std::int64_t capacity = CapacitySectors * VixSectorSize;
    Server.LogMsg(almtDebug, Format("VixDiskLib_Read Total %lld B (disk size %lld B, skipped %lld B)",
                                    static_cast<long long>(Done), static_cast<long long>(capacity),
                                    static_cast<long long>(capacity - Done)));
    File.UsedSizeB_x64 = Done;
    if (!disk->CloseDiskStream(File.Files, ErrorDesc)) result = BackupVMDiskFailed;
  }
  if (result != BackupVMDiskDone) {
    File.Files.clear();
    disk->DeleteDiskFiles();
    return result;
  }
  disk->AppendDiskFiles(ACreatedFiles);
  disk.reset();

  if (!GetVHDFileTimeStamp(ATarget, File.BackupTimeStamp, error)) {
    ErrorDesc = "Getting file timestamp fail : " + error;
    return BackupVMDiskFailed;
  }
  if (AMountable) {
    if (CreateEmptyMountableDiffDisk(ATarget, AFormat, File.MetaDatas, File.CapacitykB_x64 * 1024,
                                     Areas.ClusterSize(), File.BackupGUID, File.BackupTimeStamp, ACreatedFiles, error))
      Server.LogMsg(almtInfo, "Empty mountable differential disk created");
    else
      Server.LogMsg(almtError, "Create empty mountable differential disk fail : " + error);
  }
  return BackupVMDiskDone;
}

void TDiskBackupRun::LogWriterCounters(TVirtualDiskWriter& AWriter) {
  Server.LogMsg(almtDebug, Format("VirtualDiskWriter Free queue empty : %d, Write queue empty : %d",
                                  AWriter.EmptyFreeQueue(), AWriter.EmptyWriteQueue()));
}

TWriterBuffer* TDiskBackupRun::WaitForFreeBuffer(TVirtualDiskWriter& AWriter, int& AResult) {
  AResult = BackupVMDiskFailed;
  for (;;) {
    if (AWriter.IsFailed(ErrorDesc)) return nullptr;
    if (AWriter.IsNotRunning()) {
      ErrorDesc = AWriter.ClassName() + " not running";
      return nullptr;
    }
    if (AWriter.WaitForFreeBuffer(TVirtualDiskWriter::WaitSliceMs)) break;
    if (ReportRunning()) {
      ErrorDesc = "Aborted";
      AResult = BackupVMDiskAborted;
      return nullptr;
    }
  }
  if (AWriter.IsFailed(ErrorDesc)) return nullptr;
  if (AWriter.IsNotRunning()) {
    ErrorDesc = AWriter.ClassName() + " not running";
    return nullptr;
  }
  TWriterBuffer* buffer = AWriter.GetFreeBuffer();
  if (!buffer) ErrorDesc = "BackupVMDisk : " + AWriter.ClassName() + ".GetFreeBuffer = nil";
  return buffer;
}

bool TDiskBackupRun::ReadSectors(std::int64_t AFirstCluster, std::int64_t AClusters, std::uint8_t* ABuffer) {
  const std::int64_t perCluster = Areas.ClusterSize() / VixSectorSize;
  const std::int64_t first = AFirstCluster * perCluster;
  const std::int64_t wanted = AClusters * perCluster;
  // The last cluster of a disk off the cluster grid reaches past its end: that part is zeros.
  const std::int64_t count = std::max<std::int64_t>(0, std::min(wanted, CapacitySectors - first));
  if (count < wanted)
    std::memset(ABuffer + count * VixSectorSize, 0, static_cast<std::size_t>((wanted - count) * VixSectorSize));
  if (count == 0) return true;
  const VixError err = Lib.Read(Server.VixData().DiskHandle, static_cast<VixDiskLibSectorType>(first),
                                static_cast<VixDiskLibSectorType>(count), ABuffer);
  if (err == VIX_OK) return true;
  ErrorDesc = Format("VixDiskLib_Read fail : from %lld sectors %lld (sector size %d B) : %s",
                     static_cast<long long>(first), static_cast<long long>(count), static_cast<int>(VixSectorSize),
                     VixErrorText(err).c_str());
  return false;
}

int TDiskBackupRun::CopyClusters(TVirtualDiskWriter& AWriter, std::int64_t ALimitBps) {
  const std::int64_t clusterSize = Areas.ClusterSize();
  // Clusters holding any of the disk; listed areas beyond them have nothing to read.
  const std::int64_t diskClusters = (CapacitySectors * VixSectorSize + clusterSize - 1) / clusterSize;
  TBackupRateLimit limit(
      ALimitBps,
      [this](std::uint32_t ms) {
        if (Server.SleepFnc)
          Server.SleepFnc(ms);
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      },
      [this] { return Server.TickCountFnc ? Server.TickCountFnc() : GetTickCountNonZero(); });
  for (std::int64_t i = 0; i < Areas.Count(); ++i) {
    std::int64_t from = Areas.GetFromCluster_x64(i);
    std::int64_t left = std::min(Areas.GetClustersCount_x64(i), diskClusters - from);
    while (left > 0) {
      const std::int64_t n = std::min<std::int64_t>(left, WriterClustersInBuffer);
      int result = BackupVMDiskFailed;
      TWriterBuffer* buffer = WaitForFreeBuffer(AWriter, result);
      if (!buffer) return result;
      std::string error;
      if (!Server.KeepSessionaLive(KeepAliveTick, error)) Server.LogMsg(almtDebug, "KeepSessionaLive fail : " + error);
      if (!limit.Wait(Done, [this] { return ReportRunning(); })) {
        ErrorDesc = "Aborted";
        return BackupVMDiskAborted;
      }
      if (!ReadSectors(from, n, buffer->Data.data())) {
        Report(ppError, File.DiskFileName);
        return BackupVMDiskFailed;
      }
      buffer->ClusterIndex_x64 = from;
      buffer->Count = static_cast<std::int32_t>(n * clusterSize);
      AWriter.AddWriteBuffer(buffer);
      GrandSaved += n * clusterSize;
      Done += n * clusterSize;
      Percent = Done >= Total ? 100 : (Done <= 0 || Total <= 0) ? 0
                                    : static_cast<std::int32_t>(std::lround(100.0 * Done / Total));
      if (ReportRunning()) {
        ErrorDesc = "Aborted";
        return BackupVMDiskAborted;
      }
      from += n;
      left -= n;
    }
  }
  return BackupVMDiskDone;
}

void TDiskBackupRun::Finish(int AResult, std::chrono::steady_clock::time_point AStart) {
  if (Phase != ppDone && Phase != ppError) Report(AResult == BackupVMDiskDone ? ppDone : ppError, File.DiskFileName);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - AStart);
  Server.LogMsg(almtDebug, "Elapsed backup time : " + DurationMsToStr(ms.count()));
}

}  // namespace

int BackupVMDisk(TVMWServer& Server, TBackupKind BackupKind, const std::string& BackupFolder,
                 const std::string& ParentFolder, const TVMInfo& VMInfo, const std::string& BackupFileNamePrefix,
                 const std::string& BackupFileNameID, TFileForBackup& FileForBackup,
                 const TChangedDiskAreasList& ChangedAreas, TDiskFileFormat FileFormat, bool Compressed,
                 std::int32_t CompressionLevel, bool Crypted, const TDiskEncryption& DiskEncryption,
                 bool CreateMountableEmptyDisk, std::int64_t DownloadLimitBps_x64,
                 const TProgressCallbackFnc& ProgressCallBack, std::int64_t GrandTotalBytes_x64,
                 std::int64_t& GrandSavedBytes_x64, std::vector<std::string>& CreatedFiles,
                 std::string& ErrorDesc) {
  (void)VMInfo;
  FileForBackup.Files.clear();
  FileForBackup.MetaDatas.clear();
  FileForBackup.UsedSizeB_x64 = 0;
  ErrorDesc.clear();
  if (BackupFolder.empty()) {
    ErrorDesc = "Destination folder for backup not specified";
    return BackupVMDiskFailed;
  }
  if (!Server.VixConnected()) {
    ErrorDesc = "VIX not connected";
    return BackupVMDiskFailed;
  }
  const std::string ext = DiskFileFormatExt(FileFormat);
  if (FileFormat == dfmRAW || ext.empty()) {
    ErrorDesc = "Unsupported disk format \"" + DiskFileFormatName(FileFormat) + "\"";
    return BackupVMDiskFailed;
  }
  const std::string name =
      BackupFileNamePrefix + WithoutExtension(ExtractDSFileName(FileForBackup.RootDiskFileName)) + BackupFileNameID;
  if (name.empty()) {
    ErrorDesc = "Empty file name created from original file name \"" + FileForBackup.DiskFileName + "\"";
    return BackupVMDiskFailed;
  }
  FileForBackup.BackupFileName = name + "." + ext;
  const std::string target = BackupFolder + (BackupFolder.back() == '/' ? "" : "/") + FileForBackup.BackupFileName;
  if (ChangedAreas.ClusterSize() <= 0 || ChangedAreas.ClusterSize() % VixSectorSize != 0) {
    ErrorDesc = "Invalid cluster size " + std::to_string(ChangedAreas.ClusterSize()) + " of the disk areas";
    return BackupVMDiskFailed;
  }
  // Every size below counts the disk in bytes.
  if (!ValidDiskCapacitykB(FileForBackup.CapacitykB_x64)) {
    ErrorDesc = InvalidDiskCapacityText(FileForBackup.DiskFileName, FileForBackup.CapacitykB_x64);
    return BackupVMDiskFailed;
  }

  TDiskBackupRun run(Server, FileForBackup, ChangedAreas, ProgressCallBack, GrandTotalBytes_x64, GrandSavedBytes_x64,
                     ErrorDesc);
  try {
    if (!run.OpenSource() || !run.ReadDiskInfo() || !run.ReadMetadata()) return BackupVMDiskFailed;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return BackupVMDiskFailed;
  }

  const auto start = std::chrono::steady_clock::now();
  int result = BackupVMDiskFailed;
  try {
    result = run.Copy(target, BackupKind, ParentFolder, FileFormat, Compressed, CompressionLevel, Crypted,
                      DiskEncryption, CreateMountableEmptyDisk, DownloadLimitBps_x64, CreatedFiles);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    result = BackupVMDiskFailed;
  }
  run.Finish(result, start);
  return result;
}
