#pragma once
// The one way to hand a disk's clusters to its container (backups and conversions alike): runs
// of clusters from a source go through a TVirtualDiskWriter with its producer protocol (abort,
// failure, end), then the container is closed; on any failure the container's files are
// deleted. Runs on the caller's thread; the source and the hook are called only there.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/DiskTypes.h"
#include "storage/disks/VirtualDiskThreadVars.h"

class TReadVirtualDisk;
class TVirtualDisk;

// Clusters to write and their data.
class TClusterSource {
 public:
  virtual ~TClusterSource() = default;
  // The clusters to write, ascending, not overlapping, in the source's cluster size.
  virtual const TChangedDiskAreasList& Areas() const = 0;
  // Fills ABuffer with ACount clusters from AFirst (zeros beyond the source's end).
  virtual bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                            std::string& AErrorDesc) = 0;
  // The first cluster that holds nothing of the source: listed clusters from there on are
  // neither read nor written.
  virtual std::int64_t EndCluster() const { return std::numeric_limits<std::int64_t>::max(); }
};

// What a feed's owner does at the feed's points beyond the clusters (a backup's keep-alive,
// rate limit, progress and abort points). An answer false stops the feed as an abort; the
// owner keeps why.
class TClusterFeedHook {
 public:
  virtual ~TClusterFeedHook() = default;
  // After each wait slice that found no free buffer.
  virtual bool Waited() { return true; }
  // With a free buffer, before ACount clusters from AFirst are read into it.
  virtual bool BeforeRead(std::int64_t /*AFirst*/, std::int64_t /*ACount*/) { return true; }
  // Once that buffer is queued for writing.
  virtual bool Queued(std::int64_t /*AFirst*/, std::int64_t /*ACount*/) { return true; }
  // The writer has ended, the container not yet closed; AWritten: every buffer was written.
  // The counts: how often the producer and the writer found their queue empty.
  virtual void WriterEnded(bool /*AWritten*/, std::int32_t /*AEmptyFreeQueue*/,
                           std::int32_t /*AEmptyWriteQueue*/) {}
};

// Every cluster of a file (a trailing partial cluster padded with zeros).
class TRawFileClusterSource : public TClusterSource {
 public:
  explicit TRawFileClusterSource(std::int32_t AClusterSizeB);
  TRawFileClusterSource(const TRawFileClusterSource&) = delete;
  TRawFileClusterSource& operator=(const TRawFileClusterSource&) = delete;
  ~TRawFileClusterSource() override;

  bool Open(const std::string& AFileName, std::string& AErrorDesc);
  std::int64_t SizeB() const { return FSizeB; }
  const TChangedDiskAreasList& Areas() const override { return FAreas; }
  bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                    std::string& AErrorDesc) override;

 private:
  TChangedDiskAreasList FAreas;
  std::string FFileName;
  int FHandle = -1;
  std::int64_t FSizeB = 0;
};

// The listed clusters of a reader's chain (usually its used areas, GetUsedAreas), read in the
// reader's cluster size.
class TReaderClusterSource : public TClusterSource {
 public:
  // Both must outlive the source; the list must be sorted and merged.
  TReaderClusterSource(TReadVirtualDisk& AReader, const TChangedDiskAreasList& AAreas);
  const TChangedDiskAreasList& Areas() const override { return FAreas; }
  bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                    std::string& AErrorDesc) override;

 private:
  TReadVirtualDisk& FReader;
  const TChangedDiskAreasList& FAreas;
  TVirtualDiskThreadVars FThreadVars;
};

struct TClusterFeedSettings {
  std::int32_t BuffersCount = 16;
  std::int32_t ClustersInBuffer = 32;
  int WorkersCount = 0;  // 0: by the processors the process may use
  // Asked before each buffer and at each wait slice; true aborts the write ("Aborted").
  std::function<bool()> Aborted;
  TClusterFeedHook* Hook = nullptr;  // optional; outlives the feed
};

// Writes the source's clusters into a created container and closes it (AFiles: its files).
// False with the error text on failure, the container's files then deleted. AWorkersStarted,
// when given, receives the writer's worker threads.
bool FeedClusters(TVirtualDisk& ADisk, TClusterSource& ASource,
                  const TClusterFeedSettings& ASettings, TBackupFilesInfo& AFiles,
                  std::string& AErrorDesc, int* AWorkersStarted = nullptr);
