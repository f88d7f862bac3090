// What workers report reaches the window: progress values with Stop and the poll pause on a
// fake clock, the display made of them, and the drain of the application log into grid rows
// and the run log.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/core/ProgressDisplay.h"
#include "app/core/ProgressState.h"
#include "app/core/RunLogView.h"
#include "foundation/RunLogText.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MessageOnlyLog.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

struct TProgressFixture : ::testing::Test {
  // Clock and Posts are declared before State, which keeps the clock's address and a callback that
  // counts into Posts; they have to exist first and outlive it.
  TFakeClock Clock;
  int Posts = 0;
  TProgressState State{[this] { ++Posts; }, &Clock};

  TProgressAnswer Answer(TProgressOperation AOp, TProgressPhase APhase, int APerc, const std::string& ADesc = "") {
    // Fields not named here keep their defaults, so the byte counts stay unset and the display
    // falls back to a bare percentage.
    return State.ProgressCallbackFnc({.Operation = AOp, .Phase = APhase, .DonePerc = APerc, .ProgressDesc = ADesc});
  }
  bool Report(TProgressOperation AOp, TProgressPhase APhase, int APerc, const std::string& ADesc = "") {
    return Answer(AOp, APhase, APerc, ADesc).Abort;
  }
};

TEST_F(TProgressFixture, RunningReportsPostOnChangeOrAfterThreeSeconds) {
  Report(poBackup, ppRunning, 1);
  EXPECT_EQ(Posts, 1);
  // The clock counts milliseconds. Repeating the same values after 1000 posts nothing, while after
  // another 4000 they are posted again although nothing has changed.
  Clock.Now += 1000;
  Report(poBackup, ppRunning, 1);  // same values 1 s later
  EXPECT_EQ(Posts, 1);
  Clock.Now += 4000;
  Report(poBackup, ppRunning, 1);  // 4 s after the previous report
  EXPECT_EQ(Posts, 2);
  Report(poBackup, ppRunning, 2);
  EXPECT_EQ(Posts, 3);
  // The first of these differs from the previous report in its phase, the second in nothing at
  // all; both post, which takes the count from 3 to 5.
  Report(poBackup, ppStarted, 2);
  Report(poBackup, ppStarted, 2);  // started always posts
  EXPECT_EQ(Posts, 5);
  Clock.Now = 0xFFFFFF00u;  // the tick counter wraps
  // The phase goes from started back to running, so this report posts by change and brings the
  // count to 6, whatever the clock says.
  Report(poBackup, ppRunning, 2);
  Clock.Now = 0x100u;
  // Unsigned subtraction across the wrap gives 0x100 - 0xFFFFFF00 = 0x200, so 512 ms have passed.
  // That is under three seconds and the values are the same: no post, and the count stays 6.
  Report(poBackup, ppRunning, 2);
  EXPECT_EQ(Posts, 6);
  EXPECT_TRUE(Clock.Pauses.empty());
}

// A report is answered at once, whatever its operation; the pause a host task's loop takes
// between its polls is offered by every answer and waits on the window's clock.
TEST_F(TProgressFixture, ReportsAnswerAtOnceAndOfferThePollPause) {
  for (TProgressOperation op : {poWaitForTask, poCreateSnapshot, poBackup, poConvert, poRestore, poShutdownVM,
                                poSynchronizeFolders}) {
    const TProgressAnswer answer = Answer(op, ppRunning, 5);
    EXPECT_TRUE(Clock.Pauses.empty()) << op;
    // Pause is a callable that could be empty; the ASSERT makes sure that it is set before the
    // test calls one below.
    ASSERT_TRUE(answer.Pause) << op;
  }
  // False means that the pause ran its full time without a Stop. The fake clock moves on by the
  // pause instead of sleeping: it stood at 1000, and 3000 more make the 4000 checked below.
  EXPECT_FALSE(Answer(poCreateSnapshot, ppRunning, 6).Pause(3000));
  EXPECT_EQ(Clock.Pauses, std::vector<std::uint32_t>{3000});
  EXPECT_EQ(Clock.Now, 4000u);
}

