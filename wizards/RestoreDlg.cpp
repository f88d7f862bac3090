/*
 * Drives a wizard that scans a folder for backups, opens and measures the ticked disks and turns
 * the answers into a restore configuration. A click copies the widgets into FModel, functions
 * working on FModel decide the step, and ShowPage writes FModel back to the widgets and lays the
 * page out. Tree items, grid rows and the selection point into the catalogue made by the scan, so
 * they are emptied before each new scan. Disks are opened and measured on worker threads while the
 * GUI thread waits in a nested event loop, with FWaiting set to show that the form is busy.
 */
#include "wizards/RestoreDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "controls/ImageListResource.h"
#include "controls/NestedWait.h"
#include "controls/StyledLabels.h"
#include "controls/UiPrompts.h"
#include "foundation/ByteSize.h"
#include "foundation/PathVariables.h"
#include "foundation/TextUtils.h"
#include "wizards/ProgressDlg.h"
#include "wizards/RestoreDiskThreads.h"
#include "wizards/ESXDiskDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/RestoreSummaryView.h"
#include "wizards/RestoreTargetPages.h"
#include "wizards/model/RestoreFlow.h"
#include "wizards/model/RestoreOptions.h"
#include "wizards/model/RestoreSummary.h"
#include "wizards/model/StorageGrid.h"
#include "wizards/model/StoredDiskChain.h"

namespace {

// Waits in an event loop until ADone holds, calling AEach between checks; never gives up on a
// worker, which is joined afterwards.
void WaitForWorker(const std::function<bool()>& ADone, const std::function<void()>& AEach = {}) {
  TNestedWait wait(ADone);
  // Each wait is limited to 200 ms, so AEach runs about five times a second while the worker is
  // busy.
  while (!wait.Wait(std::chrono::milliseconds(200)))
    if (AEach) AEach();
  // Once more after the end, so that the last percent the worker stored still reaches the progress
  // bar.
  if (AEach) AEach();
}

}  // namespace

TRestoreDlgForm::TRestoreDlgForm(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, QWidget* Parent)
    : TWizardForm(Prompts, Parent), FRecentAddrs(RecentAddrs) {
  setObjectName("RestoreDlgForm");
  setWindowTitle("Restore Wizard");
  FImages = AddImageList("ImageRes", RestoreWizardImageNames());
  FRestoreConfig.DiskInfo.clear();
  ClearRestoreConfig(FRestoreConfig);
  FTargets = std::make_unique<TRestoreTargetPages>(FPrompts, FRecentAddrs, FImages);
  BuildFrame();
  // The target pages work the frame's buttons through these callbacks. They capture this, which
  // holds because the form owns FTargets.
  FTargets->SetControlsEnabled = [this](bool Enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{FPrev, FNext, FCancel, FNotebook}) w->setEnabled(Enabled);
  };
  FTargets->SetNextEnabled = [this](bool Enabled) {
    // Ignored on other pages, so the call cannot overrule what RefreshNext decided for the page on
    // show.
    if (PageIndex() == rpResourcePool) FNext->setEnabled(Enabled);
  };
  FTargets->OnLoginChanged = [this] { RefreshNext(); };
  FTargets->OnPasswordEnter = [this] {
    // Enter in the password edit moves the focus to Next in any case, but goes on only when Next
    // is enabled.
    FNext->setFocus();
    if (FNext->isEnabled()) Guard([this] { NextClick(); });
  };
  FWriting = true;
  WriteControls(FModel);
  FWriting = false;
  ShowPage(rpFolder);
  resize(820, 600);
}

TRestoreDlgForm::~TRestoreDlgForm() {
  // The readers are shared with the job: a caller's copy keeps them alive.
  FRestoreConfig.DiskInfo.clear();
  ClearRestoreConfig(FRestoreConfig);
  ClearSelection();
  // Rows and tree items hold raw pointers to the catalogue's backups and are emptied while it
  // still exists.
  if (FGrid) FGrid->SetRows({});
  if (FTree) FTree->clear();
}

