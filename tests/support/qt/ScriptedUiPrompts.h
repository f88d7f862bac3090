#pragma once
// The scripted twin of TUiPrompts for tests. A test queues the prompts it expects, in order,
// with their answers; each prompt the code shows is recorded (kind, title, text) and answered
// from the queue. An unexpected prompt, one of another kind, or one whose text lacks the
// expected part fails the test at once and is answered by cancelling (Cancel, No, Ok, no file,
// a rejected form), so the code under test unwinds instead of waiting. Prompts still queued
// when the twin dies fail the test too.
//
// A form step runs while the form is shown modally (it can inspect it, set controls, take
// screenshots, open nested prompts); it must end with accept(), reject() or done(), otherwise
// the twin fails the test and rejects the form. While the twin lives, a watchdog closes, and
// fails the test over, any modal dialog that did not come through it (a direct QMessageBox).
// Every wait has a deadline. GUI thread only.
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "controls/UiPrompts.h"

class TScriptedUiPrompts : public TUiPrompts {
 public:
  using TFormStep = std::function<void(QDialog& Form)>;
  using TFailureHandler = std::function<void(const QString& Why)>;

  struct TRecord {
    TPromptKind Kind;
    QString Title;
    QString Text;                  // message text; proposed file name; the form's class name
    TFileDialogRequest Request;    // file dialogs only
  };

  TScriptedUiPrompts();
  ~TScriptedUiPrompts() override;

  TScriptedUiPrompts& ExpectMessage(TPromptKind Kind, TPromptAnswer Answer, const QString& TextContains = {});
  // The message queued last is also drawn as the program's own box shows it and kept as the
  // screenshot Suite/Name (see Screenshot.h); the answer stays the scripted one.
  TScriptedUiPrompts& WithScreenshot(const QString& Suite, const QString& Name);
  // Answer empty: the dialog is cancelled.
  TScriptedUiPrompts& ExpectOpenFile(const QString& Answer);
  TScriptedUiPrompts& ExpectSaveFile(const QString& Answer);
  TScriptedUiPrompts& ExpectFolder(const QString& Answer);
  // A text input answered with Answer, or cancelled when Ok is false.
  TScriptedUiPrompts& ExpectInput(const QString& Answer, bool Ok = true, const QString& PromptContains = {});
  // ClassName: the form's class (metaObject()->className()).
  TScriptedUiPrompts& ExpectForm(const QString& ClassName, TFormStep Step);
  // A form that closes itself (a progress dialog whose work decides its end): the step, when
  // given, runs once the form is shown and need not close it.
  TScriptedUiPrompts& ExpectSelfClosingForm(const QString& ClassName, TFormStep Step = {});

  // Replaces the default handler (a QtTest failure); for tests of the twin itself.
  void SetFailureHandler(TFailureHandler Handler) { FOnFailure = std::move(Handler); }
  // How long a form may stay open.
  void SetFormDeadline(int Milliseconds) { FFormDeadlineMs = Milliseconds; }

  const std::vector<TRecord>& Shown() const { return FShown; }
  const QStringList& Failures() const { return FFailures; }
  int Pending() const { return static_cast<int>(FQueue.size()); }

  TPromptAnswer ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) override;
  QString OpenFileName(const TFileDialogRequest& Request) override;
  QString ChooseFolder(const QString& Title, const QString& InitialDir) override;
  int ShowModal(QDialog& Form) override;
  bool InputText(const QString& Caption, const QString& Prompt, QString& Value) override;

 protected:
  QString ChooseSaveFileName(const TFileDialogRequest& Request) override;

 private:
  struct TExpected {
    TPromptKind Kind;
    TPromptAnswer Answer = TPromptAnswer::None;
    QString TextContains{};
    QString Path{};  // file answers; the text of an input
    QString ClassName{};
    TFormStep Step{};
    bool SelfClosing = false;
    QString ShotSuite{}, ShotName{};
  };
  // The queued prompt matching what is shown, taken off the queue; false (and a failure) when
  // there is none.
  bool Take(const TRecord& Shown, TExpected& Out);
  void Fail(const QString& Why);
  void Watch();
  QString FileAnswer(TPromptKind Kind, const TFileDialogRequest& Request);

  std::deque<TExpected> FQueue;
  std::vector<TRecord> FShown;
  QStringList FFailures;
  TFailureHandler FOnFailure;
  QSet<QDialog*> FOwnForms;
  QTimer FWatchdog;
  int FFormDeadlineMs = 120000;
};
