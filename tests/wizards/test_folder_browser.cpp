// The folder browser over loopback SFTP, driven through its popup menu as a user would: rename,
// a rename onto an existing folder, remove (refused, then done) of a folder holding a link to
// a folder elsewhere, free space, and what the root and a link offer. On Xvfb, prompts scripted.
#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "storage/vio/VirtualIOSFTP.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "wizards/FolderDlg.h"

namespace fs = std::filesystem;

namespace {

QStringList ChildTexts(QTreeWidgetItem* AItem) {
  QStringList texts;
  for (int k = 0; k < AItem->childCount(); ++k) texts << AItem->child(k)->text(0);
  return texts;
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* AItem, const QString& AText) {
  for (int k = 0; k < AItem->childCount(); ++k)
    if (AItem->child(k)->text(0) == AText) return AItem->child(k);
  return nullptr;
}

// The item of a storage path below the root "/", walked by the names of its components.
QTreeWidgetItem* ItemAt(QTreeWidget* AView, const std::string& APath) {
  QTreeWidgetItem* item = AView->topLevelItem(0);
  for (const fs::path& part : fs::path(APath).relative_path())
    if (item) item = ChildNamed(item, QString::fromStdString(part.string()));
  return item;
}

// The item of a path with its parent expanded, as the user opens it: the dialog then reads a
// level further and builds its items anew.
QTreeWidgetItem* Shown(TFolderDlgForm& ADialog, const std::string& APath) {
  QTreeWidgetItem* item = ItemAt(ADialog.TreeView(), APath);
  if (item && item->parent() && !item->parent()->isExpanded()) {
    item->parent()->setExpanded(true);
    item = ItemAt(ADialog.TreeView(), APath);
  }
  if (!item) qFatal("no item for %s", APath.c_str());
  return item;
}

// The popup of an item, opened by a right click at its centre.
QMenu* PopupOf(TFolderDlgForm& ADialog, QTreeWidgetItem* AItem) {
  QTreeWidget* view = ADialog.TreeView();
  view->scrollToItem(AItem);
  return ADialog.ShowPopup(view->visualItemRect(AItem).center());
}

QAction* Action(QMenu* AMenu, const char* AName) {
  for (QAction* a : AMenu->actions())
    if (a->objectName() == QLatin1String(AName)) return a;
  qFatal("no menu item %s", AName);
}

// Chooses a menu item of the popup of a path's item, as a click on it would.
void Choose(TFolderDlgForm& ADialog, const std::string& APath, const char* AName) {
  QMenu* menu = PopupOf(ADialog, Shown(ADialog, APath));
  QAction* a = Action(menu, AName);
  QVERIFY2(a->isEnabled(), AName);
  menu->close();
  a->trigger();
}

}  // namespace

class TFolderBrowserTest : public QObject {
  Q_OBJECT
 private slots:
  void FolderActionsOverSftp() {
    TTestSshServer sshd;
    const std::string data = sshd.NewDataFolder();
    const std::string outside = sshd.NewDataFolder();
    for (const char* f : {"alpha", "beta/inner", "old/sub"}) fs::create_directories(data + "/" + f);
    WriteWholeFile(outside + "/precious.txt", "kept");
    // A link to a folder elsewhere, beside the folders and inside one that goes.
    fs::create_directory_symlink(outside, data + "/lnk");
    fs::create_directory_symlink(outside, data + "/old/lnk2");
    sshd.GiveToUser(data);

    std::unique_ptr<TVirtualIOSFTP> io = TVirtualIOSFTP::CreateEx(
        "127.0.0.1", std::to_string(sshd.Port()), sshd.User(), "secret phrase", true,
        sshd.UserKey("ed25519", false, "secret phrase"), "", 1, 100,
        [](const std::string&, const std::string&) { return true; });
    QVERIFY(io);

    TScriptedUiPrompts prompts;
    TFolderDlgForm browser(prompts);
    browser.Init("127.0.0.1 (" + sshd.User() + ")", "/", data, io.get());
    prompts.ExpectForm("TFolderDlgForm", [&](QDialog& D) {
      QCOMPARE(browser.GetSelection(), data);
      QTreeWidget* view = browser.TreeView();
      // A link is no folder of the listing: nothing is renamed or removed through it, and a
      // path through it selects the folder that holds it.
      QCOMPARE(ChildTexts(ItemAt(view, data)), (QStringList{"alpha", "beta", "old"}));
      browser.Model().FocusPath(data + "/lnk/x");
      QCOMPARE(browser.GetSelection(), data);

      // The root offers neither rename nor remove.
      QMenu* menu = PopupOf(browser, view->topLevelItem(0));
      QVERIFY(!Action(menu, "MnRename")->isEnabled() && !Action(menu, "MnRemove")->isEnabled());
      QVERIFY(Action(menu, "MnFreeSpace")->isEnabled());
      menu->close();

      prompts.ExpectInput("alpha #2", true, "New name of \"alpha\"");
      Choose(browser, data + "/alpha", "MnRename");
      QVERIFY(fs::is_directory(data + "/alpha #2") && !fs::exists(data + "/alpha"));
      QCOMPARE(browser.GetSelection(), data + "/alpha #2");
      QCOMPARE(view->currentItem(), ItemAt(view, data + "/alpha #2"));
      QCOMPARE(ChildTexts(ItemAt(view, data)), (QStringList{"alpha #2", "beta", "old"}));

      // Renames never replace: onto an existing folder the storage refuses.
      prompts.ExpectInput("old", true, "New name of \"beta\"");
      prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Rename folder fail.");
      Choose(browser, data + "/beta", "MnRename");
      QVERIFY(fs::is_directory(data + "/beta/inner") && fs::is_directory(data + "/old/sub"));

      // Remove asks first; No keeps the folder.
      prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::No,
                            QString::fromStdString("Are you sure to remove folder\r\n\r\n" + data + "/old"));
      Choose(browser, data + "/old", "MnRemove");
      QVERIFY(fs::is_directory(data + "/old/sub"));
      // Yes removes it with its tree; the link inside goes as a link: the folder it points to
      // keeps its file.
      prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes, "/old");
      Choose(browser, data + "/old", "MnRemove");
      QVERIFY(!fs::exists(fs::symlink_status(data + "/old")));
      QCOMPARE(ReadWholeFile(outside + "/precious.txt"), std::string("kept"));
      QVERIFY(fs::is_symlink(data + "/lnk"));
      QCOMPARE(browser.GetSelection(), data);
      QCOMPARE(ChildTexts(ItemAt(view, data)), (QStringList{"alpha #2", "beta"}));

      prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok,
                            QString::fromStdString("Free space in \"" + data + "\"\r\nis "));
      Choose(browser, data, "MnFreeSpace");
      QVERIFY(prompts.Shown().back().Text.contains(QRegularExpression("is [0-9.,]+ [KMGT]?B")));

      Shown(browser, data + "/beta/inner");
      view->setCurrentItem(Shown(browser, data + "/beta/inner"));
      SaveScreenshot(D, QStringLiteral("wizards"), QStringLiteral("folder_browser_sftp"));
      D.accept();
    });
    QCOMPARE(prompts.ShowModal(browser), int(QDialog::Accepted));
    QCOMPARE(browser.GetSelection(), data + "/beta/inner");
  }
};

BG_QTEST_MAIN(TFolderBrowserTest)
#include "test_folder_browser.moc"
