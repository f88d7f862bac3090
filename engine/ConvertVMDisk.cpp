/*
 * Flattens an opened chain of disk readers into one stand-alone container. ConvertVMDisk checks
 * the destination against the chain's files, obtains the used areas, creates the container and
 * lets FeedClusters pull clusters from TConvertSource, which reads them and moves TConvertProgress
 * forward. The feed asks that same progress object whether to stop, so the job's callback both
 * shows progress and aborts. A closing block then runs for success, failure and abort alike: it
 * deletes the files of an unfinished container and sends the last report.
 */
#include "engine/ConvertVMDisk.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/MountableDiffDisk.h"
#include "foundation/ByteSize.h"
#include "foundation/Compare.h"
#include "foundation/DateStamp.h"
#include "foundation/Exception.h"
#include "foundation/GUID.h"
#include "foundation/TickCount.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ClusterFeed.h"
#include "storage/disks/DiskContainerFactory.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/ReadVirtualDisk.h"

namespace {
const char* const LogSrc = "ConvertVMDisk";

// Every file the readers of the chain hold open.
std::vector<std::string> ChainFiles(TReadVirtualDisk* ADisk) {
  std::vector<std::string> files;
  // Walks from the top reader to the full backup through Parent. The count bounds the walk, so a
  // chain that loops back on itself still ends.
  for (int n = 0; ADisk && n < TReadVirtualDisk::MaxChainLinks + 1; ADisk = ADisk->Parent, ++n) {
    const std::vector<std::string> own = ADisk->OpenedFiles();
    files.insert(files.end(), own.begin(), own.end());
  }
  return files;
}

// The destination file that is a file of the source chain, or empty.
bool DestinationInSource(const std::vector<std::string>& ADestFiles,
                         const std::vector<std::string>& ASourceFiles, std::string& ErrorDesc) {
  for (const std::string& d : ADestFiles)
    for (const std::string& s : ASourceFiles) {
      std::error_code ec;
      // Compares file identity, not text, so a hard link or another spelling of the same path is
      // found too. A destination that does not exist yet gives false or an error code, and both
      // mean no clash.
      if (!s.empty() && std::filesystem::equivalent(d, s, ec) && !ec) {
        ErrorDesc = "Destination file \"" + d + "\" is the file \"" + s +
                    "\" of the source disk";
        return true;
      }
    }
  return false;
}

// The suffix goes before the extension: "/b/disk.vmdk" with "-flat" gives "/b/disk-flat.vmdk".
std::string WithSuffix(const std::filesystem::path& APath, const std::string& ASuffix) {
  return (APath.parent_path() / (APath.stem().string() + ASuffix + APath.extension().string()))
      .string();
}

// A VMDK container's own files: descriptor or image, then its extents' names.
void AddVMDKFiles(const std::string& AFileName, TVMDKKind AKind, std::int64_t ASizeB,
                  std::vector<std::string>& AFiles) {
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  // Rounded down to whole GiB; the limits of 64 and 1900 below are compared with this figure.
  const std::int64_t g = ASizeB / GiB;
  // Split writers cut 2 GiB extents up to 64 GiB, then at least 32 extents of at most 1900 GiB;
  // single-extent kinds split into at most 1900 GiB pieces above that size.
  const std::int64_t numbered = g <= 64 ? std::max<std::int64_t>(1, (ASizeB + 2 * GiB - 1) / (2 * GiB))
                                        : std::max<std::int64_t>(32, g / 1900 + 1);
  // A 5 GiB disk gives 3 names, "-s001" to "-s003"; a 100 GiB disk gives 32, since 100 / 1900 + 1
  // is only 1; a 70000 GiB disk gives 37.
  auto addNumbered = [&](const char* ASuffix) {
    for (std::int64_t n = 1; n <= numbered; ++n) {
      // Room for a two-character suffix, up to 19 digits and the closing NUL.
      char buf[24];
      std::snprintf(buf, sizeof buf, "%s%.3lld", ASuffix, static_cast<long long>(n));
      AFiles.push_back(WithSuffix(AFileName, buf));
    }
  };
  AFiles.push_back(AFileName);
  switch (AKind) {
    case vmdk_monolithicSparse:
      // Up to 1900 GiB the data lies in AFileName itself, so no further name is added.
      if (g > 1900) addNumbered("-s");
      break;
    case vmdk_2GbMaxExtentSparse: addNumbered("-s"); break;
    case vmdk_vmfsSparse:
      if (g > 1900) addNumbered("-d");
      else AFiles.push_back(WithSuffix(AFileName, "-d"));
      break;
    case vmdk_vmfs:
    case vmdk_monolithicFlat: AFiles.push_back(WithSuffix(AFileName, "-flat")); break;
    case vmdk_2GbMaxExtentFlat: addNumbered("-f"); break;
    // Other kinds are taken to occupy AFileName alone.
    default: break;
  }
}

// Progress and abort of one conversion, reported through the job's callback.
class TConvertProgress {
 public:
  // The callback and the grand total are held by reference, so the TTransferTally they come from
  // must outlive this object.
  TConvertProgress(const TProgressCallbackFnc& ACallBack, std::int64_t ATotal,
                   std::int64_t AGrandTotal, std::int64_t& AGrandSaved, std::string ADesc)
      : FCallBack(ACallBack), FTotal(ATotal), FGrandTotal(AGrandTotal), FGrandSaved(AGrandSaved),
        FDesc(std::move(ADesc)) {}

