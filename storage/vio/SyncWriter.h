#pragma once
// Write-behind thread of one destination file: the copy thread fills free buffers and queues
// them; this thread writes them in queue order at their offsets and returns them. It runs from
// construction; the destructor aborts it when it is still running and waits for its end.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Event.h"
#include "storage/vio/VirtualIO.h"

struct TSyncWriterBuffer {
  std::int64_t Offset_x64 = 0;  // file position of the data; negative marks the end
  std::vector<std::uint8_t> Data;
  std::int32_t Count = 0;  // bytes of Data to write; negative marks the end
};
using PSyncWriterBuffer = TSyncWriterBuffer*;

class TSyncWriter {
 public:
  // AFileHandle is not owned and is used by this thread alone until it has ended.
  TSyncWriter(TVirtualIOFileHandle* AFileHandle, std::int32_t ABuffersCount, std::int32_t ABufferSize,
              std::int64_t AWriteLimitBps_x64);
  ~TSyncWriter();
  TSyncWriter(const TSyncWriter&) = delete;
  TSyncWriter& operator=(const TSyncWriter&) = delete;

  PSyncWriterBuffer GetFreeBuffer();  // none when all are in use
  void ReturnFreeBuffer(PSyncWriterBuffer P);
  PSyncWriterBuffer GetWriteBuffer();
  void AddWriteBuffer(PSyncWriterBuffer P);
  void AddEOFWriteBuffer();
  bool IsNotRunning();
  bool IsFailed(std::string& AErrorDesc);
  void Abort();
  // Waits (bounded) until a buffer is returned.
  bool WaitForFreeAvailable(int ATimeoutMs) { return hFreeAvailable.WaitFor(ATimeoutMs); }
  // Waits for the end of the thread, however long its current write takes.
  void WaitFor();

 private:
  void Execute();
  void Fail(const std::string& AErrorDesc);
  bool Failed();

  std::vector<TSyncWriterBuffer> Buf;
  TSyncWriterBuffer WriterBufferEOF;
  std::deque<PSyncWriterBuffer> WriteQueue, FreeQueue;
  TVirtualIOFileHandle* FileHandle;
  std::int32_t BuffersCount, BufferSize;
  std::string ErrorDesc;
  bool FFailed = false;
  bool FFinished = false;
  std::atomic<bool> FTerminated{false};
  std::mutex Lock;
  TEvent hFreeAvailable{true};
  TEvent hWriteAvailable{false};
  std::int64_t WriteLimitBps_x64;
  std::thread FThread;
};
