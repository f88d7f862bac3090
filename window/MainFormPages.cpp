// The window's pages: the Welcome tab's wizard rows, the Backup tab's overview, the Logs tab's
// grid and the Action page; and the key and mouse handling of their labels and grids.
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include "controls/BusyProgressBar.h"
#include "controls/FormImageLists.h"
#include "controls/ImageListResource.h"
#include "controls/SpeedButton.h"
#include "foundation/DateTime.h"
#include "window/LogGrid.h"
#include "window/MainForm.h"
#include "window/MainFormUi.h"
#include "window/RunLogGrid.h"

namespace {

// The link label's normal colour, and below it the one used while the mouse is over it.
const char* const kLinkColor = "#0066cc";
const char* const kLinkHotColor = "#3366ff";

// Returns the complete style sheet, because setting one replaces the one before: a colour on its
// own would lose the font and the underline.
QString LinkStyle(const char* AColor) {
  return QStringLiteral("QLabel { font-family: 'Segoe UI'; font-size: 16px; text-decoration: underline; color: %1; }")
      .arg(QLatin1String(AColor));
}

// The type is tested before the cast, which is valid only for a key event. Key_Return is the main
// key and Key_Enter the one on the keypad.
bool IsEnterOrSpace(const QEvent* Event) {
  if (Event->type() != QEvent::KeyPress) return false;
  const auto* Key = static_cast<const QKeyEvent*>(Event);
  return Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter || Key->key() == Qt::Key_Space;
}

}  // namespace

// Builds one row per wizard, with a picture button on the left and a title above its description
// on the right. Button and title start the same command: the button through the connections at the
// end, the title through FilterWindowEvent.
QWidget* TMainForm::CreateWelcomeTab() {
  auto* Tab = new QWidget;
  Tab->setObjectName(QStringLiteral("tsWelcome"));
  auto* Grid = new QGridLayout(Tab);
  Grid->setContentsMargins(16, 16, 16, 16);
  Grid->setHorizontalSpacing(16);
  Grid->setVerticalSpacing(20);
  struct TRow {
    // Button and Title are references to the pointers in FUi, so the loop that creates the widgets
    // also fills those fields. The connections below and the event filter depend on them.
    TKPXSpeedButtonEx*& Button;
    QLabel*& Title;
    const char* ButtonName;
    const char* TitleName;
    const char* DescName;
    QString TitleText;
    QString DescText;
    // Index of the button's picture in ImageListWizard.
    int Image;
  };
  TRow Rows[] = {
      {FUi->sbBackupWizard, FUi->LabelBackupWiz1, "sbBackupWizard", "LabelBackupWiz1", "LabelBackupWiz2",
       QStringLiteral("Backup Wizard"),
       QStringLiteral("The backup settings wizard helps you set a backup of virtual machines on the VMware vCenter "
                      "and VMware ESX(i)  servers  (versions 5.5 -  6.5)."),
       0},
      {FUi->sbRestore, FUi->LabelRestoreWiz1, "sbRestore", "LabelRestoreWiz1", "LabelRestoreWiz2",
       QStringLiteral("Restore Wizard"),
       QStringLiteral("Restore virtual machines, disks from backup to VMware ESX(i) servers (versions 5.5 \u2013 6.5)."),
       1},
      {FUi->sbConvert, FUi->LabelConvertWiz1, "sbConvert", "LabelConvertWiz1", "LabelConvertWiz2",
       QStringLiteral("Convert backup to other virtual disk file format"),
       QStringLiteral("Convert backup to another virtual disk file format, type."), 2},
  };
  int Row = 0;
  for (TRow& R : Rows) {
    R.Button = new TKPXSpeedButtonEx(Tab);
    R.Button->setObjectName(QString::fromLatin1(R.ButtonName));
    R.Button->setFixedSize(64, 64);
    R.Button->SetImages(FUi->ImageListWizard);
    R.Button->SetImageIndex(R.Image);
    R.Button->SetFlatUp(true);
    R.Title = new QLabel(R.TitleText, Tab);
    R.Title->setObjectName(QString::fromLatin1(R.TitleName));
    R.Title->setTextFormat(Qt::PlainText);
    QFont Bold = R.Title->font();
    Bold.setBold(true);
    // Two points larger than the label's own font, so 9 becomes 11.
    Bold.setPointSize(Bold.pointSize() + 2);
    R.Title->setFont(Bold);
    // A QLabel takes no focus by default. With this policy Tab and a click can reach the title, so
    // Enter and Space work on it.
    R.Title->setFocusPolicy(Qt::StrongFocus);
    R.Title->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so mouse and keys are caught in FilterWindowEvent.
    R.Title->installEventFilter(this);
    auto* Desc = new QLabel(R.DescText, Tab);
    Desc->setObjectName(QString::fromLatin1(R.DescName));
    Desc->setTextFormat(Qt::PlainText);
    Desc->setWordWrap(true);
    Desc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* Text = new QVBoxLayout;
    Text->setSpacing(4);
    Text->addWidget(R.Title);
    Text->addWidget(Desc, 1);
    // The title takes the focus; its button shows it with a focus rectangle and hands it on.
    R.Button->SetFocusControl(R.Title);
    R.Button->SetFocusRectDraw(true);
    R.Button->SetFocusControlOnClick(true);
    Grid->addWidget(R.Button, Row, 0, Qt::AlignTop);
    Grid->addLayout(Text, Row, 1);
    ++Row;
  }
  Grid->setColumnStretch(1, 1);
  // After three rows Row is 3, an empty row that takes all spare height and keeps the wizards at
  // the top.
  Grid->setRowStretch(Row, 1);
  // True here means a start from the Welcome page: the wizard opens empty and the window goes to
  // the Backup page afterwards.
  connect(FUi->sbBackupWizard, &QAbstractButton::clicked, this,
          [this] { Guarded([this] { ActChangeSettingsExecute(true); }); });
  // True opens the restore wizard, false on the next line the conversion wizard.
  connect(FUi->sbRestore, &QAbstractButton::clicked, this, [this] { Guarded([this] { WizardClick(true); }); });
  connect(FUi->sbConvert, &QAbstractButton::clicked, this, [this] { Guarded([this] { WizardClick(false); }); });
  return Tab;
}

