#pragma once
// A small modal dialog that runs one piece of work on the window thread, started once the
// dialog is on the screen: a title, a text, a progress bar and optionally a Cancel button. The
// work (a callback) updates the dialog, processes events as it goes and decides the result;
// Cancel and Esc only set ModalResult for the callback to see (Esc: mrAbort with the Cancel
// button shown, else mrCancel). GUI thread only; an exception leaving the callback ends the
// dialog with mrAbort and its text in ErrorDesc.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class TUiPrompts;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3 };

class TProgressDlgForm;
using TProgressDlgCallBackFnc = std::function<int(TProgressDlgForm& Sender, std::string& ErrorDesc)>;

class TProgressDlgForm : public QDialog {
  Q_OBJECT
 public:
  explicit TProgressDlgForm(QWidget* Parent = nullptr);
  QLabel* LabelProgressTitle() const { return FTitle; }
  QLabel* LabelProgressText() const { return FText; }
  QProgressBar* pbProgress() const { return FBar; }
  QPushButton* btCancel() const { return FCancel; }
  // Set by Cancel or Esc while the callback runs.
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int Value) { FModalResult = Value; }
  void Setup(TProgressDlgCallBackFnc CallBack, const QString& Title, const QString& Text, bool ShowCancel,
             bool ShowBar);
  const std::string& ErrorDesc() const { return FErrorDesc; }
  // How often the work was started (at most once).
  int Starts() const { return FStarts; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void Start();
  QLabel *FTitle, *FText;
  QProgressBar* FBar;
  QPushButton* FCancel;
  TProgressDlgCallBackFnc FCallBack;
  bool FCanSendShowNotifyMessage = true;
  bool FRunning = false;
  int FModalResult = mrNone;
  int FStarts = 0;
  std::string FErrorDesc;
};

// The dialog's result (mrOk for a callback that answered 0); ErrorDesc the callback's text.
int ShowProgressDlgEx(TUiPrompts& Prompts, const TProgressDlgCallBackFnc& CallBack, const QString& Title,
                      const QString& Text, bool ShowCancel, bool ShowBar, std::string& ErrorDesc);
int ShowProgressDlg(TUiPrompts& Prompts, const TProgressDlgCallBackFnc& CallBack, const QString& Title,
                    const QString& Text, bool ShowCancel, std::string& ErrorDesc);
