/*
 * Shows a folder tree in which FTree holds the real state: the nodes, which of them are expanded
 * and which is selected. User actions change FTree first, then Rebuild discards the items and
 * creates them anew from it. Each item carries a bare pointer to its node, so the items have to be
 * rebuilt whenever nodes may have gone. FRebuilding keeps the tree widget's own signals from
 * writing back into FTree meanwhile, and actions that reach the storage run inside Guard.
 */
#include "wizards/FolderDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "controls/ElidedLabel.h"
#include "controls/ImageListResource.h"
#include "controls/UiPrompts.h"
#include "wizards/WidgetKit.h"

namespace {
constexpr int RoleNode = Qt::UserRole + 1;
}

template <class F>
void TFolderDlgForm::Guard(F&& Body) {
  GuardWithPrompts(FPrompts, Body);
}

TFolderDlgForm::TFolderDlgForm(TUiPrompts& Prompts, QWidget* Parent) : QDialog(Parent), FPrompts(Prompts) {
  setWindowTitle("Folder Dialog");
  setObjectName("FolderDlgForm");
  FImages = new TKPXImageListResource(this, 16, 16);
  // The order fixes the picture numbers used below: 0 a closed folder, 1 an open one, 2 the root.
  FImages->SetResourceList({"X_FOLDERCLOSE1", "X_FOLDEROPEN1", "X_HOST"});
  FImages->Loaded();
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel("Current Folder:", this);
  title->setObjectName("LabelTitle");
  FCurrFolder = new TElidedLabel({}, this);  // plain text: names come from the storage
  FCurrFolder->setObjectName("LabelCurrFolder");
  top->addWidget(title);
  top->addWidget(FCurrFolder, 1);
  v->addLayout(top);
  FView = new QTreeWidget(this);
  FView->setObjectName("FolderTreeView");
  FView->setHeaderHidden(true);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  v->addWidget(FView, 1);
  auto* buttons = new QHBoxLayout;
  auto* newFolder = new QPushButton("New Folder", this);
  newFolder->setObjectName("btNewFolder");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btOK");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btCancel");
  for (QPushButton* b : {newFolder, ok, cancel}) b->setAutoDefault(false);
  buttons->addWidget(newFolder);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  connect(newFolder, &QPushButton::clicked, this, [this] { NewFolderClick(); });
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(FView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
    // Clearing and refilling the view moves its current item; without this test that would
    // overwrite FTree.Selected before Rebuild can restore it.
    if (FRebuilding) return;
    FTree.Selected = NodeOf(Item);
    FCurrFolder->setText(QString::fromStdString(FTree.GetSelection()));
  });
  connect(FView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
    // Rebuild expands items itself, which emits this signal; reacting to it would start another
    // Rebuild in the middle of the first.
    if (FRebuilding) return;
    Guard([&] {
      TFolderNode* node = NodeOf(Item);
      FTree.Expanding(node);
      // Expanding may add nodes that have no items yet. Rebuild also deletes Item, so nothing may
      // use it after this call.
      Rebuild();
    });
  });
  connect(FView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* Item) {
    if (FRebuilding) return;
    // Collapsing needs nothing from the storage, so the flag and the picture are enough; the flag
    // keeps the node closed at the next Rebuild.
    if (TFolderNode* node = NodeOf(Item)) node->Expanded = false;
    Item->setIcon(0, FImages->Icon(NodeOf(Item) && NodeOf(Item)->IsRoot() ? 2 : 0));
  });
  connect(FView, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& Pos) { ShowPopup(Pos); });
  resize(420, 460);
}

void TFolderDlgForm::Init(const std::string& RootName, const std::string& RootPath, const std::string& CurrentPath,
                          TVirtualIO* IO) {
  FTree.Init(RootName, RootPath, CurrentPath, IO);
  Rebuild();
}

TFolderNode* TFolderDlgForm::NodeOf(QTreeWidgetItem* Item) const {
  return Item ? static_cast<TFolderNode*>(Item->data(0, RoleNode).value<void*>()) : nullptr;
}

void TFolderDlgForm::AddItems(QTreeWidgetItem* Item, const TFolderNode* Node) {
  Item->setText(0, QString::fromStdString(Node->Text));
  // The variant holds an untyped pointer, hence the const_cast; NodeOf turns it back into the same
  // node type.
  Item->setData(0, RoleNode, QVariant::fromValue<void*>(const_cast<TFolderNode*>(Node)));
  Item->setIcon(0, FImages->Icon(Node->IsRoot() ? 2 : Node->Expanded ? 1 : 0));
  // A node not read yet may have children: it offers to expand.
  if (!Node->ChildrenRead) Item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  else Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // The constructor attaches the new item to Item, which owns it from then on.
  for (const auto& c : Node->Children) AddItems(new QTreeWidgetItem(Item), c.get());
}

QTreeWidgetItem* TFolderDlgForm::ItemOf(const TFolderNode* Node) const {
  // Searches the items one by one. A null Node matches none, as the items made by Rebuild all
  // carry a node.
  for (QTreeWidgetItemIterator it(FView); *it; ++it)
    if (NodeOf(*it) == Node) return *it;
  return nullptr;
}

