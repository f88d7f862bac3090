#pragma once
// VMTreeView: the inventory tree of page 1, built from a TVMTree descriptor. VM nodes and the
// all-VMs node carry a tri-state check box drawn by the style; a click on it, or Space on the
// current node, is reported, never toggled by the view itself (the selection model decides).
// GUI thread only.
#include <QTreeWidget>
#include <functional>

#include "wizards/model/VMSelection.h"

class TCustomImageList;

class TVMTreeWidget : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TVMTreeWidget(QWidget* Parent = nullptr);
  void SetImages(TCustomImageList* Images) { FImages = Images; }
  // Replaces the nodes by the tree, expanded, and selects the node of Tree.SelectVM. The tree is
  // one TVMSelection builds: the view lays out each expanded level on the call stack, and those
  // trees hold no more than kMaxVMTreeDepth + 1 levels below their root.
  void Show(const TVMTree& Tree, bool BackupAllVM);
  // Refreshes every node's check box from the selection.
  void RefreshChecks(bool BackupAllVM);
  // The VM of an item (null for others); the all-VMs item.
  static TDisplayVMObj* VMOf(const QTreeWidgetItem* Item);
  static bool IsAllVMs(const QTreeWidgetItem* Item);
  // The index of the item's picture in the wizard's list (TWizardImage).
  static int ImageOf(const QTreeWidgetItem* Item);
  QTreeWidgetItem* FindVM(const TDisplayVMObj* VM) const;
  QTreeWidgetItem* AllVMsItem() const;
  // Where the item's check box is drawn (tests click its centre); empty without one.
  QRect CheckBoxRect(QTreeWidgetItem* Item);

  std::function<void(QTreeWidgetItem*)> OnCheckClicked;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // The node's own item (not its children's), appended to Parent or at the top.
  QTreeWidgetItem* AddItem(QTreeWidgetItem* Parent, const TVMTreeNode& Node);
  void SetIcon(QTreeWidgetItem* Item, bool Expanded);
  TCustomImageList* FImages = nullptr;
};
