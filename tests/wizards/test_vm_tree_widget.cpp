// Page 1's VM tree view on a host whose VM folders nest 30,000 deep (laying out every level
// crashed the view at 27,500): the folded tree is shown with every VM once, no level deeper than
// the model's stated depth, the preselected VM current and the bottom VM's box working. Shown in
// a copy of the test program of its own, on Xvfb.
#include <QHBoxLayout>
#include <QtTest>
#include <set>
#include <string>
#include <vector>

#include "controls/ImageListResource.h"
#include "tests/support/InventoryNodes.h"
#include "tests/support/qt/QtChild.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "vsphere/VMWServer.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/VMSelection.h"

namespace {

const QString kSuite = QStringLiteral("wizards");
constexpr int kFolders = 30000;
// The folder level of each VM: at the top, around the shown depth, in the middle, at the bottom.
const std::vector<int> kVMsAt = {0, kMaxVMTreeDepth - 2, kMaxVMTreeDepth - 1, kMaxVMTreeDepth, 15000, kFolders};

int DepthOf(const QTreeWidgetItem* AItem) {
  int depth = 0;
  for (const QTreeWidgetItem* p = AItem->parent(); p; p = p->parent()) ++depth;
  return depth;
}

std::string Placed(const QTreeWidgetItem* AItem) {
  return AItem ? AItem->text(0).toStdString() + " under " + AItem->parent()->text(0).toStdString() : "none";
}

// The items against the tree they show, node for node, walked without recursion.
std::string Mirror(const TVMTreeNode& ARoot, TVMTreeWidget& AView) {
  if (AView.topLevelItemCount() != 1) return "top items: " + std::to_string(AView.topLevelItemCount());
  std::vector<std::pair<const TVMTreeNode*, const QTreeWidgetItem*>> pending = {{&ARoot, AView.topLevelItem(0)}};
  while (!pending.empty()) {
    const auto [node, item] = pending.back();
    pending.pop_back();
    if (item->text(0).toStdString() != node->Text || TVMTreeWidget::VMOf(item) != node->VM ||
        TVMTreeWidget::ImageOf(item) != node->Image || !item->isExpanded() ||
        item->childCount() != static_cast<int>(node->Children.size()))
      return "differs at " + node->Text;
    for (std::size_t i = 0; i < node->Children.size(); ++i)
      pending.push_back({&node->Children[i], item->child(static_cast<int>(i))});
  }
  return "items as the tree";
}

// The child: the tree made from the host's answer and shown as page 1 shows it, its box clicks
// handled as the page handles them. Reports a line per finding.
void ShowDeepChain() {
  const auto report = [](const std::string& ALine) { std::printf("%s\n", ALine.c_str()); };
  TObjContentInfoList list = FolderChainInventory(kFolders, kVMsAt);
  TVMWServer server(nullptr);
  std::string error;
  if (!server.VMTreeOfAnswer(list, error)) return report("inventory: " + error);
  TVMSelection selection;
  selection.TakeInventory(std::move(list));
  ToggleVMNode(*selection.VMObjects[4]);  // the one in the middle
  TVMTree tree;
  if (!selection.BuildTreeByFolders("vcenter.example", tree, error)) return report("tree: " + error);

  QWidget window;
  window.resize(1000, 560);  // a widened wizard: the deepest level is indented some 700 pixels
  auto* layout = new QHBoxLayout(&window);
  TKPXImageListResource images(&window, 16, 16);
  QStringList names;
  for (const std::string& n : WizardImageNames()) names << QString::fromStdString(n);
  images.SetResourceList(names);
  images.Loaded();
  auto* view = new TVMTreeWidget(&window);
  view->SetImages(&images);
  layout->addWidget(view);
  view->OnCheckClicked = [&](QTreeWidgetItem* AItem) {
    if (TDisplayVMObj* vm = TVMTreeWidget::VMOf(AItem)) ToggleVMNode(*vm);
    view->RefreshChecks(selection.BackupAllVM);
  };
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, 60000)) return report("window not shown");
  view->Show(tree, selection.BackupAllVM);
  QCoreApplication::processEvents();
  report(Mirror(tree.Root, *view));

  std::set<const TDisplayVMObj*> vms;
  int items = 0, deepest = 0;
  for (QTreeWidgetItemIterator it(view); *it; ++it) {
    deepest = std::max(deepest, DepthOf(*it));
    if (const TDisplayVMObj* vm = TVMTreeWidget::VMOf(*it)) {
      vms.insert(vm);
      ++items;
    }
  }
  report("VMs " + std::to_string(vms.size()) + " in " + std::to_string(items) + " items, deepest " +
         std::to_string(deepest));
  report("current " + Placed(view->currentItem()));

  QTreeWidgetItem* bottom = view->FindVM(selection.VMObjects.back().get());
  if (!bottom) return report("bottom VM not found");
  view->scrollToItem(bottom);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->CheckBoxRect(bottom).center());
  report("clicked " + Placed(view->currentItem()) + (bottom->checkState(0) == Qt::Checked ? ", checked" : ", not checked"));
  report(SaveScreenshot(window, kSuite, "settings_1_deep_folder_chain").isEmpty() ? "no screenshot" : "screenshot");
  view->clear();
}

const bool kChildren = RegisterQtChild("deep-chain", ShowDeepChain);

}  // namespace

class TVMTreeWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  void DeepFolderChainIsShownFolded() {
    const TQtChildResult r = RunQtChild("deep-chain", std::chrono::seconds(300));
    const QString deepest = QString("F%1").arg(kMaxVMTreeDepth - 1);
    const QStringList expected = {
        "items as the tree",
        QString("VMs %1 in %1 items, deepest %2").arg(kVMsAt.size()).arg(kMaxVMTreeDepth + 1),
        QString("current VM 5 at 15000 under %1").arg(deepest),
        QString("clicked VM 6 at %1 under %2, checked").arg(kFolders).arg(deepest),
        "screenshot",
    };
    QStringList lines;
    for (const std::string& l : r.Lines) lines << QString::fromStdString(l);
    QCOMPARE(lines.join(u'\n'), expected.join(u'\n'));
    QVERIFY(r.Succeeded());
  }
};

BG_QTEST_MAIN(TVMTreeWidgetTest)
#include "test_vm_tree_widget.moc"
