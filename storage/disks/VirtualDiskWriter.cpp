#include "storage/disks/VirtualDiskWriter.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "foundation/Exception.h"

namespace {
std::string RaisedText(const TVirtualDisk& disk, const char* operation, const std::exception& e) {
  return disk.ClassName() + "." + operation + " " + ExceptionText(e);
}
}  // namespace

// One transform thread of a writer. Two job slots: the writer collects the newest job's result
// from one slot while the worker transforms the next job in the other.
class TVirtualDiskWorker {
 public:
  struct TBufferInfo {
    std::int64_t ClusterIndex_x64 = -1;
    const std::uint8_t* InData = nullptr;
    std::int32_t InSize = -1;
    bool IsZeroed = false;
    std::uint32_t TrFlags = 0;
    std::int32_t OutSize = -1;
    std::vector<std::uint8_t> OutData;
    TWriterBuffer* ReturnBuffer = nullptr;
    TOutputFileAllocation OutputFileAllocation;
    bool AllocInOutputFileResult = false;
  };

  TVirtualDiskWorker(TVirtualDisk& ADisk, int AIdealProcessor)
      : IdealProcessor(AIdealProcessor), FDisk(ADisk) {
    for (TBufferInfo& b : FBuf) b.OutData.resize(2 * static_cast<std::size_t>(ADisk.ClusterSizeB));
    FThread = std::thread([this] { Execute(); });
  }
  ~TVirtualDiskWorker() {
    WorkIsDone();
    if (FThread.joinable()) FThread.join();
  }

  void SetData_x64(std::int64_t AClusterIndex_x64, const std::uint8_t* AData, std::int32_t ASize,
                   TWriterBuffer* AReturnBuffer, bool AIsZeroed,
                   const TOutputFileAllocation& AOutputFileAllocation,
                   bool AAllocInOutputFileResult) {
    std::lock_guard<std::mutex> lock(FLock);
    FBufIndex = 1 - FBufIndex;
    TBufferInfo& b = FBuf[FBufIndex];
    b.ClusterIndex_x64 = AClusterIndex_x64;
    b.InData = AData;
    b.InSize = ASize;
    b.IsZeroed = AIsZeroed;
    b.TrFlags = 0;
    b.OutSize = -1;
    b.ReturnBuffer = AReturnBuffer;
    b.OutputFileAllocation = AOutputFileAllocation;
    b.AllocInOutputFileResult = AAllocInOutputFileResult;
    FWorkDone.Reset();
    FDataAvailable.Set();
  }
  // The newest job; valid until the job after next is handed to this worker.
  TBufferInfo& GetData_x64() {
    std::lock_guard<std::mutex> lock(FLock);
    return FBuf[FBufIndex];
  }
  void WorkIsDone() {
    std::lock_guard<std::mutex> lock(FLock);
    FAllDone = true;
    FDataAvailable.Set();
  }
  bool IsDone() {
    std::lock_guard<std::mutex> lock(FLock);
    return FAllDone;
  }
  bool IsFailed(std::string& AErrorDesc) {
    std::lock_guard<std::mutex> lock(FLock);
    AErrorDesc = FErrorDesc;
    return (FFinished || FFailed) && !FAllDone;
  }
  void WaitWorkDone() { FWorkDone.Wait(); }

  const int IdealProcessor;

 private:
  void Execute() {
    try {
      Run();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(FLock);
      FFailed = true;
      FErrorDesc = RaisedText(FDisk, "TransformCluster", e);
    }
    {
      std::lock_guard<std::mutex> lock(FLock);
      FFinished = true;
    }
    FWorkDone.Set();
  }
  void Run() {
    for (;;) {
      if (!FDataAvailable.WaitFor(TVirtualDiskWriter::WaitSliceMs)) {
        std::lock_guard<std::mutex> lock(FLock);
        if (FAllDone || FFailed) return;
        continue;
      }
      FDataAvailable.Reset();
      int index;
      {
        std::lock_guard<std::mutex> lock(FLock);
        if (FAllDone || FFailed) return;
        index = FBufIndex;
      }
      TBufferInfo& b = FBuf[index];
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
        std::lock_guard<std::mutex> lock(FLock);
        FFailed = true;
        FErrorDesc = err;
        return;
      }
      FWorkDone.Set();
    }
  }

  TVirtualDisk& FDisk;
  TVirtualDiskThreadVars FVDThreadVars;
  std::mutex FLock;  // slots, FBufIndex, FErrorDesc, FFailed, FAllDone, FFinished
  TBufferInfo FBuf[2];
  int FBufIndex = 0;
  std::string FErrorDesc;
  bool FFailed = false;
  bool FAllDone = false;
  bool FFinished = false;
  TDiskEvent FDataAvailable{false};
  TDiskEvent FWorkDone{true};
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

