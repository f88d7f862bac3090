#pragma once
// The worker thread of one restore or conversion job. TDiskChainJob owns it as its last member
// and the derived job waits for it first in its destructor, so the thread is joined before any
// field it uses is destroyed. The creator waits in
// slices (WaitFor with a timeout) and reads the job's results only after a wait answered true:
// the wait's lock orders every write of the body before that read.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TJobThread {
 public:
  TJobThread() = default;
  TJobThread(const TJobThread&) = delete;
  TJobThread& operator=(const TJobThread&) = delete;
  ~TJobThread();  // waits for a body still running

  // Runs ABody on a new thread; called once.
  void Start(std::function<void()> ABody);
  // True once the body has returned; false when ATimeoutMs passed first.
  bool WaitFor(int ATimeoutMs);
  void WaitFor();

 private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FFinished = false;
  std::thread FThread;
};
