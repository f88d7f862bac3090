// The settings wizard's page 1 on a vCenter inventory kept as operators keep one: VMs in
// folders (one folder empty), some powered off or suspended, more VMs than the view shows at
// once. The trees are held against where the test host put each VM; a job selecting every VM
// by clicks comes back whole after the next login. On Xvfb, prompts scripted.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <map>
#include <set>

#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/qt/NamedControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "wizards/SettingsDlg.h"
#include "wizards/VMInfoGridView.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/RecentServerAddr.h"

namespace {

const QString kSuite = QStringLiteral("wizards");
constexpr int kVMs = 60;

void Click(QDialog& Form, const char* Button) {
  QPushButton* b = Named<QPushButton>(Form, Button);
  QVERIFY2(b->isVisible() && b->isEnabled(), Button);
  QTest::mouseClick(b, Qt::LeftButton);
}

// Where the test host puts the i-th VM in name order (tests/testhost/inventory.go).
struct TPlace {
  std::string Folder;  // below the datacenter, "/"-joined; empty: the datacenter's own
  TVirtualMachinePowerState Power;
};
TPlace PlaceOf(int AIndex) {
  static const char* const folders[] = {"", "Production/Web", "Production/Database", "Test"};
  static const TVirtualMachinePowerState powers[] = {vmpsPoweredOn, vmpsPoweredOff, vmpsSuspended};
  return {folders[AIndex % 4], powers[AIndex % 3]};
}

int ImageFor(TVirtualMachinePowerState APower) {
  return APower == vmpsPoweredOn ? wiVMOn : APower == vmpsSuspended ? wiVMPaused : wiVirtualMachine;
}

std::vector<QTreeWidgetItem*> VMItems(QTreeWidget* Tree) {
  std::vector<QTreeWidgetItem*> items;
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (TVMTreeWidget::VMOf(*it)) items.push_back(*it);
  return items;
}

// The texts from below the datacenter down to the item's parent, "/"-joined.
std::string FolderOf(QTreeWidgetItem* Item) {
  std::vector<std::string> parts;
  for (QTreeWidgetItem* p = Item->parent(); p && p->parent() && p->parent()->parent(); p = p->parent())
    parts.push_back(p->text(0).toStdString());
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
  return path;
}

// Every level in the tree's order, the all-VMs node last under the root.
void CheckSorted(QTreeWidget* Tree) {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
    QTreeWidgetItem* item = *it;
    int n = item->childCount();
    if (!item->parent()) {
      QVERIFY(n > 0 && TVMTreeWidget::IsAllVMs(item->child(n - 1)));
      --n;
    }
    for (int k = 1; k < n; ++k)
      QVERIFY2(!TreeTextLess(item->child(k)->text(0).toStdString(), item->child(k - 1)->text(0).toStdString()),
               qPrintable(item->child(k)->text(0)));
  }
}

void ClickBox(TVMTreeWidget* Tree, QTreeWidgetItem* Item) {
  Tree->scrollToItem(Item);
  QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Tree->CheckBoxRect(Item).center());
}

TBackupConfig PinnedJob(const TTestHost& Host) {
  TBackupConfig job;
  job.vCenterAddr = Host.HostPort();
  job.vCenterThumbprint = Host.Thumbprint();
  job.vCenterUser = Host.User();
  job.vCenterPass = Host.Password();
  job.BackupsFolder.Original = "/backups";
  job.DiskFileFormat = bffVMDK;
  return job;
}

}  // namespace

class TSettingsWizardInventoryTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    FHost = std::make_unique<TTestHost>(TTestHostOptions{.Model = TTestHostModel::VCenter, .VMCount = kVMs, .DiskKiB = 4});
  }
  void cleanupTestCase() { FHost.reset(); }

  // Both trees hold every VM once, where the host put it, with its power state's picture;
  // the empty folder is not shown; every level is sorted. A check survives the other tree.
  void TreesFollowTheInventory() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    form.InitFromConfig(PinnedJob(*FHost));
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      Click(F, "btLogin");
      QCOMPARE(dlg.PageIndex(), 1);
      TVMTreeWidget* tree = dlg.Tree();

      // The places follow from the names, as the host hands them out.
      std::vector<QTreeWidgetItem*> items = VMItems(tree);
      QCOMPARE(int(items.size()), kVMs);
      std::vector<std::string> names;
      for (QTreeWidgetItem* i : items) names.push_back(i->text(0).toStdString());
      std::sort(names.begin(), names.end());
      QVERIFY(std::adjacent_find(names.begin(), names.end()) == names.end());
      std::map<std::string, TPlace> place;
      for (int k = 0; k < kVMs; ++k) place.emplace(names[k], PlaceOf(k));

      QTreeWidgetItem* root = tree->topLevelItem(0);
      QCOMPARE(root->text(0), QString::fromStdString(FHost->HostPort()));
      QCOMPARE(root->childCount(), 2);
      QCOMPARE(root->child(0)->text(0), QStringLiteral("DC0"));
      std::set<std::string> folders;
      std::set<TVirtualMachinePowerState> powers;
      QTreeWidgetItem* suspendedInTest = nullptr;
      for (QTreeWidgetItem* i : items) {
        const std::string name = i->text(0).toStdString();
        const TPlace& p = place.at(name);
        QCOMPARE(QString::fromStdString(FolderOf(i)), QString::fromStdString(p.Folder));
        QCOMPARE(int(TVMTreeWidget::VMOf(i)->PVM->VMPowerState), int(p.Power));
        QCOMPARE(TVMTreeWidget::ImageOf(i), ImageFor(p.Power));
        folders.insert(p.Folder);
        powers.insert(p.Power);
        if (!suspendedInTest && p.Folder == "Test" && p.Power == vmpsSuspended) suspendedInTest = i;
      }
      QCOMPARE(folders.size(), std::size_t(4));
      QCOMPARE(powers.size(), std::size_t(3));
      QVERIFY(tree->findItems("Templates", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
      QCOMPARE(tree->findItems("Production", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
      CheckSorted(tree);

      // A suspended VM in a folder, checked by its box: the grid says what it is.
      QVERIFY(suspendedInTest);
      TDisplayVMObj* chosen = TVMTreeWidget::VMOf(suspendedInTest);
      ClickBox(tree, suspendedInTest);
      QCOMPARE(suspendedInTest->checkState(0), Qt::Checked);
      QCOMPARE(tree->currentItem(), suspendedInTest);
      bool saysSuspended = false;
      for (const TDisplayInfo& row : dlg.Grid()->Rows()) saysSuspended |= row.Text == "Power State: Suspended";
      QVERIFY(saysSuspended);
      QVERIFY(Named<QPushButton>(F, "btNext")->isEnabled());
      SaveScreenshot(F, kSuite, "settings_1_inventory_by_folders");

      Named<QComboBox>(F, "cbTreeType")->setCurrentIndex(1);
      items = VMItems(tree);
      QCOMPARE(int(items.size()), kVMs);
      root = tree->topLevelItem(0);
      QCOMPARE(root->childCount(), 2);
      QTreeWidgetItem* dc = root->child(0);
      QCOMPARE(dc->text(0), QStringLiteral("DC0"));
      std::set<QString> hosts;
      for (int k = 0; k < dc->childCount(); ++k) hosts.insert(dc->child(k)->text(0));
      QCOMPARE(int(hosts.size()), dc->childCount());
      QVERIFY(hosts.count("DC0_H0"));  // the standalone host
      for (const QString& h : hosts) QVERIFY2(h == "DC0_H0" || h.startsWith("DC0_C0_H"), qPrintable(h));
      for (QTreeWidgetItem* i : items) {
        TDisplayVMObj* vm = TVMTreeWidget::VMOf(i);
        QCOMPARE(i->parent()->text(0), QString::fromStdString(vm->PVM->VMHostInfo.HostName));
        QCOMPARE(i->parent()->parent(), dc);
        QCOMPARE(TVMTreeWidget::ImageOf(i), ImageFor(place.at(i->text(0).toStdString()).Power));
        QCOMPARE(i->checkState(0), vm == chosen ? Qt::Checked : Qt::Unchecked);
      }
      CheckSorted(tree);
      QCOMPARE(tree->currentItem(), tree->FindVM(chosen));
      SaveScreenshot(F, kSuite, "settings_1_inventory_by_hosts");
      F.reject();
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Rejected));
  }

  // Every VM checked by a click on its box and the job finished: the next login shows every
  // VM checked again, and finishing untouched gives the same selection.
  void EveryVMSelectedComesBack() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    const auto finish = [&](const TBackupConfig& AJob, bool AClickAll) {
      TBackupConfig result;
      TScriptedUiPrompts prompts;
      TSettingsDlgForm form(prompts, recent);
      form.InitFromConfig(AJob);
      prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
        auto& dlg = static_cast<TSettingsDlgForm&>(F);
        Click(F, "btLogin");
        QCOMPARE(dlg.PageIndex(), 1);
        for (QTreeWidgetItem* i : VMItems(dlg.Tree())) {
          QCOMPARE(i->checkState(0), AClickAll ? Qt::Unchecked : Qt::Checked);
          if (AClickAll) ClickBox(dlg.Tree(), i);
          QCOMPARE(i->checkState(0), Qt::Checked);
        }
        for (int page : {2, 3, 6, 9}) {
          Click(F, "btNext");
          QCOMPARE(dlg.PageIndex(), page);
        }
        Click(F, "btFinish");
      });
      if (prompts.ShowModal(form) == QDialog::Accepted) result = form.ResultConfig();
      return result;
    };
    const TBackupConfig first = finish(PinnedJob(*FHost), true);
    QCOMPARE(int(first.BackupVM.size()), kVMs);
    QVERIFY(!first.BackupAllVM);
    const TBackupConfig second = finish(first, false);
    QCOMPARE(int(second.BackupVM.size()), kVMs);
    const auto key = [](const TBackupConfig& C) {
      std::vector<std::string> keys;
      for (const TBackupVM& vm : C.BackupVM) {
        std::string k = vm.Text + "|" + vm.VMName + "|" + vm.VMSMBIOSID + "|" + (vm.BackupAllDisks ? "all" : "");
        for (const TBackupVMDisk& d : vm.Disks) k += "|" + d.DiskUUID + (d.DoBackup ? "+" : "-");
        keys.push_back(k);
      }
      std::sort(keys.begin(), keys.end());
      return keys;
    };
    QCOMPARE(key(second), key(first));
  }

 private:
  std::unique_ptr<TTestHost> FHost;
};

BG_QTEST_MAIN(TSettingsWizardInventoryTest)
#include "test_settings_wizard_inventory.moc"
