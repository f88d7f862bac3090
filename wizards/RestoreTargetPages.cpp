/*
 * Runs the restore wizard's host login and lets the user pick a resource pool and datastore.
 * LoginForRestore locks the controls and has ConnectAndLoadResourcePools fetch the inventory into
 * FRPObjects, from which the tree is built. A node picked there goes through TreeChange to the
 * grid, whose choice decides whether Next is enabled. Tree items, grid and FSelectedResourcePool
 * hold bare pointers into FRPObjects, so code that empties that list must clear them first.
 */
#include "wizards/RestoreTargetPages.h"

#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <exception>

#include "controls/ImageList.h"
#include "controls/UiPrompts.h"
#include "foundation/TextUtils.h"
#include "wizards/HostLogin.h"
#include "wizards/StorageGridView.h"
#include "wizards/WidgetKit.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/ResourcePoolTree.h"

namespace {

enum TRole { RoleObj = Qt::UserRole + 1, RoleImage, RoleExpandedImage };

TObjContentInfo* ObjOf(const QTreeWidgetItem* Item) {
  return Item ? static_cast<TObjContentInfo*>(Item->data(0, RoleObj).value<void*>()) : nullptr;
}

}  // namespace

template <class F>
void TRestoreTargetPages::Guard(F&& Body) {
  GuardWithPrompts(FPrompts, Body);
}

TRestoreTargetPages::TRestoreTargetPages(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs,
                                         TCustomImageList* Images, QObject* Parent)
    : QObject(Parent), FPrompts(Prompts), FRecentAddrs(RecentAddrs), FImages(Images) {
  BuildLoginPage();
  BuildResourcePoolPage();
  FillRecentAddrs();
  // Works only after BuildLoginPage has made FAddr and FillRecentAddrs has filled it; with no
  // recent address the box stays as it is.
  if (FAddr->count() > 0) FAddr->setCurrentIndex(0);
}

TRestoreTargetPages::~TRestoreTargetPages() {
  // The tree and grid point into the inventory: they let go of it first.
  if (FPoolPage) {
    // Detached before Clear, so the grid cannot call back into an object being destroyed. The
    // tree's signals are blocked for the same reason: clearing it could run TreeChange.
    FGrid->OnToggled = nullptr;
    FTree->blockSignals(true);
    FTree->clear();
    FGrid->Clear();
  }
  FSelectedResourcePool = nullptr;
  FRPObjects.clear();
  // A page with a parent is deleted by that parent. The QPointer is null if that has already
  // happened, so neither page is deleted twice.
  if (FLoginPage && !FLoginPage->parent()) delete FLoginPage.data();
  if (FPoolPage && !FPoolPage->parent()) delete FPoolPage.data();
}

QWidget* TRestoreTargetPages::LoginPage() const { return FLoginPage.data(); }
QWidget* TRestoreTargetPages::ResourcePoolPage() const { return FPoolPage.data(); }

void TRestoreTargetPages::BuildLoginPage() {
  auto* page = Named(new QWidget, "ESXLogin");
  FLoginPage = page;
  const THostLoginPanel panel = AddHostLoginPanel(page);
  FAddr = panel.Addr;
  // Enter would otherwise add the typed text to the list, which is meant to hold recent addresses
  // only.
  FAddr->setInsertPolicy(QComboBox::NoInsert);
  FUser = panel.User;
  FPassword = panel.Password;
  FConnecting = panel.Connecting;
  QFont bold = FConnecting->font();
  bold.setBold(true);
  FConnecting->setFont(bold);
  FTimeout = panel.Timeout;
  FTimeout->setTextVisible(false);

  connect(FAddr, &QComboBox::editTextChanged, this, [this] {
    Guard([this] {
      if (OnLoginChanged) OnLoginChanged();
    });
  });
  // Enter moves on: address, user, password, then Next.
  connect(FAddr->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (FUser->isEnabled() && FUser->isVisible()) FUser->setFocus();
  });
  connect(FUser, &QLineEdit::returnPressed, this, [this] {
    if (FPassword->isEnabled() && FPassword->isVisible()) FPassword->setFocus();
  });
  connect(FPassword, &QLineEdit::returnPressed, this, [this] {
    Guard([this] {
      if (OnPasswordEnter) OnPasswordEnter();
    });
  });
}

