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
#include <algorithm>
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
#include "tests/wizards/RestoreWalkSteps.h"
#include "tests/wizards/RestoreWizardBackups.h"
#include "wizards/RestoreDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/RestoreFlow.h"

namespace fs = std::filesystem;

namespace {

const QString kSuite = "restore_hostile";

using restorewalk::Find;
using restorewalk::Next;

void Shot(QWidget& W, const QString& Name) {
  QCoreApplication::processEvents();
  QVERIFY(!SaveScreenshot(W, kSuite, Name).isEmpty());
}

void Select(TRestoreDlgForm& Form, const QString& Contains) {
  QTreeWidgetItem* item = FindItem(Form.BackupsTree(), Contains);
  QVERIFY2(item, qPrintable(Contains));
  Form.BackupsTree()->setCurrentItem(item);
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

// Runs the configuration the wizard returned; false when the conversion failed. ADiskErrors:
// each disk's error text (empty when converted).
bool RunConversion(const TRestoreConfig& AConfig, std::string& AError, std::vector<std::string>* ADiskErrors = nullptr) {
  TConvertThread job(nullptr, AConfig, {}, {});
  job.Start();
  for (int slices = 0; !job.WaitFor(100); ++slices)
    if (slices > 3000) {
      AError = "no end";
      return false;
    }
  AError = job.MainErrorDesc();
  bool all = job.MainResultCode() == djrDone;
  for (const auto& r : job.Results()) {
    if (ADiskErrors) ADiskErrors->push_back(r.ConversionResult == djrDone ? "" : r.ConversionErrorDesc);
    all = all && r.ConversionResult == djrDone;
  }
  return all;
}

// Every disk to raw into ATmp/out, converted: the output holds AData and, once removed, the
// folder is as ABefore.
void ConvertToRawAndCheck(TRestoreDlgForm& Form, const std::string& ATmp, const std::string& AData,
                          const std::vector<std::string>& ABefore) {
  ConvertTo(Form, ATmp + "/out", "rbRAW");
  QTest::mouseClick(Form.FinishButton(), Qt::LeftButton);
  std::string why;
  QVERIFY2(RunConversion(Form.RestoreConfig(), why), why.c_str());
  QCOMPARE(ReadWholeFile(ATmp + "/out/web.img"), AData);
  fs::remove_all(ATmp + "/out");
  QVERIFY(FolderState(ATmp) == ABefore);
}

// A LUKS-encrypted QCOW2 of ARaw's data under APassword.
void EncryptedQcow2(const std::string& ARaw, const std::string& AFile, const std::string& APassword) {
  QCOMPARE(QemuImgConvert({"-q", "--object", "secret,id=s0,data=" + APassword, "-f", "raw", "-O", "qcow2", "-o",
                           "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10", ARaw, AFile}),
           0);
}

// An encrypted, empty child of ABacking (relative to AFile's folder) under the same password.
void EncryptedChild(const std::string& AFile, const std::string& ABacking, const std::string& APassword) {
  QCOMPARE(QemuImg("create", {"-q", "--object", "secret,id=s0,data=" + APassword, "-f", "qcow2", "-o",
                              "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10", "-F", "qcow2", "-b",
                              ABacking, AFile}),
           0);
}

}  // namespace

class TRestoreHostileWalksTest : public QObject {
  Q_OBJECT

 private slots:
  // A VM name holding markup of both kinds and a line break: the tree, the backup line and the
  // summary show its characters, never styles.
  void VMNameIsShownLiterally() {
    TTempFolder tmp("hostilewalk");
    const std::string name = "<b>web</b> \\b1bold\\b0\r\nnext";
    MakeBackups(tmp.Path(), name);
    const std::vector<std::string> before = FolderState(tmp.Path() + "/backups");
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    Next(form);
    QCOMPARE(form.BackupsTree()->topLevelItem(0)->text(0), QString::fromStdString(name));
    Select(form, "2026.12.02");
    Shot(form, "vmname_01_backup");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    const QString line = Find<TMultiStyleText>(form, "mstBackupInfo")->Caption();
    // Markup doubled, the line break a blank: the sizes keep the second line.
    QVERIFY2(line.startsWith("\\b1<b>web</b> \\\\b1bold\\\\b0  next\\b0, 2026.12.02"), qPrintable(line));
    QCOMPARE(line.count('\r') + line.count('\n'), 1);
    Shot(form, "vmname_06_destination");
    ConvertTo(form, tmp.Path() + "/out", "rbRAW");
    Shot(form, "vmname_11_summary");
    form.reject();
    QVERIFY(FolderState(tmp.Path() + "/backups") == before);
  }

  void OutputFolders_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("a file") << "file" << "Can't prepare output folder";
    QTest::newRow("a link to the backup's folder") << "link" << "of the source disk";
    QTest::newRow("the backup's own folder") << "own" << "of the source disk";
    QTest::newRow("a dangling link") << "dangling" << "Can't prepare output folder";
  }

