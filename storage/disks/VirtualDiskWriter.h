#pragma once
// Threaded container writer. A producer fills buffers of whole clusters and queues them; one
// writer thread per container writes them in order. When the container transforms clusters
// (compression, encryption) the writer runs up to 8 worker threads, which take clusters from
// one shared ring of jobs whenever they are free, and still writes the results in cluster
// order. The ring reaches JobsPerWorker jobs per worker ahead of the oldest unwritten one: the
// costly clusters (text to deflate) are a fraction of the jobs, the rest (zeros, data stored
// as it is) are done at once, so a short ring fills with finished jobs behind one costly
// cluster while the workers wait.
//
// Producer protocol: check IsFailed and IsNotRunning before each wait and again once
// WaitForFreeBuffer (slices of WaitSliceMs, asking its own abort flag between slices) says a
// buffer is free (an ended writer also wakes the producer); GetFreeBuffer; fill it, set
// ClusterIndex_x64 and Count (bytes, a positive multiple of the cluster size, at most the
// buffer's size; successive buffers ascending and not overlapping); AddWriteBuffer. At the end
// AddEOFWriteBuffer, WaitFor, IsFailed, then the container's CloseDiskStream. On any failure
// Abort, WaitFor, destroy the writer, then the container's DeleteDiskFiles.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Event.h"
#include "storage/disks/VirtualDisk.h"
#include "storage/disks/VirtualDiskThreadVars.h"

// Leaves the elements of a new buffer uninitialised: every user fills a buffer before reading
// it, and zeroing megabytes of buffers up front only costs page faults on the creating thread
// before any work can start.
template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <class U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using TUninitialisedBytes = std::vector<std::uint8_t, TUninitialisedAllocator<std::uint8_t>>;

struct TWriterBuffer {
  std::int64_t ClusterIndex_x64 = -1;
  TUninitialisedBytes Data;  // ClustersInBuffer × cluster size, allocated once
  std::int32_t Count = 0;          // bytes filled
  TWriterBuffer* Next = nullptr;
};

class TVirtualDiskWorker;
class TTransformQueue;

class TVirtualDiskWriter {
 public:
  static constexpr int WaitSliceMs = 5000;
  static constexpr int MaxWorkers = 8;
  static constexpr std::size_t JobsPerWorker = 16;
  // Cap on the ring's output buffers (two cluster sizes a job); never below two jobs a worker.
  static constexpr std::size_t MaxRingBytes = std::size_t{64} << 20;

  // The container must have been created (its ClusterSizeB set). AWorkersCount 0 sizes the
  // worker pool by the processors the process may use.
  TVirtualDiskWriter(TVirtualDisk& ADisk, std::int32_t ABuffersCount,
                     std::int32_t AClustersInBuffer, int AWorkersCount = 0);
  TVirtualDiskWriter(const TVirtualDiskWriter&) = delete;
  TVirtualDiskWriter& operator=(const TVirtualDiskWriter&) = delete;
  // Aborts a writer that was not ended and waits for its thread.
  ~TVirtualDiskWriter();

  // Head of the free queue without waiting; nullptr when empty.
  TWriterBuffer* GetFreeBuffer();
  // True when a free buffer became available within TimeoutMs.
  bool WaitForFreeBuffer(int TimeoutMs);
  void AddWriteBuffer(TWriterBuffer* P);
  // After it the thread writes what is queued and ends.
  void AddEOFWriteBuffer();
  bool IsNotRunning();
  bool IsFailed(std::string& AErrorDesc);
  // Marks the writer failed with "Aborted" (unless it already failed) and wakes it.
  void Abort();
  // Waits for the thread to end.
  void WaitFor();

  std::int32_t EmptyFreeQueue();
  std::int32_t EmptyWriteQueue();
  // Worker threads the transforming path started (0 on the direct path).
  int WorkersStarted() const { return FWorkersStarted.load(); }
  std::string ClassName() const { return "TVirtualDiskWriter"; }

