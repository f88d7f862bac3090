#include "storage/disks/VirtualDiskWriter.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>

#include "foundation/Exception.h"

namespace {
std::string RaisedText(const TVirtualDisk& disk, const char* operation, const std::exception& e) {
  return disk.ClassName() + "." + operation + " " + ExceptionText(e);
}
}  // namespace

namespace {
// One cluster to transform: filled by the writer thread, transformed by any worker, collected
// (written) by the writer thread in the order the jobs were filled.
struct TTransformJob {
  std::int64_t ClusterIndex_x64 = -1;
  const std::uint8_t* InData = nullptr;  // into a producer buffer
  std::int32_t InSize = -1;
  bool IsZeroed = false;
  std::uint32_t TrFlags = 0;
  std::int32_t OutSize = -1;
  TUninitialisedBytes OutData;  // 2 × cluster size, allocated once
  // Handed back to the free queue when this job is collected: set on a buffer's last cluster,
  // so every earlier job reading from it has been collected by then.
  TWriterBuffer* ReturnBuffer = nullptr;
  TOutputFileAllocation OutputFileAllocation;
  bool AllocInOutputFileResult = false;
  bool Done = false;
};
}  // namespace

// The jobs of one transforming writer: a ring filled in cluster order by the writer thread and
// taken by whichever worker is free, so a worker that is slow or descheduled holds up only
// its own cluster while the others go on, up to the ring's size ahead of the oldest job.
// Slot of job n: n % size. Jobs [Head, NextTake) are taken or done, [NextTake, Tail) wait.
class TTransformQueue {
 public:
  TTransformQueue(std::size_t ASlots, std::int32_t AClusterSizeB) : Jobs(ASlots) {
    for (TTransformJob& j : Jobs) j.OutData.resize(2 * static_cast<std::size_t>(AClusterSizeB));
  }
  TTransformJob& Slot(std::uint64_t n) { return Jobs[n % Jobs.size()]; }

  std::mutex Lock;  // everything below, the jobs' Done flags and the hand-over of a slot
  std::condition_variable JobAvailable;  // workers wait: a job, a stop or a failure
  std::condition_variable JobDone;       // the writer waits: the oldest job done or a failure
  std::vector<TTransformJob> Jobs;
  std::uint64_t Head = 0, NextTake = 0, Tail = 0;
  bool Stop = false;
  bool Failed = false;  // a transform failed; every worker ends
  std::string ErrorDesc;
};

// One transform thread of a writer, with its own scratch (cipher copies, zlib streams).
class TVirtualDiskWorker {
 public:
  TVirtualDiskWorker(TVirtualDisk& ADisk, TTransformQueue& AQueue, int AIdealProcessor)
      : IdealProcessor(AIdealProcessor), FDisk(ADisk), FQueue(AQueue) {
    FThread = std::thread([this] { Execute(); });
  }
  // The queue's Stop (or Failed) must be set first.
  ~TVirtualDiskWorker() {
    if (FThread.joinable()) FThread.join();
  }

  // The processor planned for this worker. Recorded only: pinning a thread to one processor
  // would make it wait for that processor while others are idle on a busy machine.
  const int IdealProcessor;

 private:
  void Execute() {
    try {
      Run();
    } catch (const std::exception& e) {
      Fail(RaisedText(FDisk, "TransformCluster", e));
    }
  }
  void Fail(const std::string& AErrorDesc) {
    {
      std::lock_guard<std::mutex> lock(FQueue.Lock);
      if (!FQueue.Failed) {
        FQueue.Failed = true;
        FQueue.ErrorDesc = AErrorDesc;
      }
    }
    FQueue.JobAvailable.notify_all();
    FQueue.JobDone.notify_all();
  }
  void Run() {
    for (;;) {
      TTransformJob* job;
      {
        std::unique_lock<std::mutex> lock(FQueue.Lock);
        // Slices of WaitSliceMs: a lost wake-up costs at most one slice.
        while (!FQueue.Stop && !FQueue.Failed && FQueue.NextTake == FQueue.Tail)
          FQueue.JobAvailable.wait_for(lock,
                                       std::chrono::milliseconds(TVirtualDiskWriter::WaitSliceMs));
        if (FQueue.Stop || FQueue.Failed) return;
        job = &FQueue.Slot(FQueue.NextTake++);
      }
      TTransformJob& b = *job;
      std::string err;
      bool ok;
      try {
        ok = FDisk.TransformCluster_x64(
            FVDThreadVars, b.ClusterIndex_x64, b.InData, b.InSize, b.OutData.data(),
            static_cast<std::int32_t>(b.OutData.size()), b.OutSize, b.IsZeroed, b.TrFlags,
            b.OutputFileAllocation, b.AllocInOutputFileResult, err);
        if (ok && (b.OutSize < 0 || b.OutSize > static_cast<std::int32_t>(b.OutData.size()) ||
                   (b.OutSize == 0 && !b.IsZeroed))) {
          ok = false;
          err = FDisk.ClassName() + ".TransformCluster : invalid output size " +
                std::to_string(b.OutSize);
        }
      } catch (const std::exception& e) {
        ok = false;
        err = RaisedText(FDisk, "TransformCluster", e);
      }
      if (!ok) {
        Fail(err);
        return;
      }
      bool oldest;
      {
        std::lock_guard<std::mutex> lock(FQueue.Lock);
        b.Done = true;
        oldest = &b == &FQueue.Slot(FQueue.Head);
      }
      // The writer waits only for the oldest job (to write it, or for the slot it frees): a
      // wake-up for any other would take a processor from the workers for nothing.
      if (oldest) FQueue.JobDone.notify_one();
    }
  }

