/*
 * Shows the inventory as a tree beside a grid of the current VM's details, and turns clicks into
 * changes of FSelection rather than of TSettingsState. Tree and grid show the same VM objects, so
 * a toggle in one must be followed by an update of the other. RefreshNodeStates does that for the
 * tree's boxes and then refreshes the wizard.
 */
#include "wizards/SettingsVMachinesPage.h"

#include <QComboBox>
#include <QSplitter>
#include <QVBoxLayout>

#include "wizards/VMInfoGridView.h"
#include "wizards/VMTreeWidget.h"

TSettingsVMachinesPage::TSettingsVMachinesPage(TSettingsPageHost& Host, TVMSelection& Selection,
                                               TCustomImageList* Images)
    : TSettingsWizardPage(Host, "VMachines"), FSelection(Selection) {
  auto* v = new QVBoxLayout(FPage);
  FTreeType = Named(new QComboBox(FPage), "cbTreeType");
  FTreeType->addItems({"VM tree by folder structure ", "VM tree grouped by hosts"});
  FTreeType->setCurrentIndex(0);
  v->addWidget(FTreeType);
  auto* split = new QSplitter(FPage);
  FTree = new TVMTreeWidget(split);
  FTree->SetImages(Images);
  FGrid = new TVMInfoGridView;
  FGrid->SetImages(Images);
  TreeBesideGrid(split, FTree, FGrid, 1, 1);
  v->addWidget(split, 1);
  // Another kind of tree over the same inventory: the selection survives it.
  connect(FTreeType, &QComboBox::currentIndexChanged, this, [this] {
    if (!FHost.Writing()) Guard([this] {
        if (!FSelection.TreeObjects.empty()) BuildVMTree();
      });
  });
  // The item is null when nothing is current, for instance once the tree is cleared, so VMOf and
  // Fill have to accept that.
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
    Guard([&] { FGrid->Fill(TVMTreeWidget::VMOf(Item)); });
  });
  // The all-VMs item flips one flag; a VM node changes the VM itself, whose boxes in the grid are
  // then repainted. Another node, such as a folder, matches neither branch and only gets the
  // refresh.
  FTree->OnCheckClicked = [this](QTreeWidgetItem* Item) {
    Guard([&] {
      if (TVMTreeWidget::IsAllVMs(Item)) {
        FSelection.BackupAllVM = !FSelection.BackupAllVM;
      } else if (TDisplayVMObj* vm = TVMTreeWidget::VMOf(Item)) {
        ToggleVMNode(*vm);
        FGrid->update();
      }
      RefreshNodeStates();
    });
  };
  FGrid->OnToggled = [this] { Guard([this] { RefreshNodeStates(); }); };
}

// Signal connections end with the page, but these std::function callbacks would keep the captured
// this and call a destroyed object.
TSettingsVMachinesPage::~TSettingsVMachinesPage() {
  // The widgets outlive the page: they call it no more.
  FTree->OnCheckClicked = nullptr;
  FGrid->OnToggled = nullptr;
}

void TSettingsVMachinesPage::RefreshNodeStates() {
  FTree->RefreshChecks(FSelection.BackupAllVM);
  FHost.Refresh();
}

void TSettingsVMachinesPage::ClearVMTree() {
  FGrid->Clear();
  FTree->clear();
}

void TSettingsVMachinesPage::BuildVMTree() {
  std::string error;
  FGrid->Clear();
  const std::string root = FHost.State().Addr;
  const bool ok = FTreeType->currentIndex() == 1 ? FSelection.BuildTreeByHosts(root, FVMTree, error)
                                                 : FSelection.BuildTreeByFolders(root, FVMTree, error);
  if (!ok) {
    FTree->clear();
    FHost.Form().Prompts().ShowError(Q(error));
    return;
  }
  FTree->Show(FVMTree, FSelection.BackupAllVM);
  // Filled directly from the current item, so the grid is right even if Show raised no
  // currentItemChanged.
  FGrid->Fill(TVMTreeWidget::VMOf(FTree->currentItem()));
  FTree->setFocus();
  FHost.Refresh();
}
