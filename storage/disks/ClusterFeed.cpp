/*
 * Moves runs of clusters from a source into a container through a writer that owns a fixed pool of
 * buffers. FeedClusters starts the writer, and QueueClusters walks the source's areas: it takes a
 * free buffer, lets the source fill it, stamps it with its cluster index and byte count, and
 * queues it. Stops by the caller, the hook or the writer all end in a text in AErrorDesc, and that
 * text decides at the end whether the container is closed or its files are deleted.
 */
#include "storage/disks/ClusterFeed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VirtualDisk.h"
#include "storage/disks/VirtualDiskWriter.h"

TRawFileClusterSource::TRawFileClusterSource(std::int32_t AClusterSizeB) : FAreas(AClusterSizeB) {}

TRawFileClusterSource::~TRawFileClusterSource() {
  if (FHandle >= 0) ::close(FHandle);
}

bool TRawFileClusterSource::Open(const std::string& AFileName, std::string& AErrorDesc) {
  if (FHandle >= 0) ::close(FHandle);
  // Without this a second Open would add the new file's range to the areas of the previous one.
  FAreas.QuickClear();
  FFileName = AFileName;
  FHandle = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (FHandle < 0) {
    AErrorDesc = AFileName + ": " + std::strerror(errno);
    return false;
  }
  FSizeB = ::lseek(FHandle, 0, SEEK_END);
  if (FSizeB < 0) {
    AErrorDesc = AFileName + ": " + std::strerror(errno);
    return false;
  }
  FAreas.AddByteRange_x64(0, FSizeB);
  return true;
}

bool TRawFileClusterSource::ReadClusters(std::int64_t AFirst, std::int64_t ACount,
                                         std::uint8_t* ABuffer, std::string& AErrorDesc) {
  const std::int64_t cs = FAreas.ClusterSize();
  const std::int64_t from = AFirst * cs;
  // With 64 KiB clusters and a file of 100000 bytes, cluster 1 starts at 65536, so 34464 bytes are
  // read and the memset below zeroes the other 31072. For cluster 2 the difference is negative,
  // the clamp gives 0 and the whole cluster becomes zeros without a read.
  const std::int64_t bytes = std::clamp<std::int64_t>(FSizeB - from, 0, ACount * cs);
  std::int64_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(FHandle, ABuffer + done, static_cast<std::size_t>(bytes - done),
                              from + done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file became shorter after Open measured it; it counts as a failure,
    // since the loop would otherwise never reach its byte count.
    if (n <= 0) {
      AErrorDesc = FFileName + ": read failed";
      return false;
    }
    done += n;
  }
  std::memset(ABuffer + bytes, 0, static_cast<std::size_t>(ACount * cs - bytes));
  return true;
}

TReaderClusterSource::TReaderClusterSource(TReadVirtualDisk& AReader,
                                           const TChangedDiskAreasList& AAreas)
    : FReader(AReader), FAreas(AAreas) {}

bool TReaderClusterSource::ReadClusters(std::int64_t AFirst, std::int64_t ACount,
                                        std::uint8_t* ABuffer, std::string& AErrorDesc) {
  const std::size_t cs = static_cast<std::size_t>(FReader.ClusterSizeB);
  for (std::int64_t k = 0; k < ACount; ++k) {
    bool unused = false, zeroed = false;
    if (!FReader.ReadCluster_x64(FThreadVars, AFirst + k, ABuffer + static_cast<std::size_t>(k) * cs,
                                 unused, zeroed, AErrorDesc))
      return false;
  }
  return true;
}