void TRestoreTargetPages::BuildResourcePoolPage() {
  auto* page = Named(new QWidget, "ResourcePool");
  FPoolPage = page;
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);
  auto* split = Named(new QSplitter(page), "RPSplitter");
  FTree = Named(new QTreeWidget(split), "RPTreeView");
  FTree->setHeaderHidden(true);
  FTree->setColumnCount(1);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Long names scroll rather than end in an ellipsis.
  FTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The tree has a single column, which is also the last section: stretching it would override the
  // resize to contents.
  FTree->header()->setStretchLastSection(false);
  FTree->setMinimumWidth(160);
  FGrid = new TStorageGridView;
  FGrid->SetImages(FImages);
  TreeBesideGrid(split, FTree, FGrid, 2, 5)->setObjectName("dgRPInfoScroll");
  split->setSizes({240, 600});
  v->addWidget(split, 1);
  FGrid->OnToggled = [this] { RefreshResourcePoolNext(); };
  connect(FTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Item) { Guard([&] { TreeChange(Item); }); });
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* I) { SetNodeIcon(I, true); });
  connect(FTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* I) { SetNodeIcon(I, false); });
}

void TRestoreTargetPages::FillRecentAddrs() { ::FillRecentAddrs(*FAddr, FRecentAddrs); }

std::string TRestoreTargetPages::ServerAddr() const { return FAddr->currentText().toStdString(); }
std::string TRestoreTargetPages::UserName() const { return FUser->text().toStdString(); }
std::string TRestoreTargetPages::Password() const { return FPassword->text().toStdString(); }
bool TRestoreTargetPages::HasServerAddr() const { return !FAddr->currentText().trimmed().isEmpty(); }

std::string TRestoreTargetPages::Thumbprint() const {
  // The address compares as the settings wizard compares it with the job's.
  const auto pinnedFor = [this](const std::string& AAddr) {
    // The test for an empty address keeps a blank address box from matching a pin that was never
    // set. Both sides are trimmed, so "host1 " still finds the pin of "host1".
    return !AAddr.empty() && SameTextAscii(TrimText(ServerAddr()), TrimText(AAddr));
  };
  // For the same address, the pin trusted during this wizard run wins over the job's.
  if (pinnedFor(FPinAddr)) return FPin;
  return pinnedFor(FJobPinAddr) ? FJobPin : std::string();
}

void TRestoreTargetPages::SetJobPin(const std::string& AAddr, const std::string& AThumbprint) {
  // An empty thumbprint drops the address as well, so a job without a pin matches no server.
  FJobPinAddr = AThumbprint.empty() ? std::string() : AAddr;
  FJobPin = AThumbprint;
}

std::vector<std::string> TRestoreTargetPages::InventoryVMNames() const {
  std::vector<std::string> names;
  for (const auto& o : FRPObjects)
    if (o->PVMI) names.push_back(o->PVMI->VMName);
  return names;
}

bool TRestoreTargetPages::GetSelectedStorage(TRestoreStorage& Storage) const {
  if (!FSelectedResourcePool) {
    ClearRestoreStorage(Storage);
    return false;
  }
  return FGrid->GetSelectedStorage(Storage);
}

void TRestoreTargetPages::RefreshResourcePoolNext() {
  if (!FPoolPage || !FPoolPage->isVisible() || !SetNextEnabled) return;
  // Only the result counts here; the storage itself is thrown away.
  TRestoreStorage scratch;
  SetNextEnabled(GetSelectedStorage(scratch));
}

void TRestoreTargetPages::ClearResourcePoolTree() {
  // The order matters: selection, grid and tree let go of the inventory before FRPObjects frees
  // it. The blocker ends with its scope and keeps TreeChange from running on items that are being
  // deleted.
  FSelectedResourcePool = nullptr;
  FGrid->Clear();
  {
    const QSignalBlocker block(FTree);
    FTree->clear();
  }
  FRPObjects.clear();
  RefreshResourcePoolNext();
}

bool TRestoreTargetPages::LoginForRestore() {
  // The wizard's events go on during a login, so a second call can arrive before the first
  // returns; it is turned away.
  if (FWaiting) return false;
  auto enable = [this](bool On) {
    if (SetControlsEnabled) SetControlsEnabled(On);
    FLoginPage->setEnabled(On);
    FPoolPage->setEnabled(On);
  };
  enable(false);
  FTimeout->show();
  FConnecting->show();
  std::string error;
  bool ok = false;
  // Reset for each login, or an earlier No would hide the error of this one.
  FTrustDeclined = false;
  try {
    // An exception becomes an ordinary failure with a text, so the lines below hide the progress
    // and enable the controls again on every outcome.
    ok = ConnectAndLoadResourcePools(error);
  } catch (const std::exception& e) {
    ok = false;
    error = kHostLoginFail + e.what();
  }
  FTimeout->hide();
  FConnecting->hide();
  if (ok) {
    if (FRecentAddrs.AddRecentServerAddr(ServerAddr())) FillRecentAddrs();
  } else if (!FTrustDeclined) {
    // A failure that brought no text still shows a message, ending in "Unknown Error".
    FPrompts.ShowError(Q(error.empty() ? kHostLoginFail + "Unknown Error" : error));
  }
  enable(true);
  return ok;
}

