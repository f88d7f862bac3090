/*
 * Turns a tree descriptor into tree items and keeps each node's kind, VM and picture numbers in
 * the item's data roles. Show builds the items, then sets their check boxes, expands them and
 * chooses the current one. Clicks on a box and the Space key go to OnCheckClicked; a box changes
 * when RefreshChecks next reads the VM states. The items hold plain VM pointers, so the VMs have
 * to outlive them.
 */
#include "wizards/VMTreeWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <utility>
#include <vector>

#include "controls/ImageList.h"

namespace {
enum TRole { RoleKind = Qt::UserRole + 1, RoleVM, RoleImage, RoleExpandedImage };

Qt::CheckState ToQt(TNodeCheckState S) {
  return S == ncsChecked ? Qt::Checked : S == ncsMixed ? Qt::PartiallyChecked : Qt::Unchecked;
}
}  // namespace

TVMTreeWidget::TVMTreeWidget(QWidget* Parent) : QTreeWidget(Parent) {
  setObjectName("VMTreeView");
  setHeaderHidden(true);
  setColumnCount(1);
  // An open node may have a different picture from a closed one, so the icon is changed whenever a
  // node opens or closes.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* I) { SetIcon(I, true); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* I) { SetIcon(I, false); });
}

TDisplayVMObj* TVMTreeWidget::VMOf(const QTreeWidgetItem* Item) {
  // The kind is tested before the pointer is read, so other nodes give null.
  if (!Item || Item->data(0, RoleKind).toInt() != static_cast<int>(TVMTreeNodeKind::VM)) return nullptr;
  return static_cast<TDisplayVMObj*>(Item->data(0, RoleVM).value<void*>());
}

bool TVMTreeWidget::IsAllVMs(const QTreeWidgetItem* Item) {
  return Item && Item->data(0, RoleKind).toInt() == static_cast<int>(TVMTreeNodeKind::AllVMs);
}

int TVMTreeWidget::ImageOf(const QTreeWidgetItem* Item) { return Item ? Item->data(0, RoleImage).toInt() : -1; }

void TVMTreeWidget::SetIcon(QTreeWidgetItem* Item, bool Expanded) {
  if (!FImages) return;
  const int index = Item->data(0, Expanded ? RoleExpandedImage : RoleImage).toInt();
  // Icons come from a TKPXImageList; with another kind of list the items go without one.
  if (auto* list = dynamic_cast<TKPXImageList*>(FImages)) Item->setIcon(0, list->Icon(index));
}

QTreeWidgetItem* TVMTreeWidget::AddItem(QTreeWidgetItem* Parent, const TVMTreeNode& Node) {
  auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(this);
  item->setText(0, QString::fromStdString(Node.Text));
  item->setData(0, RoleKind, static_cast<int>(Node.Kind));
  // Stored as void*, and VMOf has to read it back as exactly that type for QVariant to return it.
  item->setData(0, RoleVM, QVariant::fromValue<void*>(Node.Kind == TVMTreeNodeKind::VM ? Node.VM : nullptr));
  item->setData(0, RoleImage, Node.Image);
  item->setData(0, RoleExpandedImage, Node.ExpandedImage);
  // Leaving out Qt::ItemIsUserCheckable keeps Qt from toggling the box by itself.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  SetIcon(item, false);
  return item;
}

void TVMTreeWidget::Show(const TVMTree& Tree, bool BackupAllVM) {
  clear();
  QTreeWidgetItem* root = AddItem(nullptr, Tree.Root);
  // Parents before their children, siblings in order, with a stack of our own.
  std::vector<std::pair<const TVMTreeNode*, QTreeWidgetItem*>> pending = {{&Tree.Root, root}};
  while (!pending.empty()) {
    // The pair is copied, because a reference into the vector would dangle after pop_back.
    const auto [node, item] = pending.back();
    pending.pop_back();
    // Each child's item is made as it is pushed, so siblings keep their order although the last
    // one pushed is handled first: for children A and B, both items are appended in that order,
    // then B's children are added before A's.
    for (const TVMTreeNode& c : node->Children) pending.push_back({&c, AddItem(item, c)});
  }
  RefreshChecks(BackupAllVM);
  expandAll();
  // FindVM gives null for no VM and for one that is not in the tree; the root becomes current in
  // both cases.
  if (QTreeWidgetItem* sel = FindVM(Tree.SelectVM)) setCurrentItem(sel);
  else setCurrentItem(root);
}

void TVMTreeWidget::RefreshChecks(bool BackupAllVM) {
  for (QTreeWidgetItemIterator it(this); *it; ++it) {
    QTreeWidgetItem* item = *it;
    // Nodes of other kinds get no check state at all, which is how CheckBoxRect and keyPressEvent
    // tell that they have no box.
    if (TDisplayVMObj* vm = VMOf(item)) item->setCheckState(0, ToQt(VMCheckState(*vm)));
    else if (IsAllVMs(item)) item->setCheckState(0, BackupAllVM ? Qt::Checked : Qt::Unchecked);
  }
}

QTreeWidgetItem* TVMTreeWidget::FindVM(const TDisplayVMObj* VM) const {
  if (!VM) return nullptr;
  // The iterator wants a non-const widget; the search itself changes nothing.
  for (QTreeWidgetItemIterator it(const_cast<TVMTreeWidget*>(this)); *it; ++it)
    if (VMOf(*it) == VM) return *it;
  return nullptr;
}

QTreeWidgetItem* TVMTreeWidget::AllVMsItem() const {
  for (QTreeWidgetItemIterator it(const_cast<TVMTreeWidget*>(this)); *it; ++it)
    if (IsAllVMs(*it)) return *it;
  return nullptr;
}

QRect TVMTreeWidget::CheckBoxRect(QTreeWidgetItem* Item) {
  // A missing check state means no box, and the empty rectangle contains no point, so a click
  // there is handled as an ordinary one.
  if (!Item || !Item->data(0, Qt::CheckStateRole).isValid()) return {};
  const QModelIndex index = indexFromItem(Item);
  QStyleOptionViewItem opt;
  initViewItemOption(&opt);
  opt.rect = visualRect(index);
  // The style places the box according to these features, so they have to describe the item as it
  // is drawn.
  opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
  opt.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
  opt.text = Item->text(0);
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

void TVMTreeWidget::mousePressEvent(QMouseEvent* Event) {
  try {
    QTreeWidgetItem* item = itemAt(Event->position().toPoint());
    if (item && Event->button() == Qt::LeftButton && CheckBoxRect(item).contains(Event->position().toPoint())) {
      // The item becomes current before the report, so a handler that looks at the current node
      // finds the clicked one. The item is not touched after the handler, and the base class does
      // not see this click.
      setCurrentItem(item);
      if (OnCheckClicked) OnCheckClicked(item);
      Event->accept();
      return;
    }
    QTreeWidget::mousePressEvent(Event);
  } catch (...) {
  }
}

void TVMTreeWidget::keyPressEvent(QKeyEvent* Event) {
  try {
    // The items are not user-checkable (the selection decides their state), so the view's own
    // Space would only select: it ticks the current node's box as a click on it does.
    QTreeWidgetItem* item = currentItem();
    // Space together with a modifier key, or on a node without a box, keeps the view's usual
    // behaviour.
    if (Event->key() == Qt::Key_Space && Event->modifiers() == Qt::NoModifier && item &&
        item->data(0, Qt::CheckStateRole).isValid()) {
      Event->accept();
      if (OnCheckClicked) OnCheckClicked(item);
      return;
    }
    QTreeWidget::keyPressEvent(Event);
  } catch (...) {
  }
}
