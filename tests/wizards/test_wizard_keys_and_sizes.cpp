// Both wizards walked with the keyboard as a new user would, on Xvfb: every page shown hands the
// keyboard to its first input and shows where it went; Space ticks the focused tree node or
// grid row and the job sees it; walked at its smallest, no page changes the wizard's size; the
// VM details grid ends long host and disk names in "…" and shows them whole in the tooltip.
// The settings wizard logs in to the vCenter test host; the conversion wizard reads stored
// QCOW2 backups; prompts scripted.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "controls/ElidedLabel.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "tests/wizards/RestoreWalkSteps.h"
#include "tests/wizards/RestoreWizardBackups.h"
#include "wizards/RestoreDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/SettingsDlg.h"
#include "wizards/VMInfoGridView.h"
#include "wizards/VMTreeWidget.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/RestoreGrid.h"

namespace fs = std::filesystem;
using restorewalk::Find;

namespace {

const QString kSuite = QStringLiteral("wizard_keys");

void Shot(QWidget& Form, const QString& Name) {
  QCoreApplication::processEvents();
  QVERIFY(!SaveScreenshot(Form, kSuite, Name).isEmpty());
}

// The window's keyboard widget, named (an editable combo box answers for its line edit); the
// window keeps it while a nested dialog is up.
QString Focused(QWidget& Form) {
  QWidget* w = Form.window()->focusWidget();
  return w ? w->objectName() : QStringLiteral("<none>");
}

void ClickNamed(QWidget& Form, const char* Name) {
  auto* b = Find<QAbstractButton>(Form, Name);
  QVERIFY2(b->isVisible() && b->isEnabled(), Name);
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

// The shown page has the room its controls need: whatever the wizard lacks, it scrolls.
bool PageFits(QWidget& Form) {
  QWidget* shown = Find<QStackedWidget>(Form, "Notebook")->currentWidget();
  auto* area = qobject_cast<QScrollArea*>(shown);
  QWidget* content = area ? area->widget() : shown;
  const QSize needs = content->minimumSizeHint();
  return content->width() >= needs.width() && content->height() >= needs.height();
}

void TypeHere(QWidget& Form, const QString& Text) { QTest::keyClicks(Form.window()->focusWidget(), Text); }
void KeyHere(QWidget& Form, Qt::Key Key) { QTest::keyClick(Form.window()->focusWidget(), Key); }

// A widget shows its focus mark: its pixels with the keyboard differ from those without it.
bool ShowsFocusMark(QWidget& W) {
  if (!W.hasFocus()) return false;
  const QImage focused = W.grab().toImage();
  W.clearFocus();
  const QImage unfocused = W.grab().toImage();
  W.setFocus();
  return focused != unfocused;
}

// A check box or radio button shows its focus mark. Styles draw it only once the window knows
// the keyboard moves the focus: as the page was entered, with no Tab pressed yet.
bool ButtonShowsFocusMark(QWidget& W) {
  QWidget* window = W.window();
  const bool keyboard = window->testAttribute(Qt::WA_KeyboardFocusChange);
  const QImage marked = W.grab().toImage();
  window->setAttribute(Qt::WA_KeyboardFocusChange, false);
  const QImage unmarked = W.grab().toImage();
  window->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
  return W.hasFocus() && marked != unmarked;
}

}  // namespace

class TWizardKeysAndSizesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { FHost = std::make_unique<TTestHost>(TTestHostModel::VCenter); }
  void cleanupTestCase() { FHost.reset(); }