  TVirtualDisk& FDisk;
  TTransformQueue& FQueue;
  TVirtualDiskThreadVars FVDThreadVars;
  std::thread FThread;
};

TVirtualDiskWriter::TVirtualDiskWriter(TVirtualDisk& ADisk, std::int32_t ABuffersCount,
                                       std::int32_t AClustersInBuffer, int AWorkersCount)
    : FDisk(ADisk),
      FClusterSizeB(ADisk.ClusterSizeB),
      FClustersInBuffer(std::max<std::int32_t>(AClustersInBuffer, 1)),
      FWorkersCount(std::clamp(AWorkersCount, 0, MaxWorkers)) {
  FWriterBufferEOF.ClusterIndex_x64 = -1;
  FWriterBufferEOF.Count = -1;
  const std::size_t bytes =
      static_cast<std::size_t>(FClustersInBuffer) * static_cast<std::size_t>(std::max(FClusterSizeB, 0));
  for (std::int32_t i = 0; i < std::max<std::int32_t>(ABuffersCount, 1); ++i) {
    auto b = std::make_unique<TWriterBuffer>();
    b->Data.resize(bytes);
    FBuf.push_back(std::move(b));
  }
  for (auto& b : FBuf) ReturnFreeBuffer(b.get());
  FFreeAvailable.Set();
  if (FClusterSizeB <= 0) {
    FFailed = true;
    FErrorDesc = ClassName() + " : the container has no cluster size";
  }
  FThread = std::thread([this] { Execute(); });
}

TVirtualDiskWriter::~TVirtualDiskWriter() {
  if (FThread.joinable()) {
    if (!FFinished) Abort();
    FThread.join();
  }
}

namespace {

// The writer's queues are singly linked lists of its own buffers, guarded by the caller's lock.
void AppendToQueue(TWriterBuffer*& First, TWriterBuffer*& Last, TWriterBuffer* P) {
  P->Next = nullptr;
  if (Last)
    Last->Next = P;
  else
    First = P;
  Last = P;
}

}  // namespace

std::vector<int> TVirtualDiskWriter::PlanWorkerProcessors(int AAllowedProcessors,
                                                          int AWriterProcessor, bool AMaskKnown,
                                                          std::uint64_t AAffinityMask) {
  std::vector<int> plan;
  for (int p = 0; AMaskKnown && p < 64 && static_cast<int>(plan.size()) < MaxWorkers; ++p) {
    if (!((AAffinityMask >> p) & 1U)) continue;
    if (p == AWriterProcessor && AAllowedProcessors > 4) continue;
    plan.push_back(p);
  }
  if (plan.empty()) plan.push_back(-1);
  return plan;
}

TWriterBuffer* TVirtualDiskWriter::GetFreeBuffer() {
  std::lock_guard<std::mutex> lock(FLock);
  TWriterBuffer* p = FFreeQueueFirst;
  if (!p) return nullptr;
  FFreeQueueFirst = p->Next;
  p->Next = nullptr;
  if (!FFreeQueueFirst) {
    FFreeQueueLast = nullptr;
    FFreeAvailable.Reset();
    ++FEmptyFreeQueue;
  }
  return p;
}

