/*
 * Checks the in-memory application log: how a message becomes a stored line, how it is read back
 * by index, and when the notifier is called. Messages enter through LogMsg or AddMsg and leave
 * through Flush, ClearMessages or Clear, each of which also resets the changed state, so the next
 * message notifies again. The VIX variant adds a memory of library warnings that outlives the
 * lines and is wiped only by Clear. The last test runs producers against a draining thread and
 * accounts for every message.
 */
#include "foundation/AppLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DateStamp.h"

namespace {

// A text that cannot be parsed fails the test but does not stop it; the caller then goes on with
// whatever dt holds.
TDateTime Stamp(const std::string& text) {
  TDateTime dt;
  EXPECT_TRUE(TryStampStrToDateTime(text, dt)) << text;
  return dt;
}

// Reading the lines this way flushes the log, so the getters must be used before it.
std::vector<std::string> Lines(TAppLogList& log) {
  std::vector<std::string> out;
  log.Flush(out);
  return out;
}

// The returned callback keeps a pointer to this object, so a Counter has to be declared before the
// log that calls it and outlive it.
struct Counter {
  std::atomic<int> calls{0};
  TAppLogNotify Fn() {
    return [this] { ++calls; };
  }
};

}  // namespace

TEST(AppLogList, StoresKindLetterStampAndTextAndReadsThemBack) {
  struct Case {
    int kind;
    char letter;
    TAppLogMsgType readBack;
  };
  const Case cases[] = {{0, '?', almtUnknown}, {1, 'I', almtInfo},  {2, 'W', almtWarning},
                        {3, 'E', almtError},   {4, 'D', almtDebug}, {5, 'T', almtTrace},
                        {7, '?', almtUnknown}, {255, '?', almtUnknown}};
  const std::string stamp = "2024.03.05/14:07:09:042";
  for (const Case& c : cases) {
    TAppLogList log(nullptr, false, {});
    // The cast lets values without a named kind through, such as 7 and 255; they must be stored
    // with '?' and read back as almtUnknown.
    const auto kind = static_cast<TAppLogMsgType>(c.kind);
    // AddMsg returns the index of the stored message, so the second call gives 1.
    ASSERT_EQ(log.AddMsg(kind, Stamp(stamp), "a*b**"), 0);
    ASSERT_EQ(log.AddMsg(kind, Stamp(stamp), ""), 1);

    TAppLogMsgType type = almtError;
    EXPECT_TRUE(log.GetType(0, type));
    EXPECT_EQ(type, c.readBack) << c.kind;
    TDateTime dt;
    EXPECT_TRUE(log.GetDateTime(0, dt));
    EXPECT_EQ(DateTimeToStampStr(dt), stamp);
    std::string msg;
    EXPECT_TRUE(log.GetMessage(0, msg));
    EXPECT_EQ(msg, "a*b**");
    msg = "x";
    EXPECT_TRUE(log.GetMessage(1, msg));
    EXPECT_EQ(msg, "");

    // A line is the kind letter, the 23-character stamp, one '*' and the text as it is. Asterisks
    // in the text are not escaped, so a reader may split only at the first one.
    EXPECT_EQ(Lines(log), (std::vector<std::string>{c.letter + stamp + "*a*b**", c.letter + stamp + "*"}));
  }
}

TEST(AppLogList, GettersRefuseIndexesOutsideTheList) {
  TAppLogList log(nullptr, false, {});
  log.LogMsg(almtError, "src", "one");
  // One message is stored, so 0 is the only valid index and 1 is the first past the end.
  for (int index : {-1, 1, 1000}) {
    TAppLogMsgType type = almtError;
    EXPECT_FALSE(log.GetType(index, type));
    // A refused getter still overwrites its output with a neutral value, so a caller cannot
    // mistake stale data for a message.
    EXPECT_EQ(type, almtUnknown);
    TDateTime dt = TDateTime::Now();
    EXPECT_FALSE(log.GetDateTime(index, dt));
    EXPECT_EQ(dt, TDateTime());
    std::string msg = "stale";
    EXPECT_FALSE(log.GetMessage(index, msg));
    EXPECT_EQ(msg, "");
  }
}

