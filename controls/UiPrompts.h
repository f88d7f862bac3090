#pragma once
// Every question, message, file or folder choice and modal form of the program goes through
// one TUiPrompts, so tests can script them (tests/support/qt) and unattended runs can answer
// without a display. Texts are shown as plain text, never as markup.
//
// Main (GUI) thread only. The calls return when the user has answered; none throws.
#include <QString>
#include <QStringList>

class QDialog;
class QMessageBox;
class QWidget;

enum class TPromptKind {
  Error,
  Information,
  Warning,
  YesNo,
  YesNoCancel,
  OpenFile,
  SaveFile,
  Folder,
  Form,
  TextInput,
  TrustCertificate,  // Yes or No; anything but Yes refuses
  TrustHostKey,      // Yes or No; anything but Yes refuses
};
enum class TPromptAnswer { None, Ok, Yes, No, Cancel };

const char* PromptKindName(TPromptKind Kind);

struct TFileDialogRequest {
  QString Title;
  QString InitialDir;
  QString FileName;        // proposed name
  QStringList Filters;     // "Text Files (*.txt)", ...
  int FilterIndex = 0;     // the filter selected at start
  QString DefaultSuffix;   // added to a chosen name without one ("txt")
  bool ConfirmOverwrite = true;  // save: ask before replacing an existing file
};

class TUiPrompts {
 public:
  virtual ~TUiPrompts() = default;

  // Error, Information and Warning answer Ok; YesNo Yes or No; YesNoCancel one of the three.
  // An empty title takes the kind's ("Error", "Information", "Warning", "Confirm").
  virtual TPromptAnswer ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) = 0;
  // The chosen existing file, or empty when cancelled.
  virtual QString OpenFileName(const TFileDialogRequest& Request) = 0;
  // The folder chosen, or empty when cancelled.
  virtual QString ChooseFolder(const QString& Title, const QString& InitialDir) = 0;
  // Shows the form modally; its result (QDialog::Accepted, Rejected or a done() code).
  virtual int ShowModal(QDialog& Form) = 0;
  // A line of text: true with Value set on OK; false (Value untouched) when cancelled. Value
  // comes in as the proposed text.
  virtual bool InputText(const QString& Caption, const QString& Prompt, QString& Value) = 0;

  // Trust questions, asked before any password leaves: a host certificate that is not trusted
  // (Changed: another than the pinned one), an SSH host key that is not the stored one
  // (Changed: a fingerprint was stored). True only for Yes.
  bool TrustHostCertificate(const QString& Address, const QString& Thumbprint, bool Changed);
  bool TrustSftpHostKey(const QString& Host, const QString& KeyType, const QString& Fingerprint, bool Changed);

  // The name to save under, or empty when cancelled: the default suffix is added to a name
  // without one, and replacing an existing file is asked (No chooses again).
  QString SaveFileName(const TFileDialogRequest& Request);

  void ShowError(const QString& Text, const QString& Title = {}) { ShowMessage(TPromptKind::Error, Title, Text); }
  void ShowInformation(const QString& Text, const QString& Title = {}) {
    ShowMessage(TPromptKind::Information, Title, Text);
  }
  void ShowWarning(const QString& Text, const QString& Title = {}) { ShowMessage(TPromptKind::Warning, Title, Text); }
  bool AskYesNo(const QString& Text, const QString& Title = {}) {
    return ShowMessage(TPromptKind::YesNo, Title, Text) == TPromptAnswer::Yes;
  }
  TPromptAnswer AskYesNoCancel(const QString& Text, const QString& Title = {}) {
    return ShowMessage(TPromptKind::YesNoCancel, Title, Text);
  }

 protected:
  // The save dialog itself: the chosen name or empty; no overwrite question.
  virtual QString ChooseSaveFileName(const TFileDialogRequest& Request) = 0;
};

// The texts of the trust questions.
QString TrustCertificateText(const QString& Address, const QString& Thumbprint, bool Changed);
QString TrustHostKeyText(const QString& Host, const QString& KeyType, const QString& Fingerprint, bool Changed);

// The message box TQtUiPrompts shows for a message of Kind: title, plain text, icon, buttons.
void SetUpMessageBox(QMessageBox& Box, TPromptKind Kind, const QString& Title, const QString& Text);

// The kind's own caption when Title is empty.
QString PromptTitle(TPromptKind Kind, const QString& Title);
// Request.DefaultSuffix added to a FileName whose last component has no ".".
QString WithDefaultSuffix(const QString& FileName, const QString& DefaultSuffix);

// The interactive prompts: message boxes and file dialogs of Qt, owned by Parent's window.
class TQtUiPrompts : public TUiPrompts {
 public:
  explicit TQtUiPrompts(QWidget* Parent = nullptr) : FParent(Parent) {}
  void SetParent(QWidget* Parent) { FParent = Parent; }

  TPromptAnswer ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) override;
  QString OpenFileName(const TFileDialogRequest& Request) override;
  QString ChooseFolder(const QString& Title, const QString& InitialDir) override;
  int ShowModal(QDialog& Form) override;
  bool InputText(const QString& Caption, const QString& Prompt, QString& Value) override;

 protected:
  QString ChooseSaveFileName(const TFileDialogRequest& Request) override;

 private:
  QWidget* FParent;
};