// The stop query answers as a report would, and asking it shows nothing.
TEST_F(TProgressFixture, StopAnswersEveryLaterCallbackUntilReset) {
  // Fetched before the Stop and asked again after it and after the reset, so the query has to look
  // at the live state and not at a copy made here.
  const TStopQueryFnc stopQuery = State.StopQuery();
  EXPECT_FALSE(Report(poBackup, ppRunning, 1));
  EXPECT_FALSE(stopQuery());
  State.Stop();
  // Read after Stop(), so that a post made by Stop itself is not blamed on the query.
  const int posts = Posts;
  EXPECT_TRUE(stopQuery());
  EXPECT_EQ(Posts, posts);
  EXPECT_EQ(State.Values().ProgressPerc, 1);
  EXPECT_TRUE(Report(poBackup, ppRunning, 2));
  bool aborted = false;
  // A caption call has no answer to return, so it passes the stop on through its last argument.
  State.SetProgressCaptionCallback("long", "short", aborted);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(State.StopRequested());
  State.ResetProgress();
  EXPECT_FALSE(Report(poBackup, ppRunning, 3));
  EXPECT_FALSE(stopQuery());
}

TEST_F(TProgressFixture, StopEndsAPauseAtOnce) {
  // With Block set, the fake clock really holds the caller in the pause until it is woken, instead
  // of just moving the time on.
  Clock.Block = true;
  auto worker = std::async(std::launch::async, [this] { return Answer(poWaitForTask, ppRunning, 1).Pause(3000); });
  // The deadline keeps a worker that never reaches its pause from hanging the loop; the ASSERT
  // after it then reports the failure.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!Clock.Waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(Clock.Waiting);
  // The worker waits with ProgressLock released: the window can read and stop.
  EXPECT_EQ(State.Values().ProgressOperation, poWaitForTask);
  EXPECT_EQ(State.TakeDisplay().LabelProgressPerc, "1%");
  State.Stop();
  // The 3000 of the pause never pass on the fake clock, so nothing but the Stop can have woken the
  // worker.
  ASSERT_EQ(worker.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(worker.get());  // and it learns of the Stop at once
}

TEST_F(TProgressFixture, DescriptionAndTitlesAreKeptForTheDisplay) {
  Report(poBackup, ppStarted, 0, "disk \"a\".vmdk");
  // A running report brings new values but leaves the description of the started report in place,
  // as the checks below show.
  Report(poBackup, ppRunning, 10, "ignored while running");
  bool aborted = false;
  State.SetProgressCaptionCallback("VM web01 (1 of 2)", "web01", aborted);
  const TProgressValues v = State.Values();
  EXPECT_EQ(v.ProgressDesc, "disk \"a\".vmdk");
  EXPECT_EQ(v.ProgressShortVMTitle, "web01");
  TProgressDisplay d = State.TakeDisplay();
  EXPECT_EQ(d.LabelProgressOperation, "Saving \"disk \"a\".vmdk\"");
  EXPECT_EQ(d.LabelProgressTotal, "VM web01 (1 of 2)");
  // This is still a format, not the finished title: %d will take the percentage and %% becomes a
  // single percent sign.
  EXPECT_EQ(d.TitleFormat, "BrontavexG2: web01 %d%%");
  d = State.TakeDisplay();
  EXPECT_FALSE(d.LabelProgressTotal.has_value());  // shown once
  EXPECT_FALSE(d.LabelProgressOperation.has_value());
  // A new title makes the label due again, after the second TakeDisplay had left it out.
  State.SetProgressCaptionCallback("VM web02 (2 of 2)", "web02", aborted);
  EXPECT_EQ(State.TakeDisplay().LabelProgressTotal, "VM web02 (2 of 2)");
}

class TNoWindow : public TTitleWindow {
 public:
  std::string Caption() const override { return "BrontavexG2"; }
  void SetCaption(const std::string&) override {}
  bool IsMinimized() const override { return false; }
  bool IsShown() const override { return true; }
};

struct TDisplayFixture : ::testing::Test {
  // Title keeps a pointer to Window, so Window has to be declared first.
  TNoWindow Window;
  TTitleProgress Title{&Window};
  TDisplayFixture() {
    // The normal title is set before the progress title starts, as it is the one that must come
    // back when an operation fails.
    Title.SetApplicationTitle("BrontavexG2 - job.dbw");
    Title.StartTitleProgress("BrontavexG2: %d%%");
  }
};

TEST_F(TDisplayFixture, OperationTexts) {
  EXPECT_EQ(ProgressOperationText(poCreateSnapshot, ppStarted, ""), "Creating virtual machine snapshot");
  EXPECT_EQ(ProgressOperationText(poPowerOnVM, ppDone, ""), "Virtual machine is powered on");
  // Quotes inside a name are neither escaped nor removed; the text just puts its own pair around
  // it.
  EXPECT_EQ(ProgressOperationText(poBackup, ppStarted, "a \"b\""), "Saving \"a \"b\"\"");
  EXPECT_EQ(ProgressOperationText(poRestore, ppDone, "x"), "\"x\" saved");
  EXPECT_EQ(ProgressOperationText(poConvert, ppError, "x"), "Saving \"x\" failed");
  EXPECT_EQ(ProgressOperationText(poSynchronizeFolders, ppStarted, "f"), "Copying \"f\"");
  EXPECT_EQ(ProgressOperationText(poSynchronizeFolders, ppError, "f"), "Copy \"f\" failed");
  // 99 matches no operation, so the text falls back to a general one that still follows the phase.
  EXPECT_EQ(ProgressOperationText(static_cast<TProgressOperation>(99), ppError, ""), "Unknown Operation Failed");
}

TEST_F(TDisplayFixture, RunningWithJobTotals) {
  TProgressValues v;
  v.ProgressOperation = poBackup;
  v.ProgressPhase = ppRunning;
  v.ProgressPerc = 50;
  // One kB is 1024 bytes here: 1536 / 1024 = 1.50 and 3072 / 1024 = 3.00, which makes 50%. The job
  // totals, 1 MB of 3 MB, give 33%, and it is this figure, not the 50, that goes into the window
  // title.
  v.ProgressDoneBytes = 1536;
  v.ProgressTotalBytes = 3072;
  v.ProgressGrandDoneBytes = 1 << 20;
  v.ProgressGrandTotalBytes = 3 << 20;
  // The name is put into the title's format, so its own percent sign must be escaped on the way;
  // otherwise its "%d" would take the number meant for the percentage.
  v.ProgressShortVMTitle = "100%d vm";
  const TProgressDisplay d = MsgProgressChanged(v, Title);
  EXPECT_EQ(d.LabelProgressPerc, "1.50 kB of 3.00 kB (50%)");
  EXPECT_EQ(d.LabelProgressTotalPerc, "1.00 MB of 3.00 MB (33%)");
  EXPECT_EQ(d.TotalBarPosition, 33);
  EXPECT_EQ(d.OperationBarPosition, 50);
  EXPECT_FALSE(d.LabelProgressOperation.has_value());
  EXPECT_FALSE(d.LabelProgressTotal.has_value());
  // The VM name's own "%d" stays text.
  EXPECT_EQ(Title.ApplicationTitle(), "BrontavexG2: 100%d vm 33%");
}

TEST_F(TDisplayFixture, PhasesAndActivityWords) {
  // The same values object is carried through all the steps, so each step changes only the fields
  // it names and keeps the rest, such as the VM titles.
  TProgressValues v;
  v.ProgressOperation = poCreateSnapshot;
  v.ProgressPhase = ppStarted;
  v.ProgressShortVMTitle = "web01";
  v.ProgressLongVMTitle = "Virtual machine web01";
  TProgressDisplay d = MsgProgressChanged(v, Title);
  EXPECT_EQ(d.LabelProgressOperation, "Creating virtual machine snapshot");
  EXPECT_EQ(d.LabelProgressTotal, "Virtual machine web01");
  EXPECT_EQ(d.OperationBarState, pbsNormal);
  EXPECT_FALSE(d.TotalBarPosition.has_value());  // no job totals: bar untouched
  EXPECT_EQ(Title.ApplicationTitle(), "BrontavexG2: web01 Snapshoting...");

  v.ProgressPhase = ppRunning;
  v.ProgressPerc = 7;
  d = MsgProgressChanged(v, Title);
  EXPECT_EQ(d.LabelProgressPerc, "7%");

  v.ProgressPhase = ppError;
  d = MsgProgressChanged(v, Title);
  EXPECT_EQ(d.LabelProgressOperation, "Creating virtual machine snapshot failed");
  EXPECT_EQ(d.OperationBarState, pbsError);
  EXPECT_EQ(Title.ApplicationTitle(), "BrontavexG2 - job.dbw");  // put back

  v.ProgressOperation = poBackup;
  v.ProgressPhase = ppRunning;
  MsgProgressChanged(v, Title);
  EXPECT_EQ(Title.ApplicationTitle(), "BrontavexG2 - job.dbw");  // copies show no activity word

  v.ProgressPhase = ppInit;
  d = MsgProgressChanged(v, Title);
  EXPECT_EQ(d.LabelProgressOperation, "Initialization");
  EXPECT_EQ(d.LabelProgressPerc, "");
  EXPECT_EQ(d.OperationBarPosition, 0);

  // The phase is still ppInit from the step above, yet the operation label is now empty instead of
  // "Initialization": the reset operation takes precedence over the phase and clears the totals as
  // well.
  v.ProgressOperation = poResetProgress;
  d = MsgProgressChanged(v, Title);
  EXPECT_EQ(d.LabelProgressTotalPerc, "");
  EXPECT_EQ(d.TotalBarPosition, 0);
  EXPECT_EQ(d.LabelProgressOperation, "");
}

// ---- the run-log rows and the drain ----

TDateTime At(int h, int m, int s) { return TDateTime::Encode(2024, 3, 5, h, m, s); }

TEST(RunLogView, RowsAndTheirParts) {
  TRunLogView v;
  // An empty log still counts as one row, and the first message takes that row's place: after four
  // messages the count is 4, not 5.
  EXPECT_EQ(v.RowCount(), 1);
  EXPECT_EQ(v.AddRunLogRow(lmtInformation, At(9, 5, 7), "orig", "loc*al"), 0);
  v.AddRunLogRow(lmtError, At(23, 59, 59), "", "bad");
  v.AddRunLogRow(lmtWarning, TDateTime(), "", "no time");
  v.AddRunLogRow(lmtUnknown, At(1, 0, 0), "", "plain");
  // A row is the type's letter, the time, a star and the localized text; the original text is not
  // kept in it. The time is left out if it is unset, as in the third row, and for the unknown type
  // even though that row was given 01:00:00.
  EXPECT_EQ(v.RuntimeLog(), (std::vector<std::string>{"I09:05:07*loc*al", "E23:59:59*bad", "W*no time", "?*plain"}));
  EXPECT_EQ(v.RowCount(), 4);

  struct TCase {
    std::string row;
    int image;
    const char* time;
    const char* message;
  } cases[] = {
      {"I09:05:07*loc*al", 0, "09:05:07", "loc*al"},
      {"e23:59:59*bad", 1, "23:59:59", "bad"},
      {"W*no time", 2, "", "no time"},
      {"?*plain", -1, "", "plain"},
      {"I", 0, "", ""},
      {"", -1, "", ""},
  };
  // The split is made at the first star, so "I09:05:07*loc*al" keeps the star inside its message.
  // A small letter counts like a capital one, and a row without a star or without any text gives
  // empty parts instead of failing.
  for (const TCase& c : cases) {
    const TRunLogRowParts p = SplitRunLogRow(c.row);
    EXPECT_EQ(p.ImageIndex, c.image) << c.row;
    EXPECT_EQ(p.Time, c.time) << c.row;
    EXPECT_EQ(p.Message, c.message) << c.row;
  }
}

TEST(RunLogView, DrainFillsRowsAndTheRunLogInOrder) {
  TTempFolder dir("runlog");
  int notifies = 0;
  // The last argument lists the types that are thrown away on arrival, so the debug line below
  // never becomes a row.
  TAppLogListVIX log([&] { ++notifies; }, false, {almtDebug, almtTrace});
  TRunLogView view;
  TLogFileDravTXT runLog(At(9, 0, 0), true, false, "test");
  runLog.SetFileName(dir / "run.dbl");
  runLog.OpenSection("S", "S");
  runLog.OpenSubSection("Messages", "Messages");
  view.SetCurrLogFile(&runLog);

  log.LogMsg(almtInfo, "BackupThread", "first");
  log.LogMsg(almtDebug, "BackupThread", "dropped");
  log.LogMsg(almtWarning, "BackupThread", "second");
  log.AddMsg(almtUnknown, At(9, 1, 0), "");
  log.LogMsg(almtError, "BackupThread", "third");
  // Four lines were accepted, but the window was told only once: further notifies are held back
  // until a drain has taken the lines out.
  EXPECT_EQ(notifies, 1);
  EXPECT_EQ(view.MsgAppLogChanged(log), 4);
  EXPECT_EQ(log.Count(), 0);
  log.LogMsg(almtInfo, "x", "after");  // the drain re-armed the notify
  EXPECT_EQ(notifies, 2);
  EXPECT_EQ(view.MsgAppLogChanged(log), 1);

  ASSERT_EQ(view.RuntimeLog().size(), 5u);
  EXPECT_EQ(SplitRunLogRow(view.RuntimeLog()[0]).Message, "first");
  EXPECT_EQ(view.RuntimeLog()[2], "?*");
  EXPECT_EQ(view.RuntimeLog()[3][0], 'E');

  // The log must be detached before it is closed below. Lines drained from now on still reach the
  // grid, but no file.
  view.SetCurrLogFile(nullptr);
  log.LogMsg(almtInfo, "x", "grid only");
  view.MsgAppLogChanged(log);
  runLog.CloseCurrentSubSection();
  runLog.CloseCurrentSection();
  runLog.WriteFooter();
  const std::string text = ReadWholeFile(dir / "run.dbl");
  const std::size_t a = text.find("Information : first"), b = text.find("Warning : second"),
                    c = text.find("Error : third"), d = text.find("Information : after");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(d, std::string::npos) << text;
  // Only a and d are checked for npos, which is enough: npos is the largest value, so a missing b
  // or c would break one of the strict comparisons.
  EXPECT_TRUE(a < b && b < c && c < d);
  EXPECT_NE(text.find(" : second\r\n\r\n"), std::string::npos);  // the empty unknown line: a blank line
  EXPECT_EQ(text.find("grid only"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);

  view.ClearRunLogView(log);
  EXPECT_TRUE(view.RuntimeLog().empty());
  EXPECT_EQ(view.RowCount(), 1);
}

// A run log whose first message waits until the test releases it, as a slow disk would.
class TSlowLog final : public TMessageOnlyLog {
 public:
  TSlowLog() : TMessageOnlyLog("slow") {}
  void AddMessage(TLogMessageType, TDateTime, const std::string&, const std::string&) override {
    // exchange returns the old value, so the first message alone passes on to the wait and later
    // ones return at once. It also keeps get_future to a single call, as a promise hands out its
    // future only once.
    if (Entered.exchange(true)) return;
    Release.get_future().wait_for(60s);
  }
  std::promise<void> Release;
  // Set on the draining thread and polled by the test's own thread, hence atomic.
  std::atomic<bool> Entered{false};

};

// Workers keep logging while the window writes a slow run log: the drain holds the log's lock
// only while it moves the lines out.
TEST(RunLogView, WorkersAreNotHeldByTheRunLog) {
  TAppLogListVIX log({}, false, {});
  TRunLogView view;
  TSlowLog slow;
  view.SetCurrLogFile(&slow);
  log.LogMsg(almtInfo, "w", "one");
  auto drain = std::async(std::launch::async, [&] { return view.MsgAppLogChanged(log); });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!slow.Entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // From here on the drain is known to be inside the slow log's AddMessage, so the worker's line
  // below truly competes with a write in progress.
  ASSERT_TRUE(slow.Entered);
  auto worker = std::async(std::launch::async, [&] { log.LogMsg(almtInfo, "w", "two"); });
  EXPECT_EQ(worker.wait_for(60s), std::future_status::ready);  // not blocked by the slow run log
  // Released before drain.get(), which would otherwise sit out the full limit of the wait in
  // AddMessage.
  slow.Release.set_value();
  EXPECT_EQ(drain.get(), 1);
  // The drain had taken out "one" before the worker logged "two", so it reports 1 and the second
  // line stays in the list for the next drain.
  EXPECT_EQ(log.Count(), 1);
}

}  // namespace