TEST(AppLogList, SourceIsStoredOnlyWhenAsked) {
  for (bool withSource : {false, true}) {
    TAppLogList log(nullptr, withSource, {});
    log.LogMsg(almtInfo, "BackupThread", "started");
    std::string msg;
    ASSERT_TRUE(log.GetMessage(0, msg));
    EXPECT_EQ(msg, withSource ? "[BackupThread] : started" : "started");
    EXPECT_EQ(Lines(log)[0].find("BackupThread") != std::string::npos, withSource);
  }
}

TEST(AppLogList, DroppedKindsLeaveNoTraceAndPostNothing) {
  Counter notes;
  // The third argument is the set of kinds to drop; they are filtered before anything is stored or
  // posted.
  TAppLogList log(notes.Fn(), false, {almtDebug, almtTrace});
  log.LogMsg(almtDebug, "s", "d");
  log.LogMsg(almtTrace, "s", "t");
  EXPECT_EQ(log.Count(), 0);
  EXPECT_FALSE(log.Changed());
  EXPECT_EQ(notes.calls, 0);
  log.LogMsg(almtWarning, "s", "w");
  EXPECT_EQ(log.Count(), 1);
  EXPECT_EQ(notes.calls, 1);
}

TEST(AppLogList, NotifiesOncePerBatchUntilEmptied) {
  Counter notes;
  TAppLogList log(notes.Fn(), false, {});
  for (int i = 0; i < 3; ++i) log.LogMsg(almtInfo, "s", "m");
  EXPECT_EQ(notes.calls, 1);
  EXPECT_TRUE(log.Changed());

  log.ClearMessages();
  EXPECT_FALSE(log.Changed());
  log.LogMsg(almtInfo, "s", "fourth");
  EXPECT_EQ(notes.calls, 2);

  std::vector<std::string> sink;
  log.Flush(sink);
  EXPECT_FALSE(log.Changed());
  log.LogMsg(almtInfo, "s", "fifth");
  log.Clear();
  log.LogMsg(almtInfo, "s", "sixth");
  // One call for each batch: the first three messages together, then "fourth" after ClearMessages,
  // "fifth" after Flush and "sixth" after Clear.
  EXPECT_EQ(notes.calls, 4);
  // The sink gets only "fourth", because ClearMessages had already discarded the three before it.
  EXPECT_EQ(sink.size(), 1u);
}

TEST(AppLogList, StoresWithoutNotifierAndSurvivesAFailingOne) {
  TAppLogList quiet(nullptr, false, {});
  quiet.LogMsg(almtInfo, "s", "m");
  EXPECT_TRUE(quiet.Changed());
  EXPECT_EQ(quiet.Count(), 1);

  // The exception from the notifier must not reach the code that logs, and the message must be
  // kept all the same.
  TAppLogList failing([] { throw std::runtime_error("queue full"); }, false, {});
  EXPECT_EQ(failing.AddMsg(almtError, TDateTime::Now(), "m"), 0);
  EXPECT_EQ(failing.Count(), 1);
}

