/*
 * Lets the user pick a datastore, folder and file name for a restored disk and closes with OK only
 * when the target passes the check. Init fills the fields, the grid and the list of disks to
 * compare with; each toggle in the grid refreshes the OK button. OKClick copies the grid's choice
 * into SelectedStorage, which is where GetValues takes it from, so the values are complete only
 * after acceptance.
 */
#include "wizards/ESXDiskDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QVBoxLayout>

#include "controls/UiPrompts.h"
#include "wizards/StorageGridView.h"
#include "wizards/WidgetKit.h"

TESXDiskDlgForm::TESXDiskDlgForm(TUiPrompts& Prompts, QWidget* Parent) : QDialog(Parent), FPrompts(Prompts) {
  setObjectName("ESXDiskDlgForm");
  setWindowTitle("Disk Dialog");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(12);
  setFont(f);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Named(PlainLabel("Virtual Disk folder (within selected storage)", this), "Label1"));
  FFolder = new QLineEdit(this);
  FFolder->setObjectName("edDiskFolder");
  v->addWidget(FFolder);
  v->addWidget(Named(PlainLabel("Virtual Disk file name", this), "LabelDiskFileName"));
  FFileName = new QLineEdit(this);
  FFileName->setObjectName("edDiskFileName");
  v->addWidget(FFileName);
  v->addWidget(Named(PlainLabel("Virtual Disk storage", this), "LabelDiskStorage"));
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("dgRPInfoScroll");
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from the file name straight to the grid's rows
  // Created without a parent because setWidget hands it to the scroll area, which then owns and
  // deletes it.
  FGrid = new TStorageGridView;
  scroll->setWidget(FGrid);
  scroll->setWidgetResizable(true);
  v->addWidget(scroll, 1);
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("btOK");
  // With auto-default off on both buttons, Enter in a text field presses neither of them.
  FOK->setAutoDefault(false);
  FCancel = new QPushButton("Cancel", this);
  FCancel->setObjectName("btCancel");
  FCancel->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(FOK);
  row->addWidget(FCancel);
  v->addLayout(row);
  connect(FOK, &QPushButton::clicked, this, [this] {
    // An exception must not pass through Qt's signal delivery, so whatever OKClick throws ends as
    // a message and the dialog stays open.
    try {
      OKClick();
    } catch (...) {
      FPrompts.ShowError("Unknown error");
    }
  });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  FGrid->OnToggled = [this] { RefreshStorageOKButton(); };
  resize(584, 462);
  RefreshStorageOKButton();
}

TESXDiskDlgForm::~TESXDiskDlgForm() {
  // The pool objects and the image list belong to the wizard.
  FGrid->OnToggled = nullptr;
  // The grid is a child widget, deleted by the base class after this body. It lets go of the
  // borrowed objects now, with the callback already cut so that clearing cannot call back into the
  // dialog.
  FGrid->Clear();
  FGrid->SetImages(nullptr);
}

void TESXDiskDlgForm::SetImages(TCustomImageList* Images) { FGrid->SetImages(Images); }
void TESXDiskDlgForm::SetCheckBoxSize(QSize Size) { FGrid->SetBoxSize(Size); }
void TESXDiskDlgForm::SetDefaultRowHeight(int Height) { FGrid->SetRowHeight(Height); }
void TESXDiskDlgForm::SetTitleLook(const QFont& Font, const QColor& Color) { FGrid->SetTitleLook(Font, Color); }

void TESXDiskDlgForm::Init(TObjContentInfo* AResourcePoolObjContent, const TRestoreDisksArray& AExistingDisks,
                           int AExistingDisksCount, const TRestoreStorage& ADiskStorage,
                           const std::string& ADiskFolder, const std::string& ADiskFileName) {
  FFolder->setText(QString::fromStdString(ADiskFolder));
  FFileName->setText(QString::fromStdString(ADiskFileName));
  FGrid->Fill(AResourcePoolObjContent, ADiskStorage.DSName, true);
  ExistingDisks = ExistingDisksOf(AExistingDisks, AExistingDisksCount);
  // Comes last because the width asked for is that of the filled table.
  FitGridWidth();
}

void TESXDiskDlgForm::FitGridWidth() {
  // Wider than its designed size where the datastore table needs it, within the screen; a
  // table wider still ends its columns in "…".
  const auto* area = FGrid->parentWidget() ? qobject_cast<QScrollArea*>(FGrid->parentWidget()->parentWidget()) : nullptr;
  // The grid's parent is the scroll area's viewport, hence the two steps up; without a scroll area
  // the size stays as it is.
  if (!area) return;
  const QMargins m = layout()->contentsMargins();
  // The vertical scroll bar is counted even while hidden, so that its appearance does not cover
  // the last column.
  const int chrome = m.left() + m.right() + 2 * area->frameWidth() + area->verticalScrollBar()->sizeHint().width();
  int wanted = FGrid->ContentWidth() + chrome;
  // At most nine tenths of the usable screen: 1728 pixels on one 1920 wide.
  if (const QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width() * 9 / 10);
  // Grows only: from a width of 584, a wanted 700 resizes the dialog and a wanted 500 leaves it
  // alone.
  if (wanted > width()) resize(wanted, height());
}

void TESXDiskDlgForm::GetValues(TRestoreStorage& ADiskStorage, std::string& ADiskFolder,
                                std::string& ADiskFileName) const {
  ADiskStorage = SelectedStorage;
  ADiskFolder = FFolder->text().toStdString();
  ADiskFileName = FileNameWithoutExt(FFileName->text().toStdString());
}

void TESXDiskDlgForm::RefreshStorageOKButton() {
  // A throwaway target, so that refreshing the button leaves SelectedStorage to OKClick.
  TRestoreStorage scratch;
  FOK->setEnabled(FGrid->GetSelectedStorage(scratch));
}

void TESXDiskDlgForm::OKClick() {
  const bool have = FGrid->GetSelectedStorage(SelectedStorage);
  // Drops the datastore of an earlier OK that failed the check, so it cannot pass for the present
  // choice.
  if (!have) ClearRestoreStorage(SelectedStorage);
  std::string error;
  if (!CheckESXDiskTarget(have, SelectedStorage.DSName, FFolder->text().toStdString(),
                          FFileName->text().toStdString(), ExistingDisks, error)) {
    // The dialog stays open with the input intact, ready to be corrected.
    FPrompts.ShowError(QString::fromStdString(error));
    return;
  }
  accept();
}