// Builds the overview text, the link label that stands in for it, and the row of command buttons.
// RefreshSettingsOverview later decides which of text and label is visible.
QWidget* TMainForm::CreateBackupTab() {
  auto* Tab = new QWidget;
  Tab->setObjectName(QStringLiteral("tsBackup"));
  auto* Layout = new QVBoxLayout(Tab);
  FUi->RichEditInfo = new QTextEdit(Tab);
  FUi->RichEditInfo->setObjectName(QStringLiteral("RichEditInfo"));
  FUi->RichEditInfo->setReadOnly(true);
  // A caret the arrows move: the keyboard shows where it is and scrolls the overview.
  FUi->RichEditInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FUi->RichEditInfo->setAcceptRichText(false);
  FUi->RichEditInfo->setUndoRedoEnabled(false);
  // Long lines are not wrapped but scroll sideways, so each line of the overview stays one line.
  FUi->RichEditInfo->setLineWrapMode(QTextEdit::NoWrap);
  // The filter sits on the viewport because a scroll area receives its mouse events there and not
  // on the text widget itself.
  FUi->RichEditInfo->viewport()->installEventFilter(this);
  FUi->LabelSetupBackup = new QLabel(QStringLiteral("Specify virtual machine backup settings"), Tab);
  FUi->LabelSetupBackup->setObjectName(QStringLiteral("LabelSetupBackup"));
  FUi->LabelSetupBackup->setTextFormat(Qt::PlainText);
  FUi->LabelSetupBackup->setStyleSheet(LinkStyle(kLinkColor));
  FUi->LabelSetupBackup->setCursor(Qt::PointingHandCursor);
  FUi->LabelSetupBackup->setAlignment(Qt::AlignCenter);
  FUi->LabelSetupBackup->installEventFilter(this);
  // Starts hidden, since label and overview have the same stretch and would otherwise share the
  // page until the first refresh.
  FUi->LabelSetupBackup->hide();
  Layout->addWidget(FUi->RichEditInfo, 1);
  Layout->addWidget(FUi->LabelSetupBackup, 1);
  auto* Buttons = new QHBoxLayout;
  // Makes a button for an existing action. No click is connected here, as the command belongs to
  // the action. The pictures are indexes into ImageListRes.
  const auto Button = [&](const char* AName, QAction* AAction, int AImage) {
    auto* B = new TKPXSpeedButtonEx(Tab);
    B->setObjectName(QString::fromLatin1(AName));
    B->SetImages(FUi->ImageListRes);
    B->SetImageIndex(AImage);
    B->SetAction(AAction);
    B->setMinimumSize(150, 30);
    Buttons->addWidget(B);
    return B;
  };
  // The stretch in front pushes the buttons to the right edge.
  Buttons->addStretch(1);
  Button("btSchedule", FUi->ActScheduleBackup, 2);
  Button("btRunBackup", FUi->ActBackupNow, 4);
  Button("btSettings", FUi->ActChangeSettings, 3);
  Layout->addLayout(Buttons);
  return Tab;
}

