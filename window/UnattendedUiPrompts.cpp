/*
 * Answers each prompt at once without showing anything: a line goes to FOut through Write and the
 * caller gets a refusal, or Ok for a message that asks nothing. Callers therefore need no special
 * path for an unattended run, as they see the same results as when a user declines.
 */
#include "window/UnattendedUiPrompts.h"

#include <QDialog>

void TUnattendedUiPrompts::Write(const QString& ATitle, const QString& AText) {
  const QByteArray Line = (QStringLiteral("BrontavexG2: ") + ATitle + QStringLiteral(": ") + AText).toUtf8();
  std::fprintf(FOut, "%s\n", Line.constData());
  // Flushed line by line, so a message is not left in the buffer if the process ends abruptly
  // later.
  std::fflush(FOut);
}

TPromptAnswer TUnattendedUiPrompts::ShowMessage(TPromptKind Kind, const QString& Title, const QString& Text) {
  Write(PromptTitle(Kind, Title), Text);
  switch (Kind) {
    case TPromptKind::YesNo: return TPromptAnswer::No;
    case TPromptKind::YesNoCancel: return TPromptAnswer::Cancel;
    default: return TPromptAnswer::Ok;
  }
}

QString TUnattendedUiPrompts::OpenFileName(const TFileDialogRequest& Request) {
  Write(Request.Title, QStringLiteral("no file chosen in an unattended run"));
  return {};
}

QString TUnattendedUiPrompts::ChooseFolder(const QString& Title, const QString&) {
  Write(Title, QStringLiteral("no folder chosen in an unattended run"));
  return {};
}

int TUnattendedUiPrompts::ShowModal(QDialog& Form) {
  Write(Form.windowTitle(), QStringLiteral("not shown in an unattended run"));
  return QDialog::Rejected;
}

// Value stays as the caller passed it; false tells that it holds no answer.
bool TUnattendedUiPrompts::InputText(const QString& Caption, const QString&, QString&) {
  Write(Caption, QStringLiteral("no text entered in an unattended run"));
  return false;
}

QString TUnattendedUiPrompts::ChooseSaveFileName(const TFileDialogRequest& Request) {
  Write(Request.Title, QStringLiteral("no file chosen in an unattended run"));
  return {};
}
