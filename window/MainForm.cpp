// The window's life: construction of its pages, start-up, the idle pass, closing, captions,
// hints and focus.
#include "window/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolTip>
#include <mutex>

#include "app/core/ExtAppConfigChanges.h"
#include "app/core/InitErrorLog.h"
#include "app/core/JobRuns.h"
#include "app/core/RunWindow.h"
#include "app/core/RunResult.h"
#include "app/core/SettingsMessages.h"
#include "controls/FormImageLists.h"
#include "controls/ImageListResource.h"
#include "controls/UiPrompts.h"
#include "window/LogGrid.h"
#include "window/MainFormUi.h"
#include "window/RunLogGrid.h"

// Workers post through this; the window empties it before it goes, so a late notify posts
// nothing.
struct TMainForm::TPostTarget {
  // Guards Target, so Detach waits for a Post under way, and a Post after it finds null.
  std::mutex Lock;
  QObject* Target = nullptr;
  // May be called on any thread: postEvent queues the event, takes ownership of it, and the window
  // handles it later in customEvent.
  void Post(QEvent::Type AType) {
    std::lock_guard<std::mutex> Guard(Lock);
    if (Target) QCoreApplication::postEvent(Target, new QEvent(AType));
  }
  void Detach() {
    std::lock_guard<std::mutex> Guard(Lock);
    Target = nullptr;
  }
};

namespace {

// Makes the callback FDocument gets for saved files. A trailing slash is cut from the folder
// first: "/opt/app/" becomes "/opt/app", while "/" alone stays because of the size test.
TSettingsDocument::TSavedNotify ChangedSettingsList(const TProgramPaths& APaths) {
  const std::string Folder =
      APaths.ProgramFolder.size() > 1 && APaths.ProgramFolder.back() == '/'
          ? APaths.ProgramFolder.substr(0, APaths.ProgramFolder.size() - 1)
          : APaths.ProgramFolder;
  TExtAppConfigChanges List(TExtAppConfigChanges::LocateExtAppChangedConfigFile(Folder));
  // Without a located list file the callback is empty and there is nothing to add names to.
  if (List.FileName().empty()) return {};
  // The list is captured by value because the callback outlives this function.
  return [List](const std::string& AFileName) { List.AddExtAppChangedConfigFile(AFileName); };
}

}  // namespace

