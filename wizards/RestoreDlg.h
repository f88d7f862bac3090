#pragma once
// TRestoreDlgForm: the restore wizard (restore to a host) and the conversion wizard (into
// files), one modal dialog of twelve pages. It scans a backups folder, lets the user tick the
// disks of one backup, opens their reader chains and measures them (workers joined while the
// progress dialog shows), then asks per disk for the target, and returns a TRestoreConfig. The
// rules live in wizards/model (RestoreFlow.h, RestoreOptions.h, RestoreGrid.h): every action
// copies the controls into a TRestoreWizardState, asks the model and shows its answer.
//
// Use: construct, Init, Prompts.ShowModal(form); on QDialog::Accepted RestoreConfig() holds the
// job. The readers RestoreConfig() points to are shared with the form: keep the form (or a copy
// of the config) alive until the run that uses them ended. While the disks are opened the
// wizard refuses to close. GUI thread only; no exception leaves a slot or event handler.
#include <functional>
#include <memory>
#include <string>

#include "records/RestoreConfig.h"
#include "wizards/WizardForm.h"
#include "wizards/model/BackupsCatalogue.h"
#include "wizards/model/RestoreWizardState.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QComboBox;
class QSlider;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TKPXImageListResource;
class TMultiStyleText;
class TProgressDlgForm;
class TRecentServerAddrs;
class TRestoreGridView;
class TRestoreTargetPages;
class TUiPrompts;

class TRestoreDlgForm : public TWizardForm {
  Q_OBJECT
 public:
  TRestoreDlgForm(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, QWidget* Parent = nullptr);
  ~TRestoreDlgForm() override;

  void Init(const std::string& ABackupsFolder, bool ARestoreToESX);
  // The job's host address and its pinned certificate thumbprint: logging in to that address
  // uses the pin instead of asking about the certificate again.
  void SetJobHost(const std::string& AAddr, const std::string& AThumbprint);
  // Builds RestoreConfig() (Finish).
  bool GetConfig(std::string& ErrorDesc);
  // The job; valid after GetConfig succeeded.
  const TRestoreConfig& RestoreConfig() const { return FRestoreConfig; }

  // The state the controls hold now (tests read it).
  const TRestoreWizardState& State();
  QTreeWidget* BackupsTree() const { return FTree; }
  TRestoreGridView* Grid() const { return FGrid; }
  QPushButton* NextButton() const { return FNext; }
  QPushButton* PrevButton() const { return FPrev; }
  QPushButton* FinishButton() const { return FFinish; }
  // The Backup page's Next: opens and measures the ticked disks (the progress dialog's work).
  int OpenAndMeasureSelectedDisks(TProgressDlgForm& Sender, std::string& ErrorDesc);
  // Called on the measuring worker at each step of its progress, before it looks for an abort:
  // tests pace the measuring with it instead of depending on the disks' speed.
  void SetMeasuringPacing(std::function<void(int APercent)> APacing) { FMeasuringPacing = std::move(APacing); }

 protected:
  bool Busy() const override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void BuildFrame();
  QWidget* BuildFolderPage();
  QWidget* BuildBackupPage();
  QWidget* BuildToESXParamsPage();
  QWidget* BuildESXDiskFormatPage();
  QWidget* BuildDestinationPage();
  QWidget* BuildToFolderParamsPage();
  QWidget* BuildVirtDiskFormatPage();
  QWidget* BuildCompressionPage();
  QWidget* BuildEncryptionPage();
  QWidget* BuildSummaryPage();

  void ReadControls(TRestoreWizardState& S) const;
  void WriteControls(const TRestoreWizardState& S);
  // Page change routine: buttons, title, the page's entry actions.
  void ShowPage(int Page);
  void RefreshNext();
  void RefreshToESXLayout();
  void RefreshProvisioning();
  void ArrangeNotSelectedDisksArea();

  void NextClick() override;
  void PrevClick() override;
  void FinishClick() override;
  bool ScanFolder(std::string& ErrorDesc);
  void FillBackupsTree();
  void BackupsTreeChange(QTreeWidgetItem* Item);
  void BackupPageNext();
  void ClearSelection();
  void EditVirtualDiskClick();
  void ShowSummaryPage();

  TRecentServerAddrs& FRecentAddrs;
  TRestoreConfig FRestoreConfig;
  TRestoreWizardState FModel;
  TBackupsCatalogue FCatalogue;
  // Pages 2 and 3; their widgets live in the notebook.
  std::unique_ptr<TRestoreTargetPages> FTargets;
  bool FWriting = false;

  TKPXImageListResource* FImages = nullptr;
  TMultiStyleText* FBackupInfo = nullptr;
  // Page 0 and 1.
  QLineEdit* FBackupsFolder = nullptr;
  QTreeWidget* FTree = nullptr;
  TRestoreGridView* FGrid = nullptr;
  // Page 4.
  QCheckBox* FCreateVM = nullptr;
  QLabel *FVMNameLabel = nullptr, *FDSFolderLabel = nullptr;
  QLineEdit *FVMName = nullptr, *FDSFolderName = nullptr;
  TMultiStyleText *FNotAllDisksSelected = nullptr, *FNotExistingDisksNote = nullptr;
  QWidget* FNotSelectedDisks = nullptr;
  QCheckBox *FDelNotRestDisks = nullptr, *FDelProblematic = nullptr;
  // Page 5.
  TMultiStyleText *FVirtualDiskCaption = nullptr, *FDiskFormatNote = nullptr;
  QLineEdit* FVirtualDisk = nullptr;
  QPushButton* FEditVirtualDisk = nullptr;
  QRadioButton* FDiskFormats[4] = {};
  QLabel* FDiskFormatLabels[4] = {};
  QButtonGroup* FDiskFormatGroup = nullptr;
  // Page 6 and 7.
  QLineEdit* FConversionFolder = nullptr;
  QCheckBox *FCreateMountableDiff = nullptr, *FRestoreVMX = nullptr, *FRestoreOVF = nullptr;
  QLabel* FRestoreOVFLabel = nullptr;
  // Page 8.
  TMultiStyleText* FConvertedCaption = nullptr;
  QLineEdit* FConvertedFileName = nullptr;
  QRadioButton* FFormatButtons[kConversionFormatCount] = {};
  QButtonGroup* FFormatGroup = nullptr;
  // Page 9 and 10.
  QSlider* FCompression = nullptr;
  QLineEdit *FPassA = nullptr, *FPassB = nullptr;
  QWidget* FEncryptionPanel = nullptr;
  QComboBox* FCipher = nullptr;
  // Page 11.
  QTextEdit* FSummary = nullptr;
  std::function<void(int)> FMeasuringPacing;
};