// Builds the grid of stored logs with its View and Delete buttons. The model reads FLogInfoList
// directly, so grid rows and list indexes are the same numbers; viewing and deleting rely on that.
QWidget* TMainForm::CreateLogsTab() {
  auto* Tab = new QWidget;
  Tab->setObjectName(QStringLiteral("tsLogs"));
  auto* Layout = new QVBoxLayout(Tab);
  FUi->DrawGridLogs = new QTableView(Tab);
  FUi->DrawGridLogs->setObjectName(QStringLiteral("DrawGridLogs"));
  FLogGridModel = new TLogsTabModel(FLogInfoList, this);
  // The header gets two functions instead of values and asks for the sort column and direction
  // when it needs them. A change of the fields therefore takes only a repaint to show.
  auto* Header = new TSortMarkHeader(
      FUi->ImgListCols, [this] { return FLogGridLastSortCol; }, [this] { return FLogGridSortDirection; },
      FUi->DrawGridLogs);
  FUi->DrawGridLogs->setHorizontalHeader(Header);
  FUi->DrawGridLogs->setModel(FLogGridModel);
  FUi->DrawGridLogs->verticalHeader()->hide();
  FUi->DrawGridLogs->setShowGrid(false);
  FUi->DrawGridLogs->setSelectionBehavior(QAbstractItemView::SelectRows);
  // btDeleteLogClick takes only the first and last selected row and deletes everything between
  // them. A selection with gaps would make it delete logs that were not selected.
  FUi->DrawGridLogs->setSelectionMode(QAbstractItemView::ContiguousSelection);
  FUi->DrawGridLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FUi->DrawGridLogs->setWordWrap(false);
  FUi->DrawGridLogs->setTabKeyNavigation(false);  // rows are chosen with the arrows; Tab leaves
  Header->setSectionResizeMode(QHeaderView::Interactive);
  // Titles start at the left, the sort mark follows them.
  Header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The date column as wide as the locale's date and time need.
  const int DateWidth =
      FUi->DrawGridLogs->fontMetrics().horizontalAdvance(LogDateTimeText(TDateTime::Encode(2026, 12, 28, 23, 58))) + 16;
  // The date column is at least 128 pixels wide: a sample text of 100 gives 116 and so 128, one of
  // 150 gives 166.
  const int Widths[] = {48, std::max(128, DateWidth), 256, 768};
  for (int C = 0; C < 4; ++C) FUi->DrawGridLogs->setColumnWidth(C, Widths[C]);
  const int TextHeight = FUi->DrawGridLogs->fontMetrics().height();
  // Rows are at least 16 pixels high and grow with the font: a text height of 11 gives 16, one of
  // 18 gives 22.
  FUi->DrawGridLogs->verticalHeader()->setDefaultSectionSize(std::max(16, TextHeight + 4));
  Header->setMinimumHeight(std::max(16, TextHeight + 6));
  // On the grid itself, not its viewport, because the grid has the focus and receives the keys.
  FUi->DrawGridLogs->installEventFilter(this);
  connect(Header, &QHeaderView::sectionClicked, this,
          [this](int Column) { Guarded([this, Column] { DrawGridLogsFixedCellClick(Column); }); });
  // The index only shows that a row was hit. btViewLogClick reads the grid's current row, which
  // the click has already set.
  connect(FUi->DrawGridLogs, &QTableView::doubleClicked, this, [this](const QModelIndex& Index) {
    if (Index.isValid()) Guarded([this] { btViewLogClick(); });
  });
  Layout->addWidget(FUi->DrawGridLogs, 1);
  auto* Buttons = new QHBoxLayout;
  FUi->btViewLog = new QPushButton(QStringLiteral("View"), Tab);
  FUi->btViewLog->setObjectName(QStringLiteral("btViewLog"));
  FUi->btDeleteLog = new QPushButton(QStringLiteral("Delete"), Tab);
  FUi->btDeleteLog->setObjectName(QStringLiteral("btDeleteLog"));
  FUi->btViewLog->setIcon(QIcon(QStringLiteral(":/img/X_TXTFILE.svg")));
  FUi->btDeleteLog->setIcon(QIcon(QStringLiteral(":/img/X_DELETE.svg")));
  connect(FUi->btViewLog, &QPushButton::clicked, this, [this] { Guarded([this] { btViewLogClick(); }); });
  connect(FUi->btDeleteLog, &QPushButton::clicked, this, [this] { Guarded([this] { btDeleteLogClick(); }); });
  Buttons->addStretch(1);
  Buttons->addWidget(FUi->btViewLog);
  Buttons->addWidget(FUi->btDeleteLog);
  Layout->addLayout(Buttons);
  return Tab;
}

