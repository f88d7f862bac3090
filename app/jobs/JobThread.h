#pragma once
// The worker thread of one job, and TJobOnThread, the job type its owner creates.
//
// TJobOnThread<TJob> builds the job (TJob, the work with its fields and results) in place and
// runs nothing until its owner calls Start, so the thread never meets a job that is half built.
// Its thread is its own last part: destruction joins it before any field of the job goes. The
// owner waits in slices (WaitFor with a timeout) and reads the job's results only after a wait
// answered true: the wait's lock orders every write of the thread before that read.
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

  // Runs ABody on a new thread; a second call does nothing.
  void Start(std::function<void()> ABody);
  // True once the body has returned (at once when it was never started: nothing runs); false
  // when ATimeoutMs passed first.
  bool WaitFor(int ATimeoutMs);
  void WaitFor();

 private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FStarted = false;
  bool FFinished = false;
  std::thread FThread;
};

// TJob: constructible from the arguments given here; RunJob() (public or protected) is the
// thread's body and raises nothing.
template <class TJob>
class TJobOnThread final : public TJob {
 public:
  using TJob::TJob;

  // Starts the job's thread; once, after construction.
  void Start() {
    FThread.Start([this] { this->RunJob(); });
  }
  bool WaitFor(int ATimeoutMs) { return FThread.WaitFor(ATimeoutMs); }
  void WaitFor() { FThread.WaitFor(); }

 private:
  TJobThread FThread;  // the only own member: joined before the job's fields go
};
