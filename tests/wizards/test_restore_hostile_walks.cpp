// The conversion and restore wizard walked over hostile input with real stored chains (made by
// qemu-img): a VM name holding markup and a line break, output folders that are files, links
// or the backup's own folder, chains that need the full-backups folder, a shared password or
// 101 files, and leaving the wizard (refused while the disks are opened). The stored backups
// never change.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "app/jobs/ConvertThread.h"
#include "controls/StyledLabels.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "wizards/RestoreDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/RestoreFlow.h"

namespace fs = std::filesystem;

namespace {

const QString kSuite = "restore_hostile";

template <class W>
W* Find(QWidget& Form, const char* Name) {
  W* w = Form.findChild<W*>(Name);
  if (!w) qFatal("no control %s", Name);
  return w;
}

void Next(TRestoreDlgForm& Form) {
  QVERIFY(Form.NextButton()->isVisible());
  QVERIFY(Form.NextButton()->isEnabled());
  QTest::mouseClick(Form.NextButton(), Qt::LeftButton);
}

void Shot(QWidget& W, const QString& Name) {
  QCoreApplication::processEvents();
  QVERIFY(!SaveScreenshot(W, kSuite, Name).isEmpty());
}

void Select(TRestoreDlgForm& Form, const QString& Contains) {
  for (QTreeWidgetItemIterator it(Form.BackupsTree()); *it; ++it)
    if ((*it)->text(0).contains(Contains)) {
      Form.BackupsTree()->setCurrentItem(*it);
      return;
    }
  QFAIL(qPrintable("no tree node " + Contains));
}

// From the folder page to the Destination page: scan, select, open and measure.
void OpenBackup(TRestoreDlgForm& Form, TScriptedUiPrompts& Prompts, const QString& ANode) {
  Next(Form);
  QCOMPARE(Form.PageIndex(), int(rpBackup));
  if (!ANode.isEmpty()) Select(Form, ANode);
  Prompts.ExpectSelfClosingForm("TProgressDlgForm");
  Next(Form);
  QCOMPARE(Prompts.Pending(), 0);
}

// From the Destination page to the summary: every disk in AFormat into AOut, names as offered.
void ConvertTo(TRestoreDlgForm& Form, const std::string& AOut, const char* AFormat) {
  QCOMPARE(Form.PageIndex(), int(rpDestination));
  Find<QLineEdit>(Form, "edConversionFolder")->setText(QString::fromStdString(AOut));
  Next(Form);
  Next(Form);
  for (int i = 0; i < Form.State().DiskCount(); ++i) {
    QCOMPARE(Form.PageIndex(), int(rpVirtDiskFormat));
    Find<QRadioButton>(Form, AFormat)->click();
    Next(Form);
  }
  QCOMPARE(Form.PageIndex(), int(rpSummary));
}

// Runs the configuration the wizard returned; false when the conversion failed.
bool RunConversion(const TRestoreConfig& AConfig, std::string& AError) {
  TConvertThread job(nullptr, AConfig, {}, {});
  for (int slices = 0; !job.WaitFor(100); ++slices)
    if (slices > 3000) {
      AError = "no end";
      return false;
    }
  AError = job.MainErrorDesc();
  for (const auto& r : job.Results())
    if (r.ConversionResult != djrDone) {
      if (AError.empty()) AError = r.ConversionErrorDesc;
      return false;
    }
  return job.MainResultCode() == djrDone;
}

// A LUKS-encrypted QCOW2 of AData under APassword; ABacking (relative) makes it a child.
void EncryptedQcow2(const std::string& ARaw, const std::string& AFile, const std::string& APassword,
                    const std::string& ABacking = "") {
  std::vector<std::string> args{"-q", "--object", "secret,id=s0,data=" + APassword, "-f", "raw", "-O", "qcow2", "-o",
                                "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10"};
  if (!ABacking.empty()) {
    // The parent's key comes through image options.
    args = {"-q", "--object", "secret,id=s0,data=" + APassword, "-f", "raw", "-O", "qcow2", "-o",
            "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10", "-F", "qcow2", "-B", ABacking};
  }
  args.push_back(ARaw);
  args.push_back(AFile);
  QCOMPARE(QemuImgConvert(args), 0);
}

}  // namespace

class TRestoreHostileWalksTest : public QObject {
  Q_OBJECT