// Builds the page shown during a run: total progress on top, the current operation below it, then
// the run log and the Stop and Close buttons. The widgets are created in a different order from
// the one they are laid out in; the addLayout and addWidget calls settle the position.
QWidget* TMainForm::CreateActionPage() {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("ActionPage"));
  auto* Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(12, 12, 12, 12);
  const auto Label = [Page](const char* AName, Qt::Alignment AAlign) {
    auto* L = new QLabel(Page);
    L->setObjectName(QString::fromLatin1(AName));
    L->setTextFormat(Qt::PlainText);
    L->setAlignment(AAlign | Qt::AlignVCenter);
    return L;
  };
  // A generic lambda, so each call returns the type it was given and both kinds of bar fit their
  // own field. Bars run from 0 to 100 and show no text, as the labels beside them carry the
  // figures.
  const auto Bar = [](auto* B, const char* AName, int AHeight) {
    B->setObjectName(QString::fromLatin1(AName));
    B->setRange(0, 100);
    B->setValue(0);
    B->setTextVisible(false);
    B->setFixedHeight(AHeight);
    return B;
  };
  FUi->LabelProgressOperation = Label("LabelProgressOperation", Qt::AlignLeft);
  FUi->LabelProgressPerc = Label("LabelProgressPerc", Qt::AlignRight);
  FUi->ProgressBarOperation = Bar(new TBusyProgressBar(Page), "ProgressBarOperation", 8);
  FUi->LabelProgressTotal = Label("LabelProgressTotal", Qt::AlignLeft);
  QFont Bold = FUi->LabelProgressTotal->font();
  Bold.setBold(true);
  FUi->LabelProgressTotal->setFont(Bold);
  FUi->LabelProgressTotalPerc = Label("LabelProgressTotalPerc", Qt::AlignRight);
  // Room for "999.99 GB of 999.99 GB (100%)" whatever the text was when the layout last ran.
  const int PercWidth =
      FUi->LabelProgressPerc->fontMetrics().horizontalAdvance(QStringLiteral("999.99 GB of 999.99 GB (100%)")) + 8;
  // Both figure labels get the same minimum width, so their columns line up and changing figures
  // do not push the texts beside them about.
  FUi->LabelProgressPerc->setMinimumWidth(PercWidth);
  FUi->LabelProgressTotalPerc->setMinimumWidth(PercWidth);
  FUi->ProgressBarTotal = Bar(new QProgressBar(Page), "ProgressBarTotal", 14);
  auto* OpRow = new QHBoxLayout;
  OpRow->addWidget(FUi->LabelProgressOperation, 1);
  OpRow->addWidget(FUi->LabelProgressPerc);
  auto* TotalRow = new QHBoxLayout;
  TotalRow->addWidget(FUi->LabelProgressTotal, 1);
  TotalRow->addWidget(FUi->LabelProgressTotalPerc);
  Layout->addLayout(TotalRow);
  Layout->addWidget(FUi->ProgressBarTotal);
  Layout->addSpacing(6);
  Layout->addLayout(OpRow);
  Layout->addWidget(FUi->ProgressBarOperation);
  Layout->addSpacing(6);

  FUi->DrawGridRunLog = new QTableView(Page);
  FUi->DrawGridRunLog->setObjectName(QStringLiteral("DrawGridRunLog"));
  FRunLogModel = new TRunLogModel(FRunLog, this);
  FUi->DrawGridRunLog->setModel(FRunLogModel);
  // The grid is the delegate's parent and so deletes it; setItemDelegate alone does not take
  // ownership.
  FRunLogDelegate = new TRunLogDelegate(FUi->ImageListMsg, FUi->DrawGridRunLog);
  FUi->DrawGridRunLog->setItemDelegate(FRunLogDelegate);
  FUi->DrawGridRunLog->horizontalHeader()->hide();
  // The one column fills the grid and grows past it with the widest row (FitRunLogColumn),
  // so a long line scrolls sideways instead of being cut.
  FUi->DrawGridRunLog->horizontalHeader()->setStretchLastSection(true);
  // With a single column, scrolling by item could only jump a whole column at a time; by pixel, a
  // long line can be read through.
  FUi->DrawGridRunLog->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  FUi->DrawGridRunLog->verticalHeader()->hide();
  FUi->DrawGridRunLog->verticalHeader()->setDefaultSectionSize(18);
  FUi->DrawGridRunLog->setShowGrid(false);
  FUi->DrawGridRunLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  FUi->DrawGridRunLog->setSelectionMode(QAbstractItemView::SingleSelection);
  FUi->DrawGridRunLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FUi->DrawGridRunLog->setWordWrap(false);
  FUi->DrawGridRunLog->setTabKeyNavigation(false);  // one column: Tab would only walk the rows
  Layout->addWidget(FUi->DrawGridRunLog, 1);

  auto* Buttons = new QHBoxLayout;
  FUi->btStopBackup = new QPushButton(QStringLiteral("Stop"), Page);
  FUi->btStopBackup->setObjectName(QStringLiteral("btStopBackup"));
  FUi->btStopBackup->setIcon(QIcon(QStringLiteral(":/img/X_STOP.svg")));
  // Stop is off when the page is built, as there is no run to stop yet.
  FUi->btStopBackup->setEnabled(false);
  FUi->btClose = new QPushButton(QStringLiteral("Close"), Page);
  FUi->btClose->setObjectName(QStringLiteral("btClose"));
  // Escape works as Close, and btCloseClick does nothing while the button is disabled.
  FUi->btClose->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(FUi->btStopBackup, &QPushButton::clicked, this, [this] { Guarded([this] { btStopBackupClick(); }); });
  connect(FUi->btClose, &QPushButton::clicked, this, [this] { Guarded([this] { btCloseClick(); }); });
  Buttons->addStretch(1);
  Buttons->addWidget(FUi->btStopBackup);
  Buttons->addWidget(FUi->btClose);
  Layout->addLayout(Buttons);
  return Page;
}

