/*
 * Asks the user for one of three backup types and turns the answer into a TBkpTypeChoice. A click
 * on a radio button goes to rbBkpTypeClick, which passes the choice to FState and copies the
 * resulting BackupEnabled to btBackup. The two push buttons end the dialog through accept and
 * reject. ShowBkpTypeDlg holds the form on its stack and reads the checked button only after an
 * accepted result.
 */
#include "window/BkpTypeDlg.h"

#include <QButtonGroup>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/StyledLabels.h"
#include "controls/UiPrompts.h"

TBkpTypeDlgForm::TBkpTypeDlgForm(const TBkpTypeDlgTexts& ATexts, QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("BkpTypeDlgForm"));
  setWindowTitle(QString::fromStdString(ATexts.Caption));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(12, 12, 12, 12);

  mstNote = new TMultiStyleText(this);
  mstNote->setObjectName(QStringLiteral("mstNote"));
  mstNote->SetWordWrap(true);
  mstNote->SetCaption(QString::fromStdString(ATexts.mstNote));
  mstNote->setMinimumHeight(64);
  Layout->addWidget(mstNote);
  Layout->addSpacing(8);

  LabelTitle = new QLabel(QString::fromStdString(ATexts.LabelTitle), this);
  LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  LabelTitle->setTextFormat(Qt::PlainText);
  QFont Bold = LabelTitle->font();
  Bold.setBold(true);
  LabelTitle->setFont(Bold);
  Layout->addWidget(LabelTitle);

  auto* Group = new QButtonGroup(this);
  // AButton refers to the member pointer itself, so the helper fills rbFull, rbDiff and rbIgnore.
  // The slot captures AChoice by value because it runs long after this helper has returned.
  const auto Radio = [&](QRadioButton*& AButton, const char* AName, const std::string& AText, TBkpTypeChoice AChoice) {
    AButton = new QRadioButton(QString::fromStdString(AText), this);
    AButton->setObjectName(QString::fromLatin1(AName));
    Group->addButton(AButton);
    // clicked is not emitted by setChecked, so checking a button from code would leave btBackup as
    // it was.
    connect(AButton, &QRadioButton::clicked, this, [this, AChoice] { rbBkpTypeClick(AChoice); });
    Layout->addWidget(AButton);
  };
  Radio(rbFull, "rbFull", ATexts.rbFull, btcFull);
  Radio(rbDiff, "rbDiff", ATexts.rbDiff, btcDiff);
  Radio(rbIgnore, "rbIgnore", ATexts.rbIgnore, btcIgnore);
  Layout->addSpacing(8);

  auto* Buttons = new QHBoxLayout;
  btBackup = new QPushButton(QString::fromStdString(ATexts.btBackup), this);
  btBackup->setObjectName(QStringLiteral("btBackup"));
  // QDialog clicks the default button on Enter only while it is enabled, so Enter cannot accept
  // before a type is chosen.
  btBackup->setEnabled(false);
  btBackup->setDefault(true);
  btCancel = new QPushButton(QString::fromStdString(ATexts.btCancel), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  connect(btBackup, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  Buttons->addStretch(1);
  Buttons->addWidget(btBackup);
  Buttons->addWidget(btCancel);
  Layout->addLayout(Buttons);

  // Wide enough for the longest choice on one line; the note wraps to it.
  setMinimumWidth(std::max(480, rbFull->sizeHint().width() + 48));
  adjustSize();
}

// Reads the buttons, not FState, so the result is what the dialog shows.
TBkpTypeChoice TBkpTypeDlgForm::Checked() const {
  if (rbFull->isChecked()) return btcFull;
  if (rbDiff->isChecked()) return btcDiff;
  if (rbIgnore->isChecked()) return btcIgnore;
  return btcNone;
}

void TBkpTypeDlgForm::rbBkpTypeClick(TBkpTypeChoice AChoice) {
  FState.rbBkpTypeClick(AChoice);
  btBackup->setEnabled(FState.BackupEnabled);
}

TBkpTypeChoice ShowBkpTypeDlg(TUiPrompts& APrompts, QWidget* AParent, const TBkpTypeDlgTexts& ATexts) {
  TBkpTypeDlgForm Form(ATexts, AParent);
  // Escape and the title bar's close button reject the dialog, so they end here as Cancel does.
  if (APrompts.ShowModal(Form) != QDialog::Accepted) return btcNone;
  return Form.Checked();
}