bool TRestoreTargetPages::ConnectAndLoadResourcePools(std::string& ErrorDesc) {
  ErrorDesc.clear();
  // The old inventory goes before the host is contacted, so a failed login leaves an empty tree
  // and an API version of -1, not the data of the previous server.
  ClearResourcePoolTree();
  FIsVirtualCenter = false;
  FAPIVersionDecimal = -1;
  const std::string addr = ServerAddr();
  const std::string vmVersion = BackupVMVersion(FBackup);
  THostLoginResult login = RunHostLogin(
      FPrompts, addr, Thumbprint(),
      [&](const std::string& Pin) {
        return std::make_unique<TGetDataFromESXThread>(addr, UserName(), Password(), vmVersion, Pin);
      },
      FWaiting,
      // Asked once: the trusted pin stays with this address, also when the login then fails.
      [&](const std::string& Pin) {
        FPinAddr = addr;
        FPin = Pin;
      });
  switch (login.End) {
    case THostLoginEnd::LoggedIn: break;
    // ErrorDesc stays empty; the flag tells LoginForRestore that the user said No and needs no
    // message.
    case THostLoginEnd::NotTrusted: FTrustDeclined = true; return false;
    case THostLoginEnd::Failed:
    case THostLoginEnd::WaitFailed: ErrorDesc = login.Error; return false;
  }
  FIsVirtualCenter = login.Worker->IsVirtualCenter;
  FAPIVersionDecimal = login.Worker->APIVersionDecimal;
  // The list is moved out of the worker so that it outlives this function, and before the tree is
  // built, because the nodes point into FRPObjects.
  FRPObjects = std::move(login.Worker->List);
  const TRPTreeNode root = BuildResourcePoolTree(addr, FRPObjects);
  // Blocked until the return, so building the tree selects no pool through TreeChange. The
  // expanded signals are silenced too, which is why the loop below sets the icons itself.
  const QSignalBlocker block(FTree);
  AddResourcePoolNode(root, nullptr);
  FTree->expandAll();
  for (QTreeWidgetItemIterator it(FTree); *it; ++it) SetNodeIcon(*it, (*it)->isExpanded());
  return true;
}

void TRestoreTargetPages::AddResourcePoolNode(const TRPTreeNode& Node, QTreeWidgetItem* Parent) {
  // A null Parent makes a top-level item; the children follow recursively, in the order of the
  // model.
  auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FTree);
  item->setText(0, Q(Node.Text));
  item->setData(0, RoleObj, QVariant::fromValue<void*>(Node.Obj));
  item->setData(0, RoleImage, Node.Image);
  item->setData(0, RoleExpandedImage, Node.ExpandedImage);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  SetNodeIcon(item, false);
  for (const TRPTreeNode& c : Node.Children) AddResourcePoolNode(c, item);
}

void TRestoreTargetPages::SetNodeIcon(QTreeWidgetItem* Item, bool Expanded) {
  if (!FImages || !Item) return;
  // A folder shows closed, and open while selected and expanded.
  const int image = Item->data(0, RoleImage).toInt();
  // With Image 3 and ExpandedImage 4, an expanded item shows 3 and, when selected, 4; a collapsed
  // one shows 3 in both cases.
  const int selected = Expanded ? Item->data(0, RoleExpandedImage).toInt() : image;
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(FImages->Image(image)), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(FImages->Image(selected)), QIcon::Selected);
  Item->setIcon(0, icon);
}

void TRestoreTargetPages::TreeChange(QTreeWidgetItem* Item) {
  TObjContentInfo* obj = ObjOf(Item);
  // A node without an object, or whose object has no PRPI, counts as no pool: GetSelectedStorage
  // then returns false and Next stays disabled.
  FSelectedResourcePool = obj && obj->PRPI ? obj : nullptr;
  // A new pool starts without a choice: the user picks its datastore.
  FGrid->Fill(FSelectedResourcePool, std::string(), false, Item);
}