// Turns mouse and key events of the watched widgets into commands. True means the event is used
// up; false lets the widget handle it as usual.
bool TMainForm::FilterWindowEvent(QObject* Watched, QEvent* Event) {
  if (Watched == FUi->LabelSetupBackup) {
    // Only a left release starts the wizard. It passes false, so the wizard can start from the
    // current job.
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
      Guarded([this] { ActChangeSettingsExecute(false); });
      return true;
    }
    // Entering and leaving only change the colour, and the event still goes on to the label.
    if (Event->type() == QEvent::Enter) FUi->LabelSetupBackup->setStyleSheet(LinkStyle(kLinkHotColor));
    if (Event->type() == QEvent::Leave) FUi->LabelSetupBackup->setStyleSheet(LinkStyle(kLinkColor));
    return false;
  }
  // The null test is needed because viewport() is called on the pointer; the other widgets are
  // only compared by address.
  if (FUi->RichEditInfo && Watched == FUi->RichEditInfo->viewport()) {
    // A double click on the overview edits the job, but only while the settings action is enabled.
    // Otherwise it stays a normal double click in the text.
    if (Event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton && FUi->ActChangeSettings->isEnabled()) {
      Guarded([this] { ActChangeSettingsExecute(false); });
      return true;
    }
    return false;
  }
  if (Watched == FUi->LabelBackupWiz1 || Watched == FUi->LabelRestoreWiz1 || Watched == FUi->LabelConvertWiz1) {
    const bool Click = Event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton;
    // The mouse acts on release, the keys on press. Everything else goes on to the title, so focus
    // and painting work as usual.
    if (!Click && !IsEnterOrSpace(Event)) return false;
    if (Watched == FUi->LabelBackupWiz1)
      Guarded([this] { ActChangeSettingsExecute(true); });
    else
      Guarded([this, Watched] { WizardClick(Watched == FUi->LabelRestoreWiz1); });
    return true;
  }
  if (Watched == FUi->DrawGridLogs && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // With Shift, Alt or Ctrl held the key is left to the grid. The keypad flag is not among
    // these, so the keypad's Enter still opens a log.
    if (Key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) return false;
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
      if (FUi->btViewLog->isEnabled() && FUi->btViewLog->isVisible()) Guarded([this] { btViewLogClick(); });
      // The key is used up even if the button is disabled or hidden, so the grid does not act on
      // it in its own way.
      return true;
    }
    if (Key->key() == Qt::Key_Delete) {
      if (FUi->btDeleteLog->isEnabled() && FUi->btDeleteLog->isVisible()) Guarded([this] { btDeleteLogClick(); });
      return true;
    }
  }
  return false;
}