// The constructor has already shown the first page; it is shown again here once the mode is known,
// because the title is derived from FModel. WriteControls does not write the folder edit, so it is
// set directly and FModel picks it up at the next ReadControls.
void TRestoreDlgForm::Init(const std::string& ABackupsFolder, bool ARestoreToESX) {
  FModel.RestoreToESX = ARestoreToESX;
  FBackupsFolder->setText(Q(ABackupsFolder));
  setWindowTitle(ARestoreToESX ? "Restore Wizard" : "Conversion Wizard");
  FFinish->setText(ARestoreToESX ? "Restore" : "Convert");
  ShowPage(rpFolder);
}

void TRestoreDlgForm::SetJobHost(const std::string& AAddr, const std::string& AThumbprint) {
  FTargets->SetJobPin(AAddr, AThumbprint);
}

// The widgets are read first, so the result includes what was typed since the last click. The
// reference is to the live model and changes with later steps.
const TRestoreWizardState& TRestoreDlgForm::State() {
  ReadControls(FModel);
  return FModel;
}

void TRestoreDlgForm::ReadControls(TRestoreWizardState& S) const {
  S.BackupsFolder = S8(FBackupsFolder->text());
  S.CreateVM = FCreateVM->isChecked();
  S.VMName = S8(FVMName->text());
  S.DSFolderName = S8(FDSFolderName->text());
  S.DelNotRestDisks = FDelNotRestDisks->isChecked();
  S.DelProblematicDevices = FDelProblematic->isChecked();
  // -1 while no button is checked; EditVirtualDiskClick turns that into rdfOriginal.
  S.DiskFormat = FDiskFormatGroup->checkedId();
  S.ConversionFolder = S8(FConversionFolder->text());
  S.CreateMountableDiff = FCreateMountableDiff->isChecked();
  S.RestoreVMX = FRestoreVMX->isChecked();
  S.RestoreOVF = FRestoreOVF->isChecked();
  S.FormatButton = FFormatGroup->checkedId();
  S.ConvertedDiskFileName = S8(FConvertedFileName->text());
  S.Compression = FCompression->value();
  S.PassA = S8(FPassA->text());
  S.PassB = S8(FPassB->text());
  S.CipherItem = FCipher->currentIndex();
  // isHidden() asks about the panel itself. isVisible() would also be false whenever another page
  // is in front.
  S.EncryptionPanelVisible = !FEncryptionPanel->isHidden();
  if (FTargets) {
    S.Addr = FTargets->ServerAddr();
    S.User = FTargets->UserName();
    S.Password = FTargets->Password();
    S.Thumbprint = FTargets->Thumbprint();
    S.IsVirtualCenter = FTargets->IsVirtualCenter();
    S.InventoryVMNames = FTargets->InventoryVMNames();
    S.HasStorage = FTargets->GetSelectedStorage(S.Storage);
  }
}

void TRestoreDlgForm::WriteControls(const TRestoreWizardState& S) {
  // S is usually FModel itself. If a setter's signal led to ReadControls now, widgets not yet
  // written would overwrite the values still to be shown; RefreshNext and RefreshToESXLayout
  // therefore return while the flag is set. The old value is restored at the end rather than
  // false, so a caller that set the flag keeps it.
  const bool was = FWriting;
  FWriting = true;
  FCreateVM->setChecked(S.CreateVM);
  FCreateVM->setEnabled(S.CreateVMEnabled);
  // setText moves the cursor to the end even for an equal text, so the edit is touched only when
  // the text differs.
  if (FVMName->text() != Q(S.VMName)) FVMName->setText(Q(S.VMName));
  if (FDSFolderName->text() != Q(S.DSFolderName)) FDSFolderName->setText(Q(S.DSFolderName));
  FDelNotRestDisks->setChecked(S.DelNotRestDisks);
  FDelProblematic->setChecked(S.DelProblematicDevices);
  // A group without a checked button needs exclusivity off while it is cleared.
  FDiskFormatGroup->setExclusive(false);
  // With a DiskFormat of -1 no index matches and all four buttons end up clear.
  for (int i = 0; i < 4; ++i) FDiskFormats[i]->setChecked(i == S.DiskFormat);
  FDiskFormatGroup->setExclusive(true);
  if (FConversionFolder->text() != Q(S.ConversionFolder)) FConversionFolder->setText(Q(S.ConversionFolder));
  FCreateMountableDiff->setChecked(S.CreateMountableDiff);
  FRestoreVMX->setChecked(S.RestoreVMX);
  FRestoreOVF->setChecked(S.RestoreOVF);
  FFormatGroup->setExclusive(false);
  for (int i = 0; i < kConversionFormatCount; ++i) FFormatButtons[i]->setChecked(i == S.FormatButton);
  FFormatGroup->setExclusive(true);
  if (FConvertedFileName->text() != Q(S.ConvertedDiskFileName)) FConvertedFileName->setText(Q(S.ConvertedDiskFileName));
  FCompression->setValue(S.Compression);
  FPassA->setText(Q(S.PassA));
  FPassB->setText(Q(S.PassB));
  FCipher->setCurrentIndex(S.CipherItem);
  FEncryptionPanel->setVisible(S.EncryptionPanelVisible);
  FWriting = was;
}

