#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/Exception.h"
#include "storage/disks/VirtualDiskWriter.h"

namespace {
constexpr std::int32_t Cluster = 4096;

// A container that records what reaches it. Transforming: each cluster is XORed with 0x5A into
// the output; a cluster whose first byte is 0 is reported as zero with no output bytes.
class TFakeDisk : public TVirtualDisk {
 public:
  explicit TFakeDisk(bool transform) : FTransform(transform) { ClusterSizeB = Cluster; }
  bool ClusterTransformationRequired() override { return FTransform; }
  bool TransformCluster_x64(TVirtualDiskThreadVars&, std::int64_t ClusterIndex_x64,
                            const std::uint8_t* InData, std::int32_t InSize, std::uint8_t* OutData,
                            std::int32_t OutBufSize, std::int32_t& OutSize, bool& ClusterIsZeroed,
                            std::uint32_t& TransformResultFlags, TOutputFileAllocation&, bool,
                            std::string& ErrorDesc) override {
    if (ClusterIndex_x64 == FailTransformAt) {
      ErrorDesc = "transform failed at " + std::to_string(ClusterIndex_x64);
      return false;
    }
    if (ClusterIndex_x64 == ThrowTransformAt) throw EBaseException("EDiskTest", "boom");
    if (ClusterIndex_x64 == HoldAt) {
      std::unique_lock<std::mutex> lock(FHoldLock);
      Released = FHoldCond.wait_for(lock, std::chrono::seconds(20), [&] { return FReleased; });
    }
    if (ClusterIndex_x64 == ReleaseAt) {
      std::lock_guard<std::mutex> lock(FHoldLock);
      FReleased = true;
      FHoldCond.notify_all();
    }
    EXPECT_LE(InSize, OutBufSize);
    ClusterIsZeroed = InData[0] == 0;
    OutSize = ClusterIsZeroed ? 0 : InSize;
    for (std::int32_t i = 0; i < OutSize; ++i) OutData[i] = InData[i] ^ 0x5A;
    TransformResultFlags = static_cast<std::uint32_t>(ClusterIndex_x64);
    return true;
  }
  bool WriteTransformedCluster_x64(std::int64_t ClusterIndex_x64, bool ClusterIsZeroed,
                                   std::uint32_t TransformResultFlags, const std::uint8_t* PBuffer,
                                   std::int32_t Count, TOutputFileAllocation&,
                                   std::string& ErrorDesc) override {
    if (ClusterIndex_x64 == FailWriteAt) {
      ErrorDesc = "write failed";
      return false;
    }
    EXPECT_EQ(TransformResultFlags, static_cast<std::uint32_t>(ClusterIndex_x64));
    Written.push_back(ClusterIndex_x64);
    Zeroed.push_back(ClusterIsZeroed);
    if (Count > 0) FirstBytes.push_back(PBuffer[0] ^ 0x5A);
    return true;
  }
  bool WriteClusters_x64(TVirtualDiskThreadVars&, std::int64_t ClusterIndex_x64,
                         const std::uint8_t* PBuffer, std::int32_t Count,
                         std::string& ErrorDesc) override {
    if (ClusterIndex_x64 == FailWriteAt) {
      ErrorDesc = "write failed";
      return false;
    }
    if (ClusterIndex_x64 == ThrowWriteAt) throw EBaseException("EDiskTest", "disk gone");
    Calls.emplace_back(ClusterIndex_x64, Count);
    for (std::int32_t i = 0; i < Count; i += Cluster) FirstBytes.push_back(PBuffer[i]);
    return true;
  }
  bool CloseDiskStream(TBackupFilesInfo&, std::string&) override { return true; }
  void AppendDiskFiles(std::vector<std::string>&) override {}
  std::string ClassName() const override { return "TFakeDisk"; }

