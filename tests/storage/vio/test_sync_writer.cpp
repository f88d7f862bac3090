// The write-behind thread's own failures, which no real storage produces on demand: a handle
// that writes less than asked, nothing, or fails with its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "storage/vio/SyncWriter.h"

namespace {

// Answers every write with a fixed count (and text); counts the bytes it was given.
class TScriptedHandle : public TVirtualIOFileHandle {
 public:
  // An empty AError leaves the caller's error text alone. The handle starts out valid, so a test
  // of a closed one clears Valid afterwards.
  TScriptedHandle(std::int32_t AAnswer, std::string AError) : Answer(AAnswer), Error(std::move(AError)) {
    Valid = true;
  }
  bool Close(std::string&) override { return true; }
  std::int32_t WriteBytes(std::int64_t, const std::uint8_t*, std::int32_t ACount, std::string& ErrorDesc) override {
    if (!Error.empty()) ErrorDesc = Error;
    // The count goes up by what was offered, not by what the answer admits to, so a short or
    // failed write adds its whole ACount too.
    Written += ACount;
    return Answer < -1 ? ACount : Answer;
  }
  std::int32_t ReadBytes(std::int64_t, std::uint8_t*, std::int32_t, std::string&) override { return -1; }
  std::int64_t GetPosition() override { return 0; }
  bool SetPosition(std::int64_t) override { return true; }
  std::string GetFileName() override { return "scripted"; }
  std::int32_t Answer;  // below -1: the whole count
  std::string Error;
  std::int64_t Written = 0;
};

// Feeds three full blocks to a writer on AHandle and returns its failure text, or "ok".
std::string RunWriter(TVirtualIOFileHandle* AHandle) {
  TSyncWriter w(AHandle, 2, 524288, 0);
  for (int i = 0; i < 3; ++i) {
    // A writer that has failed may free no more buffers, so the wait also ends once the writer
    // stops running.
    while (!w.WaitForFreeAvailable(100) && !w.IsNotRunning()) {
    }
    PSyncWriterBuffer b = w.GetFreeBuffer();
    if (!b) break;
    // The blocks lie end to end, at offsets 0, 524288 and 1048576.
    b->Offset_x64 = i * 524288;
    b->Count = 524288;
    w.AddWriteBuffer(b);
  }
  // The end mark is queued even after an early break, and the result is read once the thread has
  // ended.
  w.AddEOFWriteBuffer();
  w.WaitFor();
  std::string err;
  return w.IsFailed(err) ? err : "ok";
}

}  // namespace

TEST(SyncWriter, ReportsWhatTheHandleDid) {
  struct {
    std::int32_t Answer;
    const char* HandleError;
    std::string Expected;
  } cases[] = {
      {-2, "", "ok"},
      {100, "", "Not all bytes written (100 <> 524288"},
      {0, "", "Bytes not written"},
      {-1, "Write file fail : disk full", "Write file fail : disk full"},
  };
  for (const auto& c : cases) {
    TScriptedHandle h(c.Answer, c.HandleError);
    EXPECT_EQ(RunWriter(&h), c.Expected) << c.Answer;
    if (c.Expected == "ok") {
      // Three blocks of 524288 make 1572864 bytes, so a lost or repeated block would show.
      EXPECT_EQ(h.Written, 3 * 524288);
    }
  }
  TScriptedHandle closed(-2, "");
  closed.Valid = false;
  EXPECT_EQ(RunWriter(&closed), "FileHandle is invalid");
  EXPECT_EQ(RunWriter(nullptr), "FileHandle not assigned");
}

// No buffer is queued here, so Abort alone has to end the thread; otherwise WaitFor would hang.
TEST(SyncWriter, AbortEndsTheWriter) {
  TScriptedHandle h(-2, "");
  TSyncWriter w(&h, 2, 1024, 0);
  w.Abort();
  w.WaitFor();
  std::string err;
  EXPECT_TRUE(w.IsFailed(err));
  EXPECT_EQ(err, "Aborted");
  EXPECT_TRUE(w.IsNotRunning());
}