void TFolderDlgForm::Rebuild() {
  FRebuilding = true;
  FView->clear();
  if (TFolderNode* root = FTree.Root()) {
    auto* item = new QTreeWidgetItem(FView);
    AddItems(item, root);
    // Expansion is a second pass, made once the items are in the view with their children. An
    // expanded node under a collapsed parent is marked too and shows when the parent opens.
    std::function<void(QTreeWidgetItem*)> expand = [&](QTreeWidgetItem* I) {
      if (TFolderNode* n = NodeOf(I); n && n->Expanded) I->setExpanded(true);
      for (int k = 0; k < I->childCount(); ++k) expand(I->child(k));
    };
    expand(item);
  }
  // The old items are gone, so the selection is found again by its node; with none selected the
  // view is left without this step.
  QTreeWidgetItem* sel = ItemOf(FTree.Selected);
  if (sel) {
    FView->setCurrentItem(sel);
    FView->scrollToItem(sel);
  }
  // Set by hand because the handler that normally updates the label is muted during a rebuild.
  FCurrFolder->setText(QString::fromStdString(FTree.GetSelection()));
  FRebuilding = false;
}

QMenu* TFolderDlgForm::ShowPopup(const QPoint& Pos) {
  QTreeWidgetItem* item = FView->itemAt(Pos);
  // Also moves FTree.Selected through the currentItemChanged handler, and that is the node the
  // menu's actions work on.
  if (item) FView->setCurrentItem(item);
  TFolderNode* node = NodeOf(item);
  // One popup exists at a time: the previous one is freed here, and on the first call the pointer
  // is null, which delete ignores.
  delete FPopup;
  FPopup = new QMenu(this);
  FPopup->setObjectName("PopupMenu");
  FPopup->addAction("Create Subfolder", this, [this] { NewFolderClick(); })->setObjectName("MnNewSubfolder");
  QAction* rename = FPopup->addAction("Rename", this, [this] { RenameClick(); });
  rename->setObjectName("MnRename");
  QAction* remove = FPopup->addAction("Remove", this, [this] { RemoveClick(); });
  remove->setObjectName("MnRemove");
  FPopup->addSeparator();
  FPopup->addAction("Show free space", this, [this] { FreeSpaceClick(); })->setObjectName("MnFreeSpace");
  // Empty space and the root offer neither rename nor remove.
  const bool renamable = node && !node->IsRoot();
  rename->setEnabled(renamable);
  remove->setEnabled(renamable);
  // A click on empty space does not change the view's current item, so the model's selection is
  // cleared here; the menu's actions then return without effect.
  if (!node) FTree.Selected = nullptr;
  FPopup->popup(FView->viewport()->mapToGlobal(Pos));
  return FPopup;
}

void TFolderDlgForm::NewFolderClick() {
  Guard([this] {
    TFolderNode* node = FTree.Selected;
    if (!node) return;
    QString name;
    if (!FPrompts.InputText("Enter new folder name", "Subfolder of \"" + QString::fromStdString(node->Text) + "\"",
                            name) ||
        name.isEmpty())
      return;
    std::string error;
    // A failure without a text ends silently.
    if (!FTree.NewFolder(node, name.toStdString(), error) && !error.empty())
      FPrompts.ShowError(QString::fromStdString(error));
    // Runs after a failure as well, so the view matches whatever the model holds by then.
    Rebuild();
  });
}

void TFolderDlgForm::RenameClick() {
  Guard([this] {
    TFolderNode* node = FTree.Selected;
    // Checked again although the menu disables the entry, because the method is public and can be
    // called without the menu.
    if (!node || node->IsRoot()) return;
    QString name;
    if (!FPrompts.InputText("Enter folder new name", "New name of \"" + QString::fromStdString(node->Text) + "\"",
                            name) ||
        name.isEmpty())
      return;
    std::string error;
    if (!FTree.Rename(node, name.toStdString(), error) && !error.empty())
      FPrompts.ShowError(QString::fromStdString(error));
    Rebuild();
  });
}

void TFolderDlgForm::RemoveClick() {
  Guard([this] {
    TFolderNode* node = FTree.Selected;
    if (!node || node->IsRoot()) return;
    if (!FPrompts.AskYesNo("Are you sure to remove folder\r\n\r\n" + QString::fromStdString(FTree.GetNodePath(node))))
      return;
    std::string error;
    if (!FTree.Remove(node, error) && !error.empty()) FPrompts.ShowError(QString::fromStdString(error));
    // The removed node may no longer exist, so the items pointing to it must go before anything
    // reads them.
    Rebuild();
  });
}

void TFolderDlgForm::FreeSpaceClick() {
  Guard([this] {
    TFolderNode* node = FTree.Selected;
    if (!node) return;
    std::string text;
    // The same string carries the answer on success and the error on failure; the result decides
    // which box shows it.
    if (FTree.FreeSpace(node, text)) FPrompts.ShowInformation(QString::fromStdString(text));
    else FPrompts.ShowError(QString::fromStdString(text));
  });
}
