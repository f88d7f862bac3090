/*
 * Asks the user through two kinds of calls: messages go through the virtual ShowMessage, file and
 * folder choices through dialogs that return a name or an empty string. The base class methods
 * build on those virtual calls, so the trust questions and the overwrite loop run the same way
 * over another implementation of TUiPrompts. TQtUiPrompts creates its message, file and input
 * dialogs on the stack for one call, with FParent as parent, and translates Qt's results. An empty
 * name means cancelled throughout, so the suffix and overwrite steps let it pass unchanged.
 */
#include "controls/UiPrompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

const char* PromptKindName(TPromptKind Kind) {
  switch (Kind) {
    case TPromptKind::Error: return "Error";
    case TPromptKind::Information: return "Information";
    case TPromptKind::Warning: return "Warning";
    case TPromptKind::YesNo: return "YesNo";
    case TPromptKind::YesNoCancel: return "YesNoCancel";
    case TPromptKind::OpenFile: return "OpenFile";
    case TPromptKind::SaveFile: return "SaveFile";
    case TPromptKind::Folder: return "Folder";
    case TPromptKind::Form: return "Form";
    case TPromptKind::TextInput: return "TextInput";
    case TPromptKind::TrustCertificate: return "TrustCertificate";
    case TPromptKind::TrustHostKey: return "TrustHostKey";
  }
  // Reached only by a value outside the enum; with no default label above, a compiler can warn of
  // a kind left out.
  return "?";
}

QString PromptTitle(TPromptKind Kind, const QString& Title) {
  if (!Title.isEmpty()) return Title;
  switch (Kind) {
    case TPromptKind::Error: return QStringLiteral("Error");
    case TPromptKind::Information: return QStringLiteral("Information");
    case TPromptKind::Warning: return QStringLiteral("Warning");
    case TPromptKind::TrustCertificate: return QStringLiteral("Server certificate");
    case TPromptKind::TrustHostKey: return QStringLiteral("SSH host key");
    default: return QStringLiteral("Confirm");
  }
}

QString WithDefaultSuffix(const QString& FileName, const QString& DefaultSuffix) {
  // An empty name means cancelled and must stay empty, or it would turn into a bare ".txt".
  if (FileName.isEmpty() || DefaultSuffix.isEmpty()) return FileName;
  // Only the last component counts: "/v1.2/report" with "txt" becomes "/v1.2/report.txt", while
  // "report.doc" and ".profile" stay as they are.
  if (QFileInfo(FileName).fileName().contains(u'.')) return FileName;
  return FileName + u'.' + DefaultSuffix;
}

QString TrustCertificateText(const QString& Address, const QString& Thumbprint, bool Changed) {
  const QString head =
      Changed ? QStringLiteral("The certificate of the server \"%1\" has changed: it is not the one this job "
                               "trusts.\nA changed certificate can also mean that another computer answers in the "
                               "server's place.")
                    .arg(Address)
              : QStringLiteral("The certificate of the server \"%1\" is not trusted by this computer.").arg(Address);
  // arg() works on this literal alone, before the join, so a "%1" inside Address is not taken for
  // the place of the thumbprint.
  return head + QStringLiteral("\n\nSHA-1 thumbprint of the certificate presented:\n%1\n\nTrust this certificate "
                               "and log in?")
                    .arg(Thumbprint);
}

QString TrustHostKeyText(const QString& Host, const QString& KeyType, const QString& Fingerprint, bool Changed) {
  const QString head =
      Changed ? QStringLiteral("The host key of the SSH server \"%1\" differs from the stored server fingerprint.\n"
                               "A changed key can also mean that another computer answers in the server's place.")
                    .arg(Host)
              : QStringLiteral("The SSH server \"%1\" presents a host key that is not known yet.").arg(Host);
  // The two-argument arg() fills both places in one pass: a "%2" inside KeyType stays text and is
  // not replaced by the fingerprint.
  return head + QStringLiteral("\n\nKey type: %1\nFingerprint: %2\n\nTrust this key and log in?").arg(KeyType, Fingerprint);
}

bool TUiPrompts::TrustHostCertificate(const QString& Address, const QString& Thumbprint, bool Changed) {
  // Comparing with Yes makes None, Ok and Cancel refusals too. The empty title lets the kind
  // supply its own.
  return ShowMessage(TPromptKind::TrustCertificate, {}, TrustCertificateText(Address, Thumbprint, Changed)) ==
         TPromptAnswer::Yes;
}

bool TUiPrompts::TrustSftpHostKey(const QString& Host, const QString& KeyType, const QString& Fingerprint,
                                  bool Changed) {
  return ShowMessage(TPromptKind::TrustHostKey, {}, TrustHostKeyText(Host, KeyType, Fingerprint, Changed)) ==
         TPromptAnswer::Yes;
}

// Chooses until one of three things ends the loop: an empty name, a name that needs no question,
// or a Yes. A No opens the choice again with the refused name proposed.
QString TUiPrompts::SaveFileName(const TFileDialogRequest& Request) {
  TFileDialogRequest Ask = Request;
  for (;;) {
    // The suffix goes on before the existence test, so "report" is checked and asked about as
    // "report.txt", the name that is returned.
    const QString Name = WithDefaultSuffix(ChooseSaveFileName(Ask), Request.DefaultSuffix);
    if (Name.isEmpty() || !Request.ConfirmOverwrite || !QFileInfo::exists(Name)) return Name;
    if (AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(Name),
                 QStringLiteral("Confirm Save As")))
      return Name;
    Ask.FileName = Name;
  }
}

