// The progress dialog: the work starts once the dialog is shown, its result closes it (0 is
// OK), Cancel and Esc only ask, and a second show starts nothing.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "controls/ElidedLabel.h"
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

  // A long disk name shown while the work runs ends in "…", whole in the tooltip; the dialog
  // keeps its width.
  void LongTextKeepsTheWidth() {
    TQtUiPrompts prompts;
    std::string error;
    const QString name = QStringLiteral("2 of 3 : ") + QString(120, QLatin1Char('n')) + QStringLiteral(".vmdk (1.00 GB)");
    const int r = ShowProgressDlg(
        prompts,
        [&](TProgressDlgForm& Sender, std::string& Why) {
          // The width is taken once the display has placed the dialog: a busy X server can
          // still be answering the first show's geometry when the work starts.
          if (!QTest::qWaitForWindowExposed(&Sender, 30000)) {
            Why = "the dialog was never shown";
            return 2;
          }
          QApplication::processEvents();
          const int before = Sender.width();
          Sender.LabelProgressText()->setText(name);
          QApplication::processEvents();
          auto* label = dynamic_cast<TElidedLabel*>(Sender.LabelProgressText());
          if (!label || !label->Elided() || label->ShownToolTip() != name) Why = "the name is not elided";
          if (Sender.width() != before)
            Why = "the width went from " + std::to_string(before) + " to " + std::to_string(Sender.width());
          if (!Why.empty()) return 2;
          SaveScreenshot(Sender, QStringLiteral("wizards"), QStringLiteral("progress_long_text"));
          return 0;
        },
        "Disk used space calculation...", "1 of 3 : web.vmdk", false, error);
    QVERIFY2(r == mrOk, error.c_str());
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

  // The trust questions as the user sees them: a warning with the thumbprint or key, No the
  // default answer.
  void TrustQuestionsOnScreen() {
    TQtUiPrompts prompts;
    struct TCase {
      const char* Name;
      std::function<bool()> Ask;
    };
    const std::vector<TCase> cases = {
        {"trust_certificate_changed",
         [&] {
           return prompts.TrustHostCertificate("vcenter.example:443",
                                               "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD", true);
         }},
        {"trust_host_key_new",
         [&] {
           return prompts.TrustSftpHostKey("sftp.example", "ssh-ed25519",
                                           "(MD5):02:51:bb:d7:95:b2:0d:5f:84:f3:2f:19:54:7c:d1:d6", false);
         }},
    };
    for (const TCase& c : cases) {
      bool defaultIsNo = false;
      QTimer::singleShot(0, [&] {
        QVERIFY(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        SaveScreenshot(*box, "wizards", c.Name);
        QTest::keyClick(box, Qt::Key_Return);  // the default answer
      });
      QVERIFY(!c.Ask());
      QVERIFY(defaultIsNo);
    }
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