 private slots:
  // A VM name holding markup of both kinds and a line break: the tree, the backup line and the
  // summary show its characters, never styles.
  void VMNameIsShownLiterally() {
    TTempFolder tmp("hostilewalk");
    TVMInfo vm = SampleVM();
    const std::string name = "<b>web</b> \\b1bold\\b0\r\nnext";
    vm.VMName = name;
    MakeStoredWebBackups(tmp.Path(), vm);
    const std::vector<std::string> before = FolderState(tmp.Path() + "/backups");
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.Init(tmp.Path() + "/backups", false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Next(form);
    QCOMPARE(form.BackupsTree()->topLevelItem(0)->text(0), QString::fromStdString(name));
    Select(form, "2026.12.02");
    Shot(form, "vmname_01_backup");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    const QString line = Find<TMultiStyleText>(form, "mstBackupInfo")->Caption();
    QVERIFY2(line.contains("\\\\b1bold\\\\b0"), qPrintable(line));
    Shot(form, "vmname_06_destination");
    ConvertTo(form, tmp.Path() + "/out", "rbRAW");
    const QString summary = Find<QTextEdit>(form, "reSummary")->toPlainText();
    QVERIFY2(summary.contains("<b>web</b> \\b1bold\\b0"), qPrintable(summary));
    Shot(form, "vmname_11_summary");
    form.reject();
    QVERIFY(FolderState(tmp.Path() + "/backups") == before);
  }

  void OutputFolders_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("a file") << "file" << "";
    QTest::newRow("a link to the backup's folder") << "link" << "of the source disk";
    QTest::newRow("the backup's own folder") << "own" << "of the source disk";
    QTest::newRow("a dangling link") << "dangling" << "";
  }