std::vector<int> TVirtualDiskWriter::PlanWorkerProcessors(int AProcessors, int AWriterProcessor,
                                                          bool AMaskKnown,
                                                          std::uint64_t AAffinityMask) {
  std::vector<int> plan;
  const int n = AMaskKnown ? std::clamp(AProcessors, 0, 64) : 0;
  for (int p = 0; p < n && static_cast<int>(plan.size()) < MaxWorkers; ++p) {
    if (p == AWriterProcessor && n > 4) continue;
    if ((AAffinityMask >> p) & 1U) plan.push_back(p);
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
  std::lock_guard<std::mutex> lock(FLock);
  P->Next = nullptr;
  if (FWriteQueueLast)
    FWriteQueueLast->Next = P;
  else
    FWriteQueueFirst = P;
  FWriteQueueLast = P;
  FWriteAvailable.Set();
}

void TVirtualDiskWriter::AddEOFWriteBuffer() { AddWriteBuffer(&FWriterBufferEOF); }

bool TVirtualDiskWriter::IsNotRunning() { return FFinished.load(); }

bool TVirtualDiskWriter::IsFailed(std::string& AErrorDesc) {
  std::lock_guard<std::mutex> lock(FLock);
  AErrorDesc = FErrorDesc;
  return FFailed;
}

void TVirtualDiskWriter::Abort() {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FFailed) {
    FFailed = true;
    FErrorDesc = "Aborted";
  }
  FWriteAvailable.Set();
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
    FWriteAvailable.Reset();
    ++FEmptyWriteQueue;
  }
  return p;
}

void TVirtualDiskWriter::ReturnFreeBuffer(TWriterBuffer* P) {
  std::lock_guard<std::mutex> lock(FLock);
  P->Next = nullptr;
  if (FFreeQueueLast)
    FFreeQueueLast->Next = P;
  else
    FFreeQueueFirst = P;
  FFreeQueueLast = P;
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

void TVirtualDiskWriter::ExecuteTransformer() {
  std::vector<std::unique_ptr<TVirtualDiskWorker>> workers;
  std::vector<int> plan;
  if (FWorkersCount > 0) {
    plan.assign(static_cast<std::size_t>(FWorkersCount), -1);
  } else {
    const long conf = sysconf(_SC_NPROCESSORS_CONF);
    cpu_set_t set;
    CPU_ZERO(&set);
    const bool known = sched_getaffinity(0, sizeof set, &set) == 0;
    std::uint64_t mask = 0;
    for (int p = 0; known && p < 64; ++p)
      if (CPU_ISSET(p, &set)) mask |= std::uint64_t{1} << p;
    plan = PlanWorkerProcessors(static_cast<int>(conf > 0 ? conf : 1), sched_getcpu(), known,
                                mask);
  }
  // Workers are ended and joined on every way out (the destructor of each).
  for (int p : plan) {
    workers.push_back(std::make_unique<TVirtualDiskWorker>(FDisk, p));
    ++FWorkersStarted;
  }
  const std::size_t n = workers.size();
  std::size_t w = 0;
  for (;;) {
    TWriterBuffer* p = WaitForWork("ExecuteTransformer");
    if (!p) return;
    const bool eof = IsEndMarker(p);
    if (!eof && !CheckBuffer(p)) return;
    std::int64_t c = eof ? 0 : p->ClusterIndex_x64;
    const std::int64_t last = eof ? 0 : c + p->Count / FClusterSizeB;
    const std::uint8_t* d = eof ? nullptr : p->Data.data();
    if (!eof && c == last) ReturnFreeBuffer(p);
    while (eof || c < last) {
      TVirtualDiskWorker& worker = *workers[w];
      worker.WaitWorkDone();
      std::string err;
      if (worker.IsFailed(err)) {
        SetFailed(err);
        return;
      }
      if (worker.IsDone()) return;  // every worker has handed in its last job
      TVirtualDiskWorker::TBufferInfo& job = worker.GetData_x64();
      // Copy what the write needs: the slot is reused two jobs later.
      const std::int64_t jobCluster = job.ClusterIndex_x64;
      const std::int32_t jobSize = job.OutSize;
      const bool jobZeroed = job.IsZeroed;
      const std::uint32_t jobFlags = job.TrFlags;
      TOutputFileAllocation jobAlloc = job.OutputFileAllocation;
      const std::uint8_t* jobOut = job.OutData.data();
      if (job.ReturnBuffer) {
        ReturnFreeBuffer(job.ReturnBuffer);
        job.ReturnBuffer = nullptr;
      }
      if (!eof) {
        bool isZeroed = false;
        TOutputFileAllocation alloc;
        bool res;
        try {
          res = FDisk.AllocInOutputFile(c, d, FClusterSizeB, isZeroed, alloc);
        } catch (const std::exception& e) {
          SetFailed(RaisedText(FDisk, "AllocInOutputFile", e));
          return;
        }
        worker.SetData_x64(c, d, FClusterSizeB, c + 1 >= last ? p : nullptr, isZeroed, alloc,
                           res);
      } else {
        worker.WorkIsDone();
      }
      if (jobCluster >= 0 && jobSize >= 0) {
        bool ok;
        try {
          ok = FDisk.WriteTransformedCluster_x64(jobCluster, jobZeroed, jobFlags, jobOut, jobSize,
                                                 jobAlloc, err);
        } catch (const std::exception& e) {
          ok = false;
          err = RaisedText(FDisk, "WriteTransformedCluster", e);
        }
        if (!ok) {
          SetFailed(err);
          return;
        }
      }
      w = (w + 1) % n;
      if (!eof) {
        ++c;
        d += FClusterSizeB;
      }
    }
  }
}
