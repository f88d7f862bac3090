/*
 * Runs a callback inside a modal dialog: the first show queues one start, the start calls the
 * callback directly, and the callback's return value closes the dialog. While it runs, a click on
 * Cancel, Esc or the close button only leaves a value in FModalResult, which the callback has to
 * poll between the events it processes. Setup comes before the show, since a start that finds no
 * callback does nothing and is not repeated.
 */
#include "wizards/ProgressDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ElidedLabel.h"
#include "controls/UiPrompts.h"

TProgressDlgForm::TProgressDlgForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Progress");
  setObjectName("ProgressDlgForm");
  auto* v = new QVBoxLayout(this);
  FTitle = new TElidedLabel({}, this);
  FTitle->setObjectName("LabelProgressTitle");
  QFont f = FTitle->font();
  f.setPointSizeF(f.pointSizeF() * 1.3);
  f.setBold(true);
  FTitle->setFont(f);
  FBar = new QProgressBar(this);
  FBar->setObjectName("pbProgress");
  // A disk's name may be long: it ends in "…" (whole in the tooltip) rather than widen the dialog.
  FText = new TElidedLabel({}, this);
  FText->setObjectName("LabelProgressText");
  FCancel = new QPushButton("Cancel", this);
  FCancel->setObjectName("btCancel");
  // Otherwise Enter could press Cancel, as a dialog without a default button uses an auto-default
  // one.
  FCancel->setAutoDefault(false);
  FCancel->hide();
  v->addWidget(FTitle);
  v->addWidget(FBar);
  v->addWidget(FText);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  h->addWidget(FCancel);
  h->addStretch(1);
  v->addLayout(h);
  connect(FCancel, &QPushButton::clicked, this, [this] { FModalResult = mrAbort; });
  setMinimumWidth(380);
}

void TProgressDlgForm::Setup(TProgressDlgCallBackFnc CallBack, const QString& Title, const QString& Text,
                             bool ShowCancel, bool ShowBar) {
  FCallBack = std::move(CallBack);
  FTitle->setText(Title);
  FText->setText(Text);
  FCancel->setVisible(ShowCancel);
  FBar->setVisible(ShowBar);
}

void TProgressDlgForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A dialog hidden and shown again gets another show event; the flag keeps the work from starting
  // twice.
  if (!FCanSendShowNotifyMessage) return;
  FCanSendShowNotifyMessage = false;
  // The work starts after the dialog has been painted.
  QTimer::singleShot(0, this, [this] { Start(); });
}

void TProgressDlgForm::Start() {
  if (!FCallBack) return;
  ++FStarts;
  FRunning = true;
  // Stands when the callback throws, because the assignment below is then never reached.
  int result = mrAbort;
  try {
    result = FCallBack(*this, FErrorDesc);
  } catch (const std::exception& e) {
    FErrorDesc = e.what();
  } catch (...) {
    FErrorDesc = "Unknown error";
  }
  FRunning = false;
  // The callback's answer replaces what Cancel or Esc left here. An answer of 0 becomes mrOk (1),
  // since 0 is also QDialog's Rejected and would read as a refusal.
  FModalResult = result == mrNone ? mrOk : result;
  done(FModalResult);
}

void TProgressDlgForm::reject() {
  // Esc and the window's close button only ask; the work decides.
  FModalResult = FCancel->isVisible() ? mrAbort : mrCancel;
  // With a callback set the dialog stays open, even before the queued start has run; a form
  // without one has nothing else to end it.
  if (!FRunning && !FCallBack) done(FModalResult);
}

void TProgressDlgForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    reject();
    return;
  }
  QDialog::keyPressEvent(Event);
}

int ShowProgressDlgEx(TUiPrompts& Prompts, const TProgressDlgCallBackFnc& CallBack, const QString& Title,
                      const QString& Text, bool ShowCancel, bool ShowBar, std::string& ErrorDesc) {
  TProgressDlgForm form;
  form.Setup(CallBack, Title, Text, ShowCancel, ShowBar);
  const int result = Prompts.ShowModal(form);
  // Read after the modal loop has ended and before the form is destroyed.
  ErrorDesc = form.ErrorDesc();
  return result;
}

int ShowProgressDlg(TUiPrompts& Prompts, const TProgressDlgCallBackFnc& CallBack, const QString& Title,
                    const QString& Text, bool ShowCancel, std::string& ErrorDesc) {
  return ShowProgressDlgEx(Prompts, CallBack, Title, Text, ShowCancel, true, ErrorDesc);
}