void TRestoreDlgForm::RefreshNext() {
  if (FWriting) return;
  ReadControls(FModel);
  // While there is no grid, no disk counts as ticked.
  FNext->setEnabled(RestoreNextEnabled(FModel, FGrid ? CountCheckedDisks(FGrid->Rows()) : 0));
}

// The order matters: the title and the entry rules take the page from FModel, so it is set first.
// EnterRestorePage may adjust the model for the page, so the widgets are written after it, and
// RefreshNext at the end judges what they then hold. Callers run ReadControls beforehand, or
// WriteControls would replace fresh typing with older values.
void TRestoreDlgForm::ShowPage(int Page) {
  FModel.Page = Page;
  ShowPageFrame(Page, true, Page != rpSummary, true, Page == rpSummary);
  // The line describes the disks opened by BackupPageNext; on these two pages that choice is still
  // to be made or made again.
  if (Page == rpFolder || Page == rpBackup) FBackupInfo->SetCaption({});
  if (Page == rpToESXParams) ArrangeNotSelectedDisksArea();
  FTitle->setText(Q(RestorePageTitle(FModel)));
  EnterRestorePage(FModel);
  WriteControls(FModel);
  switch (Page) {
    case rpToESXParams: RefreshToESXLayout(); break;
    case rpESXDiskFormat: {
      FVirtualDiskCaption->SetCaption(Q(VirtualDiskCaption(FModel)));
      for (int i = 0; i < 4; ++i) {
        const bool on = DiskFormatEnabled(FModel, static_cast<TRestoreDiskFormat>(i));
        FDiskFormats[i]->setEnabled(on);
        FDiskFormatLabels[i]->setEnabled(on);
      }
      FVirtualDisk->setText(Q(VirtualDiskTarget(FModel)));
      RefreshProvisioning();
      break;
    }
    case rpToFolderParams:
      FRestoreVMX->setVisible(VMXOptionsVisible(FModel));
      FRestoreOVF->setVisible(VMXOptionsVisible(FModel));
      FRestoreOVFLabel->setVisible(VMXOptionsVisible(FModel));
      break;
    case rpVirtDiskFormat: FConvertedCaption->SetCaption(Q(ConvertedDiskCaption(FModel))); break;
    case rpSummary: ShowSummaryPage(); break;
    default: break;
  }
  RefreshNext();
  // Typing goes to the page, not to the button that led here.
  FocusPage();
}

void TRestoreDlgForm::RefreshToESXLayout() {
  if (FWriting) return;
  // The visibility rules judge FModel, so a tick made a moment ago has to be read in first.
  ReadControls(FModel);
  FVMNameLabel->setVisible(FModel.CreateVM);
  FVMName->setVisible(FModel.CreateVM);
  const bool area = NotSelectedDisksVisible(FModel);
  FNotAllDisksSelected->setVisible(area);
  FNotSelectedDisks->setVisible(area);
  FDelNotRestDisks->setVisible(area);
  FNotExistingDisksNote->setVisible(NotExistingDisksNoteVisible(FModel));
  FDelProblematic->setVisible(ProblematicDevicesVisible(FModel));
  RefreshNext();
}

