// A job on its own thread: nothing runs before its owner starts it, it runs once, and its thread
// has ended before any field of the job goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/jobs/JobThread.h"

namespace {

using namespace std::chrono_literals;

// Counts its runs; a field of the job that, when it goes, notes whether the body was still
// running.
class TCountingJob {
 public:
  TCountingJob(std::atomic<int>& ARuns, bool& AFieldOutlivedBody)
      : FRuns(ARuns), FField{&FBodyEnded, &AFieldOutlivedBody} {}

  std::thread::id RanOn() const { return FRanOn; }

 protected:
  void RunJob() {
    FRanOn = std::this_thread::get_id();
    ++FRuns;
    // Still going when an owner lets go at once: the thread must end before the field goes.
    std::this_thread::sleep_for(100ms);
    FBodyEnded = true;
  }

 private:
  struct TField {
    std::atomic<bool>* BodyEnded;
    bool* OutlivedBody;
    ~TField() { *OutlivedBody = *BodyEnded; }
  };
  std::atomic<int>& FRuns;
  std::thread::id FRanOn;
  std::atomic<bool> FBodyEnded{false};
  TField FField;
};

}  // namespace

TEST(JobThread, RunsOnlyOnceItsOwnerStartsIt) {
  std::atomic<int> runs{0};
  bool fieldOutlivedBody = false;
  {
    TJobOnThread<TCountingJob> job(runs, fieldOutlivedBody);
    // Never started: nothing runs and there is nothing to wait for.
    EXPECT_TRUE(job.WaitFor(0));
    EXPECT_EQ(runs, 0);
    job.Start();
    job.WaitFor();
    EXPECT_EQ(runs, 1);
    EXPECT_NE(job.RanOn(), std::this_thread::get_id());
    // A second start runs nothing more.
    job.Start();
    EXPECT_TRUE(job.WaitFor(0));
    EXPECT_EQ(runs, 1);
  }
  EXPECT_TRUE(fieldOutlivedBody);
}

TEST(JobThread, AJobLetGoWhileRunningEndsBeforeItsFieldsGo) {
  std::atomic<int> runs{0};
  bool fieldOutlivedBody = false;
  {
    TJobOnThread<TCountingJob> job(runs, fieldOutlivedBody);
    job.Start();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(fieldOutlivedBody);
}