bool TVirtualDiskWriter::WaitForFreeBuffer(int TimeoutMs) {
  return FFreeAvailable.WaitFor(TimeoutMs);
}

void TVirtualDiskWriter::AddWriteBuffer(TWriterBuffer* P) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    AppendToQueue(FWriteQueueFirst, FWriteQueueLast, P);
    FWorkQueued = true;
    FWriteAvailable.Set();
  }
  WakeTransformer();
}

void TVirtualDiskWriter::WakeTransformer() {
  TTransformQueue* q = FTransformQueuePtr.load();
  if (!q) return;
  // Taking the lock orders this wake-up after a waiter's check of its condition.
  { std::lock_guard<std::mutex> lock(q->Lock); }
  q->JobDone.notify_all();
}

void TVirtualDiskWriter::AddEOFWriteBuffer() { AddWriteBuffer(&FWriterBufferEOF); }

bool TVirtualDiskWriter::IsNotRunning() { return FFinished.load(); }

bool TVirtualDiskWriter::IsFailed(std::string& AErrorDesc) {
  std::lock_guard<std::mutex> lock(FLock);
  AErrorDesc = FErrorDesc;
  return FFailed;
}

void TVirtualDiskWriter::Abort() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FFailed) {
      FFailed = true;
      FErrorDesc = "Aborted";
    }
    FWriteAvailable.Set();
  }
  WakeTransformer();
}

void TVirtualDiskWriter::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

std::int32_t TVirtualDiskWriter::EmptyFreeQueue() {
  std::lock_guard<std::mutex> lock(FLock);
  return FEmptyFreeQueue;
}

std::int32_t TVirtualDiskWriter::EmptyWriteQueue() {
  std::lock_guard<std::mutex> lock(FLock);
  return FEmptyWriteQueue;
}

TWriterBuffer* TVirtualDiskWriter::GetWriteBuffer() {
  TWriterBuffer* p = FWriteQueueFirst;
  if (!p) return nullptr;
  FWriteQueueFirst = p->Next;
  p->Next = nullptr;
  if (!FWriteQueueFirst) {
    FWriteQueueLast = nullptr;
    FWorkQueued = false;
    FWriteAvailable.Reset();
    ++FEmptyWriteQueue;
  }
  return p;
}

TWriterBuffer* TVirtualDiskWriter::TakeQueuedWork() {
  std::lock_guard<std::mutex> lock(FLock);
  return FFailed ? nullptr : GetWriteBuffer();
}

void TVirtualDiskWriter::ReturnFreeBuffer(TWriterBuffer* P) {
  std::lock_guard<std::mutex> lock(FLock);
  AppendToQueue(FFreeQueueFirst, FFreeQueueLast, P);
  FFreeAvailable.Set();
}

void TVirtualDiskWriter::SetFailed(const std::string& AErrorDesc) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FFailed) {
    FFailed = true;
    FErrorDesc = AErrorDesc;
  }
}

bool TVirtualDiskWriter::FailedNow() {
  std::lock_guard<std::mutex> lock(FLock);
  return FFailed;
}

bool TVirtualDiskWriter::IsEndMarker(const TWriterBuffer* P) const {
  return P == &FWriterBufferEOF || P->ClusterIndex_x64 < 0 || P->Count < 0;
}

bool TVirtualDiskWriter::CheckBuffer(const TWriterBuffer* P) {
  if (P->Count % FClusterSizeB != 0 || static_cast<std::size_t>(P->Count) > P->Data.size()) {
    SetFailed(ClassName() + " : invalid byte count " + std::to_string(P->Count) +
              " in the buffer of cluster " + std::to_string(P->ClusterIndex_x64));
    return false;
  }
  return true;
}

TWriterBuffer* TVirtualDiskWriter::WaitForWork(const char* APathName) {
  for (;;) {
    if (!FWriteAvailable.WaitFor(WaitSliceMs)) {
      if (FailedNow()) return nullptr;
      continue;
    }
    std::lock_guard<std::mutex> lock(FLock);
    if (FFailed) return nullptr;
    TWriterBuffer* p = GetWriteBuffer();
    if (!p) {
      FFailed = true;
      FErrorDesc = ClassName() + "." + APathName + " : P = nil";
    }
    return p;
  }
}

void TVirtualDiskWriter::Execute() {
  try {
    if (!FailedNow()) {
      if (FDisk.ClusterTransformationRequired())
        ExecuteTransformer();
      else
        ExecuteDirectWrite();
    }
  } catch (const std::exception& e) {
    SetFailed(ClassName() + ".Execute " + ExceptionText(e));
  }
  FFinished = true;
  // Wake a producer waiting for a buffer, so it notices the end at once.
  FFreeAvailable.Set();
}