void TRestoreDlgForm::ArrangeNotSelectedDisksArea() {
  // With no disk left out, the height and the texts stay as they are.
  const std::size_t n = FModel.Selection.NotRestored.size();
  if (n == 0) return;
  const int line = FNotSelectedDisks->fontMetrics().height() + 4;
  const int available = std::max(line, FNotebook->height() / 3);
  // The list takes at most a third of the notebook, but at least one line. With a font height of
  // 16 a line is 20 pixels: three disks want 68, a notebook 150 high allows 50, so the list gets
  // 50.
  FNotSelectedDisks->setFixedHeight(std::min(available, line * static_cast<int>(n) + 8));
  const bool one = n == 1;
  FNotAllDisksSelected->SetCaption(one ? "\\b1\\u1Note\\b0\\u0: This disk is not selected to restore"
                                       : "\\b1\\u1Note\\b0\\u0: These disks are not selected to restore");
  FDelNotRestDisks->setText(one ? "Remove this disk from virtual machine configuration"
                                : "Remove all these disks from virtual machine configuration");
  FNotExistingDisksNote->SetCaption(
      one ? "\\b1\\u1Note\\b0\\u0: If this disk not exists, but is in the configuration, VM creation will fail."
          : "\\b1\\u1Note\\b0\\u0: If these disks not exists, but are in the configuration, VM creation will fail.");
  FNotSelectedDisks->update();
}

void TRestoreDlgForm::RefreshProvisioning() {
  if (PageIndex() != rpESXDiskFormat) return;
  ReadControls(FModel);
  FDiskFormatNote->SetCaption(Q(ProvisioningNote(FModel)));
  RefreshNext();
}

void TRestoreDlgForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  // Exceptions must not pass through Qt's event delivery, so a failed layout is dropped.
  try {
    // The list's height limit depends on the notebook's height and is worked out again after a
    // resize.
    if (FNotebook && PageIndex() == rpToESXParams) {
      ArrangeNotSelectedDisksArea();
      RefreshToESXLayout();
    }
  } catch (...) {
  }
}

void TRestoreDlgForm::ClearSelection() {
  FModel.Selection.Clear();
}

// When the scan fails, the grid, the tree and the selection stay empty instead of showing backups
// of the previous folder.
bool TRestoreDlgForm::ScanFolder(std::string& ErrorDesc) {
  // Rows and the selection point into the catalogue: they go first.
  FRestoreConfig.DiskInfo.clear();
  ClearRestoreConfig(FRestoreConfig);
  ClearSelection();
  FGrid->SetRows({});
  FTree->clear();
  const std::string folder = ExpandDestFolder(TrimText(S8(FBackupsFolder->text())));
  const bool ok = ScanBackupsFolder(folder, FModel.RestoreToESX, FCatalogue, ErrorDesc);
  FModel.ConvertStandAloneDisk = ok && FCatalogue.ConvertStandAloneDisk;
  if (ok) FillBackupsTree();
  return ok;
}

void TRestoreDlgForm::FillBackupsTree() {
  std::function<void(QTreeWidgetItem*, const TBackupsTreeNode&)> add = [&](QTreeWidgetItem* Parent,
                                                                          const TBackupsTreeNode& N) {
    auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FTree);
    item->setText(0, Q(N.Text));  // plain text: names come from stored files
    item->setIcon(0, FImages->Icon(N.ImageIndex));
    // BackupsTreeChange casts this back to TRestoreBackupInfo. The item does not own the backup,
    // so the pointer is good only until the next scan, which clears the tree first.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(N.Data)));
    item->setData(0, Qt::UserRole + 1, N.ImageIndex);
    item->setData(0, Qt::UserRole + 2, N.ExpandedIndex);
    for (const auto& c : N.Children) add(item, c);
    item->setExpanded(N.Expanded);
  };
  for (const auto& n : FCatalogue.Tree) add(nullptr, n);
  QTreeWidgetItem* sel = nullptr;
  // SelectedPath holds one child index per level: {1, 0} means the first child of the second
  // top-level item. If an index finds no item, sel stays null from there on and nothing is
  // selected.
  for (std::size_t k = 0; k < FCatalogue.SelectedPath.size(); ++k) {
    const int i = static_cast<int>(FCatalogue.SelectedPath[k]);
    sel = k == 0 ? FTree->topLevelItem(i) : (sel ? sel->child(i) : nullptr);
  }
  if (sel) FTree->setCurrentItem(sel);
}