  void Report(TProgressPhase APhase, bool AWithDesc) {
    // Remembered so that the end of ConvertVMDisk can tell whether a closing report was already
    // sent.
    FPhase = APhase;
    // Without a callback nothing is reported and no abort can arise. Once set, FAborted is not
    // cleared again, so an abort requested in any report is still seen at the next check.
    if (FCallBack && FCallBack({.Operation = poConvert,
                                .Phase = APhase,
                                .DonePerc = Percent(),
                                .DoneBytes = FDone,
                                .TotalBytes = APhase == ppStarted ? 0 : FTotal,
                                .GrandDoneBytes = FGrandSaved,
                                .GrandTotalBytes = FGrandTotal,
                                .ProgressDesc = AWithDesc ? FDesc : std::string()})
                         .Abort)
      FAborted = true;
  }
  // Clusters up to byte AEnd passed (written or skipped).
  void PassedTo(std::int64_t AEnd) {
    // The last cluster may reach past the disk's end: with 64 KiB clusters and a 100 KiB disk, the
    // second one ends at 128 KiB but counts as 100 KiB.
    AEnd = std::min(AEnd, FTotal);
    // Progress only moves forward; an end already passed must not be added to the grand total
    // twice.
    if (AEnd <= FDone) return;
    FGrandSaved = AddSaturated(FGrandSaved, AEnd - FDone);  // skipped areas pass fast: the job's disks may pass 2^63
    FDone = AEnd;
  }
  bool Aborted() const { return FAborted; }
  TProgressPhase Phase() const { return FPhase; }
  std::int64_t Done() const { return FDone; }

 private:
  // Rounded to the nearest percent: 1 of 3 bytes gives 33 and 2 of 3 gives 67. From 99.5 percent
  // on it therefore shows 100 before the last byte is passed.
  std::int32_t Percent() const {
    if (FDone >= FTotal && FTotal > 0) return 100;
    // Also keeps a disk of size 0 from dividing by zero.
    if (FDone < 1 || FTotal < 1) return 0;
    // Wide: a disk's stated size may be up to 2^62 bytes, a hundred times of which passes 64 bits.
    return static_cast<std::int32_t>((static_cast<__int128>(FDone) * 100 + FTotal / 2) / FTotal);
  }

