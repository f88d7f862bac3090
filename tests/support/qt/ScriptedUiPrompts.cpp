/*
 * Answers the program's prompts from a script, so that a test runs without a user. The Expect
 * calls append to FQueue; each prompt the program then shows goes through Take, which records it
 * and matches it against the front entry, so the order of the script is the order required. Forms
 * really run, with the scripted step driving them from inside their event loop. A timer looks for
 * modal dialogs that bypass this path, and FOwnForms lists those it must leave alone. Mismatches
 * end in Fail, which stores the text and calls FOnFailure.
 */
#include "tests/support/qt/ScriptedUiPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>
#include <exception>

#include "tests/support/qt/Screenshot.h"

TScriptedUiPrompts::TScriptedUiPrompts() {
  FOnFailure = [](const QString& Why) {
    const QByteArray Text = ("prompts: " + Why).toUtf8();
    // QTest can record a failure just while a test function runs; outside one the text goes to the
    // log.
    if (QTest::currentTestFunction()) QTest::qFail(Text.constData(), __FILE__, __LINE__);
    else qCritical("%s", Text.constData());
  };
  FWatchdog.setInterval(100);
  // The timer also fires in nested event loops, so a stray dialog is found even while its exec()
  // blocks the test.
  QObject::connect(&FWatchdog, &QTimer::timeout, [this] { Watch(); });
  FWatchdog.start();
}

TScriptedUiPrompts::~TScriptedUiPrompts() {
  FWatchdog.stop();
  // Entries still queued mean the program never asked, which would otherwise pass unnoticed.
  if (!FQueue.empty()) {
    QStringList Left;
    for (const TExpected& E : FQueue) Left << QString::fromLatin1(PromptKindName(E.Kind));
    Fail(QStringLiteral("expected prompts never shown: ") + Left.join(QStringLiteral(", ")));
  }
}

void TScriptedUiPrompts::Fail(const QString& Why) {
  FFailures << Why;
  if (FOnFailure) FOnFailure(Why);
}

void TScriptedUiPrompts::Watch() {
  for (QWidget* W : QApplication::topLevelWidgets()) {
    auto* Dialog = qobject_cast<QDialog*>(W);
    if (!Dialog || !Dialog->isVisible() || FOwnForms.contains(Dialog)) continue;
    if (!Dialog->isModal() && Dialog->windowModality() == Qt::NonModal) continue;
    Fail(QStringLiteral("a modal %1 \"%2\" opened outside the prompts")
             .arg(QString::fromLatin1(Dialog->metaObject()->className()), Dialog->windowTitle()));
    // Ends the dialog's own loop, so the blocked caller continues as if the user had cancelled.
    Dialog->reject();
  }
}

TScriptedUiPrompts& TScriptedUiPrompts::ExpectMessage(TPromptKind Kind, TPromptAnswer Answer,
                                                      const QString& TextContains) {
  FQueue.push_back({.Kind = Kind, .Answer = Answer, .TextContains = TextContains});
  return *this;
}

TScriptedUiPrompts& TScriptedUiPrompts::WithScreenshot(const QString& Suite, const QString& Name) {
  if (FQueue.empty()) {
    Fail(QStringLiteral("a screenshot asked for before any prompt was queued"));
    return *this;
  }
  // Applies to the entry queued last, so this call has to follow its Expect call directly.
  // ShowMessage is the one that reads these names.
  FQueue.back().ShotSuite = Suite;
  FQueue.back().ShotName = Name;
  return *this;
}

TScriptedUiPrompts& TScriptedUiPrompts::ExpectOpenFile(const QString& Answer) {
  FQueue.push_back({.Kind = TPromptKind::OpenFile, .Path = Answer});
  return *this;
}

TScriptedUiPrompts& TScriptedUiPrompts::ExpectSaveFile(const QString& Answer) {
  FQueue.push_back({.Kind = TPromptKind::SaveFile, .Path = Answer});
  return *this;
}

TScriptedUiPrompts& TScriptedUiPrompts::ExpectFolder(const QString& Answer) {
  FQueue.push_back({.Kind = TPromptKind::Folder, .Path = Answer});
  return *this;
}

