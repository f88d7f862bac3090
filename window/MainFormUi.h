#pragma once
// The main window's controls and actions, by the names they carry as object names too. Only
// TMainForm holds them (BuildUi fills them in once, in its constructor); tests and other parts
// find a control by its object name. Every one is owned through Qt's parent chain and lives as
// long as the window. GUI thread only.
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTextEdit;
class QWidget;
class TBusyProgressBar;
class TKPXImageListResource;
class TKPXSpeedButtonEx;
class TKPXToolBar;

struct TMainFormUi {
  // Page 0 "Settings" (the tabs) and page 1 "Action".
  QStackedWidget* BkNotebook = nullptr;
  QTabWidget* PageControl = nullptr;
  QWidget* tsWelcome = nullptr;
  QWidget* tsBackup = nullptr;
  QWidget* tsLogs = nullptr;
  // The File menu: the recent files stand between the two separators.
  QMenu* MnFile = nullptr;
  QAction* MnRecentSep = nullptr;
  QAction* N1 = nullptr;
  std::vector<QAction*> RecentFilesMenuItems;
  QAction* ActLoadSettings = nullptr;
  QAction* ActSaveSettings = nullptr;
  QAction* ActSaveSettingsAs = nullptr;
  QAction* ActExit = nullptr;
  QAction* ActAbout = nullptr;
  QAction* ActChangeSettings = nullptr;
  QAction* ActDefaultSettings = nullptr;
  QAction* ActScheduleBackup = nullptr;
  QAction* ActBackupNow = nullptr;
  TKPXToolBar* ToolBarMain = nullptr;
  // The Welcome tab's wizard rows.
  TKPXSpeedButtonEx* sbBackupWizard = nullptr;
  TKPXSpeedButtonEx* sbRestore = nullptr;
  TKPXSpeedButtonEx* sbConvert = nullptr;
  QLabel* LabelBackupWiz1 = nullptr;
  QLabel* LabelRestoreWiz1 = nullptr;
  QLabel* LabelConvertWiz1 = nullptr;
  // The Backup tab.
  QTextEdit* RichEditInfo = nullptr;
  QLabel* LabelSetupBackup = nullptr;
  // The Logs tab.
  QTableView* DrawGridLogs = nullptr;
  QPushButton* btViewLog = nullptr;
  QPushButton* btDeleteLog = nullptr;
  // The Action page.
  QLabel* LabelProgressOperation = nullptr;
  QLabel* LabelProgressPerc = nullptr;
  TBusyProgressBar* ProgressBarOperation = nullptr;
  QLabel* LabelProgressTotal = nullptr;
  QLabel* LabelProgressTotalPerc = nullptr;
  QProgressBar* ProgressBarTotal = nullptr;
  QTableView* DrawGridRunLog = nullptr;
  QPushButton* btStopBackup = nullptr;
  QPushButton* btClose = nullptr;
  // The shared pictures: commands ("X_SAVE" at 1, "X_COPY" at 21), message kinds, sort marks,
  // the Welcome tab's wizards.
  TKPXImageListResource* ImageListRes = nullptr;
  TKPXImageListResource* ImageListMsg = nullptr;
  TKPXImageListResource* ImgListCols = nullptr;
  TKPXImageListResource* ImageListWizard = nullptr;
};