void TVirtualDiskWriter::ExecuteDirectWrite() {
  for (;;) {
    TWriterBuffer* p = WaitForWork("ExecuteDirectWrite");
    if (!p || IsEndMarker(p)) return;
    if (!CheckBuffer(p)) return;
    std::string err;
    bool ok;
    try {
      ok = p->Count == 0 ||
           FDisk.WriteClusters_x64(FVDThreadVars, p->ClusterIndex_x64, p->Data.data(), p->Count,
                                   err);
    } catch (const std::exception& e) {
      ok = false;
      err = RaisedText(FDisk, "WriteClusters", e);
    }
    if (!ok) {
      SetFailed(err);
      return;
    }
    ReturnFreeBuffer(p);
  }
}

std::vector<int> TVirtualDiskWriter::PlanWorkers() const {
  if (FWorkersCount > 0) return std::vector<int>(static_cast<std::size_t>(FWorkersCount), -1);
  // The processors this thread may run on, not the machine's: a process limited to two of many
  // runs two workers.
  cpu_set_t set;
  CPU_ZERO(&set);
  const bool known = sched_getaffinity(0, sizeof set, &set) == 0;
  std::uint64_t mask = 0;
  for (int p = 0; known && p < 64; ++p)
    if (CPU_ISSET(p, &set)) mask |= std::uint64_t{1} << p;
  return PlanWorkerProcessors(known ? CPU_COUNT(&set) : 0, sched_getcpu(), known, mask);
}

std::size_t TVirtualDiskWriter::RingSlots(int AWorkers, std::int32_t AClusterSizeB,
                                          std::int32_t ABuffersCount,
                                          std::int32_t AClustersInBuffer) {
  const std::size_t workers = static_cast<std::size_t>(std::max(AWorkers, 1));
  const std::size_t floor = 2 * workers;
  const std::size_t jobBytes = 2 * static_cast<std::size_t>(std::max(AClusterSizeB, 1));
  // No more than the producer's buffers can hold, nor than the memory cap allows.
  const std::size_t cap = std::min(
      static_cast<std::size_t>(std::max(ABuffersCount, 1)) *
          static_cast<std::size_t>(std::max(AClustersInBuffer, 1)),
      MaxRingBytes / jobBytes);
  return std::max(floor, std::min(JobsPerWorker * workers, cap));
}

void TVirtualDiskWriter::ExecuteTransformer() {
  const std::vector<int> plan = PlanWorkers();
  FTransformQueue = std::make_unique<TTransformQueue>(
      RingSlots(static_cast<int>(plan.size()), FClusterSizeB, static_cast<std::int32_t>(FBuf.size()),
                FClustersInBuffer),
      FClusterSizeB);
  TTransformQueue& queue = *FTransformQueue;
  FTransformQueuePtr = &queue;
  std::vector<std::unique_ptr<TVirtualDiskWorker>> workers;
  // On every way out the workers are stopped and joined before the queue and the producer's
  // buffers they read from can go.
  struct TStopper {
    TTransformQueue& Queue;
    std::vector<std::unique_ptr<TVirtualDiskWorker>>& Workers;
    ~TStopper() {
      {
        std::lock_guard<std::mutex> lock(Queue.Lock);
        Queue.Stop = true;
      }
      Queue.JobAvailable.notify_all();
      Workers.clear();
    }
  } stopper{queue, workers};
  for (int p : plan) {
    workers.push_back(std::make_unique<TVirtualDiskWorker>(FDisk, queue, p));
    ++FWorkersStarted;
  }

  for (;;) {
    if (!CollectDoneJobs(queue)) return;
    // Jobs keep their producer buffers until written, so the writer never waits for a new
    // buffer while jobs are out: it waits for whichever comes first, a job or a buffer.
    TWriterBuffer* p = TakeQueuedWork();
    if (!p) {
      if (FailedNow()) return;
      if (JobsOutstanding(queue)) {
        if (!WaitForJobOrWork(queue)) return;
        continue;
      }
      p = WaitForWork("ExecuteTransformer");
      if (!p) return;
    }
    if (IsEndMarker(p)) {
      for (int r; (r = CollectOldestJob(queue, true)) != 0;)
        if (r < 0) return;
      return;
    }
    if (!CheckBuffer(p) || !QueueBufferJobs(queue, p)) return;
  }
}