// Setting the current page emits a signal only if the page really changes. The signals are blocked
// and PageControlChange is called by hand, so it runs exactly once, even when ANewPage is already
// shown, as after loading a file from the Backup page.
void TMainForm::SelectPage(QWidget* ANewPage) {
  const QSignalBlocker Block(FUi->PageControl);
  FUi->PageControl->setCurrentWidget(ANewPage);
  PageControlChange();
}

// Index 1 of the notebook is the Action page, and index 0 is what btCloseClick returns to.
bool TMainForm::ActionPageShown() const { return FUi->BkNotebook->currentIndex() == 1; }

// Menu and toolbar are turned off so that their commands cannot be chosen while this page is up;
// btCloseClick turns them on again. The focus goes to the run log, so the arrow keys work there at
// once.
void TMainForm::ShowActionPage() {
  FUi->BkNotebook->setCurrentIndex(1);
  menuBar()->setEnabled(false);
  FUi->ToolBarMain->setEnabled(false);
  FUi->DrawGridRunLog->setFocus();
}

void TMainForm::btCloseClick() {
  // Keeps the page in place for as long as Close is disabled, whichever way this method was
  // called.
  if (!FUi->btClose->isEnabled()) return;
  FUi->BkNotebook->setCurrentIndex(0);
  menuBar()->setEnabled(true);
  FUi->ToolBarMain->setEnabled(true);
  // Back on the Settings page: the caption of the job, not of the run.
  SetAppCaption(FAppCaption);
}
