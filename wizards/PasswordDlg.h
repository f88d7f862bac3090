#pragma once
// The password prompt for encrypted disk files: a small dialog with the prompt and a masked
// edit, shown through the prompts (tests script it as the form "TPasswordDlgForm"). The typed
// password is handed back only on OK and never logged. GUI thread only.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class TUiPrompts;

class TPasswordDlgForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPasswordDlgForm(QWidget* Parent = nullptr);
  void SetPrompt(const QString& Prompt);
  QString Password() const;
  QLineEdit* Edit() const { return FEdit; }

 private:
  QLabel* FLabel;
  QLineEdit* FEdit;
};

// Caption and prompt as given (plain text); true with APassword set on OK, else false with
// APassword unchanged.
bool ShowPasswordDlg(TUiPrompts& Prompts, const std::string& ACaption, const std::string& APrompt,
                     std::string& APassword, QWidget* Parent = nullptr);