int TVirtualDiskWriter::CollectOldestJob(TTransformQueue& AQueue, bool AWait) {
  TTransformJob* job = nullptr;
  {
    std::unique_lock<std::mutex> lock(AQueue.Lock);
    for (;;) {
      if (AQueue.Failed) {
        const std::string err = AQueue.ErrorDesc;
        lock.unlock();
        SetFailed(err);
        return -1;
      }
      if (AQueue.Head == AQueue.Tail) return 0;
      job = &AQueue.Slot(AQueue.Head);
      if (job->Done) break;
      if (!AWait) return 0;
      AQueue.JobDone.wait_for(lock, std::chrono::milliseconds(WaitSliceMs));
      lock.unlock();
      if (FailedNow()) return -1;
      lock.lock();
    }
  }
  // A done job's slot is not touched by the workers until it is filled again (QueueBufferJobs).
  if (job->ReturnBuffer) ReturnFreeBuffer(job->ReturnBuffer);
  std::string err;
  bool ok;
  try {
    ok = FDisk.WriteTransformedCluster_x64(job->ClusterIndex_x64, job->IsZeroed, job->TrFlags,
                                           job->OutData.data(), job->OutSize,
                                           job->OutputFileAllocation, err);
  } catch (const std::exception& e) {
    ok = false;
    err = RaisedText(FDisk, "WriteTransformedCluster", e);
  }
  if (!ok) {
    SetFailed(err);
    return -1;
  }
  std::lock_guard<std::mutex> lock(AQueue.Lock);
  job->Done = false;
  ++AQueue.Head;
  return 1;
}

bool TVirtualDiskWriter::CollectDoneJobs(TTransformQueue& AQueue) {
  for (int r; (r = CollectOldestJob(AQueue, false)) != 0;)
    if (r < 0) return false;
  return true;
}

bool TVirtualDiskWriter::WaitForJobOrWork(TTransformQueue& AQueue) {
  std::unique_lock<std::mutex> lock(AQueue.Lock);
  for (;;) {
    if (AQueue.Failed || FWorkQueued || AQueue.Head == AQueue.Tail || AQueue.Slot(AQueue.Head).Done)
      return true;
    AQueue.JobDone.wait_for(lock, std::chrono::milliseconds(WaitSliceMs));
    lock.unlock();
    if (FailedNow()) return false;
    lock.lock();
  }
}

bool TVirtualDiskWriter::JobsOutstanding(TTransformQueue& AQueue) {
  std::lock_guard<std::mutex> lock(AQueue.Lock);
  return AQueue.Head != AQueue.Tail;
}

bool TVirtualDiskWriter::QueueBufferJobs(TTransformQueue& AQueue, TWriterBuffer* P) {
  const std::uint64_t slots = AQueue.Jobs.size();
  const std::int64_t last = P->ClusterIndex_x64 + P->Count / FClusterSizeB;
  if (P->ClusterIndex_x64 == last) ReturnFreeBuffer(P);
  const std::uint8_t* d = P->Data.data();
  for (std::int64_t c = P->ClusterIndex_x64; c < last; ++c, d += FClusterSizeB) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(AQueue.Lock);
        if (AQueue.Tail - AQueue.Head < slots) break;
      }
      if (CollectOldestJob(AQueue, true) < 0) return false;
    }
    bool isZeroed = false;
    TOutputFileAllocation alloc;
    bool res;
    try {
      res = FDisk.AllocInOutputFile(c, d, FClusterSizeB, isZeroed, alloc);
    } catch (const std::exception& e) {
      SetFailed(RaisedText(FDisk, "AllocInOutputFile", e));
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(AQueue.Lock);
      TTransformJob& job = AQueue.Slot(AQueue.Tail);
      job.ClusterIndex_x64 = c;
      job.InData = d;
      job.InSize = FClusterSizeB;
      job.IsZeroed = isZeroed;
      job.TrFlags = 0;
      job.OutSize = -1;
      job.ReturnBuffer = c + 1 >= last ? P : nullptr;
      job.OutputFileAllocation = alloc;
      job.AllocInOutputFileResult = res;
      job.Done = false;
      ++AQueue.Tail;
    }
    AQueue.JobAvailable.notify_one();
    // Whatever is already done is written at once.
    if (!CollectDoneJobs(AQueue)) return false;
  }
  return true;
}