  const TProgressCallbackFnc& FCallBack;
  const std::int64_t FTotal;
  const std::int64_t FGrandTotal;
  // The job's own running total, shared through the tally, so other disks' bytes may already be in
  // it.
  std::int64_t& FGrandSaved;
  const std::string FDesc;
  std::int64_t FDone = 0;
  bool FAborted = false;
  TProgressPhase FPhase = ppInit;
};

// The chain's used clusters, read through the reader; failures name the cluster.
class TConvertSource : public TClusterSource {
 public:
  TConvertSource(TReadVirtualDisk& AReader, const TChangedDiskAreasList& AAreas,
                 TConvertProgress& AProgress)
      : FReader(AReader), FInner(AReader, AAreas), FProgress(AProgress) {}

  const TChangedDiskAreasList& Areas() const override { return FInner.Areas(); }
  bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                    std::string& AErrorDesc) override {
    // Held in 64 bits, so the products with cluster numbers below are not computed in 32 bits.
    const std::int64_t cs = FReader.ClusterSizeB;
    // Read one at a time, although the inner source accepts a range, so that the message can name
    // the exact cluster that failed.
    for (std::int64_t k = 0; k < ACount; ++k) {
      std::string err;
      if (!FInner.ReadClusters(AFirst + k, 1, ABuffer + k * cs, err)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "SrcDisk.ReadCluster fail : cluster %lld (cluster size %d B) : ",
                      static_cast<long long>(AFirst + k), FReader.ClusterSizeB);
        AErrorDesc = buf + err;
        // Lets ConvertVMDisk tell a read error from an abort, since FeedClusters returns false for
        // both.
        ReadFailed = true;
        return false;
      }
    }
    // Counts whole clusters, so with a partial last cluster the sum can exceed the disk size;
    // ConvertVMDisk caps it.
    Copied += ACount * cs;
    // Passing the end position also covers the unused clusters skipped before this range: after
    // clusters 0 to 1, reading cluster 10 moves progress to the end of cluster 10.
    FProgress.PassedTo((AFirst + ACount) * cs);
    return true;
  }

  std::int64_t Copied = 0;
  bool ReadFailed = false;

 private:
  TReadVirtualDisk& FReader;
  TReaderClusterSource FInner;
  TConvertProgress& FProgress;
};

void Log(TAppLog* AppLog, TAppLogMsgType AType, const std::string& AMsg) {
  if (AppLog) AppLog->LogMsg(AType, LogSrc, AMsg);
}

// Removes the files a failed step made (the cluster feed may have removed them already),
// naming each.
void DeleteMadeFiles(const std::vector<std::string>& AFiles, const std::string& AWhat,
                     TAppLog* AppLog) {
  for (const std::string& f : AFiles) {
    std::error_code ec;
    if (f.empty()) continue;
    // The error_code form does not throw on a failed removal, so one file that cannot be deleted
    // does not stop the others. A file that is already gone sets no error.
    std::filesystem::remove(f, ec);
    if (ec)
      Log(AppLog, almtError, "Cannot delete file \"" + f + "\". " + ec.message());
    else
      Log(AppLog, almtInfo, "File \"" + f + "\" of the failed " + AWhat + " deleted");
  }
}

}  // namespace

std::vector<std::string> ConvertDestinationFiles(const std::string& ADestFileName,
                                                 TDiskFileFormat AFormat,
                                                 std::int64_t ADiskSizeB_x64,
                                                 bool AMountableDisk) {
  std::vector<std::string> files;
  auto add = [&](const std::string& AFileName, TVMDKKind AKind) {
    // vmdk_Invalid marks a format that is no VMDK; such a container is taken as the single file
    // AFileName.
    if (AKind != vmdk_Invalid) AddVMDKFiles(AFileName, AKind, ADiskSizeB_x64, files);
    else files.push_back(AFileName);
  };
  // The list may name extents that the writer will not make. That suits the clash check, which
  // needs every possible name, but it is no record of files made; those come from AppendDiskFiles.
  add(ADestFileName, VMDKKindOf(AFormat, false));
  // A raw image gets no mountable disk, so the flag is ignored for it.
  if (AMountableDisk && AFormat != dfmRAW)
    add(MountableDiffDiskFileName(ADestFileName), VMDKKindOf(MountableDiffDiskFormat(AFormat), true));
  return files;
}