  std::int64_t FailTransformAt = -1, ThrowTransformAt = -1, FailWriteAt = -1, ThrowWriteAt = -1;
  // The transform of HoldAt waits until ReleaseAt has been transformed; Released tells whether
  // that happened.
  std::int64_t HoldAt = -1, ReleaseAt = -1;
  std::atomic<bool> Released{false};
  std::vector<std::pair<std::int64_t, std::int32_t>> Calls;
  std::vector<std::int64_t> Written;
  std::vector<bool> Zeroed;
  std::vector<std::uint8_t> FirstBytes;

 private:
  bool FTransform;
  std::mutex FHoldLock;
  std::condition_variable FHoldCond;
  bool FReleased = false;
};

// Producer side: queues the clusters in runs of at most clustersInBuffer; the first byte of
// each cluster is its index + 1 (or 0 for the clusters listed as zero). Returns the writer's
// error, empty on success.
std::string Produce(TVirtualDiskWriter& w, const std::vector<std::int64_t>& clusters,
                    int clustersInBuffer, const std::vector<std::int64_t>& zero = {}) {
  std::string err;
  std::size_t i = 0;
  while (i < clusters.size()) {
    for (bool ready = false;;) {
      if (w.IsFailed(err)) return err;
      if (w.IsNotRunning()) return "not running";
      if (ready) break;
      ready = w.WaitForFreeBuffer(TVirtualDiskWriter::WaitSliceMs);
    }
    TWriterBuffer* b = w.GetFreeBuffer();
    if (!b) return "no buffer";
    const std::int64_t first = clusters[i];
    std::int64_t n = 0;
    while (i < clusters.size() && clusters[i] == first + n && n < clustersInBuffer) {
      const bool isZero = std::find(zero.begin(), zero.end(), clusters[i]) != zero.end();
      std::fill(b->Data.begin() + n * Cluster, b->Data.begin() + (n + 1) * Cluster,
                isZero ? 0 : static_cast<std::uint8_t>(clusters[i] + 1));
      ++n;
      ++i;
    }
    b->ClusterIndex_x64 = first;
    b->Count = static_cast<std::int32_t>(n * Cluster);
    w.AddWriteBuffer(b);
  }
  w.AddEOFWriteBuffer();
  w.WaitFor();
  w.IsFailed(err);
  return err;
}

std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> v;
  for (std::int64_t c = from; c < to; ++c) v.push_back(c);
  return v;
}

TEST(DiskWriter, DirectPathWritesEachBufferOnceWithoutWorkers) {
  TFakeDisk disk(false);
  TVirtualDiskWriter w(disk, 2, 4);
  std::vector<std::int64_t> clusters = Range(0, 10);
  clusters.push_back(20);
  EXPECT_EQ(Produce(w, clusters, 4), "");
  EXPECT_EQ(w.WorkersStarted(), 0);
  const std::vector<std::pair<std::int64_t, std::int32_t>> expected = {
      {0, 4 * Cluster}, {4, 4 * Cluster}, {8, 2 * Cluster}, {20, Cluster}};
  EXPECT_EQ(disk.Calls, expected);
  EXPECT_EQ(disk.FirstBytes.back(), 21);
}

TEST(DiskWriter, TransformedClustersAreWrittenInOrder) {
  for (int workers : {1, 3, 8}) {
    SCOPED_TRACE(workers);
    TFakeDisk disk(true);
    TVirtualDiskWriter w(disk, 3, 4, workers);
    const std::vector<std::int64_t> clusters = Range(0, 200);
    EXPECT_EQ(Produce(w, clusters, 4, {5, 6, 199}), "");
    EXPECT_EQ(w.WorkersStarted(), workers);
    EXPECT_EQ(disk.Written, clusters);
    std::vector<std::uint8_t> firstBytes;
    for (std::int64_t c : clusters)
      if (c != 5 && c != 6 && c != 199) firstBytes.push_back(static_cast<std::uint8_t>(c + 1));
    EXPECT_EQ(disk.FirstBytes, firstBytes);
    EXPECT_TRUE(disk.Zeroed[5] && disk.Zeroed[6] && disk.Zeroed[199] && !disk.Zeroed[7]);
  }
  // With the machine's own worker count too.
  TFakeDisk disk(true);
  TVirtualDiskWriter w(disk, 16, 1);
  EXPECT_EQ(Produce(w, Range(0, 50), 1), "");
  EXPECT_EQ(disk.Written, Range(0, 50));
  EXPECT_GE(w.WorkersStarted(), 1);
  EXPECT_LE(w.WorkersStarted(), TVirtualDiskWriter::MaxWorkers);
}