TScriptedUiPrompts& TScriptedUiPrompts::ExpectInput(const QString& Answer, bool Ok, const QString& PromptContains) {
  // Path carries the typed text here, and InputText hands it back from there.
  FQueue.push_back({.Kind = TPromptKind::TextInput,
                    .Answer = Ok ? TPromptAnswer::Ok : TPromptAnswer::Cancel,
                    .TextContains = PromptContains,
                    .Path = Answer});
  return *this;
}

bool TScriptedUiPrompts::InputText(const QString& Caption, const QString& Prompt, QString& Value) {
  TExpected E;
  // On a mismatch or a scripted Cancel, Value keeps what the caller put in it.
  if (!Take({TPromptKind::TextInput, Caption, Prompt, {}}, E) || E.Answer != TPromptAnswer::Ok) return false;
  Value = E.Path;
  return true;
}

TScriptedUiPrompts& TScriptedUiPrompts::ExpectForm(const QString& ClassName, TFormStep Step) {
  FQueue.push_back({.Kind = TPromptKind::Form, .ClassName = ClassName, .Step = std::move(Step)});
  return *this;
}

TScriptedUiPrompts& TScriptedUiPrompts::ExpectSelfClosingForm(const QString& ClassName, TFormStep Step) {
  FQueue.push_back({.Kind = TPromptKind::Form, .ClassName = ClassName, .Step = std::move(Step), .SelfClosing = true});
  return *this;
}

// On a mismatch the front entry stays queued, so the next prompt is compared with the same
// expectation, and the destructor reports it if it is never met. Out is then left untouched and
// the caller falls back to a declining answer.
bool TScriptedUiPrompts::Take(const TRecord& Shown, TExpected& Out) {
  FShown.push_back(Shown);
  const QString What = QStringLiteral("%1 \"%2\": \"%3\"")
                           .arg(QString::fromLatin1(PromptKindName(Shown.Kind)), Shown.Title, Shown.Text);
  if (FQueue.empty()) {
    Fail(QStringLiteral("unexpected prompt ") + What);
    return false;
  }
  const TExpected& Next = FQueue.front();
  if (Next.Kind != Shown.Kind) {
    Fail(QStringLiteral("expected a %1 prompt, shown %2").arg(QString::fromLatin1(PromptKindName(Next.Kind)), What));
    return false;
  }
  if (!Next.TextContains.isEmpty() && !Shown.Text.contains(Next.TextContains)) {
    Fail(QStringLiteral("expected a text holding \"%1\", shown %2").arg(Next.TextContains, What));
    return false;
  }
  // ShowModal passes the form's class name as the text, and the comparison is exact, unlike the
  // substring match for messages.
  if (Shown.Kind == TPromptKind::Form && Next.ClassName != Shown.Text) {
    Fail(QStringLiteral("expected the form %1, shown %2").arg(Next.ClassName, What));
    return false;
  }
  // Next refers into the queue and dangles after the pop, so the entry is copied out first.
  Out = FQueue.front();
  FQueue.pop_front();
  return true;
}

TPromptAnswer TScriptedUiPrompts::ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) {
  TExpected E;
  if (Take({Kind, PromptTitle(Kind, Title), Text, {}}, E)) {
    if (!E.ShotName.isEmpty()) {
      // Shown for the picture only, without a modal loop: the watchdog must leave it be while
      // the screenshot waits for it to be exposed.
      QMessageBox Box;
      SetUpMessageBox(Box, Kind, Title, Text);
      FOwnForms.insert(&Box);
      if (SaveScreenshot(Box, E.ShotSuite, E.ShotName).isEmpty())
        Fail(QStringLiteral("no screenshot of the message \"%1\"").arg(Text));
      Box.hide();
      // Box is a local: its address must not stay in the set, where a later dialog at the same
      // place would escape the watchdog.
      FOwnForms.remove(&Box);
    }
    return E.Answer;
  }
  // An unscripted message gets the answer that declines: Cancel where offered, No for yes-or-no
  // and trust questions, and Ok where nothing else fits.
  return Kind == TPromptKind::YesNoCancel ? TPromptAnswer::Cancel
         : Kind == TPromptKind::YesNo || Kind == TPromptKind::TrustCertificate || Kind == TPromptKind::TrustHostKey
             ? TPromptAnswer::No
             : TPromptAnswer::Ok;
}

