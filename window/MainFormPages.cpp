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
#include "window/RunLogGrid.h"

namespace {

const char* const kLinkColor = "#0066cc";
const char* const kLinkHotColor = "#3366ff";

QString LinkStyle(const char* AColor) {
  return QStringLiteral("QLabel { font-family: 'Segoe UI'; font-size: 16px; text-decoration: underline; color: %1; }")
      .arg(QLatin1String(AColor));
}

bool IsEnterOrSpace(const QEvent* Event) {
  if (Event->type() != QEvent::KeyPress) return false;
  const auto* Key = static_cast<const QKeyEvent*>(Event);
  return Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter || Key->key() == Qt::Key_Space;
}

}  // namespace

QWidget* TMainForm::CreateWelcomeTab() {
  auto* Tab = new QWidget;
  Tab->setObjectName(QStringLiteral("tsWelcome"));
  auto* Grid = new QGridLayout(Tab);
  Grid->setContentsMargins(16, 16, 16, 16);
  Grid->setHorizontalSpacing(16);
  Grid->setVerticalSpacing(20);
  struct TRow {
    TKPXSpeedButtonEx*& Button;
    QLabel*& Title;
    const char* ButtonName;
    const char* TitleName;
    const char* DescName;
    QString TitleText;
    QString DescText;
    int Image;
  };
  TRow Rows[] = {
      {sbBackupWizard, LabelBackupWiz1, "sbBackupWizard", "LabelBackupWiz1", "LabelBackupWiz2",
       QStringLiteral("Backup Wizard"),
       QStringLiteral("The backup settings wizard helps you set a backup of virtual machines on the VMware vCenter "
                      "and VMware ESX(i)  servers  (versions 5.5 -  6.5)."),
       0},
      {sbRestore, LabelRestoreWiz1, "sbRestore", "LabelRestoreWiz1", "LabelRestoreWiz2",
       QStringLiteral("Restore Wizard"),
       QStringLiteral("Restore virtual machines, disks from backup to VMware ESX(i) servers (versions 5.5 \u2013 6.5)."),
       1},
      {sbConvert, LabelConvertWiz1, "sbConvert", "LabelConvertWiz1", "LabelConvertWiz2",
       QStringLiteral("Convert backup to other virtual disk file format"),
       QStringLiteral("Convert backup to another virtual disk file format, type."), 2},
  };
  int Row = 0;
  for (TRow& R : Rows) {
    R.Button = new TKPXSpeedButtonEx(Tab);
    R.Button->setObjectName(QString::fromLatin1(R.ButtonName));
    R.Button->setFixedSize(64, 64);
    R.Button->SetImages(ImageListWizard);
    R.Button->SetImageIndex(R.Image);
    R.Button->SetFlatUp(true);
    R.Title = new QLabel(R.TitleText, Tab);
    R.Title->setObjectName(QString::fromLatin1(R.TitleName));
    R.Title->setTextFormat(Qt::PlainText);
    QFont Bold = R.Title->font();
    Bold.setBold(true);
    Bold.setPointSize(Bold.pointSize() + 2);
    R.Title->setFont(Bold);
    R.Title->setFocusPolicy(Qt::StrongFocus);
    R.Title->setCursor(Qt::PointingHandCursor);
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
  Grid->setRowStretch(Row, 1);
  connect(sbBackupWizard, &QAbstractButton::clicked, this,
          [this] { Guarded([this] { ActChangeSettingsExecute(true); }); });
  connect(sbRestore, &QAbstractButton::clicked, this, [this] { Guarded([this] { WizardClick(true); }); });
  connect(sbConvert, &QAbstractButton::clicked, this, [this] { Guarded([this] { WizardClick(false); }); });
  return Tab;
}

QWidget* TMainForm::CreateBackupTab() {
  auto* Tab = new QWidget;
  Tab->setObjectName(QStringLiteral("tsBackup"));
  auto* Layout = new QVBoxLayout(Tab);
  RichEditInfo = new QTextEdit(Tab);
  RichEditInfo->setObjectName(QStringLiteral("RichEditInfo"));
  RichEditInfo->setReadOnly(true);
  RichEditInfo->setAcceptRichText(false);
  RichEditInfo->setUndoRedoEnabled(false);
  RichEditInfo->setLineWrapMode(QTextEdit::NoWrap);
  RichEditInfo->viewport()->installEventFilter(this);
  LabelSetupBackup = new QLabel(QStringLiteral("Specify virtual machine backup settings"), Tab);
  LabelSetupBackup->setObjectName(QStringLiteral("LabelSetupBackup"));
  LabelSetupBackup->setTextFormat(Qt::PlainText);
  LabelSetupBackup->setStyleSheet(LinkStyle(kLinkColor));
  LabelSetupBackup->setCursor(Qt::PointingHandCursor);
  LabelSetupBackup->setAlignment(Qt::AlignCenter);
  LabelSetupBackup->installEventFilter(this);
  LabelSetupBackup->hide();
  Layout->addWidget(RichEditInfo, 1);
  Layout->addWidget(LabelSetupBackup, 1);
  auto* Buttons = new QHBoxLayout;
  const auto Button = [&](const char* AName, QAction* AAction, int AImage) {
    auto* B = new TKPXSpeedButtonEx(Tab);
    B->setObjectName(QString::fromLatin1(AName));
    B->SetImages(ImageListRes);
    B->SetImageIndex(AImage);
    B->SetAction(AAction);
    B->setMinimumSize(150, 30);
    Buttons->addWidget(B);
    return B;
  };
  Buttons->addStretch(1);
  Button("btSchedule", ActScheduleBackup, 2);
  Button("btRunBackup", ActBackupNow, 4);
  Button("btSettings", ActChangeSettings, 3);
  Layout->addLayout(Buttons);
  return Tab;
}

QWidget* TMainForm::CreateLogsTab() {
  auto* Tab = new QWidget;
  Tab->setObjectName(QStringLiteral("tsLogs"));
  auto* Layout = new QVBoxLayout(Tab);
  DrawGridLogs = new QTableView(Tab);
  DrawGridLogs->setObjectName(QStringLiteral("DrawGridLogs"));
  FLogGridModel = new TLogsTabModel(FLogInfoList, this);
  auto* Header = new TSortMarkHeader(
      ImgListCols, [this] { return FLogGridLastSortCol; }, [this] { return FLogGridSortDirection; }, DrawGridLogs);
  DrawGridLogs->setHorizontalHeader(Header);
  DrawGridLogs->setModel(FLogGridModel);
  DrawGridLogs->verticalHeader()->hide();
  DrawGridLogs->setShowGrid(false);
  DrawGridLogs->setSelectionBehavior(QAbstractItemView::SelectRows);
  DrawGridLogs->setSelectionMode(QAbstractItemView::ContiguousSelection);
  DrawGridLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DrawGridLogs->setWordWrap(false);
  Header->setSectionResizeMode(QHeaderView::Interactive);
  // Titles start at the left, the sort mark follows them.
  Header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The date column as wide as the locale's date and time need.
  const int DateWidth =
      DrawGridLogs->fontMetrics().horizontalAdvance(LogDateTimeText(TDateTime::Encode(2026, 12, 28, 23, 58))) + 16;
  const int Widths[] = {48, std::max(128, DateWidth), 256, 768};
  for (int C = 0; C < 4; ++C) DrawGridLogs->setColumnWidth(C, Widths[C]);
  const int TextHeight = DrawGridLogs->fontMetrics().height();
  DrawGridLogs->verticalHeader()->setDefaultSectionSize(std::max(16, TextHeight + 4));
  Header->setMinimumHeight(std::max(16, TextHeight + 6));
  DrawGridLogs->installEventFilter(this);
  connect(Header, &QHeaderView::sectionClicked, this,
          [this](int Column) { Guarded([this, Column] { DrawGridLogsFixedCellClick(Column); }); });
  connect(DrawGridLogs, &QTableView::doubleClicked, this, [this](const QModelIndex& Index) {
    if (Index.isValid()) Guarded([this] { btViewLogClick(); });
  });
  Layout->addWidget(DrawGridLogs, 1);
  auto* Buttons = new QHBoxLayout;
  btViewLog = new QPushButton(QStringLiteral("View"), Tab);
  btViewLog->setObjectName(QStringLiteral("btViewLog"));
  btDeleteLog = new QPushButton(QStringLiteral("Delete"), Tab);
  btDeleteLog->setObjectName(QStringLiteral("btDeleteLog"));
  btViewLog->setIcon(QIcon(QStringLiteral(":/img/X_TXTFILE.svg")));
  btDeleteLog->setIcon(QIcon(QStringLiteral(":/img/X_DELETE.svg")));
  connect(btViewLog, &QPushButton::clicked, this, [this] { Guarded([this] { btViewLogClick(); }); });
  connect(btDeleteLog, &QPushButton::clicked, this, [this] { Guarded([this] { btDeleteLogClick(); }); });
  Buttons->addStretch(1);
  Buttons->addWidget(btViewLog);
  Buttons->addWidget(btDeleteLog);
  Layout->addLayout(Buttons);
  return Tab;
}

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
  const auto Bar = [](auto* B, const char* AName, int AHeight) {
    B->setObjectName(QString::fromLatin1(AName));
    B->setRange(0, 100);
    B->setValue(0);
    B->setTextVisible(false);
    B->setFixedHeight(AHeight);
    return B;
  };
  LabelProgressOperation = Label("LabelProgressOperation", Qt::AlignLeft);
  LabelProgressPerc = Label("LabelProgressPerc", Qt::AlignRight);
  ProgressBarOperation = Bar(new TBusyProgressBar(Page), "ProgressBarOperation", 8);
  LabelProgressTotal = Label("LabelProgressTotal", Qt::AlignLeft);
  QFont Bold = LabelProgressTotal->font();
  Bold.setBold(true);
  LabelProgressTotal->setFont(Bold);
  LabelProgressTotalPerc = Label("LabelProgressTotalPerc", Qt::AlignRight);
  // Room for "999.99 GB of 999.99 GB (100%)" whatever the text was when the layout last ran.
  const int PercWidth = LabelProgressPerc->fontMetrics().horizontalAdvance(QStringLiteral("999.99 GB of 999.99 GB (100%)")) + 8;
  LabelProgressPerc->setMinimumWidth(PercWidth);
  LabelProgressTotalPerc->setMinimumWidth(PercWidth);
  ProgressBarTotal = Bar(new QProgressBar(Page), "ProgressBarTotal", 14);
  auto* OpRow = new QHBoxLayout;
  OpRow->addWidget(LabelProgressOperation, 1);
  OpRow->addWidget(LabelProgressPerc);
  auto* TotalRow = new QHBoxLayout;
  TotalRow->addWidget(LabelProgressTotal, 1);
  TotalRow->addWidget(LabelProgressTotalPerc);
  Layout->addLayout(TotalRow);
  Layout->addWidget(ProgressBarTotal);
  Layout->addSpacing(6);
  Layout->addLayout(OpRow);
  Layout->addWidget(ProgressBarOperation);
  Layout->addSpacing(6);

  DrawGridRunLog = new QTableView(Page);
  DrawGridRunLog->setObjectName(QStringLiteral("DrawGridRunLog"));
  FRunLogModel = new TRunLogModel(FRunLog, this);
  DrawGridRunLog->setModel(FRunLogModel);
  FRunLogDelegate = new TRunLogDelegate(ImageListMsg, DrawGridRunLog);
  DrawGridRunLog->setItemDelegate(FRunLogDelegate);
  DrawGridRunLog->horizontalHeader()->hide();
  // The one column fills the grid and grows past it with the widest row (FitRunLogColumn),
  // so a long line scrolls sideways instead of being cut.
  DrawGridRunLog->horizontalHeader()->setStretchLastSection(true);
  DrawGridRunLog->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  DrawGridRunLog->verticalHeader()->hide();
  DrawGridRunLog->verticalHeader()->setDefaultSectionSize(18);
  DrawGridRunLog->setShowGrid(false);
  DrawGridRunLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  DrawGridRunLog->setSelectionMode(QAbstractItemView::SingleSelection);
  DrawGridRunLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DrawGridRunLog->setWordWrap(false);
  Layout->addWidget(DrawGridRunLog, 1);

  auto* Buttons = new QHBoxLayout;
  btStopBackup = new QPushButton(QStringLiteral("Stop"), Page);
  btStopBackup->setObjectName(QStringLiteral("btStopBackup"));
  btStopBackup->setIcon(QIcon(QStringLiteral(":/img/X_STOP.svg")));
  btStopBackup->setEnabled(false);
  btClose = new QPushButton(QStringLiteral("Close"), Page);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(btStopBackup, &QPushButton::clicked, this, [this] { Guarded([this] { btStopBackupClick(); }); });
  connect(btClose, &QPushButton::clicked, this, [this] { Guarded([this] { btCloseClick(); }); });
  Buttons->addStretch(1);
  Buttons->addWidget(btStopBackup);
  Buttons->addWidget(btClose);
  Layout->addLayout(Buttons);
  return Page;
}