// A worker held up on one cluster holds up only that cluster: the other workers transform the
// clusters after it meanwhile, as far ahead as JobsPerWorker jobs a worker (costly clusters
// are a fraction of a disk's, so the workers need that much to stay busy behind a slow one),
// and the writing order stays.
TEST(DiskWriter, ASlowClusterDoesNotStopTheOtherWorkers) {
  struct Case {
    std::int32_t buffers, clustersInBuffer;
    std::int64_t releaseAt;  // taken by another worker while cluster 5 is held
  };
  const std::int64_t lastAhead = 5 + TVirtualDiskWriter::JobsPerWorker * 3 - 1;
  for (const Case& c : {Case{4, 2, 9}, Case{16, 4, lastAhead}}) {
    SCOPED_TRACE(c.releaseAt);
    TFakeDisk disk(true);
    disk.HoldAt = 5;
    disk.ReleaseAt = c.releaseAt;
    TVirtualDiskWriter w(disk, c.buffers, c.clustersInBuffer, 3);
    EXPECT_EQ(Produce(w, Range(0, 80), c.clustersInBuffer), "");
    EXPECT_TRUE(disk.Released);
    EXPECT_EQ(disk.Written, Range(0, 80));
  }
}

TEST(DiskWriter, RingSizeFollowsWorkersBuffersAndMemory) {
  struct Case {
    int workers;
    std::int32_t cluster, buffers, clustersInBuffer;
    std::size_t expected;
  };
  const Case cases[] = {
      {7, 65536, 16, 32, 7 * TVirtualDiskWriter::JobsPerWorker},
      {2, 65536, 16, 32, 2 * TVirtualDiskWriter::JobsPerWorker},
      {4, 65536, 2, 2, 8},                    // the producer's clusters, but two a worker
      {3, 65536, 4, 5, 20},                   // the producer's clusters
      {8, 2 * 1024 * 1024, 16, 32, 16},       // 64 MiB of output buffers: two a worker
      {2, 2 * 1024 * 1024, 16, 32, 16},       // 64 MiB of output buffers
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVirtualDiskWriter::RingSlots(c.workers, c.cluster, c.buffers, c.clustersInBuffer), c.expected)
        << c.workers << "/" << c.cluster << "/" << c.buffers << "x" << c.clustersInBuffer;
}

TEST(DiskWriter, EndMarkerRightAwayWritesNothing) {
  for (bool transform : {false, true}) {
    TFakeDisk disk(transform);
    TVirtualDiskWriter w(disk, 2, 2, 2);
    EXPECT_EQ(Produce(w, {}, 2), "");
    EXPECT_TRUE(w.IsNotRunning());
    EXPECT_TRUE(disk.Calls.empty());
    EXPECT_TRUE(disk.Written.empty());
  }
}

TEST(DiskWriter, AbortEndsAWaitingWriter) {
  for (bool transform : {false, true}) {
    TFakeDisk disk(transform);
    TVirtualDiskWriter w(disk, 2, 2, 2);
    w.Abort();
    w.WaitFor();
    std::string err;
    EXPECT_TRUE(w.IsFailed(err));
    EXPECT_EQ(err, "Aborted");
    EXPECT_TRUE(w.IsNotRunning());
  }
}

