/*
 * Builds a dialog with a prompt, a masked edit and two buttons, and wraps a single use of it in a
 * function that creates the form on the stack, runs it through the prompts and copies the text out
 * once the form was accepted.
 */
#include "wizards/PasswordDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/UiPrompts.h"

TPasswordDlgForm::TPasswordDlgForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("PasswordDlgForm");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* v = new QVBoxLayout(this);
  FLabel = new QLabel(this);
  FLabel->setObjectName("LabelPassword");
  // The prompt quotes a file name: never markup.
  FLabel->setTextFormat(Qt::PlainText);
  FEdit = new QLineEdit(this);
  FEdit->setObjectName("EditPasword");
  FEdit->setEchoMode(QLineEdit::Password);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btOK");
  // Enter in the edit presses this button, so the password can be typed and confirmed without the
  // mouse.
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btCancel");
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  v->addWidget(FLabel);
  v->addWidget(FEdit);
  v->addStretch(1);
  v->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(392, 113);
  FEdit->setFocus();
}

void TPasswordDlgForm::SetPrompt(const QString& Prompt) { FLabel->setText(Prompt); }

QString TPasswordDlgForm::Password() const { return FEdit->text(); }

bool ShowPasswordDlg(TUiPrompts& Prompts, const std::string& ACaption, const std::string& APrompt,
                     std::string& APassword, QWidget* Parent) {
  TPasswordDlgForm form(Parent);
  form.setWindowTitle(QString::fromStdString(ACaption));
  form.SetPrompt(QString::fromStdString(APrompt));
  // Any other result returns before APassword is written. An empty password confirmed with OK
  // still counts as an answer.
  if (Prompts.ShowModal(form) != QDialog::Accepted) return false;
  APassword = form.Password().toStdString();
  return true;
}
