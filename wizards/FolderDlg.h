#pragma once
// TFolderDlgForm: a modal folder chooser over any storage (local or SFTP), read lazily one level
// ahead of what is shown (wizards/model/FolderTree.h), with New Folder, Rename, Remove and Free
// space. Questions and messages go through the TUiPrompts given. The storage is the caller's
// and outlives the dialog. GUI thread only; no exception leaves a slot: a storage failure ends
// the action with its text in an error box.
#include <QDialog>

#include "wizards/model/FolderTree.h"

class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TKPXImageListResource;
class TUiPrompts;

class TFolderDlgForm : public QDialog {
  Q_OBJECT
 public:
  TFolderDlgForm(TUiPrompts& Prompts, QWidget* Parent = nullptr);
  void Init(const std::string& RootName, const std::string& RootPath, const std::string& CurrentPath, TVirtualIO* IO);
  std::string GetSelection() const { return FTree.GetSelection(); }
  TFolderTree& Model() { return FTree; }
  QTreeWidget* TreeView() const { return FView; }
  // The popup of the node at Pos (viewport coordinates); shown without blocking.
  QMenu* ShowPopup(const QPoint& Pos);
  QTreeWidgetItem* ItemOf(const TFolderNode* Node) const;

  void NewFolderClick();
  void RenameClick();
  void RemoveClick();
  void FreeSpaceClick();

 private:
  void Rebuild();
  void AddItems(QTreeWidgetItem* Item, const TFolderNode* Node);
  TFolderNode* NodeOf(QTreeWidgetItem* Item) const;
  template <class F>
  void Guard(F&& Body);

  TUiPrompts& FPrompts;
  TFolderTree FTree;
  TKPXImageListResource* FImages;
  QLabel* FCurrFolder;
  QTreeWidget* FView;
  QMenu* FPopup = nullptr;
  bool FRebuilding = false;
};
