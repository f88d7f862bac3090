// The Qt test harness: its display, its locale and the scripted prompts.
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTemporaryDir>
#include <signal.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/ScriptedUiPrompts.h"

namespace {

// Children of the harness's own test: one reports where it runs, one dies after a line.
const bool kChildren =
    RegisterQtChild("where",
                    [] {
                      // ChildrenRunAndCrashApart compares these two lines, platform with display
                      // and then style, with its own expectations.
                      std::printf("%s %s\n", qPrintable(QGuiApplication::platformName()),
                                  qPrintable(qEnvironmentVariable("DISPLAY")));
                      std::printf("%s\n", qPrintable(QApplication::style()->name()));
                    }) &&
    RegisterQtChild("crash", [] {
      std::printf("before\n");
      // Output to a pipe is buffered and a process killed by a signal does not flush it, so
      // without this the line would be lost and the parent could not find it.
      std::fflush(stdout);
      raise(SIGSEGV);
    });

}  // namespace

// QtTest runs each private slot as a separate test function, and each slot builds its own twin, so
// no queue or record carries over between them.
class THarnessTest : public QObject {
  Q_OBJECT
 private slots:
  void RunsOnItsOwnXServer() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
    const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(Runtime.contains(QStringLiteral("bg-xvfb.")));
    // A fixed screen size keeps window geometry and screenshots from depending on the machine's
    // real display.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 1024));
  }

  void NumbersStayC() {
    // ctest runs this with LC_ALL=C.UTF-8: the application took it, then gave numbers back "C".
    QCOMPARE(QByteArray(std::setlocale(LC_CTYPE, nullptr)), QByteArray("C.UTF-8"));
    QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("C"));
    char Text[16];
    // printf takes its decimal separator from LC_NUMERIC, so a locale with a decimal comma would
    // give "1,5" here.
    std::snprintf(Text, sizeof Text, "%.1f", 1.5);
    QCOMPARE(QByteArray(Text), QByteArray("1.5"));
  }

  void UnexpectedPromptFailsAtOnce() {
    // Declared before Prompts so that it outlives it: the twin's destructor may still report
    // leftover prompts through the handler, which writes to this list by reference.
    QStringList Caught;
    TScriptedUiPrompts Prompts;
    Prompts.SetFailureHandler([&](const QString& Why) { Caught << Why; });
    // Nothing queued: answered by cancelling, never waiting.
    QCOMPARE(Prompts.ShowMessage(TPromptKind::YesNoCancel, {}, QStringLiteral("Save changes?")), TPromptAnswer::Cancel);
    QVERIFY(!Prompts.AskYesNo(QStringLiteral("Delete?")));
    QCOMPARE(Prompts.OpenFileName({}), QString());
    QDialog Form;
    QCOMPARE(Prompts.ShowModal(Form), int(QDialog::Rejected));
    QVERIFY(!Form.isVisible());
    // One failure for each of the four prompts above: message, yes/no question, file dialog and
    // form.
    QCOMPARE(Caught.size(), 4);
    QVERIFY(Caught[0].contains(QStringLiteral("unexpected prompt YesNoCancel \"Confirm\": \"Save changes?\"")));
    // The wrong kind or text fails too, and the queued prompt stays for the right one.
    Prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("disk full"));
    // The queue holds one Error prompt with "disk full". The warning has the right text but the
    // wrong kind (Caught[4]); the next error has the right kind but the wrong text (Caught[5]).
    // Neither takes the entry off the queue.
    Prompts.ShowWarning(QStringLiteral("disk full"));
    Prompts.ShowError(QStringLiteral("no access"));
    QCOMPARE(Caught.size(), 6);
    QVERIFY(Caught[4].contains(QStringLiteral("expected a Error prompt")));
    QVERIFY(Caught[5].contains(QStringLiteral("holding \"disk full\"")));
    // "Disk full" is refused for its capital letter, while "the disk full" contains the expected
    // part and empties the queue.
    Prompts.ShowError(QStringLiteral("Disk full"));  // case matters
    Prompts.ShowError(QStringLiteral("the disk full"));
    QCOMPARE(Prompts.Pending(), 0);
    // Refused prompts are recorded as well: four from the first half and four from the second.
    QCOMPARE(Prompts.Shown().size(), size_t(8));
    QCOMPARE(Prompts.Shown().back().Title, QStringLiteral("Error"));
  }

  void TextInputAndTrustQuestions() {
    QStringList Caught;
    TScriptedUiPrompts Prompts;
    Prompts.SetFailureHandler([&](const QString& Why) { Caught << Why; });
    // Answers are used strictly in this order, so the calls below must follow the same sequence.
    Prompts.ExpectInput(QStringLiteral("new #1"), true, QStringLiteral("Subfolder"))
        .ExpectInput({}, false)
        .ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::Yes, QStringLiteral("AA:BB"))
        .ExpectMessage(TPromptKind::TrustHostKey, TPromptAnswer::No, QStringLiteral("differs"));
    QString Value = QStringLiteral("kept");
    QVERIFY(Prompts.InputText(QStringLiteral("Enter new folder name"), QStringLiteral("Subfolder of \"x\""), Value));
    QCOMPARE(Value, QStringLiteral("new #1"));
    QVERIFY(!Prompts.InputText(QStringLiteral("Caption"), QStringLiteral("Prompt"), Value));
    // A cancelled input leaves the caller's variable as it was, here with the first answer still
    // in it.
    QCOMPARE(Value, QStringLiteral("new #1"));
    QVERIFY(Prompts.TrustHostCertificate(QStringLiteral("vc:443"), QStringLiteral("AA:BB"), false));
    QVERIFY(!Prompts.TrustSftpHostKey(QStringLiteral("h"), QStringLiteral("ssh-ed25519"), QStringLiteral("(MD5):aa"), true));
    QVERIFY(Caught.isEmpty());
    // An unexpected trust question is refused.
    QVERIFY(!Prompts.TrustHostCertificate(QStringLiteral("vc"), QStringLiteral("CC"), true));
    QCOMPARE(Caught.size(), 1);
    QVERIFY(TrustCertificateText(QStringLiteral("vc"), QStringLiteral("CC"), true).contains(QStringLiteral("changed")));
  }

  void DirectMessageBoxIsClosed() {
    QStringList Caught;
    TScriptedUiPrompts Prompts;
    Prompts.SetFailureHandler([&](const QString& Why) { Caught << Why; });
    QMessageBox Box(QMessageBox::Question, QStringLiteral("Bypass"), QStringLiteral("Shown without the prompts"),
                    QMessageBox::Yes | QMessageBox::No);
    // A safety net so that a broken watchdog fails here instead of hanging the run.
    QTimer::singleShot(30000, &Box, [&] { Box.done(-7); });
    const int Result = Box.exec();
    QVERIFY(Result != -7);
    // Exactly one failure, so a box is reported once.
    QCOMPARE(Caught.size(), 1);
    QVERIFY(Caught[0].contains(QStringLiteral("\"Bypass\" opened outside the prompts")));
  }

  void FormSteps() {
    QStringList Caught;
    TScriptedUiPrompts Prompts;
    Prompts.SetFailureHandler([&](const QString& Why) { Caught << Why; });
    QDialog Form;
    Form.setWindowTitle(QStringLiteral("Form"));
    bool Seen = false;
    Prompts.ExpectForm(QStringLiteral("QDialog"), [&](QDialog& F) {
      // The step must run after the form is shown, not before; Seen carries that out of the
      // callback because the check belongs to the test function.
      Seen = F.isVisible() && F.isModal();
      F.accept();
    });
    QCOMPARE(Prompts.ShowModal(Form), int(QDialog::Accepted));
    QVERIFY(Seen);
    // A step that leaves the form open fails and the form is rejected; so does a throwing one.
    Prompts.ExpectForm(QStringLiteral("QDialog"), [](QDialog&) {});
    QCOMPARE(Prompts.ShowModal(Form), int(QDialog::Rejected));
    // The twin has to catch this itself and turn it into a failure with the exception's text,
    // since Qt does not support exceptions passing through its event loop.
    Prompts.ExpectForm(QStringLiteral("QDialog"), [](QDialog&) { throw std::runtime_error("boom"); });
    QCOMPARE(Prompts.ShowModal(Form), int(QDialog::Rejected));
    // A step that waits for something that never comes meets the deadline.
    Prompts.SetFormDeadline(200);
    Prompts.ExpectForm(QStringLiteral("QDialog"), [](QDialog& F) {
      // This nested loop ends only when the form finishes. The deadline rejects the form after 200
      // ms, which emits finished, quits the loop and lets the step return.
      QEventLoop Loop;
      QObject::connect(&F, &QDialog::finished, &Loop, &QEventLoop::quit);
      Loop.exec();
    });
    QCOMPARE(Prompts.ShowModal(Form), int(QDialog::Rejected));
    // A form of another class is not shown; the expected one is left over.
    Prompts.ExpectForm(QStringLiteral("TAboutForm"), [](QDialog& F) { F.accept(); });
    QCOMPARE(Prompts.ShowModal(Form), int(QDialog::Rejected));
    // Counted while the twin is alive: the TAboutForm entry is still queued, and the destructor
    // will report it as one more failure. On a mismatch all the messages are printed.
    if (Caught.size() != 4) QFAIL(qPrintable(Caught.join(" | ")));
    QVERIFY(Caught[0].contains(QStringLiteral("left QDialog open")));
    QVERIFY(Caught[1].contains(QStringLiteral("threw: boom")));
    QVERIFY(Caught[2].contains(QStringLiteral("still open after the deadline")));
    QVERIFY(Caught[3].contains(QStringLiteral("expected the form TAboutForm")));
  }

  void SaveAsksBeforeReplacing() {
    QTemporaryDir Dir;
    const QString Existing = Dir.filePath(QStringLiteral("log.txt"));
    QFile F(Existing);
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.close();
    TScriptedUiPrompts Prompts;
    // Traced: "log" gets the suffix and becomes log.txt, which exists, so the question is asked;
    // No brings the dialog back, and "other" becomes other.txt, which does not exist and is
    // returned without a question.
    Prompts.ExpectSaveFile(Dir.filePath(QStringLiteral("log")))
        .ExpectMessage(TPromptKind::YesNo, TPromptAnswer::No, QStringLiteral("log.txt already exists."))
        .ExpectSaveFile(Dir.filePath(QStringLiteral("other")));
    TFileDialogRequest Request;
    Request.Title = QStringLiteral("Save Log To File");
    Request.DefaultSuffix = QStringLiteral("txt");
    Request.Filters = {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All files (*)")};
    QCOMPARE(Prompts.SaveFileName(Request), Dir.filePath(QStringLiteral("other.txt")));
    // Two file dialogs with the confirmation between them.
    QCOMPARE(Prompts.Shown().size(), size_t(3));
    QCOMPARE(Prompts.Shown()[0].Request.Filters.size(), 2);
    QCOMPARE(Prompts.Shown()[1].Title, QStringLiteral("Confirm Save As"));
    // The second dialog proposes the name refused.
    QCOMPARE(Prompts.Shown()[2].Text, Existing);
    // Yes to the question returns the existing name at once, with no second dialog.
    Prompts.ExpectSaveFile(Existing).ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes);
    QCOMPARE(Prompts.SaveFileName(Request), Existing);
    Prompts.ExpectSaveFile({});
    // A cancelled dialog gives an empty name; the default suffix is not added to it.
    QCOMPARE(Prompts.SaveFileName(Request), QString());
  }

  void PromptsLeftOverFail() {
    QStringList Caught;
    {
      TScriptedUiPrompts Prompts;
      Prompts.SetFailureHandler([&](const QString& Why) { Caught << Why; });
      Prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok).ExpectFolder({});
    }
    QCOMPARE(Caught, QStringList{QStringLiteral("expected prompts never shown: Information, Folder")});
  }

  // A child runs on this display with the same preparation; one that crashes is reported as
  // failed, with the lines it wrote before.
  void ChildrenRunAndCrashApart() {
    const TQtChildResult Where = RunQtChild("where", std::chrono::seconds(120));
    QVERIFY(Where.Succeeded());
    // The child must name the same DISPLAY as this process, which shows that it shares the server
    // instead of starting another.
    const std::vector<std::string> Expected = {"xcb " + qEnvironmentVariable("DISPLAY").toStdString(), "fusion"};
    QCOMPARE(Where.Lines, Expected);
    const TQtChildResult Crash = RunQtChild("crash", std::chrono::seconds(120));
    QVERIFY(!Crash.Succeeded());  // killed by the signal, or ended by a sanitizer's report of it
    QCOMPARE(Crash.Lines, std::vector<std::string>{"before"});
  }

  void ScreenshotsLandInTheBuildTree() {
    QLabel Label(QStringLiteral("Screenshot"));
    Label.move(20, 20);
    const QString Path = SaveScreenshot(Label, QStringLiteral("harness"), QStringLiteral("label"));
    QVERIFY(Path.endsWith(QStringLiteral("/screenshots/harness/label.png")));
    QImage Shot(Path);
    // The picture must cover the window with its frame, if it has one, and not just the client
    // area.
    QCOMPARE(Shot.size(), Label.frameGeometry().size());
  }
};

BG_QTEST_MAIN(THarnessTest)
#include "test_harness.moc"
