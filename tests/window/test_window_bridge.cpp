// The worker bridge in the window: a job thread logging and reporting progress while the window
// waits in the nested wait; rows, labels, bars, title and run-log order; Stop; the Action page.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "controls/NestedWait.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MessageOnlyLog.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/window/WindowFixture.h"

using namespace std::chrono_literals;

namespace {

// A run log that keeps its messages and holds its first one until the worker has logged
// everything: a drain that wrote it while holding the application log's lock would stall the
// worker, and the gate's deadline would tell.
class TGatedLog final : public TMessageOnlyLog {
 public:
  explicit TGatedLog(std::atomic<bool>& AOpen) : TMessageOnlyLog("gated"), FOpen(AOpen) {}
  void AddMessage(TLogMessageType, TDateTime, const std::string& AOrigMsg, const std::string&) override {
    if (Messages.empty()) {
      const auto Deadline = std::chrono::steady_clock::now() + 60s;
      while (!FOpen && std::chrono::steady_clock::now() < Deadline) std::this_thread::sleep_for(1ms);
      GateTimedOut = !FOpen;
    }
    Messages.push_back(AOrigMsg);
  }
  std::vector<std::string> Messages;
  bool GateTimedOut = false;


 private:
  std::atomic<bool>& FOpen;
};

std::string Cell(const TMainForm& AForm, int ARow) {
  return Named<QTableView>(AForm, "DrawGridRunLog")->model()->index(ARow, 0).data().toString().toStdString();
}

}  // namespace

