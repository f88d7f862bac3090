// The restore wizard's login and resource-pool pages, the disk target dialog, the password
// prompt and the summary view, used as a user would on Xvfb against the vCenter test host; every
// question and message is scripted through the prompts.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "controls/ImageListResource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "tests/support/qt/NamedControl.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "wizards/ESXDiskDlg.h"
#include "wizards/PasswordDlg.h"
#include "wizards/RestoreSummaryView.h"
#include "wizards/RestoreTargetPages.h"
#include "wizards/StorageGridView.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/StorageGrid.h"

namespace {

const QString kSuite = QStringLiteral("wizards");

// Selecting everything first makes the typed keys replace what the field held, so a field can be
// filled again after a refused try. An empty Text would send no key and leave the old content in
// place.
void Type(QWidget& Form, const char* Edit, const QString& Text) {
  QLineEdit* e = Named<QLineEdit>(Form, Edit);
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, Text);
}

// A failed QVERIFY returns from this helper only. The test is marked as failed, but the caller
// goes on.
void Shot(QWidget& W, const QString& Name) { QVERIFY(!SaveScreenshot(W, kSuite, Name).isEmpty()); }

void ClickAt(QWidget* W, const QPoint& P) { QTest::mouseClick(W, Qt::LeftButton, {}, P); }

// The wizard's frame around the two pages: a notebook and its buttons, wired as the wizard does.
class TPagesWindow : public QWidget {
 public:
  TPagesWindow(TUiPrompts& Prompts, TRecentServerAddrs& Recent)
      : Images(this), Pages(Prompts, Recent, &Images) {
    QStringList names;
    for (const std::string& n : RestoreWizardImageNames()) names << QString::fromStdString(n);
    Images.SetResourceList(names);
    Images.Loaded();
    auto* v = new QVBoxLayout(this);
    Notebook = new QStackedWidget(this);
    Notebook->addWidget(Pages.LoginPage());
    Notebook->addWidget(Pages.ResourcePoolPage());
    v->addWidget(Notebook, 1);
    auto* row = new QHBoxLayout;
    Prev = new QPushButton("< Previous", this);
    Next = new QPushButton("Next >", this);
    Cancel = new QPushButton("Cancel", this);
    row->addStretch(1);
    row->addWidget(Prev);
    row->addWidget(Next);
    row->addWidget(Cancel);
    v->addLayout(row);
    // Buttons and notebook are switched as one, so nothing on the page can be used while they are
    // off. The casts give the braced list a single element type, which the loop needs.
    Pages.SetControlsEnabled = [this](bool On) {
      for (QWidget* w : {static_cast<QWidget*>(Prev), static_cast<QWidget*>(Next), static_cast<QWidget*>(Cancel),
                         static_cast<QWidget*>(Notebook)})
        w->setEnabled(On);
    };
    Pages.SetNextEnabled = [this](bool On) { Next->setEnabled(On); };
    // The page check matters: on the pool page Next depends on the chosen datastore, so a change
    // of the login fields must not enable it there.
    Pages.OnLoginChanged = [this] {
      if (Notebook->currentIndex() == 0) Next->setEnabled(Pages.HasServerAddr());
    };
    // Going through click() keeps the button's state in force: a disabled button ignores it, so
    // Enter does nothing while Next is disabled.
    Pages.OnPasswordEnter = [this] { Next->click(); };
    // The login runs inside the click, and the page changes only when it returns true. On the pool
    // page the first condition is false, so Next does nothing there in this frame.
    QObject::connect(Next, &QPushButton::clicked, this, [this] {
      if (Notebook->currentIndex() == 0 && Pages.LoginForRestore()) ShowPoolPage();
    });
    QObject::connect(Prev, &QPushButton::clicked, this, [this] { ShowLoginPage(); });
    resize(820, 520);
    ShowLoginPage();
  }
  // Next is worked out again from the address because the pool page may have left it disabled.
  void ShowLoginPage() {
    Notebook->setCurrentIndex(0);
    Next->setEnabled(Pages.HasServerAddr());
  }
  // Next is disabled before the refresh, so a state left over from the login page cannot count as
  // a datastore choice.
  void ShowPoolPage() {
    Notebook->setCurrentIndex(1);
    Next->setEnabled(false);
    Pages.RefreshResourcePoolNext();
  }

