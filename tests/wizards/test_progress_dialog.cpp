// The progress dialog: the work starts once the dialog is shown, its result closes it (0 is
// OK), Cancel and Esc only ask, and a second show starts nothing.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "controls/UiPrompts.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "wizards/ProgressDlg.h"

namespace {

// Processes events until Done or a deadline; the work's own loop.
bool WaitFor(const std::function<bool()>& Done) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > 30000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

class TProgressDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void ZeroIsOk() {
    TQtUiPrompts prompts;
    std::string error;
    const int r = ShowProgressDlg(
        prompts,
        [](TProgressDlgForm& Sender, std::string& Error) {
          Sender.pbProgress()->setValue(50);
          Error = "kept";
          return 0;
        },
        "Title", "Text", false, error);
    QCOMPARE(r, int(mrOk));
    QCOMPARE(error, std::string("kept"));
  }

  void CancelAndEscAsk() {
    TQtUiPrompts prompts;
    std::string error;
    int seen = -1;
    bool stayedOpen = false;
    const int r = ShowProgressDlg(
        prompts,
        [&](TProgressDlgForm& Sender, std::string&) -> int {
          Sender.LabelProgressText()->setText("Opening disks . . .");
          if (!WaitFor([&] { return Sender.isVisible(); })) return mrNone;
          SaveScreenshot(Sender, "wizards", "progress_dialog");
          QTest::mouseClick(Sender.btCancel(), Qt::LeftButton);
          if (!WaitFor([&] { return Sender.ModalResult() != mrNone; })) return mrNone;
          seen = Sender.ModalResult();
          stayedOpen = Sender.isVisible();  // Cancel alone does not close it
          return seen;
        },
        "Opening", "...", true, error);
    QCOMPARE(seen, int(mrAbort));
    QVERIFY(stayedOpen);
    QCOMPARE(r, int(mrAbort));

    const int e = ShowProgressDlgEx(
        prompts,
        [&](TProgressDlgForm& Sender, std::string&) -> int {
          if (!WaitFor([&] { return Sender.isVisible(); })) return mrNone;
          QTest::keyClick(&Sender, Qt::Key_Escape);
          if (!WaitFor([&] { return Sender.ModalResult() != mrNone; })) return mrNone;
          return Sender.ModalResult();
        },
        "No cancel button", "...", false, false, error);
    QCOMPARE(e, int(mrCancel));
  }

  void SecondShowStartsNothing() {
    TProgressDlgForm form;
    int calls = 0;
    form.Setup([&](TProgressDlgForm&, std::string&) -> int { return ++calls, int(mrOk); }, "T", "X", false, true);
    QCOMPARE(form.exec(), int(mrOk));
    QTimer::singleShot(200, &form, [&] { form.done(7); });  // the second show waits for nobody
    QCOMPARE(form.exec(), 7);
    QCOMPARE(calls, 1);
    QCOMPARE(form.Starts(), 1);
  }
};

BG_QTEST_MAIN(TProgressDialogTest)
#include "test_progress_dialog.moc"
