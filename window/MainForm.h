#pragma once
// TMainForm: the program's main window. Page "Settings" holds the Welcome, Backup (the job's
// overview) and Logs tabs with the menus; page "Action" shows a running job: progress labels
// and bars, the run-log grid, Stop and Close. The window owns the job document, the recent
// files, the application log every worker writes into, the progress state, the run-log rows,
// the list of stored run logs and the runs (TJobRuns), which drive it through TRunWindow.
//
// Paths and the command line come in as values, so tests run the window on a folder of their
// own. Every question and dialog goes through the TUiPrompts given. Workers reach the window
// only through the application log and the progress callbacks, which post one of two events;
// the handlers turn them into rows, run-log lines, labels, bars and the title. The controls and
// actions are the window's own (TMainFormUi); tests find one by its object name.
//
// GUI thread only, except the two callbacks of Progress() and AppLog().LogMsg. No exception
// leaves a slot or event handler.
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <sys/types.h>

#include <memory>
#include <exception>
#include <string>

#include "app/core/ProgressDisplay.h"
#include "app/core/ProgressState.h"
#include "app/core/RecentFiles.h"
#include "app/core/RunLogView.h"
#include "app/core/SettingsDocument.h"
#include "app/core/TitleProgress.h"
#include "foundation/AppLog.h"
#include "foundation/ProgramPaths.h"
#include "foundation/RunLogInfo.h"
#include "records/CommandLine.h"
#include "window/MainFormHooks.h"

class QTimer;
class TJobRuns;
class TLogsTabModel;
class TRunLogModel;
class TRunLogDelegate;
class TRunWindow;
class TUiPrompts;
struct TMainFormUi;
struct TRestoreConfig;

class TMainForm : public QMainWindow, private TTitleWindow {
  Q_OBJECT
 public:
  // Posted without data: lines wait in the application log; progress values changed.
  static constexpr QEvent::Type kAppLogChangedEvent = static_cast<QEvent::Type>(QEvent::User + 201);
  static constexpr QEvent::Type kProgressChangedEvent = static_cast<QEvent::Type>(QEvent::User + 202);

  TMainForm(TProgramPaths APaths, TCommandLine ACommandLine, TUiPrompts& APrompts, TMainFormHooks AHooks = {},
            TClock* AClock = nullptr);
  // FormDestroy: the last settings and the recent files are saved (a save that fails is shown in
  // one error box through the prompts), the workers' notifies detached.
  ~TMainForm() override;

  // The start-up: loads the job, the recent files and the stored logs. False when the program
  // must end at once with ExitCode() (a refused retry, an unattended start that could not load
  // its settings).
  bool FormCreate();
  int ExitCode() const { return FExitCode; }
  void SetExitCode(int ACode) { FExitCode = ACode; }
  // Shows the window and arranges the idle pass that runs a command-line command once.
  void ShowAndStart();

  const TProgramPaths& Paths() const { return FPaths; }
  const TCommandLine& CmdLine() const { return FCommandLine; }
  bool CommandLineMode() const { return FCommandLine.CmdLineCommand != cmlcNone; }
  TUiPrompts& Prompts() { return FPrompts; }
  TMainFormHooks& Hooks() { return FHooks; }

  // Captions: "BrontavexG2" or "BrontavexG2 - " + the settings caption; an action caption
  // (a restore run) leaves AppCaption() to be put back.
  void SetAppCaption(const std::string& ACaption);
  void SetAppCaptionAction(const std::string& AActionCaption);
  const std::string& AppCaption() const { return FAppCaption; }
  TTitleProgress& TitleProgress() { return FTitleProgress; }
  // After a run from the window: the window back from minimised or hidden.
  void ShowMainWindow();
  // Focuses the window unless it is already active, hidden or disabled.
  void SetFocusGuarded();
  // The hide pause of a hint of ALength characters: the standard pause times length / 20,
  // at least 1 and at most 10 times.
  static int HintHidePause(int AStandardPauseMs, int ALength);

  // The job.
  TSettingsDocument& Document() { return FDocument; }
  TRecentFiles& RecentFiles() { return FRecentFiles; }
  bool ConfigValid() const { return FConfigValid; }
  void RefreshSettingsOverview();
  void RefreshRecentFilesMenu();
  // Opens a settings file after dealing with the current job (saved to "LastSettings.dbw"
  // when unnamed, a failed save shown and the open going on; or the save question for a
  // changed named one); false when nothing opened.
  bool OpenSettingsFile(const std::string& AFileName);
  // Opens the recent file of a menu item's tag.
  void MnOpenRecentFileClick(int ATag);
  // The close rules: false refuses (a run, the Action page, an unsaved job kept by Cancel or a
  // failed save).
  bool FormCloseQuery();

  // Pages and tabs.
  void SelectPage(QWidget* ANewPage);
  void PageControlChange();
  bool ActionPageShown() const;

  // Runs: set for the whole of a backup, restore or conversion run.
  bool ProcessingLock() const { return FProcessingLock; }
  void SetProcessingLock(bool AValue) { FProcessingLock = AValue; }
  // One restore or conversion the restore wizard has set up, run on the Action page with its
  // run log; nothing while another run is under way. The wizard's readers in AConfig are used
  // only during the call.
  void RestoreVM(const TRestoreConfig& AConfig);
  void ConvertVM(const TRestoreConfig& AConfig);