  // Images must stay declared before Pages: members are built in declaration order and destroyed
  // in reverse, and Pages is given the address of Images.
  TKPXImageListResource Images;
  TRestoreTargetPages Pages;
  QStackedWidget* Notebook;
  QPushButton *Prev, *Next, *Cancel;
};

// Looks for an exact match in the first column, parents before their children, and returns the
// first one. The tests also use the nullptr result to prove that a name is absent from the tree.
QTreeWidgetItem* FindItem(QTreeWidget* Tree, const QString& Text) {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if ((*it)->text(0) == Text) return *it;
  return nullptr;
}

// The first row of the grid with a radio button.
int FirstRadio(const TStorageGridView* Grid, int From = 0) {
  // Rows in another state, such as bbsDisabled for a datastore that is not accessible, are passed
  // over. The result is -1 when no row fits, so callers can tell that from row 0.
  for (int r = From; r < static_cast<int>(Grid->Rows().size()); ++r)
    if (Grid->Rows()[r].Button == bbsRadioNormal) return r;
  return -1;
}

}  // namespace

// Drives the two target pages, the disk dialog, the password prompt and the summary view through
// simulated keys and clicks. One test host serves the whole run, while each test that logs in
// builds its own recent-address list, prompts and window. Trust in the certificate therefore does
// not carry over, and each of these tests scripts that question again. Expected prompts must be
// queued before the action that raises them, because they are answered while that action is still
// running.
class TRestoreTargetPagesTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this once before the first test. The datastores switch is not turned off again,
  // so it holds for all tests here, and LoginPoolAndDatastore needs the inaccessible datastore for
  // its disabled row.
  void initTestCase() {
    FHost = std::make_unique<TTestHost>(TTestHostModel::VCenter);
    // NFS, SSD and an inaccessible datastore beside the file-backed ones.
    TestHostControl(*FHost, "datastores", true);
  }
  void cleanupTestCase() { FHost.reset(); }

  // Wrong password, then the right one; the pool tree and grid; a datastore enables Next; other
  // nodes empty the grid; a second login discards the choice.
  void LoginPoolAndDatastore() {
    // The order of these locals matters: the window holds references to the prompts and the list,
    // so it is declared last and destroyed first.
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TScriptedUiPrompts prompts;
    TPagesWindow w(prompts, recent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.Next->isEnabled());
    const QString addr = QString::fromStdString(FHost->HostPort());
    Named<QComboBox>(w, "cbAddr")->setEditText(addr);
    // The address alone enables Next; the user name and password are still empty here.
    QVERIFY(w.Next->isEnabled());
    Type(w, "edUserName", QString::fromStdString(FHost->User()));
    Type(w, "edPassword", QStringLiteral("wrong-password"));
    QCOMPARE(Named<QLineEdit>(w, "edPassword")->echoMode(), QLineEdit::Password);
    Shot(w, "restore_2_login");

    // The certificate is asked about first, with its thumbprint; then the refused login.
    prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::Yes, QString::fromStdString(FHost->Thumbprint()));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok,
                          QStringLiteral("Login to vCenter / ESX(i) server fail.\r\n\r\n"));
    QTest::keyClick(Named<QLineEdit>(w, "edPassword"), Qt::Key_Return);  // Enter presses Next
    QCOMPARE(w.Notebook->currentIndex(), 0);
    // A refused login must leave no trace: no remembered address, no password in the message, all
    // controls usable again and an API version of -1.
    QVERIFY(recent.Addrs().empty());
    QVERIFY(!prompts.Shown().back().Text.contains("wrong-password"));
    QVERIFY(w.Next->isEnabled() && w.Prev->isEnabled() && w.Notebook->isEnabled());
    QCOMPARE(w.Pages.APIVersionDecimal(), std::int64_t(-1));

    // The trusted certificate is not asked about again.
    Type(w, "edPassword", QString::fromStdString(FHost->Password()));
    QTest::mouseClick(w.Next, Qt::LeftButton);
    QCOMPARE(w.Notebook->currentIndex(), 1);
    QVERIFY(recent.Addrs() == std::vector<std::string>{FHost->HostPort()});
    QCOMPARE(Named<QComboBox>(w, "cbAddr")->currentText(), addr);
    QCOMPARE(w.Pages.Thumbprint(), FHost->Thumbprint());
    QVERIFY(w.Pages.IsVirtualCenter());
    QVERIFY(w.Pages.APIVersionDecimal() > 0);
    // The list has to be non-empty here, otherwise the loop below, which checks that no VM appears
    // in the tree, would pass without checking anything.
    QVERIFY(!w.Pages.InventoryVMNames().empty());
    QVERIFY(!w.Next->isEnabled());

    QTreeWidget* tree = w.Pages.Tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), addr);
    for (const std::string& vm : w.Pages.InventoryVMNames()) QVERIFY(!FindItem(tree, QString::fromStdString(vm)));
    QTreeWidgetItem* pool = FindItem(tree, QStringLiteral("Resources"));
    QVERIFY(pool);
    // Selecting the node fills the grid before the call returns, so the rows can be read at once
    // without running the event loop.
    tree->setCurrentItem(pool);
    TStorageGridView* grid = w.Pages.Grid();
    QVERIFY(!grid->Rows().empty());
    QCOMPARE(grid->Rows()[0].Text, std::string("Resources"));
    QVERIFY(grid->FindRow("Note: Virtual machines existing in this resource pool") > 0);
    // One matching row is enough: the flag stays true once a disabled row with this hint has been
    // seen.
    bool disabled = false;
    for (const TStorageRow& r : grid->Rows()) disabled = disabled || (r.Button == bbsDisabled && r.Hint == "Datastore not accessible");
    QVERIFY(disabled);
    QVERIFY(!w.Next->isEnabled());
    Shot(w, "restore_3_pool_unchosen");

    // Row 0 holds the pool's name, so a usable radio button must have an index above 0. This also
    // catches the -1 for none found.
    const int radio = FirstRadio(grid);
    QVERIFY(radio > 0);
    ClickAt(grid, grid->BoxRect(radio).center());
    QVERIFY(grid->Rows()[radio].Checked);
    QVERIFY(w.Next->isEnabled());
    TRestoreStorage s;
    QVERIFY(w.Pages.GetSelectedStorage(s));
    // A row's text starts with the datastore name and a tab. Comparing one character more than the
    // name rules out a mere prefix: for "DS1" the first four characters must be "DS1" and a tab,
    // which a row for "DS10" would not give.
    QCOMPARE(s.DSName + "\t", grid->Rows()[radio].Text.substr(0, s.DSName.size() + 1));
    QCOMPARE(s.RPName, std::string("Resources"));
    QVERIFY(w.Pages.SelectedResourcePool());
    Shot(w, "restore_3_pool_chosen");

    // A datacenter: no grid, no Next; back to the pool: nothing preselected.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QVERIFY(grid->Rows().empty());
    QVERIFY(!w.Next->isEnabled());
    QVERIFY(!w.Pages.GetSelectedStorage(s));
    tree->setCurrentItem(pool);
    // The choice made before is not restored when the pool is selected again, so the box has to be
    // clicked a second time.
    QVERIFY(!w.Next->isEnabled());
    ClickAt(grid, grid->BoxRect(radio).center());
    QVERIFY(w.Next->isEnabled());

    // Logging in again (same address) discards the inventory and the choice.
    QTest::mouseClick(w.Prev, Qt::LeftButton);
    // The login fields still hold their values, so this click logs in again without any typing. No
    // prompt is scripted, as the certificate was accepted earlier in this window.
    QTest::mouseClick(w.Next, Qt::LeftButton);
    QCOMPARE(w.Notebook->currentIndex(), 1);
    QVERIFY(!w.Pages.GetSelectedStorage(s));
    QVERIFY(!w.Pages.SelectedResourcePool());
    QVERIFY(grid->Rows().empty());
    QVERIFY(!w.Next->isEnabled());
    // The second login used the same address, which must not be listed twice.
    QCOMPARE(recent.Addrs().size(), std::size_t(1));
  }

  // A No to the certificate question sends nothing and shows nothing more; a bad address never
  // reaches the network.
  void CertificateRefusedAndBadAddress() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TScriptedUiPrompts prompts;
    TPagesWindow w(prompts, recent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Named<QComboBox>(w, "cbAddr")->setEditText(QString::fromStdString(FHost->HostPort()));
    Type(w, "edUserName", QString::fromStdString(FHost->User()));
    Type(w, "edPassword", QString::fromStdString(FHost->Password()));
    // The count is taken just before the attempt, so even a single request sent after the No would
    // make the comparison fail.
    const int before = TestHostRequestCount(*FHost);
    prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::No, QString::fromStdString(FHost->Thumbprint()));
    QVERIFY(!w.Pages.LoginForRestore());
    QCOMPARE(TestHostRequestCount(*FHost), before);
    QCOMPARE(w.Pages.Tree()->topLevelItemCount(), 0);
    QVERIFY(w.Pages.Thumbprint().empty());

    Named<QComboBox>(w, "cbAddr")->setEditText(QStringLiteral("evil.example/x?y"));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QStringLiteral("Invalid server address"));
    QVERIFY(!w.Pages.LoginForRestore());
    QVERIFY(recent.Addrs().empty());
  }

  // The disk target dialog over a real pool: preselection, every OK check, and the values.
  void DiskDialog() {
    TTempFolder tmp;
    TRecentServerAddrs recent(tmp / "BronRecentAddr.cnf");
    TScriptedUiPrompts prompts;
    TPagesWindow w(prompts, recent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Named<QComboBox>(w, "cbAddr")->setEditText(QString::fromStdString(FHost->HostPort()));
    Type(w, "edUserName", QString::fromStdString(FHost->User()));
    Type(w, "edPassword", QString::fromStdString(FHost->Password()));
    prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::Yes);
    QVERIFY(w.Pages.LoginForRestore());
    // LoginForRestore was called directly and not through Next, so the page has to be changed by
    // hand.
    w.ShowPoolPage();
    QTreeWidgetItem* pool = FindItem(w.Pages.Tree(), QStringLiteral("Resources"));
    QVERIFY(pool);
    w.Pages.Tree()->setCurrentItem(pool);
    TStorageGridView* grid = w.Pages.Grid();
    const int radio = FirstRadio(grid);
    ClickAt(grid, grid->BoxRect(radio).center());
    TRestoreStorage chosen;
    QVERIFY(w.Pages.GetSelectedStorage(chosen));

    // Disk 1 already goes to the chosen datastore as vm_01/disk-1.
    TRestoreDisksArray disks(2);
    disks[0].DestStorage = chosen;
    disks[0].DestFolder = "vm_01";
    disks[0].DestName = "disk-1";
    // Both disks share datastore and folder and differ in the name only, so typing the first
    // disk's name is enough to cause a clash.
    disks[1].DestStorage = chosen;
    disks[1].DestFolder = "vm_01";
    disks[1].DestName = "disk-2";

    TESXDiskDlgForm dlg(prompts, &w);
    dlg.setWindowTitle("Disk 2 of 2 restore destination and file name");
    dlg.SetImages(&w.Images);
    dlg.SetCheckBoxSize(grid->BoxSize());
    dlg.SetDefaultRowHeight(grid->RowHeight());
    // The disk index counts from 0: 1 is the disk that the title calls "Disk 2 of 2", and the
    // clash message below names index 0 as disk #1.
    dlg.Init(w.Pages.SelectedResourcePool(), disks, 1, disks[1].DestStorage, disks[1].DestFolder, disks[1].DestName);
    // This runs while ShowModal below has the dialog open, so the locals it captures by reference
    // are still alive.
    prompts.ExpectForm("TESXDiskDlgForm", [&](QDialog& F) {
      TStorageGridView* g = Named<TStorageGridView>(F, "dgRPInfo");
      QPushButton* ok = Named<QPushButton>(F, "btOK");
      // The row number found on the pool page is reused here, which works because both grids show
      // the same pool.
      QVERIFY(g->Rows()[radio].Checked);  // the disk's datastore, preselected
      QVERIFY(ok->isEnabled());
      // Tab from the file name goes straight to the datastore rows: the scroll around them is no stop.
      QLineEdit* fileName = Named<QLineEdit>(F, "edDiskFileName");
      fileName->setFocus();
      QTest::keyClick(fileName, Qt::Key_Tab);
      QCOMPARE(F.focusWidget(), static_cast<QWidget*>(g));
      Shot(F, "restore_esx_disk_dialog");
      // Both fields are typed anew on each call, so no case inherits a bad value from the one
      // before. The dialog must stay open after each refusal.
      auto tryOk = [&](const char* Folder, const char* Name, const QString& Error) {
        Type(F, "edDiskFolder", QString::fromLatin1(Folder));
        Type(F, "edDiskFileName", QString::fromLatin1(Name));
        prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, Error);
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(F.isVisible());
      };
      tryOk("vm 01", "disk-2.vmdk", QStringLiteral("Invalid character \" \" found in the Virtual Disk folder name"));
      tryOk("vms/one", "disk-2", QStringLiteral("Invalid character \"/\" found in the Virtual Disk folder name"));
      // Without its extension this name is empty, so it is reported as not specified.
      tryOk("vm_01", ".vmdk", QStringLiteral("Virtual Disk file name is not specified"));
      tryOk("vm_01", "my disk", QStringLiteral("Invalid character \" \" found in the Virtual Disk file name"));
      // Disk 1 is stored as "vm_01" and "disk-1". The clash is found although the case differs and
      // an extension was typed.
      tryOk("VM_01", "DISK-1.vmdk", QStringLiteral("is already used for disk #1,"));
      Type(F, "edDiskFolder", QStringLiteral("vm_01"));
      Type(F, "edDiskFileName", QStringLiteral("disk-2.vmdk"));
      QTest::mouseClick(ok, Qt::LeftButton);
    });
    QCOMPARE(prompts.ShowModal(dlg), int(QDialog::Accepted));
    TRestoreStorage storage;
    std::string folder, name;
    // The values are read after the dialog has closed, which works because the object lives on in
    // this scope. The typed "disk-2.vmdk" comes back as "disk-2".
    dlg.GetValues(storage, folder, name);
    QCOMPARE(storage.DSName, chosen.DSName);
    QCOMPARE(folder, std::string("vm_01"));
    QCOMPARE(name, std::string("disk-2"));

    // Another pool with nothing chosen: OK stays disabled; Cancel closes.
    TESXDiskDlgForm none(prompts, &w);
    none.SetImages(&w.Images);
    none.Init(w.Pages.SelectedResourcePool(), disks, 0, TRestoreStorage{}, "f", "n");
    prompts.ExpectForm("TESXDiskDlgForm", [&](QDialog& F) {
      QVERIFY(!Named<QPushButton>(F, "btOK")->isEnabled());
      QTest::mouseClick(Named<QPushButton>(F, "btCancel"), Qt::LeftButton);
    });
    QCOMPARE(prompts.ShowModal(none), int(QDialog::Rejected));
  }

  // The password prompt: masked, handed back only on OK.
  void PasswordPrompt() {
    TScriptedUiPrompts prompts;
    // A recognisable start value shows that OK replaces the variable. The result is exactly the
    // typed text, so the old value is not put into the field either.
    std::string password = "before";
    prompts.ExpectForm("TPasswordDlgForm", [&](QDialog& F) {
      QLineEdit* e = Named<QLineEdit>(F, "EditPasword");
      QCOMPARE(e->echoMode(), QLineEdit::Password);
      QCOMPARE(F.windowTitle(), QStringLiteral("Enter password for disk file"));
      QTest::keyClicks(e, QStringLiteral("s3cret"));
      Shot(F, "restore_password_prompt");
      QTest::keyClick(e, Qt::Key_Return);  // the default button
    });
    QVERIFY(ShowPasswordDlg(prompts, "Enter password for disk file", "Password for \"disk<b>1.qcow2\"", password));
    QCOMPARE(password, std::string("s3cret"));
    prompts.ExpectForm("TPasswordDlgForm", [&](QDialog& F) {
      QTest::keyClicks(Named<QLineEdit>(F, "EditPasword"), QStringLiteral("other"));
      QTest::mouseClick(Named<QPushButton>(F, "btCancel"), Qt::LeftButton);
    });
    QVERIFY(!ShowPasswordDlg(prompts, "Enter password for disk file", "Password for \"x\"", password));
    // Cancel must keep the earlier password, although "other" had been typed.
    QCOMPARE(password, std::string("s3cret"));
  }

  // The summary's runs in a rich edit: paragraphs, colours, plain text kept plain.
  void SummaryView() {
    TSummaryText t;
    auto add = [&](TSummaryAttr A, const std::string& S) {
      TSummaryItem i;
      i.Attr = A;
      i.Text = S;
      t.push_back(i);
    };
    // The tab stops travel as an item of their own ahead of the text. The list has four numbers
    // and a closing semicolon, and the check below expects four stops, so the semicolon adds no
    // fifth.
    TSummaryItem tabs;
    tabs.IsTabs = true;
    tabs.Tabs = "20;90;170;180;";
    t.push_back(tabs);
    add(saTitle, "Restore details\r\n");
    add(saLabel, "\tDatastore:");
    add(saValue, "\t<b>DS1</b>");
    add(saLabel, "\t(Free: ");
    add(saValue, "1.00 GB");
    add(saLabel, ", Free after restore: ");
    add(saRedBold, "-2.00 GB");
    add(saLabel, ")\r\n");
    add(saChain, "\t\t\t  /b/full/web.vmdk\r\n");
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(560, 200);
    ShowSummary(edit, t);
    // Three line ends close three paragraphs, and an empty fourth one follows the last of them.
    QCOMPARE(edit.document()->blockCount(), 4);
    QCOMPARE(edit.document()->findBlockByNumber(1).text(),
             QStringLiteral("\tDatastore:\t<b>DS1</b>\t(Free: 1.00 GB, Free after restore: -2.00 GB)"));
    QCOMPARE(edit.document()->findBlockByNumber(1).blockFormat().tabPositions().size(), 4);
    QTextCursor c(edit.document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    // The line ends in "GB)". Two steps back from the end put the cursor between "G" and "B", and
    // charFormat describes the character before the cursor, so "G" from the red run is tested and
    // not the label's bracket.
    c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 2);
    QCOMPARE(c.charFormat().foreground().color(), QColor(255, 0, 0));
    QVERIFY(c.charFormat().fontWeight() >= QFont::Bold);
    Shot(edit, "restore_summary_view");
  }

 private:
  std::unique_ptr<TTestHost> FHost;
};

BG_QTEST_MAIN(TRestoreTargetPagesTest)
#include "test_restore_target_pages.moc"