class TWindowBridgeTest : public QObject {
  Q_OBJECT
 private slots:
  void AWorkerDuringTheNestedWait() {
    TWindowFixture F;
    auto Form = F.Start();
    Form->resize(900, 600);
    Form->show();
    Form->ClearRunLogView();
    Form->ResetProgress();
    Form->ShowActionPage();
    Form->TitleProgress().StartTitleProgress("BrontavexG2: %d%%");
    std::atomic<bool> Logged{false};
    TGatedLog Log(Logged);
    Form->RunLog().SetCurrLogFile(&Log);
    constexpr int kLines = 1000;
    constexpr std::int64_t kTotal = 4'000'000'000;
    std::atomic<bool> Done{false};
    TNestedWait Wait([&] { return Done.load(); });
    std::thread Worker([&] {
      TProgressCallbackFnc Progress = Form->Progress().ProgressCallback();
      TSetProgressCaptionCallbackFnc Caption = Form->Progress().CaptionCallback();
      bool Aborted = false;
      Caption("Virtual machine \"web 100%\"", "web 100%", Aborted);
      Progress({.Operation = poBackup, .Phase = ppStarted, .TotalBytes = kTotal, .GrandTotalBytes = kTotal,
                .ProgressDesc = "web-flat.vmdk"});
      for (int I = 0; I < kLines; ++I) {
        Form->AppLog().LogMsg(I % 100 == 7 ? almtWarning : almtInfo, "BackupThread", "line " + std::to_string(I));
        const std::int64_t Bytes = kTotal / kLines * (I + 1);
        Progress({.Operation = poBackup,
                  .Phase = ppRunning,
                  .DonePerc = static_cast<int>(Bytes * 100 / kTotal),
                  .DoneBytes = Bytes,
                  .TotalBytes = kTotal,
                  .GrandDoneBytes = Bytes,
                  .GrandTotalBytes = kTotal});
      }
      Logged = true;
      Progress({.Operation = poBackup, .Phase = ppDone, .DonePerc = 100, .DoneBytes = kTotal, .TotalBytes = kTotal,
                .GrandDoneBytes = kTotal, .GrandTotalBytes = kTotal, .ProgressDesc = "web-flat.vmdk"});
      Done = true;
      Wait.Wake();
    });
    const bool Finished = Wait.Wait(120s);
    Worker.join();
    QVERIFY(Finished);
    // The run's last drain and its own progress display, as the run routine does after the
    // thread ended.
    QCoreApplication::sendPostedEvents(Form.get());
    Form->MsgAppLogChanged();
    Form->ShowRunProgress({});
    Form->RunLog().SetCurrLogFile(nullptr);
    QVERIFY(!Log.GateTimedOut);

    QCOMPARE(Form->RunLog().RuntimeLog().size(), std::size_t(kLines));
    QCOMPARE(Named<QTableView>(*Form, "DrawGridRunLog")->model()->rowCount(), kLines);
    QCOMPARE(Log.Messages.size(), std::size_t(kLines));
    for (int I = 0; I < kLines; ++I) {
      QCOMPARE(Log.Messages[static_cast<std::size_t>(I)], "line " + std::to_string(I));
      const std::string Row = Cell(*Form, I);
      QCOMPARE(Row.substr(Row.find('*') + 1), "line " + std::to_string(I));
      QCOMPARE(Row[0], I % 100 == 7 ? 'W' : 'I');
    }
    QCOMPARE(Named<QTableView>(*Form, "DrawGridRunLog")->currentIndex().row(), kLines - 1);
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressTotal")->text(), QStringLiteral("Virtual machine \"web 100%\""));
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressOperation")->text(), QStringLiteral("\"web-flat.vmdk\" saved"));
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressTotalPerc")->text(), QStringLiteral("3.73 GB of 3.73 GB (100%)"));
    QCOMPARE(Named<QProgressBar>(*Form, "ProgressBarTotal")->value(), 100);
    // The VM's name holds "%": the title is filled, not formatted.
    QCOMPARE(Form->TitleProgress().ApplicationTitle(), std::string("BrontavexG2: web 100% 100%"));
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("action_page"));
    Form->TitleProgress().StopTitleProgress();
    QCOMPARE(Form->TitleProgress().ApplicationTitle(), std::string("BrontavexG2"));
    // Close is refused by the close rules while the Action page shows: it goes back.
    QVERIFY(!Form->close());
    QVERIFY(!Form->ActionPageShown());
  }

  // Progress events are shown at most a few times a second; the job's last report, whether
  // still posted or due later, is shown before the run's own end display and never covers it.
  void TheLastProgressComesBeforeTheRunsEnd() {
    TWindowFixture F;
    auto Form = F.Start();
    Form->show();
    Form->ResetProgress();
    Form->ShowActionPage();
    constexpr std::int64_t kTotal = 4'000'000'000;
    const TProgressCallbackFnc Progress = Form->Progress().ProgressCallback();
    Progress({.Operation = poBackup, .Phase = ppStarted, .TotalBytes = kTotal, .GrandTotalBytes = kTotal,
              .ProgressDesc = "web-flat.vmdk"});
    QCoreApplication::sendPostedEvents(Form.get());
    QCOMPARE(Named<QProgressBar>(*Form, "ProgressBarTotal")->value(), 0);
    Progress({.Operation = poBackup, .Phase = ppDone, .DonePerc = 100, .DoneBytes = kTotal, .TotalBytes = kTotal,
              .GrandDoneBytes = kTotal, .GrandTotalBytes = kTotal, .ProgressDesc = "web-flat.vmdk"});
    TProgressDisplay End;
    End.LabelProgressOperation = "Done";
    Form->ShowRunProgress(End);
    QCOMPARE(Named<QProgressBar>(*Form, "ProgressBarTotal")->value(), 100);
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressTotalPerc")->text(), QStringLiteral("3.73 GB of 3.73 GB (100%)"));
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressOperation")->text(), QStringLiteral("Done"));
    QTest::qWait(600);
    QCOMPARE(Named<QLabel>(*Form, "LabelProgressOperation")->text(), QStringLiteral("Done"));
  }

  void StopEndsAPollPauseAndAnswersAborted() {
    TWindowFixture F;
    // A clock that stands still and a poll pause that ends only when Stop wakes it (or after a
    // minute, which the test reports).
    TFakeClock Pacing;
    Pacing.Block = true;
    TMainForm Form(F.Paths, {}, F.Prompts, {}, &Pacing);
    QVERIFY(Form.FormCreate());
    Form.ResetProgress();
    Form.ShowActionPage();
    Named<QPushButton>(Form, "btStopBackup")->setEnabled(true);
    std::atomic<bool> Answer{false};
    std::atomic<bool> Done{false};
    TNestedWait Wait([&] { return Done.load(); });
    std::thread Worker([&] {
      // As a host task's loop does: the report, then the pause its answer offers.
      const TProgressAnswer Running =
          Form.Progress().ProgressCallback()({.Operation = poWaitForTask, .Phase = ppRunning, .DonePerc = 5});
      const bool Aborted = Running.Pause(3000);
      const bool Later =
          Form.Progress().ProgressCallback()({.Operation = poBackup, .Phase = ppRunning, .DonePerc = 6}).Abort;
      Answer = Aborted && Later;
      Done = true;
      Wait.Wake();
    });
    QVERIFY(TNestedWait([&] { return Pacing.Waiting.load(); }).Wait(60s));
    QTest::mouseClick(Named<QPushButton>(Form, "btStopBackup"), Qt::LeftButton);
    const bool Finished = Wait.Wait(120s);
    Worker.join();
    QVERIFY(Finished);
    QVERIFY(!Pacing.TimedOut);
    QVERIFY(Answer);
    QVERIFY(!Named<QPushButton>(Form, "btStopBackup")->isEnabled());
    // A new run starts clean.
    Form.ResetProgress();
    QVERIFY(!Form.Progress().StopRequested());
  }

  void RowsAndTheirKinds() {
    TWindowFixture F;
    auto Form = F.Start();
    QCOMPARE(Named<QTableView>(*Form, "DrawGridRunLog")->model()->rowCount(), 1);
    QCOMPARE(Cell(*Form, 0), std::string());
    const TDateTime At = TDateTime::Encode(2026, 1, 2, 9, 5, 7);
    QCOMPARE(Form->AddRunLogRow(lmtInformation, At, "orig", "Information row"), 0);
    QCOMPARE(Form->AddRunLogRow(lmtError, At, "orig", "Error row"), 1);
    QCOMPARE(Form->AddRunLogRow(lmtWarning, At, "orig", "Warning row with a very long text that runs on"), 2);
    QCOMPARE(Form->AddRunLogRow(lmtUnknown, At, "orig", "A plain row"), 3);
    QCOMPARE(Named<QTableView>(*Form, "DrawGridRunLog")->model()->rowCount(), 4);
    QCOMPARE(Cell(*Form, 1), std::string("E09:05:07*Error row"));
    QCOMPARE(Named<QTableView>(*Form, "DrawGridRunLog")->currentIndex().row(), 3);
    Form->resize(700, 400);
    Form->ShowActionPage();
    Named<QLabel>(*Form, "LabelProgressOperation")->setText(QStringLiteral("Creating virtual machine snapshot"));
    Named<QLabel>(*Form, "LabelProgressTotal")->setText(QStringLiteral("Total"));
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("action_page_kinds"));
    Form->ClearRunLogView();
    QCOMPARE(Named<QTableView>(*Form, "DrawGridRunLog")->model()->rowCount(), 1);
    QVERIFY(Form->RunLog().RuntimeLog().empty());
  }

  void NestedWaitHasADeadline() {
    QElapsedTimer Clock;
    Clock.start();
    QVERIFY(!TNestedWait([] { return false; }).Wait(250ms));
    QVERIFY(Clock.elapsed() >= 250);
    QVERIFY(TNestedWait([] { return true; }).Wait(0ms));
  }
};

BG_QTEST_MAIN(TWindowBridgeTest)
#include "test_window_bridge.moc"