  // The conversion into an output folder that cannot take it fails with a clear text; the
  // stored files stay as they were.
  void OutputFolders() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    TTempFolder tmp("hostilewalk");
    MakeStoredWebBackups(tmp.Path());
    const std::string incr = tmp.Path() + "/backups/web/incr";
    std::string out = tmp.Path() + "/out";
    if (kind == "file") WriteWholeFile(out, "keep me");
    if (kind == "link") fs::create_directory_symlink(incr, out);
    if (kind == "own") out = incr;
    if (kind == "dangling") fs::create_directory_symlink(tmp.Path() + "/nowhere", out);
    const std::vector<std::string> before = FolderState(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.Init(tmp.Path() + "/backups", false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    OpenBackup(form, prompts, "2026.12.02");
    ConvertTo(form, out, "rbQCOW2Single");
    Shot(form, "output_" + kind);
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    std::string why;
    QVERIFY(!RunConversion(form.RestoreConfig, why));
    qInfo("%s: %s", qPrintable(kind), why.c_str());
    QVERIFY2(why.find(error.toStdString()) != std::string::npos, why.c_str());
    QVERIFY2(FolderState(tmp.Path()) == before, why.c_str());
    if (kind == "file") QCOMPARE(ReadWholeFile(out), std::string("keep me"));
  }

  // A differential whose full backup lies in the recorded full-backups folder, its old place
  // gone: the opening retries there by the parent's folder name and reads the right data.
  void FullFoundInTheFullBackupsFolder() {
    TTempFolder tmp("hostilewalk");
    const std::string fulls = tmp.Path() + "/fulls", diff = tmp.Path() + "/diffs/web/VMW2026_12_02_22_00D%2#1";
    const std::string full = fulls + "/VMW2026_12_01_22_00F%1";
    fs::create_directories(full);
    fs::create_directories(diff);
    WriteWholeFile(tmp.Path() + "/full.raw", DiskPattern('\x11', '\x22'));
    WriteWholeFile(tmp.Path() + "/diff.raw", DiskPattern('\x55', '\x22'));
    QCOMPARE(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", tmp.Path() + "/full.raw", full + "/web.qcow2"}), 0);
    QCOMPARE(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", "-F", "qcow2", "-B", full + "/web.qcow2",
                             tmp.Path() + "/diff.raw", diff + "/web.qcow2"}),
             0);
    // The chain names the full where it was when the backup ran.
    const std::string old = "/nonexistent-old-place/VMW2026_12_01_22_00F%1";
    QCOMPARE(QemuImg("rebase", {"-q", "-u", "-F", "qcow2", "-b", old + "/web.qcow2", diff + "/web.qcow2"}), 0);
    SaveBackupInfoOf(diff, "", bckkDiff, {StoredDisk("web", "web.qcow2")}, TDateTime::Encode(2026, 12, 2, 22, 0), old,
                     SampleVM(), fulls);
    const std::vector<std::string> before = FolderState(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.Init(tmp.Path() + "/diffs", false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    OpenBackup(form, prompts, "2026.12.02");
    QCOMPARE(form.PageIndex(), int(rpDestination));
    const auto& chain = form.State().Selection.Disks.at(0).Disk;
    QCOMPARE(int(chain.size()), 2);
    QCOMPARE(chain[1]->FileName, full + "/web.qcow2");
    ConvertTo(form, tmp.Path() + "/out", "rbRAW");
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    std::string why;
    QVERIFY2(RunConversion(form.RestoreConfig, why), why.c_str());
    QCOMPARE(ReadWholeFile(tmp.Path() + "/out/web.img"), DiskPattern('\x55', '\x22'));
    fs::remove_all(tmp.Path() + "/out");
    QVERIFY(FolderState(tmp.Path()) == before);
  }

  // Two encrypted disks, each a chain of two files under one password: one question serves all
  // four files.
  void OnePasswordForEveryFile() {
    TTempFolder tmp("hostilewalk");
    const std::string full = tmp.Path() + "/b/web/full", incr = tmp.Path() + "/b/web/incr";
    fs::create_directories(full);
    fs::create_directories(incr);
    const std::string pass = "p\xC3\xA4ss";
    WriteWholeFile(tmp.Path() + "/a.raw", DiskPattern('\x11', '\x22'));
    WriteWholeFile(tmp.Path() + "/b.raw", DiskPattern('\x33', '\x44'));
    for (const char* d : {"web", "web_1"}) {
      EncryptedQcow2(tmp.Path() + "/a.raw", full + "/" + d + ".qcow2", pass);
      EncryptedQcow2(tmp.Path() + "/b.raw", incr + "/" + d + ".qcow2", pass, std::string("../full/") + d + ".qcow2");
    }
    const TFilesForBackup disks{StoredDisk("web", "web.qcow2"), StoredDisk("web_1", "web_1.qcow2")};
    SaveBackupInfoOf(full, "", bckkFull, disks, TDateTime::Encode(2026, 12, 1, 22, 0));
    SaveBackupInfoOf(incr, "", bckkIncr, disks, TDateTime::Encode(2026, 12, 2, 22, 0), full);
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.Init(tmp.Path() + "/b", false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Next(form);
    Select(form, "2026.12.02");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    prompts.ExpectForm("TPasswordDlgForm", [&](QDialog& Dialog) {
      Find<QLineEdit>(Dialog, "EditPasword")->setText(QString::fromStdString(pass));
      Dialog.accept();
    });
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    int passwordPrompts = 0;
    for (const auto& r : prompts.Shown())
      if (r.Text == "TPasswordDlgForm") ++passwordPrompts;
    QCOMPARE(passwordPrompts, 1);
    for (const auto& d : form.State().Selection.Disks) {
      QCOMPARE(int(d.Disk.size()), 2);
      QVERIFY(d.UsedBytes_x64 > 0);
    }
    form.reject();
  }

  // 101 files (a full and 100 later ones) open, measure and convert to the newest data; a
  // 102nd fails with the limit's text and nothing selected.
  void ChainOf101FilesAndA102nd() {
    TTempFolder tmp("hostilewalk");
    const std::string b = tmp.Path() + "/b";
    fs::create_directories(b);
    WriteWholeFile(tmp.Path() + "/base.raw", DiskPattern('\x11', '\x22'));
    WriteWholeFile(tmp.Path() + "/top.raw", DiskPattern('\x66', '\x22'));
    QCOMPARE(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", tmp.Path() + "/base.raw", b + "/c0.qcow2"}), 0);
    for (int i = 1; i <= 99; ++i)
      QCOMPARE(QemuImg("create", {"-q", "-f", "qcow2", "-F", "qcow2", "-b", "c" + std::to_string(i - 1) + ".qcow2",
                                  b + "/c" + std::to_string(i) + ".qcow2"}),
               0);
    QCOMPARE(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", "-F", "qcow2", "-B", "c99.qcow2", tmp.Path() + "/top.raw",
                             b + "/c100.qcow2"}),
             0);
    QCOMPARE(QemuImg("create", {"-q", "-f", "qcow2", "-F", "qcow2", "-b", "c100.qcow2", b + "/c101.qcow2"}), 0);
    const std::string f101 = b + "/web/VMW2026_12_01_22_00F%1", f102 = b + "/web/VMW2026_12_02_22_00F%2";
    for (const auto& [folder, top] : {std::pair{f101, "c100.qcow2"}, std::pair{f102, "c101.qcow2"}}) {
      fs::create_directories(folder);
      // The stored file of each backup is a link to the chain's top; the chain lies beside.
      fs::create_symlink(b + "/" + top, folder + "/" + top);
      SaveBackupInfoOf(folder, "", bckkFull, {StoredDisk("web", top)},
                       TDateTime::Encode(2026, 12, folder == f101 ? 1 : 2, 22, 0));
    }
    const std::vector<std::string> before = FolderState(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.Init(b, false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Next(form);
    Select(form, "2026.12.02");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Virtual disks chain length > 100");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpBackup));
    QVERIFY(form.State().Selection.Disks.empty());
    Select(form, "2026.12.01");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    const TRestoreDiskInfo& d = form.State().Selection.Disks.at(0);
    QCOMPARE(int(d.Disk.size()), 101);
    QCOMPARE(d.UsedBytes_x64, std::int64_t(4 * 65536));  // the clusters holding data, at any depth
    Shot(form, "chain101_06_destination");
    ConvertTo(form, tmp.Path() + "/out", "rbRAW");
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    std::string why;
    QVERIFY2(RunConversion(form.RestoreConfig, why), why.c_str());
    QCOMPARE(ReadWholeFile(tmp.Path() + "/out/web.img"), DiskPattern('\x66', '\x22'));
    fs::remove_all(tmp.Path() + "/out");
    QVERIFY(FolderState(tmp.Path()) == before);
  }

  void LeavingTheWizard_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("closing") << "close";
  }

  // While the disks are opened (here: the password question is up) the wizard stays; once
  // open, each way out rejects it with no job configured and the backups untouched. Bad
  // addresses on the login page are refused on the way.
  void LeavingTheWizard() {
    QFETCH(QString, how);
    TTempFolder tmp("hostilewalk");
    const std::string full = tmp.Path() + "/b/full";
    fs::create_directories(full);
    WriteWholeFile(tmp.Path() + "/a.raw", DiskPattern('\x11', '\x22'));
    EncryptedQcow2(tmp.Path() + "/a.raw", full + "/web.qcow2", "pw");
    SaveBackupInfoOf(full, "", bckkFull, {StoredDisk("web", "web.qcow2")}, TDateTime::Encode(2026, 12, 1, 22, 0));
    const std::vector<std::string> before = FolderState(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    form.Init(tmp.Path() + "/b", true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto leave = [&] {
      if (how == "cancel") QTest::mouseClick(Find<QPushButton>(form, "btCancel"), Qt::LeftButton);
      else if (how == "esc") QTest::keyClick(&form, Qt::Key_Escape);
      else form.close();
    };
    Next(form);
    Select(form, "2026.12.01");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    prompts.ExpectForm("TPasswordDlgForm", [&](QDialog& Dialog) {
      leave();
      QCoreApplication::processEvents();
      QVERIFY(form.isVisible());
      QCOMPARE(form.result(), 0);
      Find<QLineEdit>(Dialog, "EditPasword")->setText("pw");
      Dialog.accept();
    });
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpESXLogin));
    for (const char* bad : {"a/b", "user@host", "h:99999", "[::1", "h\xC3\xBC st"}) {
      Find<QComboBox>(form, "cbAddr")->setEditText(QString::fromUtf8(bad));
      Find<QLineEdit>(form, "edUserName")->setText("root");
      Find<QLineEdit>(form, "edPassword")->setText("x");
      prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Invalid server address");
      Next(form);
      QCOMPARE(prompts.Pending(), 0);
      QCOMPARE(form.PageIndex(), int(rpESXLogin));
    }
    QVERIFY(recent.Addrs().empty());
    leave();
    QCoreApplication::processEvents();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(form.RestoreConfig.DiskInfo.empty());
    QVERIFY(FolderState(tmp.Path()) == before);
  }
};

BG_QTEST_MAIN(TRestoreHostileWalksTest)
#include "test_restore_hostile_walks.moc"