void TRestoreDlgForm::BackupsTreeChange(QTreeWidgetItem* Item) {
  auto* b = Item ? static_cast<TRestoreBackupInfo*>(Item->data(0, Qt::UserRole).value<void*>()) : nullptr;
  FGrid->SetRows(FillBackupDetailsGrid(b, FModel.ConvertStandAloneDisk));
  if (b && !FModel.ConvertStandAloneDisk) {
    // Choosing another backup sets both names to its VM name and drops what was typed for the
    // former one.
    FModel.VMName = FModel.DSFolderName = b->BackupDetails.VMInfo.VMName;
    FModel.CopyVMNameToFolderName = true;
    // Without the flag, a RefreshNext raised by the first setText would read the old folder name
    // back into FModel, and the second setText would then write that old name.
    FWriting = true;
    FVMName->setText(Q(FModel.VMName));
    FDSFolderName->setText(Q(FModel.DSFolderName));
    FWriting = false;
  }
  RefreshNext();
}

// Runs as the progress dialog's callback on the GUI thread: it opens the chains of the ticked
// disks, then measures each distinct chain. The answer is mrOk on success, mrAbort when the user
// stopped the measuring, else mrCancel. BackupPageNext shows a box for an mrCancel with an error
// text and goes on after one without.
int TRestoreDlgForm::OpenAndMeasureSelectedDisks(TProgressDlgForm& Sender, std::string& ErrorDesc) {
  int result = mrCancel;
  ErrorDesc.clear();
  try {
    // The ticked disks decide the word (the selection is rebuilt below).
    const std::string w = CountCheckedDisks(FGrid->Rows()) > 1 ? "Disks" : "Disk";
    Sender.LabelProgressTitle()->setText(Q(w + " opening, initialization..."));
    if (!InitSelectedBackupDetails(FGrid->Rows(), FModel.RestoreToESX, FModel.Selection, ErrorDesc)) return mrCancel;
    TGuiChainPrompts prompts(*this, FPrompts, [&Sender](const std::string& AText) {
      Sender.LabelProgressText()->setText(Q(AText));
    });
    bool opened = false;
    {
      // The inner scope joins the worker before the disks it was working on are cleared or
      // measured below.
      TOpenDiskThread thread(*FModel.Selection.Backup, FModel.Selection.Disks, prompts, {});
      WaitForWorker([&] { return thread.Done(); });
      opened = thread.OpenResult();
      ErrorDesc = thread.ErrorDesc();
    }
    if (!opened) {
      ClearSelection();
      return mrCancel;
    }
    Sender.LabelProgressTitle()->setText(Q(w + " used space calculation..."));
    const int n = FModel.DiskCount();
    const std::vector<std::size_t> first = FirstDisksOfChains(FModel.Selection.Disks);
    for (int i = 0; i < n; ++i) {
      TRestoreDiskInfo& d = FModel.Selection.Disks[i];
      // Stays -1 for a disk that has no reader or whose measuring does not finish.
      d.UsedBytes_x64 = -1;
      if (d.Disk.empty() || !d.Disk.front()) continue;
      // A chain shared with an earlier disk was measured for that one.
      if (const std::size_t k = first[static_cast<std::size_t>(i)]; k != static_cast<std::size_t>(i)) {
        d.UsedBytes_x64 = FModel.Selection.Disks[k].UsedBytes_x64;
        continue;
      }
      TReadVirtualDisk& reader = *d.Disk.front();
      std::string name = reader.FileName;
      const std::size_t slash = name.find_last_of('/');
      if (slash != std::string::npos) name = name.substr(slash + 1);
      // The second of three disks reads "2 of 3 : name (size)"; a single disk is shown without the
      // count.
      Sender.LabelProgressText()->setText(
          Q((n > 1 ? std::to_string(i + 1) + " of " + std::to_string(n) + " : " : std::string()) + name + " (" +
            FormatByteSizeDec(reader.TotalSize_x64(), 2) + ")"));
      Sender.pbProgress()->setRange(0, 100);
      Sender.pbProgress()->setValue(0);
      // One thread for each chain. Its destructor joins it however this round ends, including the
      // returns below.
      TCalcDiskUsedSpaceThread thread(reader, {}, FMeasuringPacing);
      bool abortSent = false;
      WaitForWorker([&] { return thread.Done(); },
                    [&] {
                      // QProgressBar ignores a value outside its range, so the percent is clamped
                      // to 0 to 100.
                      const int perc = std::clamp(thread.GetDonePerc(), 0, 100);
                      if (perc != Sender.pbProgress()->value()) Sender.pbProgress()->setValue(perc);
                      // Cancel is hidden in this dialog, but Esc and the close button still set
                      // ModalResult. The abort is sent once, and the wait goes on until the worker
                      // has really ended.
                      if (!abortSent && Sender.ModalResult() != mrNone) {
                        abortSent = true;
                        thread.DoAbort();
                        Sender.pbProgress()->setStyleSheet("QProgressBar::chunk { background: #C00000; }");
                      }
                    });
      // Tested before the error text, so an abort is answered with mrAbort even if the worker left
      // a text too.
      if (thread.Aborted()) {
        ErrorDesc = "Aborted";
        return mrAbort;
      }
      if (!thread.ErrorDesc().empty()) {
        ErrorDesc = thread.ErrorDesc();
        return mrCancel;
      }
      d.UsedBytes_x64 = thread.UsedBytes_x64();
    }
    result = mrOk;
  } catch (...) {
    result = mrCancel;
  }
  return result;
}