bool TMainForm::FilterWindowEvent(QObject* Watched, QEvent* Event) {
  if (Watched == LabelSetupBackup) {
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
      Guarded([this] { ActChangeSettingsExecute(false); });
      return true;
    }
    if (Event->type() == QEvent::Enter) LabelSetupBackup->setStyleSheet(LinkStyle(kLinkHotColor));
    if (Event->type() == QEvent::Leave) LabelSetupBackup->setStyleSheet(LinkStyle(kLinkColor));
    return false;
  }
  if (RichEditInfo && Watched == RichEditInfo->viewport()) {
    if (Event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton && ActChangeSettings->isEnabled()) {
      Guarded([this] { ActChangeSettingsExecute(false); });
      return true;
    }
    return false;
  }
  if (Watched == LabelBackupWiz1 || Watched == LabelRestoreWiz1 || Watched == LabelConvertWiz1) {
    const bool Click = Event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton;
    if (!Click && !IsEnterOrSpace(Event)) return false;
    if (Watched == LabelBackupWiz1)
      Guarded([this] { ActChangeSettingsExecute(true); });
    else
      Guarded([this, Watched] { WizardClick(Watched == LabelRestoreWiz1); });
    return true;
  }
  if (Watched == DrawGridLogs && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) return false;
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
      if (btViewLog->isEnabled() && btViewLog->isVisible()) Guarded([this] { btViewLogClick(); });
      return true;
    }
    if (Key->key() == Qt::Key_Delete) {
      if (btDeleteLog->isEnabled() && btDeleteLog->isVisible()) Guarded([this] { btDeleteLogClick(); });
      return true;
    }
  }
  return false;
}

void TMainForm::SelectPage(QWidget* ANewPage) {
  const QSignalBlocker Block(PageControl);
  PageControl->setCurrentWidget(ANewPage);
  PageControlChange();
}

bool TMainForm::ActionPageShown() const { return BkNotebook->currentIndex() == 1; }

void TMainForm::ShowActionPage() {
  BkNotebook->setCurrentIndex(1);
  menuBar()->setEnabled(false);
  ToolBarMain->setEnabled(false);
  DrawGridRunLog->setFocus();
}

void TMainForm::btCloseClick() {
  if (!btClose->isEnabled()) return;
  BkNotebook->setCurrentIndex(0);
  menuBar()->setEnabled(true);
  ToolBarMain->setEnabled(true);
  // Back on the Settings page: the caption of the job, not of the run.
  SetAppCaption(FAppCaption);
}