namespace {
// A free buffer, or nullptr with the error text once the writer failed, stopped or the caller
// aborted.
TWriterBuffer* WaitForBuffer(TVirtualDiskWriter& AWriter, const TClusterFeedSettings& ASettings,
                             std::string& AErrorDesc) {
  for (;;) {
    if (ASettings.Aborted && ASettings.Aborted()) {
      AWriter.Abort();
      AWriter.IsFailed(AErrorDesc);
      return nullptr;
    }
    // IsFailed both answers and fills in the text, which is why the abort paths call it and ignore
    // its result.
    if (AWriter.IsFailed(AErrorDesc)) return nullptr;
    if (AWriter.IsNotRunning()) {
      AErrorDesc = AWriter.ClassName() + " not running";
      return nullptr;
    }
    if (AWriter.WaitForFreeBuffer(TVirtualDiskWriter::WaitSliceMs)) {
      if (AWriter.IsFailed(AErrorDesc)) return nullptr;
      // A wait that reports a buffer may still yield none here; the loop then starts over with the
      // abort and failure checks.
      if (TWriterBuffer* b = AWriter.GetFreeBuffer()) return b;
    } else if (ASettings.Hook && !ASettings.Hook->Waited()) {
      AWriter.Abort();
      AWriter.IsFailed(AErrorDesc);
      return nullptr;
    }
  }
}

// The hook's stop: the writer ends as aborted, AErrorDesc its text.
bool Stopped(TVirtualDiskWriter& AWriter, std::string& AErrorDesc) {
  AWriter.Abort();
  AWriter.IsFailed(AErrorDesc);
  return false;
}

// Every listed cluster into the writer; false with the error text when the write must stop.
bool QueueClusters(TVirtualDiskWriter& AWriter, TClusterSource& ASource,
                   const TClusterFeedSettings& ASettings, std::int32_t AClusterSizeB,
                   std::string& AErrorDesc) {
  const TChangedDiskAreasList& areas = ASource.Areas();
  const std::int64_t sourceEnd = ASource.EndCluster();
  TClusterFeedHook* hook = ASettings.Hook;
  for (std::int64_t i = 0; i < areas.Count(); ++i) {
    // An area of clusters 100 to 149 with a source end of 120 is cut to 100 to 119; with a source
    // end of 80 the inner loop doesn't run at all.
    const std::int64_t end =
        std::min(areas.GetFromCluster_x64(i) + areas.GetClustersCount_x64(i), sourceEnd);
    for (std::int64_t c = areas.GetFromCluster_x64(i); c < end;) {
      TWriterBuffer* b = WaitForBuffer(AWriter, ASettings, AErrorDesc);
      if (!b) return false;
      // A buffer carries a single start index, so it never spans two areas: 70 clusters at 32 per
      // buffer go out as 32, 32 and 6.
      const std::int64_t n = std::min<std::int64_t>(ASettings.ClustersInBuffer, end - c);
      if (hook && !hook->BeforeRead(c, n)) return Stopped(AWriter, AErrorDesc);
      if (!ASource.ReadClusters(c, n, b->Data.data(), AErrorDesc)) return false;
      b->ClusterIndex_x64 = c;
      b->Count = static_cast<std::int32_t>(n * AClusterSizeB);
      AWriter.AddWriteBuffer(b);
      if (hook && !hook->Queued(c, n)) return Stopped(AWriter, AErrorDesc);
      c += n;
    }
  }
  return true;
}
}  // namespace

bool FeedClusters(TVirtualDisk& ADisk, TClusterSource& ASource,
                  const TClusterFeedSettings& ASettings, TBackupFilesInfo& AFiles,
                  std::string& AErrorDesc, int* AWorkersStarted) {
  AErrorDesc.clear();
  // Cluster indexes pass from source to container unchanged, so both must count in the same unit:
  // index 10 is offset 640 KiB with 64 KiB clusters but 1280 KiB with 128 KiB ones.
  if (ASource.Areas().ClusterSize() != ADisk.ClusterSizeB) {
    AErrorDesc = "cluster size " + std::to_string(ASource.Areas().ClusterSize()) +
                 " of the source differs from the disk's " + std::to_string(ADisk.ClusterSizeB);
  } else {
    TVirtualDiskWriter writer(ADisk, ASettings.BuffersCount, ASettings.ClustersInBuffer,
                              ASettings.WorkersCount);
    bool written = false;
    if (QueueClusters(writer, ASource, ASettings, ADisk.ClusterSizeB, AErrorDesc)) {
      writer.AddEOFWriteBuffer();
      writer.WaitFor();
      written = !writer.IsFailed(AErrorDesc);
    } else {
      // When the source's read failed nobody has told the writer yet, so it is aborted here. The
      // text isn't fetched from the writer, which keeps the source's own error for the caller.
      writer.Abort();
      writer.WaitFor();
    }
    // Called after WaitFor on both paths, so the counts are final.
    if (ASettings.Hook)
      ASettings.Hook->WriterEnded(written, writer.EmptyFreeQueue(), writer.EmptyWriteQueue());
    if (AWorkersStarted) *AWorkersStarted = writer.WorkersStarted();
  }
  // The text is the only success flag here: whatever stops the feed has to leave AErrorDesc
  // non-empty, or the container would be closed as if it were complete. The writer is already
  // destroyed at this point.
  if (AErrorDesc.empty() && ADisk.CloseDiskStream(AFiles, AErrorDesc)) return true;
  ADisk.DeleteDiskFiles();
  return false;
}