// Members are initialised in the order the class declares them. FPaths and FCommandLine come first
// because FDocument, FRecentFiles and FLogInfoList are built from them, when the moved-from
// parameters can no longer be used. Loading the job is left to FormCreate, which can report
// failure.
TMainForm::TMainForm(TProgramPaths APaths, TCommandLine ACommandLine, TUiPrompts& APrompts, TMainFormHooks AHooks,
                     TClock* AClock)
    : FPaths(std::move(APaths)),
      FCommandLine(std::move(ACommandLine)),
      FPrompts(APrompts),
      FHooks(std::move(AHooks)),
      FDocument(FPaths.LastSettingsFileName, ChangedSettingsList(FPaths)),
      FRecentFiles(FCommandLine.CmdLineCommand != cmlcNone),
      FLogInfoList(FPaths.LogsFolder, "*.dbl"),
      FTitleProgress(this),
      FPostTarget(std::make_shared<TPostTarget>()) {
  setObjectName(QStringLiteral("MainForm"));
  FPostTarget->Target = this;
  // The callbacks capture this shared pointer and not the window, so a late call still finds a
  // live TPostTarget after the window is gone.
  std::shared_ptr<TPostTarget> Target = FPostTarget;
  FAppLog = std::make_unique<TAppLogListVIX>([Target] { Target->Post(kAppLogChangedEvent); }, false,
                                             TAppLogMsgTypes{almtDebug, almtTrace});
  FProgress = std::make_unique<TProgressState>([Target] { Target->Post(kProgressChangedEvent); }, AClock);
  FUi = std::make_unique<TMainFormUi>();
  // FRuns is given a reference to FRunWindow, so the binding is made first. It is also declared
  // first, so it is destroyed after FRuns.
  FRunWindow = BindRunWindow(*this);
  FRuns = std::make_unique<TJobRuns>(*FRunWindow, FCommandLine, FPaths.LogsFolder);
  FProgressDue = new QTimer(this);
  FProgressDue->setSingleShot(true);
  connect(FProgressDue, &QTimer::timeout, this, [this] { Guarded([this] { MsgProgressChanged(); }); });

  BuildUi();
  SetAppCaption({});
  setWindowIcon(QIcon(QStringLiteral(":/img/MAINICON.svg")));
  resize(860, 600);
  // Installed on the application, the filter sees the events of all its GUI objects, so
  // eventFilter has to check whose window a widget belongs to. It comes after BuildUi so that FUi
  // is filled by then.
  qApp->installEventFilter(this);
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::BuildUi() {
  // The order matters: CreateMenus puts the actions into the menus and gives ImageListRes to the
  // tool bar, so both must exist before it.
  CreateImageLists();
  CreateActions();
  CreateMenus();

  FUi->BkNotebook = new QStackedWidget(this);
  FUi->BkNotebook->setObjectName(QStringLiteral("BkNotebook"));
  auto* SettingsPage = new QWidget(FUi->BkNotebook);
  auto* SettingsLayout = new QVBoxLayout(SettingsPage);
  SettingsLayout->setContentsMargins(4, 4, 4, 4);
  FUi->PageControl = new QTabWidget(SettingsPage);
  FUi->PageControl->setObjectName(QStringLiteral("PageControl"));
  FUi->tsWelcome = CreateWelcomeTab();
  FUi->tsBackup = CreateBackupTab();
  FUi->tsLogs = CreateLogsTab();
  FUi->PageControl->addTab(FUi->tsWelcome, QStringLiteral("Welcome"));
  FUi->PageControl->addTab(FUi->tsBackup, QStringLiteral("Backup"));
  FUi->PageControl->addTab(FUi->tsLogs, QStringLiteral("Logs"));
  SettingsLayout->addWidget(FUi->PageControl);
  FUi->BkNotebook->addWidget(SettingsPage);
  FUi->BkNotebook->addWidget(CreateActionPage());
  setCentralWidget(FUi->BkNotebook);
  // Connected after the tabs are in, because adding the first tab already emits currentChanged and
  // would run PageControlChange on a half-built window.
  connect(FUi->PageControl, &QTabWidget::currentChanged, this, [this] { Guarded([this] { PageControlChange(); }); });
}

// Images are used by their position in these lists, so inserting a name in the middle shifts the
// icons after it; a new name belongs at the end.
void TMainForm::CreateImageLists() {
  FUi->ImageListRes = new TKPXImageListResource(this, 16, 16);
  FUi->ImageListRes->setObjectName(QStringLiteral("ImageListRes"));
  // The viewer's buttons take "X_SAVE" at 1 and "X_COPY" at 21.
  FUi->ImageListRes->SetResourceList({"X_OPEN",      "X_SAVE",      "X_SCHEDULE",  "X_SETTINGS",   "X_RUN",
                                      "X_HELP",      "X_TXTFILE",   "X_DELETE",    "!X_SCHEDULE!", "!X_SETTINGS!",
                                      "!X_RUN!",     "!X_TXTFILE!", "!X_DELETE!",  "^X_SCHEDULE^", "^X_SETTINGS^",
                                      "^X_RUN^",     "^X_TXTFILE^", "^X_DELETE^",  "X_STOP",       "!X_STOP!",
                                      "^X_STOP^",    "X_COPY"});
  FUi->ImageListRes->Loaded();
  FUi->ImageListMsg = new TKPXImageListResource(this, 16, 16);
  FUi->ImageListMsg->setObjectName(QStringLiteral("ImageListMsg"));
  FUi->ImageListMsg->SetResourceList({"X_INFO2", "X_ERROR1", "X_WARNING"});
  FUi->ImageListMsg->Loaded();
  FUi->ImgListCols = new TKPXImageListResource(this, 16, 16);
  FUi->ImgListCols->setObjectName(QStringLiteral("ImgListCols"));
  FUi->ImgListCols->SetResourceList({"X_SORT_AZ", "X_SORT_ZA"});
  FUi->ImgListCols->Loaded();
  FUi->ImageListWizard = new TKPXImageListResource(this, 48, 48);
  FUi->ImageListWizard->setObjectName(QStringLiteral("ImageListWizard"));
  FUi->ImageListWizard->SetResourceList({"X_BACKUP", "X_RESTORE", "X_CONVERT"});
  FUi->ImageListWizard->Loaded();
}

void TMainForm::CreateActions() {
  // Creates one action and routes its trigger to a member function without parameters. Guarded
  // wraps the call, so an exception ends in an error box and does not reach Qt's event loop.
  const auto Make = [this](QAction*& AAction, const char* AName, const QString& ACaption, auto AHandler) {
    AAction = new QAction(ACaption, this);
    AAction->setObjectName(QString::fromLatin1(AName));
    connect(AAction, &QAction::triggered, this, [this, AHandler] { Guarded([this, AHandler] { (this->*AHandler)(); }); });
  };
  Make(FUi->ActLoadSettings, "ActLoadSettings", QStringLiteral("&Open"), &TMainForm::ActLoadSettingsExecute);
  Make(FUi->ActSaveSettings, "ActSaveSettings", QStringLiteral("&Save"), &TMainForm::ActSaveSettingsExecute);
  Make(FUi->ActSaveSettingsAs, "ActSaveSettingsAs", QStringLiteral("Save &As"), &TMainForm::ActSaveSettingsAsExecute);
  Make(FUi->ActExit, "ActExit", QStringLiteral("E&xit"), &TMainForm::ActExitExecute);
  Make(FUi->ActAbout, "ActAbout", QStringLiteral("&About"), &TMainForm::ActAboutExecute);
  // Built by hand because its handler takes a bool, which Make has no way to pass. From here it is
  // false: the call does not come from the wizard button.
  FUi->ActChangeSettings = new QAction(QStringLiteral("Change Settings"), this);
  FUi->ActChangeSettings->setObjectName(QStringLiteral("ActChangeSettings"));
  connect(FUi->ActChangeSettings, &QAction::triggered, this,
          [this] { Guarded([this] { ActChangeSettingsExecute(false); }); });
  Make(FUi->ActDefaultSettings, "ActDefaultSettings", QStringLiteral("Default Settings"),
       &TMainForm::ActDefaultSettingsExecute);
  Make(FUi->ActScheduleBackup, "ActScheduleBackup", QStringLiteral("Schedule Backup"),
       &TMainForm::ActScheduleBackupExecute);
  Make(FUi->ActBackupNow, "ActBackupNow", QStringLiteral("Backup Now"), &TMainForm::ActBackupNowExecute);
  FUi->ActLoadSettings->setShortcut(QKeySequence::Open);
  FUi->ActSaveSettings->setShortcut(QKeySequence::Save);
  FUi->ActLoadSettings->setToolTip(QStringLiteral("Open settings file"));
  FUi->ActSaveSettings->setToolTip(QStringLiteral("Save settings to file"));
  FUi->ActChangeSettings->setToolTip(QStringLiteral("Change the backup settings in the settings wizard"));
  // Without the console scheduler the action stays disabled; its hint says why and what to use.
  FUi->ActScheduleBackup->setToolTip(
      FPaths.ConsoleProgramFileName.empty()
          ? QStringLiteral("Not available: Schedule Backup hands the job to the console scheduler (LanternConsole),\n"
                           "which is not part of BrontavexG2.\n"
                           "To run this job on a schedule, let cron or a systemd timer run\n"
                           "\"BrontavexG2 job.dbw -cB\" (see \"Scheduling\" in README.md).")
          : QStringLiteral("Hand the backup settings to the scheduler"));
  FUi->ActBackupNow->setToolTip(QStringLiteral("Back up the virtual machines now"));
}

void TMainForm::CreateMenus() {
  FUi->MnFile = menuBar()->addMenu(QStringLiteral("&File"));
  FUi->MnFile->setObjectName(QStringLiteral("MnFile"));
  FUi->MnFile->addAction(FUi->ActLoadSettings);
  FUi->MnFile->addAction(FUi->ActSaveSettings);
  FUi->MnFile->addAction(FUi->ActSaveSettingsAs);
  FUi->MnRecentSep = FUi->MnFile->addSeparator();
  FUi->MnRecentSep->setObjectName(QStringLiteral("MnRecentSep"));
  // Starts hidden, since the recent files are loaded only later, in FormCreate.
  FUi->MnRecentSep->setVisible(false);
  FUi->N1 = FUi->MnFile->addSeparator();
  FUi->N1->setObjectName(QStringLiteral("N1"));
  FUi->MnFile->addAction(FUi->ActExit);
  QMenu* MnTools = menuBar()->addMenu(QStringLiteral("&Tools"));
  MnTools->setObjectName(QStringLiteral("MnTools"));
  // A disabled Schedule Backup tells in its hint why, in the menu too.
  MnTools->setToolTipsVisible(true);
  MnTools->addAction(FUi->ActChangeSettings);
  MnTools->addAction(FUi->ActDefaultSettings);
  MnTools->addSeparator();
  MnTools->addAction(FUi->ActBackupNow);
  MnTools->addSeparator();
  MnTools->addAction(FUi->ActScheduleBackup);
  QMenu* MnHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  MnHelp->setObjectName(QStringLiteral("MnHelp"));
  MnHelp->addAction(FUi->ActAbout);

  FUi->ToolBarMain = new TKPXToolBar(this);
  FUi->ToolBarMain->setObjectName(QStringLiteral("ToolBarMain"));
  FUi->ToolBarMain->setMovable(false);
  FUi->ToolBarMain->setIconSize(QSize(16, 16));
  // The image list is set before the actions, which name their images by index: 0 is X_OPEN and 1
  // is X_SAVE.
  FUi->ToolBarMain->SetImages(FUi->ImageListRes);
  FUi->ToolBarMain->AddImageAction(FUi->ActLoadSettings, 0);
  FUi->ToolBarMain->AddImageAction(FUi->ActSaveSettings, 1);
  addToolBar(FUi->ToolBarMain);
}

// Runs after the constructor and before ShowAndStart. The job comes from the file named on the
// command line, else from the last settings, else from the defaults. Afterwards the window is
// narrowed for command-line use and the stored logs are trimmed. A false return leaves FCreated
// unset and the idle pass locked.
bool TMainForm::FormCreate() {
  InitFormImageLists(*this);
  FConfigValid = false;
  SelectPage(FUi->tsWelcome);
  // Held until start-up is complete, so an idle pass in between returns without starting the
  // command.
  AppIdleLock = true;
  FProgress->ResetProgress();
  FTitleProgress.SetApplicationTitle(windowTitle().toStdString());
  FProcessingLock = false;
  FLogGridLastSortCol = -1;
  FLogGridSortDirection = 1;
  DoCMLCommand = cmlcNone;
  FRecentFiles.LoadRecentFiles(FPaths.RecentFilesFileName);
  // FormDestroy saves the recent files only once this is set; otherwise an early end could replace
  // the stored list with an unread, empty one.
  FRecentLoaded = true;
  RefreshRecentFilesMenu();

  bool Loaded = false;
  std::string Error;
  const std::string& Named = FCommandLine.CmdLineSettingsFileName;
  if (!Named.empty()) {
    // Tries again for as long as the user answers Yes. An unattended backup leaves at the first
    // failure, so it cannot loop or wait for an answer.
    while (!FDocument.OpenSettingsFile(Named, Error)) {
      if (FCommandLine.CmdLineCommand == cmlcBackup) {
        // Unattended: no one to ask. Both run logs say why, and the exit status tells the scheduler.
        FExitCode = ProcessExitStatus(WriteSettingsLoadFailureLogs(Error, FCommandLine, FPaths.LogsFolder));
        return false;
      }
      if (FPrompts.ShowMessage(TPromptKind::YesNo, QStringLiteral("Error"),
                               QString::fromStdString(RetryOpenConfigText(Named, Error))) != TPromptAnswer::Yes) {
        // Declining the retry is the user's own choice and ends with status 0, unlike the
        // unattended case above.
        FExitCode = 0;
        return false;
      }
    }
    ApplyDocumentCaption();
    // A command-line run leaves the recent files as they are.
    if (FCommandLine.CmdLineCommand == cmlcNone) {
      FRecentFiles.AddToRecentFiles(Named);
      RefreshRecentFilesMenu();
    }
    SelectPage(FUi->tsBackup);
    Loaded = true;
  } else if (FCommandLine.CmdLineCommand != cmlcLogs) {
    // A failure here shows no message: Loaded stays false and the default settings are used below.
    if (FDocument.LoadLastSettings(Error)) {
      ApplyDocumentCaption();
      Loaded = true;
    }
  }
  if (!Loaded) FDocument.DefaultSettings(false);

  // Opening and saving are switched off here, so the user cannot swap the job the command was
  // started for through these actions.
  if (CommandLineMode()) {
    FUi->ActLoadSettings->setEnabled(false);
    FUi->ActSaveSettings->setEnabled(false);
    FUi->ActSaveSettingsAs->setEnabled(false);
    for (QAction* Item : FUi->RecentFilesMenuItems) Item->setEnabled(false);
    if (FCommandLine.CmdLineCommand == cmlcLogs) {
      // The Logs tab is made current before the others are hidden, since hiding a current tab
      // makes QTabWidget pick another one.
      FUi->PageControl->setCurrentWidget(FUi->tsLogs);
      FUi->PageControl->setTabVisible(FUi->PageControl->indexOf(FUi->tsWelcome), false);
      FUi->PageControl->setTabVisible(FUi->PageControl->indexOf(FUi->tsBackup), false);
      PageControlChange();
    }
    // Hands the command to OnAppIdle, which clears it after one pass.
    DoCMLCommand = FCommandLine.CmdLineCommand;
  }

  // A limit of 0 or less switches the trimming off. When logs were removed the list is refreshed,
  // otherwise it is only sorted; the grid is redrawn in both cases.
  if (FPaths.LogsMaxSizeMB > 0) {
    if (FLogInfoList.RemoveLogsFromLogsBySize(FPaths.LogsMaxSizeMB))
      FLogInfoList.Refresh();
    else
      FLogInfoList.SortByIDAndDateTime(-1);
    RefreshLogGrid();
  }
  PageControlChange();
  AppIdleLock = false;
  // From now on IsShown answers true to the title progress.
  FCreated = true;
  return true;
}

void TMainForm::ShowAndStart() {
  show();
  // The first idle moment: after the window is up and the event loop runs.
  QTimer::singleShot(0, this, [this] { Guarded([this] { OnAppIdle(); }); });
}

// Runs the command-line command once. An ordinary start has cmlcNone and returns at the first
// line.
void TMainForm::OnAppIdle() {
  if (AppIdleLock || DoCMLCommand == cmlcNone) return;
  AppIdleLock = true;
  // The destructor runs on each way out, an exception from BackupVM included, so the command is
  // not repeated and the lock is not left set.
  struct TAtEnd {
    TMainForm& F;
    ~TAtEnd() {
      F.DoCMLCommand = cmlcNone;
      F.AppIdleLock = false;
    }
  } AtEnd{*this};
  // Other commands need no run; for cmlcLogs, FormCreate has already set up the Logs tab.
  if (DoCMLCommand != cmlcBackup) return;
  // The unattended run: it sets the exit status from its result and closes the window.
  FRuns->BackupVM(false, bcktAutoDiff, FDocument.BackupConfig());
}

// The order of the checks decides: a run under way refuses at once, and on the Action page closing
// counts as a click on Close and the window stays. Only then is the job itself looked at.
bool TMainForm::FormCloseQuery() {
  if (FProcessingLock) return false;
  if (ActionPageShown()) {
    btCloseClick();
    return false;
  }
  const std::string Name = FDocument.SettingsFileName();
  // An unnamed job is not asked about here; FormDestroy saves it as the last settings if the
  // document calls for that.
  if (Name.empty() || CommandLineMode()) return true;
  try {
    if (!FDocument.IsChanged()) return true;
    switch (FPrompts.AskYesNoCancel(QString::fromStdString(SettingsChangedQuestionText(Name)))) {
      case TPromptAnswer::Yes: {
        std::string Error;
        // A failed save keeps the window open, so the changes are still there to be saved
        // elsewhere.
        if (FDocument.SaveSettings(Name, Error)) return true;
        FPrompts.ShowError(QString::fromStdString(SavingSettingsFailText(Name, Error)));
        return false;
      }
      case TPromptAnswer::No: return true;
      default: return false;
    }
  } catch (...) {
    // If the check itself throws, closing is allowed, as the window could otherwise become
    // impossible to close.
    return true;
  }
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // Starts as true, so an exception that Guarded catches shows its message and still lets the
  // window close.
  bool CanClose = true;
  Guarded([&] { CanClose = FormCloseQuery(); });
  if (CanClose)
    Event->accept();
  else
    Event->ignore();
}

// Called by the destructor, so nothing may escape it. It first cuts off the workers and the event
// filter, then saves, and shows the failures last in a single box. FDestroyed makes a second call
// do nothing.
void TMainForm::FormDestroy() noexcept {
  if (FDestroyed) return;
  FDestroyed = true;
  // No worker may post to a window that is going.
  FPostTarget->Detach();
  FProgress->SetNotify({});
  // After this no event runs through eventFilter while the window's members are being destroyed.
  qApp->removeEventFilter(this);
  // A save that fails is told as any other failed save is; the exit goes on.
  std::string Failures;
  // Joins the messages with a blank line: failures A and B give "A", an empty line, "B".
  const auto Failed = [&Failures](const std::string& AText) {
    Failures += (Failures.empty() ? "" : "\r\n\r\n") + AText;
  };
  // Each step has its own try block, so an exception in one save does not skip the next save or
  // the message.
  try {
    std::string Error;
    if (FDocument.MustSaveLastSettingsAtExit(CommandLineMode()) &&
        !FDocument.SaveSettings(FPaths.LastSettingsFileName, Error))
      Failed(SavingSettingsFailText(FPaths.LastSettingsFileName, Error));
  } catch (...) {
  }
  try {
    std::string Error;
    // FRecentLoaded is false when start-up never reached the recent files, and then the stored
    // list stays untouched.
    if (FRecentLoaded && !FRecentFiles.SaveRecentFiles(FPaths.RecentFilesFileName, Error))
      Failed(SavingRecentFilesFailText(FPaths.RecentFilesFileName, Error));
  } catch (...) {
  }
  try {
    if (!Failures.empty()) FPrompts.ShowError(QString::fromStdString(Failures));
  } catch (...) {
  }
}

// Remembers the caption as well as showing it. SetAppCaptionAction only shows one, so the settings
// caption can be put back after an action.
void TMainForm::SetAppCaption(const std::string& ACaption) {
  SetAppCaptionAction(ACaption);
  FAppCaption = ACaption;
}

void TMainForm::SetAppCaptionAction(const std::string& AActionCaption) {
  const std::string Caption = AppCaptionText(AActionCaption);
  setWindowTitle(QString::fromStdString(Caption));
  // The title progress needs the plain title as its base, so each change of caption is passed on
  // to it.
  FTitleProgress.SetApplicationTitle(Caption);
}

void TMainForm::ApplyDocumentCaption() { SetAppCaption(FDocument.Caption()); }

void TMainForm::ShowMainWindow() {
  // Qt counts a minimised window as visible, so this test must come before isVisible.
  if (isMinimized())
    showNormal();
  else if (!isVisible())
    show();
  raise();
}

void TMainForm::SetFocusGuarded() {
  if (isActiveWindow() || !isVisible() || !isEnabled()) return;
  try {
    activateWindow();
  } catch (...) {
  }
}

// The factor is the length divided by 20, held between 1 and 10, and 0.5 rounds to the nearest
// millisecond. With a pause of 2500, 20 characters or fewer give 2500, 50 give 6250, and 200 or
// more give 25000.
int TMainForm::HintHidePause(int AStandardPauseMs, int ALength) {
  const double Factor = std::clamp(ALength / 20.0, 1.0, 10.0);
  return static_cast<int>(AStandardPauseMs * Factor + 0.5);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  try {
    if (Event->type() == QEvent::ToolTip && Watched->isWidgetType()) {
      auto* Widget = static_cast<QWidget*>(Watched);
      // Only widgets of this window that have a hint are handled; dialogs keep Qt's own tool tips.
      if (Widget->window() == this && !Widget->toolTip().isEmpty()) {
        // Long hints stay longer: up to ten times the standard pause.
        constexpr int kStandardHintPauseMs = 2500;
        const QString Tip = Widget->toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), Tip, Widget, {},
                           HintHidePause(kStandardHintPauseMs, static_cast<int>(Tip.size())));
        // Ends the event here, so Qt does not show the same hint again with its own pause.
        return true;
      }
    }
    // An answer of true means the window has used up the event and its receiver does not get it.
    if (FilterWindowEvent(Watched, Event)) return true;
  } catch (...) {
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TMainForm::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  // Minimising and restoring both arrive as this event, and the title progress adapts the caption
  // to the new state.
  if (Event->type() == QEvent::WindowStateChange) Guarded([this] { FTitleProgress.SyncTitleProgressCaption(); });
}