void SetUpMessageBox(QMessageBox& Box, TPromptKind Kind, const QString& Title, const QString& Text) {
  Box.setWindowTitle(PromptTitle(Kind, Title));
  // Without this Qt guesses the format and could render a text with tags as markup.
  Box.setTextFormat(Qt::PlainText);
  Box.setText(Text);
  switch (Kind) {
    case TPromptKind::Error:
      Box.setIcon(QMessageBox::Critical);
      Box.setStandardButtons(QMessageBox::Ok);
      break;
    case TPromptKind::Warning:
      Box.setIcon(QMessageBox::Warning);
      Box.setStandardButtons(QMessageBox::Ok);
      break;
    case TPromptKind::YesNo:
      Box.setIcon(QMessageBox::Question);
      Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case TPromptKind::TrustCertificate:
    case TPromptKind::TrustHostKey:
      // Trusting must be a decision: No is the default and Esc.
      Box.setIcon(QMessageBox::Warning);
      Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // Comes after setStandardButtons, since the default has to be a button the box already has.
      Box.setDefaultButton(QMessageBox::No);
      break;
    case TPromptKind::YesNoCancel:
      Box.setIcon(QMessageBox::Question);
      Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    default:
      Box.setIcon(QMessageBox::Information);
      Box.setStandardButtons(QMessageBox::Ok);
      break;
  }
}

TPromptAnswer TQtUiPrompts::ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) {
  QMessageBox Box(FParent);
  SetUpMessageBox(Box, Kind, Title, Text);
  switch (Box.exec()) {
    case QMessageBox::Yes: return TPromptAnswer::Yes;
    case QMessageBox::No: return TPromptAnswer::No;
    case QMessageBox::Cancel: return TPromptAnswer::Cancel;
    case QMessageBox::Ok: return TPromptAnswer::Ok;
    // Closing a question without a button must not count as consent: it gives Cancel where the box
    // offers one, otherwise No. None is never returned from here.
    default:  // closed by Esc or the window's close button
      return Kind == TPromptKind::YesNo || Kind == TPromptKind::TrustCertificate ||
                     Kind == TPromptKind::TrustHostKey
                 ? TPromptAnswer::No
             : Kind == TPromptKind::YesNoCancel ? TPromptAnswer::Cancel
                                                : TPromptAnswer::Ok;
  }
}

namespace {

void SetUp(QFileDialog& Dialog, const TFileDialogRequest& Request) {
  Dialog.setWindowTitle(Request.Title);
  if (!Request.InitialDir.isEmpty()) Dialog.setDirectory(Request.InitialDir);
  if (!Request.Filters.isEmpty()) {
    Dialog.setNameFilters(Request.Filters);
    // An index out of range leaves the dialog's own initial filter instead of reading past the
    // list.
    if (Request.FilterIndex >= 0 && Request.FilterIndex < Request.Filters.size())
      Dialog.selectNameFilter(Request.Filters[Request.FilterIndex]);
  }
  // Comes after setDirectory: a full path, such as the refused name SaveFileName proposes again,
  // moves the dialog to its own directory and has to win over InitialDir.
  if (!Request.FileName.isEmpty()) Dialog.selectFile(Request.FileName);
  Dialog.setDefaultSuffix(Request.DefaultSuffix);
}

QString Chosen(QFileDialog& Dialog) {
  if (Dialog.exec() != QDialog::Accepted) return {};
  const QStringList Files = Dialog.selectedFiles();
  return Files.isEmpty() ? QString() : Files.first();
}

}  // namespace

QString TQtUiPrompts::OpenFileName(const TFileDialogRequest& Request) {
  QFileDialog Dialog(FParent);
  SetUp(Dialog, Request);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  return Chosen(Dialog);
}

// Both the dialog and WithDefaultSuffix can add the suffix; it is not doubled, since
// WithDefaultSuffix leaves a name with a dot alone.
QString TQtUiPrompts::ChooseSaveFileName(const TFileDialogRequest& Request) {
  QFileDialog Dialog(FParent);
  SetUp(Dialog, Request);
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setFileMode(QFileDialog::AnyFile);
  Dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked through the prompts
  return Chosen(Dialog);
}

QString TQtUiPrompts::ChooseFolder(const QString& Title, const QString& InitialDir) {
  QFileDialog Dialog(FParent);
  Dialog.setWindowTitle(Title);
  if (!InitialDir.isEmpty()) Dialog.setDirectory(InitialDir);
  Dialog.setFileMode(QFileDialog::Directory);
  Dialog.setOption(QFileDialog::ShowDirsOnly);
  return Chosen(Dialog);
}

int TQtUiPrompts::ShowModal(QDialog& Form) { return Form.exec(); }

bool TQtUiPrompts::InputText(const QString& Caption, const QString& Prompt, QString& Value) {
  QInputDialog Dialog(FParent);
  Dialog.setWindowTitle(Caption);
  // Has to run before the loop over the labels, which can only change a label that exists.
  Dialog.setLabelText(Prompt);
  Dialog.setTextValue(Value);
  Dialog.setInputMode(QInputDialog::TextInput);
  // The prompt may quote names from a server: never markup.
  for (QLabel* Label : Dialog.findChildren<QLabel*>()) Label->setTextFormat(Qt::PlainText);
  if (Dialog.exec() != QDialog::Accepted) return false;
  Value = Dialog.textValue();
  return true;
}