  // The worker bridge.
  TAppLogListVIX& AppLog() { return *FAppLog; }
  TProgressState& Progress() { return *FProgress; }
  TRunLogView& RunLog() { return FRunLog; }
  int AddRunLogRow(TLogMessageType AKind, TDateTime ADateTime, const std::string& AOrigMsg, const std::string& ALocMsg);
  // Before a run: the application log, the rows and the grid emptied.
  void ClearRunLogView();
  // At the start of a run: the progress values and their display cleared.
  void ResetProgress();
  // Shows the Action page (the menus and tabs hide behind it).
  void ShowActionPage();
  // The run's drain: the application log's waiting lines into the rows and the current run log.
  void MsgAppLogChanged();
  void MsgProgressChanged();
  // A run's own progress display (its start and end): a progress event still due is shown
  // first, so the run's display is the last word.
  void ShowRunProgress(const TProgressDisplay& ADisplay);
  void btStopBackupClick();
  void btCloseClick();

  // The Logs tab.
  TLogInfoList& LogInfoList() { return FLogInfoList; }
  int LogGridLastSortCol() const { return FLogGridLastSortCol; }
  int LogGridSortDirection() const { return FLogGridSortDirection; }
  void RefreshLogGrid();
  void SortLogGrid(int AColumn, int ASortDirection);
  void DrawGridLogsFixedCellClick(int AColumn);
  void btViewLogClick();
  void btDeleteLogClick();
  static QString GetLogGridColumnTitle(int AColumn);
  // The console program Schedule Backup started last; -1 when none.
  pid_t LastStartedProcess() const { return FLastStartedProcess; }

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void customEvent(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // TTitleWindow.
  std::string Caption() const override;
  void SetCaption(const std::string& ACaption) override;
  bool IsMinimized() const override;
  bool IsShown() const override;

  // Builds every control and action into FUi, once, in the constructor.
  void BuildUi();
  void CreateActions();
  void CreateMenus();
  QWidget* CreateWelcomeTab();
  QWidget* CreateBackupTab();
  QWidget* CreateLogsTab();
  QWidget* CreateActionPage();
  void CreateImageLists();
  // Runs AHandler, showing what escapes it in an error box: no exception leaves a slot.
  template <class F>
  void Guarded(F&& AHandler) noexcept {
    try {
      AHandler();
    } catch (const std::exception& E) {
      ReportException(E.what());
    } catch (...) {
      ReportException("unknown exception");
    }
  }
  void ReportException(const char* AWhat) noexcept;
  // The window's own key and mouse handling of its labels, grids and overview.
  bool FilterWindowEvent(QObject* Watched, QEvent* Event);

  void ActLoadSettingsExecute();
  void ActSaveSettingsExecute();
  void ActSaveSettingsAsExecute();
  void ActExitExecute();
  void ActAboutExecute();
  void ActChangeSettingsExecute(bool AFromWizardButton);
  void ActDefaultSettingsExecute();
  void ActScheduleBackupExecute();
  void ActBackupNowExecute();
  void WizardClick(bool ARestoreToESX);
  void NotInThisBuild(const QString& APart);
  void ApplyProgressDisplay(const TProgressDisplay& D);
  // The run-log grid's column grown to the rows from AFirstRow on.
  void FitRunLogColumn(int AFirstRow);
  // A posted progress event. A fast job posts dozens a second and each repaints the Action
  // page, so they are shown at most every kProgressShowMs; one arriving sooner is shown when
  // that time is up (the values are the newest then).
  static constexpr int kProgressShowMs = 200;
  void ProgressChangedPosted();
  void ApplyDocumentCaption();
  void OnAppIdle();
  // Before another job replaces the current one; false keeps it (Cancel, a failed save of the
  // named job). A failed save of the last settings is shown and answers true.
  bool DealWithCurrentJob();
  bool OpenLoaded(const std::string& AFileName);
  void FormDestroy() noexcept;

  TProgramPaths FPaths;
  TCommandLine FCommandLine;
  TUiPrompts& FPrompts;
  TMainFormHooks FHooks;
  TSettingsDocument FDocument;
  TRecentFiles FRecentFiles;
  TLogInfoList FLogInfoList;
  TRunLogView FRunLog;
  TTitleProgress FTitleProgress;
  // The posting targets of the two notifies; emptied before the window goes.
  struct TPostTarget;
  std::shared_ptr<TPostTarget> FPostTarget;
  std::unique_ptr<TAppLogListVIX> FAppLog;
  std::unique_ptr<TProgressState> FProgress;
  std::unique_ptr<TMainFormUi> FUi;
  // The runs drive the window through FRunWindow (TMainForm bound to TRunWindow); both outlive
  // every run.
  class TRunBinding;
  static std::unique_ptr<TRunWindow> BindRunWindow(TMainForm& AForm);
  std::unique_ptr<TRunWindow> FRunWindow;
  std::unique_ptr<TJobRuns> FRuns;
  TRunLogModel* FRunLogModel = nullptr;
  TRunLogDelegate* FRunLogDelegate = nullptr;
  QTimer* FProgressDue = nullptr;
  QElapsedTimer FProgressShownAt;
  // The widest run-log row so far: the grid's column is at least as wide, so long lines scroll.
  int FRunLogWidest = 0;
  TLogsTabModel* FLogGridModel = nullptr;

  bool FProcessingLock = false;
  TCMLCommand DoCMLCommand = cmlcNone;
  bool AppIdleLock = true;
  bool FConfigValid = false;
  int FLogGridLastSortCol = -1;
  int FLogGridSortDirection = 1;
  std::string FAppCaption;
  int FExitCode = 0;
  bool FCreated = false;
  bool FRecentLoaded = false;
  pid_t FLastStartedProcess = -1;
  bool FDestroyed = false;
};