TEST(AppLogListVIX, KeepsEachLibraryWarningOnceUntilClear) {
  TAppLogListVIX log(nullptr, false, {});
  log.LogMsg(almtWarning, "VixDiskLib", "Disk slow");
  log.LogMsg(almtWarning, "vixdisklib", "DISK SLOW");  // same warning in other letter case
  log.LogMsg(almtWarning, "Other", "Disk slow");       // other sources are not filtered
  log.LogMsg(almtError, "VixDiskLib", "Disk slow");
  log.LogMsg(almtError, "VixDiskLib", "Disk slow");
  // The four are the first library warning, the one from the other source and both errors: only
  // warnings are filtered for repeats, not errors.
  EXPECT_EQ(log.Count(), 4);

  log.ClearMessages();  // emptying the lines keeps the warning memory
  log.LogMsg(almtWarning, "VIXDISKLIB", "disk slow");
  std::vector<std::string> sink;
  log.Flush(sink);
  // The sum is zero only if the repeat was neither flushed into the sink nor left in the list.
  EXPECT_EQ(log.Count() + sink.size(), 0u);

  log.Clear();
  log.LogMsg(almtWarning, "VixDiskLib", "Disk slow");
  std::string msg;
  ASSERT_EQ(log.Count(), 1);
  ASSERT_TRUE(log.GetMessage(0, msg));
  EXPECT_EQ(msg, "Disk slow");
}

TEST(AppLogListVIX, RepeatedWarningPostsNothing) {
  Counter notes;
  TAppLogListVIX log(notes.Fn(), false, {});
  log.LogMsg(almtWarning, "VixDiskLib", "w");
  log.ClearMessages();
  log.LogMsg(almtWarning, "VixDiskLib", "w");
  EXPECT_EQ(notes.calls, 1);
  EXPECT_FALSE(log.Changed());
}

// Producers on many threads while the owner drains under the held lock, as the main window does.
TEST(AppLogListVIX, ManyProducersAndADrainerLoseAndDuplicateNothing) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10000;
  std::atomic<int> notes{0};
  TAppLogListVIX log([&] { ++notes; }, true, {almtDebug});

  std::vector<std::string> drained;
  std::atomic<bool> producing{true};
  auto drainOnce = [&] {
    // The lock is held from Count to ClearMessages. Without it a producer could add a message
    // after the count was taken, and the clearing would discard it unread.
    TAppLogLock hold(log);
    const int n = log.Count();
    for (int i = 0; i < n; ++i) {
      TAppLogMsgType type;
      TDateTime dt;
      std::string msg;
      if (log.GetType(i, type) && log.GetDateTime(i, dt) && log.GetMessage(i, msg)) drained.push_back(msg);
    }
    log.ClearMessages();
  };
  std::thread drainer([&] {
    while (producing) {
      drainOnce();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        log.LogMsg(almtInfo, "T" + std::to_string(t), std::to_string(i));
        log.LogMsg(almtDebug, "T", "dropped");
        // Each thread sends this at i = 0, 1000, up to 9000, so 80 attempts in all must leave a
        // single line.
        if (i % 1000 == 0) log.LogMsg(almtWarning, "VixDiskLib", "shared warning");
      }
    });
  for (auto& p : producers) p.join();
  // The flag falls only after all producers are joined, and the drainer is joined before the final
  // drain, which picks up what was logged after its last pass.
  producing = false;
  drainer.join();
  drainOnce();

  std::map<std::string, int> next;  // per source, the next number expected
  int warnings = 0;
  for (const std::string& msg : drained) {
    if (msg == "[VixDiskLib] : shared warning") {
      ++warnings;
      continue;
    }
    const size_t sep = msg.find("] : ");
    ASSERT_NE(sep, std::string::npos) << msg;
    const std::string src = msg.substr(1, sep - 1);
    // For "[T3] : 17" the separator is at 3, so the source is "T3" and the number starts at 7,
    // after the four characters "] : ". Counting up per source reveals loss, duplicates and
    // reordering at once.
    ASSERT_EQ(std::to_string(next[src]++), msg.substr(sep + 4)) << "lost or reordered in " << src;
  }
  EXPECT_EQ(warnings, 1);
  ASSERT_EQ(next.size(), static_cast<size_t>(kThreads));
  for (const auto& [src, n] : next) EXPECT_EQ(n, kPerThread) << src;
  // How many batches there are depends on thread timing, so only a lower bound can be checked.
  EXPECT_GE(notes, 1);
  EXPECT_FALSE(log.Changed());
}