  // Processors for the workers: each processor of the affinity mask (bit p for processor p,
  // at most 64), skipping the writer's own processor when the process may use more than 4
  // (AAllowedProcessors, the mask's full count), at most MaxWorkers; one entry -1 (no
  // preference) when none qualifies or the mask is unknown.
  static std::vector<int> PlanWorkerProcessors(int AAllowedProcessors, int AWriterProcessor,
                                               bool AMaskKnown, std::uint64_t AAffinityMask);
  // Jobs in the transforming path's ring: JobsPerWorker a worker, at most what the producer's
  // buffers hold and MaxRingBytes allow, at least two a worker.
  static std::size_t RingSlots(int AWorkers, std::int32_t AClusterSizeB,
                               std::int32_t ABuffersCount, std::int32_t AClustersInBuffer);

 private:
  void Execute();
  void ExecuteDirectWrite();
  void ExecuteTransformer();
  // The transforming path's steps, on the writer thread.
  std::vector<int> PlanWorkers() const;
  // Writes the oldest job once it is done. 1: written; 0: not done yet (AWait false) or no
  // job; -1: leave (a transform or the write failed, or the writer was aborted while waiting).
  int CollectOldestJob(TTransformQueue& AQueue, bool AWait);
  // Writes every job already done, in order; false: leave.
  bool CollectDoneJobs(TTransformQueue& AQueue);
  // Until the oldest job is done, a buffer is queued, or the writer failed (false).
  bool WaitForJobOrWork(TTransformQueue& AQueue);
  bool JobsOutstanding(TTransformQueue& AQueue);
  // One job per cluster of P, waiting for a free slot when the ring is full; false: leave.
  bool QueueBufferJobs(TTransformQueue& AQueue, TWriterBuffer* P);
  // The next queued buffer, or nullptr when the thread must leave (failed or lost buffer).
  TWriterBuffer* WaitForWork(const char* APathName);
  bool IsEndMarker(const TWriterBuffer* P) const;
  // A queued buffer without waiting; nullptr when none is queued or the writer failed.
  TWriterBuffer* TakeQueuedWork();
  // Wakes the transforming path's wait for a finished job (a buffer was queued, or an abort).
  void WakeTransformer();
  TWriterBuffer* GetWriteBuffer();
  void ReturnFreeBuffer(TWriterBuffer* P);
  void SetFailed(const std::string& AErrorDesc);
  bool FailedNow();
  bool CheckBuffer(const TWriterBuffer* P);

  TVirtualDisk& FDisk;
  const std::int32_t FClusterSizeB;
  const std::int32_t FClustersInBuffer;
  const int FWorkersCount;
  std::vector<std::unique_ptr<TWriterBuffer>> FBuf;
  TWriterBuffer FWriterBufferEOF;

  std::mutex FLock;  // queues, their events' changes, FErrorDesc, FFailed
  TWriterBuffer* FWriteQueueFirst = nullptr;
  TWriterBuffer* FWriteQueueLast = nullptr;
  TWriterBuffer* FFreeQueueFirst = nullptr;
  TWriterBuffer* FFreeQueueLast = nullptr;
  std::string FErrorDesc;
  bool FFailed = false;
  std::int32_t FEmptyFreeQueue = 0;
  std::int32_t FEmptyWriteQueue = 0;
  TEvent FFreeAvailable{true};
  TEvent FWriteAvailable{false};

  TVirtualDiskThreadVars FVDThreadVars;  // used on the direct path
  // The transforming path's jobs; set once when that path starts and kept until destruction,
  // so the producer may wake the writer through it at any time.
  std::unique_ptr<TTransformQueue> FTransformQueue;
  std::atomic<TTransformQueue*> FTransformQueuePtr{nullptr};
  std::atomic<bool> FWorkQueued{false};  // the write queue is not empty
  std::atomic<int> FWorkersStarted{0};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};
