/*
 * Writes filled buffers to one destination file on a separate thread. A fixed set of buffers goes
 * round: GetFreeBuffer hands one to the copy thread, AddWriteBuffer queues it filled, Execute
 * writes it at its offset and ReturnFreeBuffer makes it free again. Lock guards both queues and
 * the failure state, and the two events wake whichever side waits for a queue. The owner queues
 * the end marker after the last buffer and lets the thread end before it takes the answer of
 * IsFailed as final.
 */
#include "storage/vio/SyncWriter.h"

#include "foundation/Exception.h"
#include "foundation/TickCount.h"
#include "storage/vio/TransferLimit.h"

TSyncWriter::TSyncWriter(TVirtualIOFileHandle* AFileHandle, std::int32_t ABuffersCount, std::int32_t ABufferSize,
                         std::int64_t AWriteLimitBps_x64)
    : Buf(static_cast<std::size_t>(ABuffersCount)),
      FileHandle(AFileHandle),
      BuffersCount(ABuffersCount),
      BufferSize(ABufferSize),
      WriteLimitBps_x64(AWriteLimitBps_x64) {
  WriterBufferEOF.Offset_x64 = -1;
  WriterBufferEOF.Count = -1;
  // Buf already has its final size here. The queues hold addresses of its elements, so growing it
  // later would leave them dangling.
  for (auto& b : Buf) {
    b.Data.resize(static_cast<std::size_t>(ABufferSize));
    FreeQueue.push_back(&b);
  }
  FThread = std::thread([this] { Execute(); });
}

TSyncWriter::~TSyncWriter() {
  if (!IsNotRunning()) Abort();
  FTerminated = true;
  hWriteAvailable.Set();
  WaitFor();
}

void TSyncWriter::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

PSyncWriterBuffer TSyncWriter::GetFreeBuffer() {
  std::lock_guard<std::mutex> g(Lock);
  if (FreeQueue.empty()) return nullptr;
  PSyncWriterBuffer p = FreeQueue.front();
  FreeQueue.pop_front();
  // The reset happens under the same lock as the emptying. Otherwise a buffer returned in between
  // could have its Set wiped out, and a waiter would miss it.
  if (FreeQueue.empty()) hFreeAvailable.Reset();
  return p;
}

void TSyncWriter::ReturnFreeBuffer(PSyncWriterBuffer P) {
  std::lock_guard<std::mutex> g(Lock);
  FreeQueue.push_back(P);
  hFreeAvailable.Set();
}

PSyncWriterBuffer TSyncWriter::GetWriteBuffer() {
  std::lock_guard<std::mutex> g(Lock);
  if (WriteQueue.empty()) return nullptr;
  PSyncWriterBuffer p = WriteQueue.front();
  WriteQueue.pop_front();
  if (WriteQueue.empty()) hWriteAvailable.Reset();
  return p;
}

void TSyncWriter::AddWriteBuffer(PSyncWriterBuffer P) {
  std::lock_guard<std::mutex> g(Lock);
  WriteQueue.push_back(P);
  hWriteAvailable.Set();
}

void TSyncWriter::AddEOFWriteBuffer() { AddWriteBuffer(&WriterBufferEOF); }

bool TSyncWriter::IsNotRunning() {
  std::lock_guard<std::mutex> g(Lock);
  return FFinished || FTerminated;
}

bool TSyncWriter::IsFailed(std::string& AErrorDesc) {
  std::lock_guard<std::mutex> g(Lock);
  AErrorDesc = ErrorDesc;
  return FFailed;
}

bool TSyncWriter::Failed() {
  std::lock_guard<std::mutex> g(Lock);
  return FFailed;
}

void TSyncWriter::Abort() {
  {
    std::lock_guard<std::mutex> g(Lock);
    FFailed = true;
    ErrorDesc = "Aborted";
  }
  hWriteAvailable.Set();
}

void TSyncWriter::Fail(const std::string& AErrorDesc) {
  std::lock_guard<std::mutex> g(Lock);
  if (!FFailed) ErrorDesc = AErrorDesc;  // an abort keeps its own text
  FFailed = true;
}

void TSyncWriter::Execute() {
  // The copy thread may wait for a free buffer: wake it to see that the writer has ended.
  auto finish = [this] {
    {
      std::lock_guard<std::mutex> g(Lock);
      FFinished = true;
    }
    hFreeAvailable.Set();
  };
  {
    std::lock_guard<std::mutex> g(Lock);
    if (!FileHandle) {
      FFailed = true;
      ErrorDesc = "FileHandle not assigned";
    } else if (!FileHandle->Valid) {
      FFailed = true;
      ErrorDesc = "FileHandle is invalid";
    }
  }
  if (Failed()) {
    finish();
    return;
  }
  std::int64_t written = 0;
  const std::uint32_t startTick = GetTickCountNonZero();
  while (!FTerminated) {
    if (!hWriteAvailable.WaitFor(5000)) {
      if (Failed()) break;
      continue;
    }
    // An abort sets the event without queuing anything, so the failure is checked before an empty
    // queue is taken for an error.
    if (Failed()) break;
    PSyncWriterBuffer p = GetWriteBuffer();
    if (!p) {
      if (FTerminated) break;
      Fail("TSyncWriter.Execute : WriteBuffer = nil");
      break;
    }
    // The marker is not one of the buffers in Buf, so it leaves the loop without going to the free
    // queue.
    if (p->Offset_x64 < 0 || p->Count < 0) break;  // the end marker
    if (p->Count > 0) {
      std::string err;
      try {
        const std::int32_t n = FileHandle->WriteBytes(p->Offset_x64, p->Data.data(), p->Count, err);
        if (n > 0 && n != p->Count) {
          Fail("Not all bytes written (" + std::to_string(n) + " <> " + std::to_string(p->Count));
          break;
        }
        if (n <= 0) {
          Fail(err.empty() ? "Bytes not written" : err);
          break;
        }
      } catch (const std::exception& e) {
        Fail("WriteBuffer " + ExceptionText(e));
        break;
      }
    }
    // Count is read before the buffer goes back, because the copy thread may refill it at once.
    written += p->Count;
    ReturnFreeBuffer(p);
    if (!ApplyTransferLimit(startTick, written, WriteLimitBps_x64, [this] { return Failed(); })) break;
  }
  finish();
}