QString TScriptedUiPrompts::FileAnswer(TPromptKind Kind, const TFileDialogRequest& Request) {
  TExpected E;
  // An empty path stands for a cancelled dialog, whether the script asked for that or the prompt
  // did not match.
  return Take({Kind, Request.Title, Request.FileName, Request}, E) ? E.Path : QString();
}

QString TScriptedUiPrompts::OpenFileName(const TFileDialogRequest& Request) {
  return FileAnswer(TPromptKind::OpenFile, Request);
}

QString TScriptedUiPrompts::ChooseSaveFileName(const TFileDialogRequest& Request) {
  return FileAnswer(TPromptKind::SaveFile, Request);
}

QString TScriptedUiPrompts::ChooseFolder(const QString& Title, const QString& InitialDir) {
  TFileDialogRequest Request;
  Request.Title = Title;
  Request.InitialDir = InitialDir;
  return FileAnswer(TPromptKind::Folder, Request);
}

int TScriptedUiPrompts::ShowModal(QDialog& Form) {
  TExpected E;
  if (!Take({TPromptKind::Form, Form.windowTitle(), QString::fromLatin1(Form.metaObject()->className()), {}}, E))
    return QDialog::Rejected;
  // Entered before exec(), because the watchdog fires inside its loop and would reject the form.
  FOwnForms.insert(&Form);
  // Turns null if the form is deleted while it runs. The timer, as the form's child, is then gone
  // as well, so neither may be touched afterwards.
  QPointer<QDialog> Guard(&Form);
  if (E.SelfClosing) {
    auto* Deadline = new QTimer(&Form);
    Deadline->setSingleShot(true);
    QObject::connect(Deadline, &QTimer::timeout, &Form, [this, &Form] {
      Fail(QStringLiteral("%1 still open after the deadline").arg(QString::fromLatin1(Form.metaObject()->className())));
      Form.done(QDialog::Rejected);
    });
    // Here the time runs from before the form is shown and covers its whole life, because the form
    // is expected to close by itself after the step has returned.
    Deadline->start(FFormDeadlineMs);
    // exec() blocks, so the step is queued to run as soon as its loop starts. With the form as
    // context, it is dropped if the form goes first.
    if (E.Step) QTimer::singleShot(0, &Form, [&Form, Step = E.Step] { Step(Form); });
    const int Result = Form.exec();
    if (Guard) {
      FOwnForms.remove(&Form);
      delete Deadline;
    }
    return Result;
  }
  // The deadline counts from the moment the step starts, so a slow screen costs it nothing.
  auto* Deadline = new QTimer(&Form);
  Deadline->setSingleShot(true);
  QObject::connect(Deadline, &QTimer::timeout, &Form, [this, &Form] {
    Fail(QStringLiteral("%1 still open after the deadline").arg(QString::fromLatin1(Form.metaObject()->className())));
    Form.reject();
  });
  QTimer::singleShot(0, &Form, [this, &Form, Deadline, Step = E.Step] {
    if (!QTest::qWaitForWindowExposed(&Form, 30000)) Fail(QStringLiteral("the form never appeared on the screen"));
    // The time-out is delivered while events are processed, for example in a wait inside the step;
    // a step that never returns to an event loop is not interrupted by it.
    Deadline->start(FFormDeadlineMs);
    // Cleared after the step has returned, so both catch branches leave it set. Exceptions are
    // stopped here because they must not pass through Qt's event loop.
    bool Threw = true;
    try {
      if (Step) Step(Form);
      Threw = false;
    } catch (const std::exception& Ex) {
      Fail(QStringLiteral("form step threw: ") + QString::fromUtf8(Ex.what()));
    } catch (...) {
      Fail(QStringLiteral("form step threw"));
    }
    if (Threw) {
      Form.reject();
    } else if (Form.isVisible()) {
      // accept(), reject() and done() hide the form: one still shown was left open.
      Fail(QStringLiteral("the step left %1 open").arg(QString::fromLatin1(Form.metaObject()->className())));
      // Without this, exec() would go on waiting for a form that nobody closes.
      Form.reject();
    }
  });
  const int Result = Form.exec();
  if (Guard) {
    FOwnForms.remove(&Form);
    // A form that outlives this call would otherwise still receive the time-out and report a
    // failure after closing properly.
    delete Deadline;
  }
  return Result;
}