TDiskJobResult ConvertVMDisk(TReadVirtualDisk* SrcDisk, TChangedDiskAreasList* UsedDiskAreas,
                             const TDiskMetaDatas& MetaDatas, const std::string& DestFileName,
                             const TContainerOptions& Options, TAppLog* AppLog, TTransferTally& Tally,
                             std::vector<std::string>& ResultFiles, std::string& OVFFormat,
                             std::string& ErrorDesc) {
  const TDiskFileFormat DiskFileFormat = Options.Format;
  const bool CreateMountableEmptyDisk = Options.MountableDisk;
  // Starts as failed, so every early return and exception counts as a failure unless a later step
  // sets another result.
  TDiskJobResult result = djrFailed;
  // The two texts are reset, but ResultFiles is not: names are appended to what the caller already
  // holds.
  OVFFormat.clear();
  ErrorDesc.clear();
  if (DestFileName.empty()) {
    ErrorDesc = "Destination file name not specified";
    return result;
  }
  if (!SrcDisk) {
    ErrorDesc = "Source disk not assigned";
    return result;
  }
  // These live outside the first try block so that the closing block can still delete files and
  // report after an exception.
  std::unique_ptr<TChangedDiskAreasList> ownAreas;
  std::unique_ptr<TVirtualDisk> disk;
  std::unique_ptr<TConvertProgress> progress;
  const std::uint32_t startTick = GetTickCountNonZero();
  try {
    Log(AppLog, almtTrace, "Save to file \"" + DestFileName + "\"");
    const std::string desc = std::filesystem::path(DestFileName).filename().string();
    const std::int64_t total = SrcDisk->TotalSize_x64();
    // Must precede CreateDiskContainer, which could overwrite a file the chain still reads. A
    // return from here skips the closing block, as neither a container nor a progress object
    // exists yet.
    if (DestinationInSource(
            ConvertDestinationFiles(DestFileName, DiskFileFormat, total, CreateMountableEmptyDisk),
            ChainFiles(SrcDisk), ErrorDesc))
      return result;

    if (!UsedDiskAreas) {
      // The list must use the reader's cluster size, because TConvertSource reads by the cluster
      // numbers it holds.
      ownAreas = std::make_unique<TChangedDiskAreasList>(SrcDisk->ClusterSizeB);
      std::string err;
      if (!SrcDisk->GetUsedAreas(ownAreas.get(), nullptr, err)) {
        ErrorDesc = "Getting disk used area fail : " + err;
        return result;
      }
      UsedDiskAreas = ownAreas.get();
    }

    progress = std::make_unique<TConvertProgress>(Tally.ProgressCallBack, total, Tally.GrandTotalBytes_x64,
                                                  Tally.GrandSavedBytes_x64, desc);
    // An abort requested in this first report takes effect only once the feed asks
    // settings.Aborted.
    progress->Report(ppStarted, true);

    TDiskContainerParams args;
    args.FileName = DestFileName;
    args.DiskSizeB_x64 = total;
    args.ClusterSizeB = SrcDisk->ClusterSizeB;
    args.MetaDatas = &MetaDatas;
    args.Options = Options;
    args.UsedAreas = UsedDiskAreas;
    std::string err;
    // Timestamp and DiskID must both be set before the container is created from args; if either
    // fails, no container is made.
    if (!GetVHDTimeStamp(args.TimeStamp, err)) {
      ErrorDesc = "Getting current timestamp fail : " + err;
    } else if (!CreateGUID(args.DiskID)) {
      ErrorDesc = "Creating disk UUID fail";
    } else {
      bool created = false;
      disk = CreateDiskContainer(args, created, ErrorDesc);
      // A container object can come back with created false. It is not fed then, but the closing
      // block still asks it for its files and deletes them.
      if (disk && created) {
        // Set as soon as the container exists, so it may be filled even when the conversion fails
        // later; callers should go by the result.
        OVFFormat = disk->GetOVFFormat();
        progress->Report(ppRunning, false);
        Log(AppLog, almtInfo, "Disk size " + FormatByteSizeDec(total, 2));

        TConvertSource source(*SrcDisk, *UsedDiskAreas, *progress);
        TClusterFeedSettings settings;
        // Asked before each buffer and at each 5000 ms wait for one: reports and aborts.
        settings.Aborted = [&progress] {
          progress->Report(ppRunning, false);
          return progress->Aborted();
        };
        TBackupFilesInfo files;
        if (FeedClusters(*disk, source, settings, files, ErrorDesc)) {
          // Unused clusters after the last one read were never passed, so progress is brought to
          // the full size here.
          progress->PassedTo(total);
          const std::int64_t copied = std::min(source.Copied, total);  // a partial last cluster
          Log(AppLog, almtInfo,
              "Copied " + FormatByteSizeDec(copied, 2) + " (Disk size " +
                  FormatByteSizeDec(total, 2) + ", Skipped " +
                  FormatByteSizeDec(total - copied, 2) + ")");
          std::uint32_t fileStamp = 0;
          // Read after the feed has finished writing. A failure here fails the whole conversion,
          // even when no mountable disk was asked for, and the closing block deletes the
          // container's files.
          if (!GetVHDFileTimeStamp(DestFileName, fileStamp, err)) {
            ErrorDesc = "Getting file timestamp fail : " + err;
          } else {
            result = djrDone;
            disk->AppendDiskFiles(ResultFiles);
            if (CreateMountableEmptyDisk) {
              // Kept apart from the conversion's result: the converted disk stands without it.
              // A mountable disk that failed half-way is neither kept nor listed.
              std::string mountErr;
              std::vector<std::string> mountFiles;
              // The mountable disk gets the same DiskID the container was created with and the
              // stamp just read from its file, so it has to be made after both are final.
              if (CreateEmptyMountableDiffDisk(DestFileName, DiskFileFormat, MetaDatas, total,
                                               SrcDisk->ClusterSizeB, args.DiskID, fileStamp,
                                               mountFiles, mountErr)) {
                // Added after the container's own files, the order the caller is promised.
                ResultFiles.insert(ResultFiles.end(), mountFiles.begin(), mountFiles.end());
                Log(AppLog, almtInfo, "Empty mountable differential disk created");
              } else {
                Log(AppLog, almtError,
                    "Create empty mountable differential disk fail : " + mountErr);
                DeleteMadeFiles(mountFiles, "mountable disk", AppLog);
              }
            }
          }
        } else if (progress->Aborted() && !source.ReadFailed) {
          // Reached only when the callback asked to stop and no read failed. If a cluster could
          // not be read, the result stays djrFailed and keeps the text naming that cluster, even
          // when an abort was requested too.
          result = djrAborted;
          ErrorDesc = "Aborted";
        }
      }
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
  }
  // A second try block, so that an exception during the cleanup does not escape to the caller
  // either.
  try {
    if (disk && result != djrDone) {
      std::vector<std::string> made;
      // The names come from the container itself, so they must be fetched before disk.reset()
      // below.
      disk->AppendDiskFiles(made);
      DeleteMadeFiles(made, "conversion", AppLog);
    }
    disk.reset();
    // An abort is closed with ppError as well; only djrDone ends with ppDone.
    if (progress && progress->Phase() != ppDone && progress->Phase() != ppError)
      progress->Report(result == djrDone ? ppDone : ppError, true);
    Log(AppLog, almtDebug,
        "Elapsed conversion time : " +
            DurationMsToStr(TickDiff(startTick, GetTickCountNonZero())));
  } catch (const std::exception& e) {
    // The first error is kept, since it explains the failure; one from the cleanup is used only
    // when there was none. The result stays as it was.
    if (ErrorDesc.empty()) ErrorDesc = ExceptionText(e);
  }
  return result;
}