  // Login typed with Enter between the fields; Space on the tree and the grid; then, at the
  // wizard's smallest size, Next through every page (Previous once to reach the encryption
  // page): each page focuses its first input, the size never changes, Finish keeps the ticks.
  void SettingsWizardByKeyboard() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TScriptedUiPrompts prompts;
    TSettingsDlgForm form(prompts, recent);
    std::string vmName;
    TVMInfo longVM;
    prompts.ExpectForm("TSettingsDlgForm", [&](QDialog& F) {
      auto& dlg = static_cast<TSettingsDlgForm&>(F);
      QCOMPARE(Focused(F), QStringLiteral("cbAddr"));
      TypeHere(F, QString::fromStdString(FHost->HostPort()));
      KeyHere(F, Qt::Key_Return);
      QCOMPARE(Focused(F), QStringLiteral("edUserName"));
      TypeHere(F, QString::fromStdString(FHost->User()));
      KeyHere(F, Qt::Key_Return);
      QCOMPARE(Focused(F), QStringLiteral("edPassword"));
      TypeHere(F, QString::fromStdString(FHost->Password()));
      prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::Yes);
      KeyHere(F, Qt::Key_Return);
      QCOMPARE(dlg.PageIndex(), 1);

      // Page 1: the tree has the keyboard and shows it; Down to a VM, Space ticks and unticks.
      TVMTreeWidget* tree = dlg.Tree();
      QCOMPARE(Focused(F), tree->objectName());
      while (!TVMTreeWidget::VMOf(tree->currentItem())) QTest::keyClick(tree, Qt::Key_Down);
      QTreeWidgetItem* vm = tree->currentItem();
      vmName = vm->text(0).toStdString();
      QVERIFY(ShowsFocusMark(*tree));
      auto* next = Find<QPushButton>(F, "btNext");
      QVERIFY(!next->isEnabled());
      QTest::keyClick(tree, Qt::Key_Space);
      QCOMPARE(vm->checkState(0), Qt::Checked);
      QVERIFY(next->isEnabled());
      QTest::keyClick(tree, Qt::Key_Space);
      QCOMPARE(vm->checkState(0), Qt::Unchecked);
      QVERIFY(!next->isEnabled());
      QTest::keyClick(tree, Qt::Key_Space);
      QCOMPARE(vm->checkState(0), Qt::Checked);
      Shot(F, "settings_1_tree_focused");

      // The grid: Tab from the tree puts the keyboard on the first disk's box, marked; Space
      // unticks that disk and the tree's node turns mixed.
      TVMInfoGridView* grid = dlg.Grid();
      QTest::keyClick(tree, Qt::Key_Tab);
      QCOMPARE(Focused(F), grid->objectName());
      QVERIFY(ShowsFocusMark(*grid));
      const int row = grid->CurrentRow();
      QVERIFY(row >= 0);
      const TDisplayInfo disk = grid->Rows()[row];
      QCOMPARE(int(disk.ObjType), int(dotDisk));
      QVERIFY(disk.VM->GetChecked(dotDisk, disk.ObjIndex));
      QTest::keyClick(grid, Qt::Key_Space);
      QVERIFY(!disk.VM->GetChecked(dotDisk, disk.ObjIndex));
      QCOMPARE(vm->checkState(0), Qt::PartiallyChecked);
      Shot(F, "settings_1_grid_focused");
      QTest::keyClick(grid, Qt::Key_Space);
      QVERIFY(disk.VM->GetChecked(dotDisk, disk.ObjIndex));

      // Long host and disk names at the default size: cut with "…", whole in the tooltip
      // (before the row's own hint); short rows stay whole.
      longVM = *disk.VM->PVM;
      longVM.VMHostInfo.HostName = "esx-" + std::string(60, 'h') + ".datacenter.example.test";
      longVM.DisksInfo.resize(1);
      longVM.DisksInfo[0].RootFileName = "[" + std::string(40, 'd') + "] " + std::string(50, 'v') + "/disk.vmdk";
      TDisplayVMObj longObj(&longVM);
      grid->Fill(&longObj);
      QCoreApplication::processEvents();
      int hostRow = -1, diskRow = -1, headingRow = -1;
      for (int r = 0; r < int(grid->Rows().size()); ++r) {
        const TDisplayInfo& d = grid->Rows()[r];
        if (d.ObjType == dotHost) hostRow = r;
        if (d.ObjType == dotDisk) diskRow = r;
        if (d.Text == "Disks for backup") headingRow = r;
      }
      QVERIFY(hostRow >= 0 && diskRow >= 0 && headingRow >= 0);
      const QString hostText = QString::fromStdString(grid->Rows()[hostRow].Text);
      QVERIFY(hostText.startsWith(QString::fromStdString(longVM.VMHostInfo.HostName)));
      QVERIFY(grid->RowElided(hostRow));
      QCOMPARE(grid->RowToolTip(hostRow), hostText + QStringLiteral("\nHost system"));
      QVERIFY(grid->RowElided(diskRow));
      QVERIFY(grid->RowToolTip(diskRow).startsWith(QString::fromStdString(longVM.DisksInfo[0].RootFileName)));
      QVERIFY(!grid->RowElided(headingRow));
      QCOMPARE(grid->RowToolTip(headingRow), QString());
      // The pointer resting on the host row shows that tooltip.
      const int y = hostRow * grid->RowHeight() + grid->RowHeight() / 2;
      QTest::mouseMove(grid, QPoint(grid->width() / 2, y));
      QTRY_COMPARE(grid->toolTip(), hostText + QStringLiteral("\nHost system"));
      QVERIFY(grid->ContentWidth() > grid->width());
      Shot(F, "settings_1_long_names");
      grid->Fill(TVMTreeWidget::VMOf(tree->currentItem()));

      // From here at the smallest size: no page may change it.
      F.resize(F.minimumSize());
      QTRY_COMPARE(F.size(), F.minimumSize());
      const QSize smallest = F.size();
      Shot(F, "settings_1_minimum");
      auto* title = Find<TElidedLabel>(F, "LabelTitle");
      if (title->Elided()) QCOMPARE(title->ShownToolTip(), title->text());

      const auto page = [&](int Index, const char* Input, const QString& ShotName = {}) {
        QCOMPARE(dlg.PageIndex(), Index);
        QCOMPARE(Focused(F), QString::fromLatin1(Input));
        if (auto* b = qobject_cast<QAbstractButton*>(F.focusWidget())) QVERIFY(ButtonShowsFocusMark(*b));
        QCOMPARE(F.size(), smallest);
        QTRY_VERIFY(PageFits(F));
        if (!ShotName.isEmpty()) Shot(F, ShotName);
      };
      const auto next_ = [&] { QTest::mouseClick(next, Qt::LeftButton); };
      next_();
      page(2, "rbFullNoRotation", "settings_2_minimum");
      ClickNamed(F, "rbFullDiffSame");
      Find<QAbstractButton>(F, "chbOffsiteBkp")->setChecked(true);
      next_();
      page(3, "edBackupsFolder", "settings_3_minimum");
      TypeHere(F, "/backups");
      next_();
      page(4, "edOffsiteTransportPath");
      TypeHere(F, "/transport");
      Find<QLineEdit>(F, "edOffsiteTransPathFullCnt")->setText("1");
      Find<QComboBox>(F, "cbOffsiteFullStorageKind")->setCurrentIndex(0);
      Find<QLineEdit>(F, "edOffsiteFullFolder")->setText("/offsite/full");
      QCOMPARE(F.size(), smallest);
      next_();
      page(5, "cbOffsiteDiffStorageKind");
      Find<QComboBox>(F, "cbOffsiteDiffStorageKind")->setCurrentIndex(0);
      Find<QLineEdit>(F, "edOffsiteDiffFolder")->setText("/offsite/diff");
      next_();
      page(6, "rbVMDKSingle");
      ClickNamed(F, "rbVMDKCompressed");
      next_();
      page(7, "chbCompressFull");
      next_();
      page(9, "chbPowerOffBefore");
      QTest::mouseClick(Find<QPushButton>(F, "btPrev"), Qt::LeftButton);
      page(7, "chbCompressFull");
      QTest::mouseClick(Find<QPushButton>(F, "btPrev"), Qt::LeftButton);
      page(6, "rbVMDKCompressed");  // the checked choice of the group
      ClickNamed(F, "rbQCOW2Encrypted");
      QCOMPARE(F.size(), smallest);
      next_();
      page(8, "chbEncryptFull", "settings_8_minimum");
      Find<QLineEdit>(F, "edFullPassA")->setText("secret");
      Find<QLineEdit>(F, "edFullPassB")->setText("secret");
      QCOMPARE(F.size(), smallest);
      next_();
      page(9, "chbPowerOffBefore", "settings_9_minimum");
      QTest::mouseClick(Find<QPushButton>(F, "btFinish"), Qt::LeftButton);
    });
    QCOMPARE(prompts.ShowModal(form), int(QDialog::Accepted));
    QCOMPARE(prompts.Pending(), 0);
    // The job holds the VM ticked by Space, every disk included.
    QCOMPARE(int(form.ResultConfig().BackupVM.size()), 1);
    const TBackupVM& vm = form.ResultConfig().BackupVM[0];
    QCOMPARE(QString::fromStdString(vm.VMName), QString::fromStdString(vmName));
    QVERIFY(vm.BackupAllDisks);
    for (const TBackupVMDisk& d : vm.Disks) QVERIFY(d.DoBackup);
  }

  // The conversion wizard: its pages focus their first input, Space on the Backup page's grid
  // unticks and ticks the focused disk, and at its smallest size no page changes it.
  void ConversionWizardByKeyboard() {
    TTempFolder tmp("wizardkeys");
    MakeBackups(tmp.Path());
    const std::string out = tmp.Path() + "/out";
    fs::create_directories(out);
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(Focused(form), QStringLiteral("edBackupsFolder"));

    form.resize(form.minimumSize());
    QTRY_COMPARE(form.size(), form.minimumSize());
    const QSize smallest = form.size();
    const auto page = [&](int Index, const char* Input, const QString& ShotName = {}) {
      QCOMPARE(form.PageIndex(), Index);
      QCOMPARE(Focused(form), QString::fromLatin1(Input));
      if (auto* b = qobject_cast<QAbstractButton*>(form.focusWidget())) QVERIFY(ButtonShowsFocusMark(*b));
      QCOMPARE(form.size(), smallest);
      QTRY_VERIFY(PageFits(form));
      if (!ShotName.isEmpty()) Shot(form, ShotName);
    };
    restorewalk::Next(form);
    page(rpBackup, "BackupsTreeView");
    QTreeWidgetItem* incr = FindItem(form.BackupsTree(), "2026.12.02");
    QVERIFY(incr);
    form.BackupsTree()->setCurrentItem(incr);
    QCOMPARE(CountCheckedDisks(form.Grid()->Rows()), 2);

    // Tab from the tree goes straight to the grid's first box row, marked.
    TRestoreGridView* grid = form.Grid();
    QTest::keyClick(form.BackupsTree(), Qt::Key_Tab);
    QCOMPARE(Focused(form), grid->objectName());
    QVERIFY(ShowsFocusMark(*grid));
    const int first = grid->CurrentRow();
    QCOMPARE(int(grid->Rows()[first].ObjType), int(dotDisk));
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(!grid->Rows()[first].Checked);
    QCOMPARE(CountCheckedDisks(grid->Rows()), 1);
    QTest::keyClick(grid, Qt::Key_Down);
    const int second = grid->CurrentRow();
    QVERIFY(second > first);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(CountCheckedDisks(grid->Rows()), 0);
    QVERIFY(!form.NextButton()->isEnabled());
    QTest::keyClick(grid, Qt::Key_Space);
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(grid->CurrentRow(), first);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(CountCheckedDisks(grid->Rows()), 2);
    QVERIFY(form.NextButton()->isEnabled());
    Shot(form, "conv_01_grid_focused_minimum");
    QCOMPARE(form.size(), smallest);

    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    restorewalk::Next(form);
    QCOMPARE(prompts.Pending(), 0);
    page(rpDestination, "edConversionFolder");
    // Back from the progress dialog: the window takes the keyboard again.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    TypeHere(form, QString::fromStdString(out));
    restorewalk::Next(form);
    page(rpToFolderParams, "chbCreateMountableDiff", "conv_07_minimum");
    restorewalk::Next(form);
    page(rpVirtDiskFormat, "edConvertedDiskFileName", "conv_08_minimum");
    ClickNamed(form, "rbQCOW2Compressed");
    restorewalk::Next(form);
    page(rpVirtDiskCompression, "trbCompression");
    restorewalk::Next(form);
    page(rpVirtDiskFormat, "edConvertedDiskFileName");
    ClickNamed(form, "rbQCOW2Encrypted");
    restorewalk::Next(form);
    page(rpVirtDiskEncryption, "edPassA", "conv_10_minimum");
    TypeHere(form, "secret");
    Find<QLineEdit>(form, "edPassB")->setText("secret");
    Find<QComboBox>(form, "cbQCOW2Encryption")->setCurrentIndex(0);
    restorewalk::Next(form);
    page(rpSummary, "reSummary", "conv_11_minimum");
    form.reject();
  }

 private:
  std::unique_ptr<TTestHost> FHost;
};

BG_QTEST_MAIN(TWizardKeysAndSizesTest)
#include "test_wizard_keys_and_sizes.moc"