  // The conversion into an output folder that cannot take it fails with a clear text; the
  // stored files stay as they were.
  void OutputFolders() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    TTempFolder tmp("hostilewalk");
    MakeBackups(tmp.Path());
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
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    OpenBackup(form, prompts, "2026.12.02");
    ConvertTo(form, out, "rbQCOW2Single");
    Shot(form, "output_" + kind);
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    std::string why;
    std::vector<std::string> disks;
    QVERIFY(!RunConversion(form.RestoreConfig(), why, &disks));
    QVERIFY2(why.find(error.toStdString()) != std::string::npos, why.c_str());
    QVERIFY2(why.find(kind == "own" ? incr : tmp.Path() + "/out") != std::string::npos, why.c_str());
    // Where the folder was usable, each disk failed on its own stored file.
    if (kind == "link" || kind == "own")
      for (const auto& e : disks) QVERIFY2(e.find("of the source disk") != std::string::npos, e.c_str());
    // Every stored file as it was. The run still writes the OVF with the disks converted so far
    // (none) where the folder takes it: into the backup's folder, as a new file.
    std::vector<std::string> after = FolderState(tmp.Path());
    if (kind == "link" || kind == "own")
      after.erase(std::remove_if(after.begin(), after.end(),
                                 [&](const std::string& e) { return e.rfind(incr + "/web.ovf ", 0) == 0; }),
                  after.end());
    QVERIFY2(after == before, why.c_str());
    if (kind == "file") QCOMPARE(ReadWholeFile(out), std::string("keep me"));
  }

  // Output names with blanks, UTF-8 and "." / ".." parts: "out/x/../a" leaves the OVF folder
  // and is refused; inside it the files land where the names point, with the stored data.
  void OutputNamesWithBlanksUTF8AndDots() {
    TTempFolder tmp("hostilewalk");
    MakeBackups(tmp.Path());
    const std::string out = tmp.Path() + "/out \xC3\xBC";
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    OpenBackup(form, prompts, "2026.12.02");
    Find<QLineEdit>(form, "edConversionFolder")->setText(QString::fromStdString(out));
    Next(form);
    Next(form);
    auto* name = Find<QLineEdit>(form, "edConvertedDiskFileName");
    Find<QRadioButton>(form, "rbRAW")->click();
    name->setText(QString::fromStdString(out + "/sub/../../escaped"));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "OVF file creation is required");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    name->setText(QString::fromStdString(out + "/x/..//d\xC3\xADsk one"));
    Next(form);
    QCOMPARE(form.State().DiskPage, 1);
    Find<QRadioButton>(form, "rbRAW")->click();
    // The same place spelt another way is disk 1's.
    name->setText(QString::fromStdString(out + "/./D\xC3\xADsk one"));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "already used for disk #1");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    name->setText(QString::fromStdString(out + "/\xC3\xBC b/d 2"));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpSummary));
    Shot(form, "names_11_summary");
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    QCOMPARE(form.RestoreConfig().DiskInfo.at(0).DestFolder, out);
    std::string why;
    QVERIFY2(RunConversion(form.RestoreConfig(), why), why.c_str());
    QCOMPARE(ReadWholeFile(out + "/d\xC3\xADsk one.img"), Pattern('\x55', '\x22'));
    QCOMPARE(ReadWholeFile(out + "/\xC3\xBC b/d 2.img"), Pattern('\x33', '\x44'));
    QVERIFY(!fs::exists(tmp.Path() + "/escaped.img"));
    QVERIFY(!fs::exists(out + "/x"));
  }

  // A differential whose full backup lies in the recorded full-backups folder, its old place
  // gone: the opening retries there by the parent's folder name and reads the right data.
  void FullFoundInTheFullBackupsFolder() {
    TTempFolder tmp("hostilewalk");
    const std::string fulls = tmp.Path() + "/fulls", diff = tmp.Path() + "/diffs/web/VMW2026_12_02_22_00D%2#1";
    const std::string full = fulls + "/VMW2026_12_01_22_00F%1";
    fs::create_directories(full);
    fs::create_directories(diff);
    WriteWholeFile(tmp.Path() + "/full.raw", Pattern('\x11', '\x22'));
    WriteWholeFile(tmp.Path() + "/diff.raw", Pattern('\x55', '\x22'));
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
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/diffs", false));
    OpenBackup(form, prompts, "2026.12.02");
    QCOMPARE(form.PageIndex(), int(rpDestination));
    const auto& chain = form.State().Selection.Disks.at(0).Disk;
    QCOMPARE(int(chain.size()), 2);
    QCOMPARE(chain[1]->FileName, full + "/web.qcow2");
    ConvertToRawAndCheck(form, tmp.Path(), Pattern('\x55', '\x22'), before);
  }

  // Two encrypted disks, each a chain of two files under one password: one question serves all
  // four files.
  void OnePasswordForEveryFile() {
    TTempFolder tmp("hostilewalk");
    const std::string full = tmp.Path() + "/b/web/full", incr = tmp.Path() + "/b/web/incr";
    fs::create_directories(full);
    fs::create_directories(incr);
    const std::string pass = "p\xC3\xA4ss";
    WriteWholeFile(tmp.Path() + "/a.raw", Pattern('\x11', '\x22'));
    for (const char* d : {"web", "web_1"}) {
      EncryptedQcow2(tmp.Path() + "/a.raw", full + "/" + d + ".qcow2", pass);
      EncryptedChild(incr + "/" + d + ".qcow2", std::string("../full/") + d + ".qcow2", pass);
    }
    const TFilesForBackup disks{StoredDisk("web", "web.qcow2"), StoredDisk("web_1", "web_1.qcow2")};
    SaveBackupInfoOf(full, "", bckkFull, disks, TDateTime::Encode(2026, 12, 1, 22, 0));
    SaveBackupInfoOf(incr, "", bckkIncr, disks, TDateTime::Encode(2026, 12, 2, 22, 0), full);
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/b", false));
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
    const std::string f101 = b + "/web/VMW2026_12_01_22_00F%1", f102 = b + "/web/VMW2026_12_02_22_00F%2";
    fs::create_directories(f101);
    fs::create_directories(f102);
    WriteWholeFile(tmp.Path() + "/base.raw", Pattern('\x11', '\x22'));
    WriteWholeFile(tmp.Path() + "/top.raw", Pattern('\x66', '\x22'));
    // c0 <- c1 ... <- c100 (the newest data) <- c101, relative backing names.
    QCOMPARE(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", tmp.Path() + "/base.raw", f102 + "/c0.qcow2"}), 0);
    for (int i = 1; i <= 99; ++i)
      QCOMPARE(QemuImg("create", {"-q", "-f", "qcow2", "-F", "qcow2", "-b", "c" + std::to_string(i - 1) + ".qcow2",
                                  f102 + "/c" + std::to_string(i) + ".qcow2"}),
               0);
    QCOMPARE(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", "-F", "qcow2", "-B", "c99.qcow2", tmp.Path() + "/top.raw",
                             f102 + "/c100.qcow2"}),
             0);
    QCOMPARE(QemuImg("create", {"-q", "-f", "qcow2", "-F", "qcow2", "-b", "c100.qcow2", f102 + "/c101.qcow2"}), 0);
    // The first backup holds the 101 files up to c100 (links to the same files).
    for (int i = 0; i <= 100; ++i)
      fs::create_hard_link(f102 + "/c" + std::to_string(i) + ".qcow2", f101 + "/c" + std::to_string(i) + ".qcow2");
    SaveBackupInfoOf(f101, "", bckkFull, {StoredDisk("web", "c100.qcow2")}, TDateTime::Encode(2026, 12, 1, 22, 0));
    SaveBackupInfoOf(f102, "", bckkFull, {StoredDisk("web", "c101.qcow2")}, TDateTime::Encode(2026, 12, 2, 22, 0));
    const std::vector<std::string> before = FolderState(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, b, false));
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
    // qemu-img wrote every cluster of c100 (zeros as zero clusters, which hide older data).
    QCOMPARE(d.UsedBytes_x64, std::int64_t(StoredDiskBytes));
    Shot(form, "chain101_06_destination");
    ConvertToRawAndCheck(form, tmp.Path(), Pattern('\x66', '\x22'), before);
  }

  void LeavingTheWizard_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("closing") << "close";
  }

  // While the disks are opened and measured (the progress dialog up, the password question
  // asked) the wizard stays; once open, each way out rejects it with no job configured and the
  // backups untouched. Bad addresses on the login page are refused on the way.
  void LeavingTheWizard() {
    QFETCH(QString, how);
    TTempFolder tmp("hostilewalk");
    const std::string full = tmp.Path() + "/b/full";
    fs::create_directories(full);
    WriteWholeFile(tmp.Path() + "/a.raw", Pattern('\x11', '\x22'));
    EncryptedQcow2(tmp.Path() + "/a.raw", full + "/web.qcow2", "pw");
    SaveBackupInfoOf(full, "", bckkFull, {StoredDisk("web", "web.qcow2")}, TDateTime::Encode(2026, 12, 1, 22, 0));
    const std::vector<std::string> before = FolderState(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/b", true));
    auto leave = [&] {
      if (how == "cancel") QTest::mouseClick(Find<QPushButton>(form, "btCancel"), Qt::LeftButton);
      else if (how == "esc") QTest::keyClick(&form, Qt::Key_Escape);
      else form.close();
    };
    Next(form);
    Select(form, "2026.12.01");
    // Refused while the progress dialog opens and measures, and while it asks.
    bool triedDuringProgress = false;
    prompts.ExpectSelfClosingForm("TProgressDlgForm", [&](QDialog&) {
      leave();
      QCoreApplication::processEvents();
      triedDuringProgress = form.isVisible() && form.result() == 0;
    });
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
    QVERIFY(triedDuringProgress);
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
    QVERIFY(form.RestoreConfig().DiskInfo.empty());
    QVERIFY(FolderState(tmp.Path()) == before);
  }
};

BG_QTEST_MAIN(TRestoreHostileWalksTest)
#include "test_restore_hostile_walks.moc"