void TRestoreDlgForm::BackupPageNext() {
  ReadControls(FModel);
  std::string error;
  const std::string w = CountCheckedDisks(FGrid->Rows()) > 1 ? "Disks" : "Disk";
  int r = mrCancel;
  // Busy() answers true while the progress dialog processes events. The catch below swallows an
  // exception, so the flag is reset on that path too.
  FWaiting = true;
  try {
    r = ShowProgressDlg(
        FPrompts, [this](TProgressDlgForm& Sender, std::string& E) { return OpenAndMeasureSelectedDisks(Sender, E); },
        Q(w + " opening, initialization..."), QString(), false, error);
  } catch (...) {
  }
  FWaiting = false;
  // The disks are open by the time measuring can be aborted, so the user may go on with the
  // unmeasured sizes left at -1. The text "Aborted" is dropped to keep the error box below from
  // showing.
  if (r == mrAbort) {
    error.clear();
    if (FPrompts.ShowMessage(TPromptKind::YesNo, {},
                             Q(w + " used space calculation was aborted.\r\nDo you want continue?")) !=
        TPromptAnswer::Yes)
      return;
  }
  if (!error.empty()) {
    FPrompts.ShowError(Q(error));
    return;
  }
  // A user who declined to locate a file goes on with nothing selected (no error text).
  FBackupInfo->SetCaption(Q(BackupInfoLine(FModel)));
  BackupPageDone(FModel);
  ShowPage(FModel.Page);
}

// The folder, backup and login pages have work to finish before the page may change and are
// handled here; the others leave the decision to RestoreGoNext.
void TRestoreDlgForm::NextClick() {
  ReadControls(FModel);
  switch (PageIndex()) {
    case rpFolder: {
      std::string error;
      if (!ScanFolder(error)) {
        FPrompts.ShowError(Q(error));
        return;
      }
      ShowPage(rpBackup);
      // The selection the scan made shows its grid.
      BackupsTreeChange(FTree->currentItem());
      return;
    }
    case rpBackup: BackupPageNext(); return;
    case rpESXLogin:
      // The target pages are given the chosen backup before they log in for it.
      FTargets->SetSelectedBackup(FModel.Selection.Backup);
      if (FTargets->LoginForRestore()) ShowPage(rpResourcePool);
      return;
    default: break;
  }
  // The first call may come back with a question instead of a move. After Yes the same step is
  // asked for again with true; any other answer stays on the page.
  TWizardStep step = RestoreGoNext(FModel);
  if (!step.Question.empty()) {
    if (FPrompts.ShowMessage(TPromptKind::YesNo, "Warning", Q(step.Question)) != TPromptAnswer::Yes)
      return;
    step = RestoreGoNext(FModel, true);
  }
  if (!step.Error.empty()) FPrompts.ShowError(Q(step.Error));
  if (step.Moved) ShowPage(FModel.Page);
  else WriteControls(FModel);
}

void TRestoreDlgForm::PrevClick() {
  // Read before the step, so that what was typed on this page survives when ShowPage writes FModel
  // back.
  ReadControls(FModel);
  const TWizardStep step = RestoreGoPrev(FModel);
  if (!step.Error.empty()) FPrompts.ShowError(Q(step.Error));
  if (step.Moved) ShowPage(FModel.Page);
}