// The posted events carry no data; they only tell the GUI thread to fetch what waits in FAppLog or
// FProgress.
void TMainForm::customEvent(QEvent* Event) {
  if (Event->type() == kAppLogChangedEvent)
    Guarded([this] { MsgAppLogChanged(); });
  else if (Event->type() == kProgressChangedEvent)
    Guarded([this] { ProgressChangedPosted(); });
  else
    QMainWindow::customEvent(Event);
}

std::string TMainForm::Caption() const { return windowTitle().toStdString(); }
// Sets the title directly and not through SetAppCaptionAction, which would hand the title progress
// its own output as the new base title.
void TMainForm::SetCaption(const std::string& ACaption) { setWindowTitle(QString::fromStdString(ACaption)); }
bool TMainForm::IsMinimized() const { return isMinimized(); }
// Tells that FormCreate has finished, not that the window is visible.
bool TMainForm::IsShown() const { return FCreated; }

void TMainForm::NotInThisBuild(const QString& APart) {
  FPrompts.ShowInformation(APart + QStringLiteral(" is not part of this build yet."));
}

// Guarded calls this from its catch blocks and is noexcept, so an exception from the prompt is
// dropped here; letting it out would end the program.
void TMainForm::ReportException(const char* AWhat) noexcept {
  try {
    FPrompts.ShowError(QStringLiteral("Unexpected error: ") + QString::fromUtf8(AWhat));
  } catch (...) {
  }
}