TEST(DiskWriter, FailuresReachTheProducer) {
  struct Case {
    bool transform;
    std::int64_t failTransform, throwTransform, failWrite, throwWrite;
    std::string error;
  };
  const Case cases[] = {
      {true, 17, -1, -1, -1, "transform failed at 17"},
      {true, -1, 17, -1, -1, "TFakeDisk.TransformCluster EDiskTest : boom"},
      {true, -1, -1, 17, -1, "write failed"},
      {false, -1, -1, 16, -1, "write failed"},
      {false, -1, -1, -1, 16, "TFakeDisk.WriteClusters EDiskTest : disk gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TFakeDisk disk(c.transform);
    disk.FailTransformAt = c.failTransform;
    disk.ThrowTransformAt = c.throwTransform;
    disk.FailWriteAt = c.failWrite;
    disk.ThrowWriteAt = c.throwWrite;
    TVirtualDiskWriter w(disk, 2, 4, 3);
    EXPECT_EQ(Produce(w, Range(0, 400), 4), c.error);
    w.Abort();
    w.WaitFor();
    std::string err;
    EXPECT_TRUE(w.IsFailed(err));
    EXPECT_EQ(err, c.error);  // an abort after a failure keeps the cause
    // Nothing at or after the failing cluster was written; everything before was, in order.
    if (c.transform) {
      EXPECT_LE(disk.Written.size(), 17u);
      EXPECT_EQ(disk.Written, Range(0, static_cast<std::int64_t>(disk.Written.size())));
    } else {
      EXPECT_EQ(disk.FirstBytes.size(), 16u);
    }
  }
}

TEST(DiskWriter, InvalidBufferIsRefused) {
  TFakeDisk disk(false);
  TVirtualDiskWriter w(disk, 2, 2);
  TWriterBuffer* b = w.GetFreeBuffer();
  b->ClusterIndex_x64 = 0;
  b->Count = 3 * Cluster;  // more than the buffer holds
  w.AddWriteBuffer(b);
  w.WaitFor();
  std::string err;
  EXPECT_TRUE(w.IsFailed(err));
  EXPECT_EQ(err, "TVirtualDiskWriter : invalid byte count 12288 in the buffer of cluster 0");
  EXPECT_TRUE(disk.Calls.empty());
}

TEST(DiskWriter, WorkerPlanFollowsTheAffinityMask) {
  struct Case {
    int allowed, writer;
    bool known;
    std::uint64_t mask;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {4, 2, true, 0xF, {0, 1, 2, 3}},
      {6, 2, true, 0x3F, {0, 1, 3, 4, 5}},
      {16, 3, true, 0xFFFF, {0, 1, 2, 4, 5, 6, 7, 8}},
      {16, 3, false, 0xFFFF, {-1}},
      {64, 0, true, 0xC000000000000000ULL, {62, 63}},
      {40, 0, true, 0x3000000000ULL, {36, 37}},
      {8, 0, true, 0, {-1}},
      {1, 0, true, 1, {0}},
      // Two allowed on a large machine: the writer's processor is not skipped.
      {2, 3, true, 0x18, {3, 4}},
      {2, 63, true, 0x8000000000000001ULL, {0, 63}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVirtualDiskWriter::PlanWorkerProcessors(c.allowed, c.writer, c.known, c.mask),
              c.expected)
        << c.allowed << "/" << c.writer;
}

// A writer started on a thread limited to N processors runs as many workers as it may use,
// whatever the machine holds.
TEST(DiskWriter, WorkerCountFollowsTheThreadsAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int p = 0; p < CPU_SETSIZE; ++p)
    if (CPU_ISSET(p, &all)) cpus.push_back(p);
  for (int n : {1, 2, 5}) {
    if (n > static_cast<int>(cpus.size())) continue;
    SCOPED_TRACE(n);
    int started = -1;
    std::thread t([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int i = 0; i < n; ++i) CPU_SET(cpus[static_cast<std::size_t>(i)], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      TFakeDisk disk(true);
      TVirtualDiskWriter w(disk, 4, 2);
      EXPECT_EQ(Produce(w, Range(0, 8), 2), "");
      started = w.WorkersStarted();
    });
    t.join();
    EXPECT_EQ(started, n > 4 ? n - 1 : n);
  }
}
}  // namespace