bool TRestoreDlgForm::GetConfig(std::string& ErrorDesc) {
  ReadControls(FModel);
  return GetRestoreConfig(FModel, FRestoreConfig, ErrorDesc);
}

void TRestoreDlgForm::FinishClick() {
  std::string error;
  // The dialog closes only when the configuration could be built. On a failure it stays open, and
  // an empty text means there is nothing to show.
  if (GetConfig(error)) {
    accept();
    return;
  }
  if (!error.empty()) FPrompts.ShowError(Q(error));
}

void TRestoreDlgForm::ShowSummaryPage() {
  ReadControls(FModel);
  TSummaryInput in;
  in.RestoreToESX = FModel.RestoreToESX;
  in.ConvertStandAloneDisk = FModel.ConvertStandAloneDisk;
  in.Backup = FModel.Selection.Backup;
  in.Disks = FModel.Selection.Disks;
  // Runs parallel to Disks: entry i is the estimate for disk i.
  for (const auto& d : FModel.Selection.Disks) in.DiskUsage.push_back(EstimatedDiskUsage(d));
  for (const auto& n : FModel.Selection.NotRestored) {
    TVMDiskInfo v;
    // Only the identity part is known for a disk that is not restored; the other fields keep their
    // initial values.
    static_cast<TDiskIdentity&>(v) = n;
    in.NotRestoredDisks.push_back(std::move(v));
  }
  in.ServerAddr = FModel.Addr;
  in.UserName = FModel.User;
  in.HaveStorage = FModel.HasStorage;
  in.Storage = FModel.Storage;
  in.CreateVM = FModel.CreateVM;
  in.DelNotRestDisksFromConfig = FModel.DelNotRestDisks;
  in.DelProblematicDevicesFromConfig = FModel.DelProblematicDevices;
  in.VMName = FModel.VMName;
  in.CreateMountableDiff = FModel.CreateMountableDiff;
  in.RestoreVMX = FModel.RestoreVMX;
  in.RestoreOVF = FModel.RestoreOVF;
  in.ConversionFolder = FModel.ConversionFolder;
  ShowSummary(*FSummary, BuildSummary(in));
}

void TRestoreDlgForm::EditVirtualDiskClick() {
  ReadControls(FModel);
  // Without a resource pool there is nothing to choose from, and the range check protects the
  // index into Disks below.
  if (!FTargets->SelectedResourcePool() || !FModel.DiskPageInRange()) return;
  TRestoreDiskInfo& d = FModel.Selection.Disks[FModel.DiskPage];
  // The format ticked on the page is stored in the disk even if the dialog is then cancelled. No
  // ticked button (-1) gives rdfOriginal.
  d.DestFormat = static_cast<TRestoreDiskFormat>(FModel.DiskFormat < 0 ? rdfOriginal : FModel.DiskFormat);
  {
    TESXDiskDlgForm dlg(FPrompts, this);
    // DiskPage counts from 0, so page 1 with three disks reads "Disk 2 of 3".
    dlg.setWindowTitle(QStringLiteral("Disk %1 of %2 restore destination and file name")
                           .arg(FModel.DiskPage + 1)
                           .arg(FModel.DiskCount()));
    dlg.SetImages(FImages);
    dlg.SetCheckBoxSize(FGrid->BoxSize());
    dlg.SetDefaultRowHeight(FGrid->RowHeight());
    dlg.SetTitleLook(FTitle->font(), QColor(0x00, 0x33, 0x99));
    dlg.Init(FTargets->SelectedResourcePool(), FModel.Selection.Disks, FModel.DiskPage, d.DestStorage, d.DestFolder,
             d.DestName);
    // Storage, folder and name go in as start values and are replaced only after OK.
    if (FPrompts.ShowModal(dlg) == QDialog::Accepted) dlg.GetValues(d.DestStorage, d.DestFolder, d.DestName);
  }
  // The same page again: the keyboard stays on Change.
  ShowPage(rpESXDiskFormat);
  // Set after ShowPage, which ends by moving the focus into the page.
  FEditVirtualDisk->setFocus();
}

bool TRestoreDlgForm::Busy() const {
  // The disks are being opened, or the login runs.
  return FWaiting || (FTargets && FTargets->Waiting());
}
