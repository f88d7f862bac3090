#include "controls/UiPrompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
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
  }
  return "?";
}

QString PromptTitle(TPromptKind Kind, const QString& Title) {
  if (!Title.isEmpty()) return Title;
  switch (Kind) {
    case TPromptKind::Error: return QStringLiteral("Error");
    case TPromptKind::Information: return QStringLiteral("Information");
    case TPromptKind::Warning: return QStringLiteral("Warning");
    default: return QStringLiteral("Confirm");
  }
}

QString WithDefaultSuffix(const QString& FileName, const QString& DefaultSuffix) {
  if (FileName.isEmpty() || DefaultSuffix.isEmpty()) return FileName;
  if (QFileInfo(FileName).fileName().contains(u'.')) return FileName;
  return FileName + u'.' + DefaultSuffix;
}

QString TUiPrompts::SaveFileName(const TFileDialogRequest& Request) {
  TFileDialogRequest Ask = Request;
  for (;;) {
    const QString Name = WithDefaultSuffix(ChooseSaveFileName(Ask), Request.DefaultSuffix);
    if (Name.isEmpty() || !Request.ConfirmOverwrite || !QFileInfo::exists(Name)) return Name;
    if (AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(Name),
                 QStringLiteral("Confirm Save As")))
      return Name;
    Ask.FileName = Name;
  }
}

TPromptAnswer TQtUiPrompts::ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) {
  QMessageBox Box(FParent);
  Box.setWindowTitle(PromptTitle(Kind, Title));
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
    case TPromptKind::YesNoCancel:
      Box.setIcon(QMessageBox::Question);
      Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    default:
      Box.setIcon(QMessageBox::Information);
      Box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  switch (Box.exec()) {
    case QMessageBox::Yes: return TPromptAnswer::Yes;
    case QMessageBox::No: return TPromptAnswer::No;
    case QMessageBox::Cancel: return TPromptAnswer::Cancel;
    case QMessageBox::Ok: return TPromptAnswer::Ok;
    default:  // closed by Esc or the window's close button
      return Kind == TPromptKind::YesNo ? TPromptAnswer::No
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
    if (Request.FilterIndex >= 0 && Request.FilterIndex < Request.Filters.size())
      Dialog.selectNameFilter(Request.Filters[Request.FilterIndex]);
  }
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
