#pragma once
// Page 1 of the settings wizard ("VMachines"): the inventory read at the login as a tree (by
// folders or grouped by hosts, cbTreeType) whose VM nodes carry tri-state boxes, and beside it
// the selected VM's details grid with a box per disk. The selection lives in the wizard's
// TVMSelection, which the tree and grid point into; the page shows it and toggles it. GUI
// thread only.
#include <string>

#include "wizards/SettingsWizardPage.h"
#include "wizards/model/VMSelection.h"

class QComboBox;
class TCustomImageList;
class TVMInfoGridView;
class TVMTreeWidget;

class TSettingsVMachinesPage : public TSettingsWizardPage {
 public:
  // Images: the wizard's ImageRes (borrowed).
  TSettingsVMachinesPage(TSettingsPageHost& Host, TVMSelection& Selection, TCustomImageList* Images);
  ~TSettingsVMachinesPage() override;

  void Read(TSettingsState&) const override {}
  void Write(const TSettingsState&) override {}
  void Refresh(const TSettingsState&) override {}

  // The selection's inventory as a tree under the host address typed, the node to select
  // selected and the tree focused; an error box when the inventory does not make a tree.
  void BuildVMTree();
  // Empties grid and tree, which point into the selection: before the selection changes.
  void ClearVMTree();

  TVMTreeWidget* Tree() const { return FTree; }
  TVMInfoGridView* Grid() const { return FGrid; }

 private:
  void RefreshNodeStates();

  TVMSelection& FSelection;
  TVMTree FVMTree;
  QComboBox* FTreeType = nullptr;
  TVMTreeWidget* FTree = nullptr;
  TVMInfoGridView* FGrid = nullptr;
};
