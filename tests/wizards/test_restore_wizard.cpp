// The conversion wizard on the screen over real stored backups (info files and QCOW2 chains
// made by qemu-img), its prompts scripted: a full walk to two output files whose data equals
// the stored chain, the Next rules that matter, and a screenshot of every page it shows.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <filesystem>

#include "app/jobs/ConvertThread.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TestHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "tests/wizards/RestoreWalkSteps.h"
#include "tests/wizards/RestoreWizardBackups.h"
#include "wizards/ProgressDlg.h"
#include "wizards/RestoreDlg.h"
#include "wizards/RestoreGridView.h"
#include "wizards/StorageGridView.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/RestoreFlow.h"

namespace fs = std::filesystem;
using restorewalk::Find;
using restorewalk::Next;

// Each private slot is a test case that Qt Test runs with its own temporary folder, scripted
// prompts and wizard form, so no test depends on what another left behind. A test puts stored
// backups or loose disks in the folder, finds widgets by object name, moves on through Next and
// then reads the page index, the wizard state or the final TRestoreConfig. Any dialog or message
// that a click will raise has to be queued in the prompts object before that click, because it is
// answered while the click is still being handled. A Pending() count of zero afterwards shows that
// the queued answers were used up. The conversion tests go further and run the resulting config
// through TConvertThread, then judge the output with qemu-img.
class TRestoreWizardTest : public QObject {
  Q_OBJECT

  void Shot(TRestoreDlgForm& Form, const QString& Name) {
    // Pending layout and paint events run first, so the picture shows the page as the last step
    // left it.
    QCoreApplication::processEvents();
    // QVERIFY returns only from the function it stands in, so a failed screenshot marks the test
    // as failed but the calling test goes on with its next step.
    QVERIFY(!SaveScreenshot(Form, "restore_wizard", Name).isEmpty());
  }

 private slots:
  // Disk 1 goes to compressed QCOW2 and disk 2 to encrypted QCOW2, so a single walk passes through
  // both the compression and the encryption page. The refusals are tried on the way, and each must
  // leave the wizard usable for the corrected value that follows.
  void ConversionWalkToTwoFiles() {
    TTempFolder tmp("restorewiz");
    MakeBackups(tmp.Path());
    // The state of the stored backups is kept here and compared again in the last check, which
    // proves that neither the wizard nor the conversion changed its source.
    const std::vector<std::string> before = FolderState(tmp.Path() + "/backups");
    const std::string out = tmp.Path() + "/out";
    fs::create_directories(out);
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    // The form is declared after the prompts and the recent addresses it is given, so it is
    // destroyed before them. Keep this order.
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    QCOMPARE(form.windowTitle(), QString("Conversion Wizard"));
    QCOMPARE(form.FinishButton()->text(), QString("Convert"));
    Shot(form, "conv_00_folder");

    Next(form);
    QCOMPARE(form.PageIndex(), int(rpBackup));
    QTreeWidgetItem* incr = FindItem(form.BackupsTree(), "2026.12.02");
    QVERIFY(incr);
    form.BackupsTree()->setCurrentItem(incr);
    // The grid holds other rows besides the disks, which is why the row count is above five while
    // only two disks are ticked. Both come ticked as soon as the backup is chosen, so Next is
    // enabled without a further click.
    QVERIFY(form.Grid()->Rows().size() > 5);
    QCOMPARE(CountCheckedDisks(form.Grid()->Rows()), 2);
    QVERIFY(form.NextButton()->isEnabled());
    Shot(form, "conv_01_backup");

    // Next opens both chains (three files) and measures them in the progress dialog.
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    const TRestoreWizardState& s = form.State();
    QCOMPARE(s.DiskCount(), 2);
    // The first disk of the incremental needs two files, its own and the one it builds on. With
    // three files opened in all, the second disk has a chain of one.
    QCOMPARE(int(s.Selection.Disks[0].Disk.size()), 2);
    QVERIFY(s.Selection.Disks[0].UsedBytes_x64 > 0);
    // The destination page holds Next back until a target is given; the conversion folder typed
    // below is what lets the walk go on.
    QVERIFY(!form.NextButton()->isEnabled());
    Shot(form, "conv_06_destination");

    Find<QLineEdit>(form, "edConversionFolder")->setText(QString::fromStdString(out));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpToFolderParams));
    Shot(form, "conv_07_options");
    // Only the VMX option is changed here. The OVF option is left as the page offers it, and the
    // config must later report RestoreVMX false and RestoreOVF true.
    Find<QCheckBox>(form, "chbRestoreVMX")->setChecked(false);
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskFormat));
    // The suggested name is the conversion folder plus the disk name, without an extension. Next
    // stays disabled because no format has been picked yet.
    QCOMPARE(Find<QLineEdit>(form, "edConvertedDiskFileName")->text(), QString::fromStdString(out + "/web"));
    QVERIFY(!form.NextButton()->isEnabled());

    // A name without a folder is refused with the rule's text.
    Find<QRadioButton>(form, "rbQCOW2Compressed")->click();
    // The refused name also carries an extension, but the message expected is the one about the
    // missing path.
    Find<QLineEdit>(form, "edConvertedDiskFileName")->setText("web.qcow2");
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Converted disk file name contain no path");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskFormat));
    // Outside the OVF folder: refused.
    Find<QLineEdit>(form, "edConvertedDiskFileName")->setText(QString::fromStdString(tmp.Path() + "/web"));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "OVF file creation is required");
    Next(form);
    Find<QLineEdit>(form, "edConvertedDiskFileName")->setText(QString::fromStdString(out + "/web"));
    Shot(form, "conv_08_format");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskCompression));
    // The value 6 set on the slider must come out unchanged as ConversionSettings.Compression of
    // the first disk.
    Find<QSlider>(form, "trbCompression")->setValue(6);
    Shot(form, "conv_09_compression");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskFormat));
    // DiskPage counts from zero, so 1 is the second disk: the format page is shown once more, now
    // for that disk. Messages to the user count from one, which is why the clash below is reported
    // against disk #1.
    QVERIFY(form.State().DiskPage == 1);
    // The same name as disk 1 is refused, naming it.
    Find<QRadioButton>(form, "rbQCOW2Encrypted")->click();
    // WEB differs from the first disk's web only in letter case and is still refused, so the
    // comparison has to ignore case even where the file system would keep the two names apart.
    Find<QLineEdit>(form, "edConvertedDiskFileName")->setText(QString::fromStdString(out + "/WEB"));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "already used for disk #1");
    Next(form);
    Find<QLineEdit>(form, "edConvertedDiskFileName")->setText(QString::fromStdString(out + "/web_1"));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskEncryption));
    // The two passwords match, so the missing cipher is the only thing left for the page to
    // refuse.
    Find<QLineEdit>(form, "edPassA")->setText("s3cret");
    Find<QLineEdit>(form, "edPassB")->setText("s3cret");
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Encryption algorithm is not selected.");
    Next(form);
    // Index 0 is the entry that the config later reports as aes256-xts-plain64. Reordering the
    // list in the combo box would break that check.
    Find<QComboBox>(form, "cbQCOW2Encryption")->setCurrentIndex(0);
    Shot(form, "conv_10_encryption");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpSummary));
    // On the summary page the Finish button takes the place of Next, which is hidden and not
    // merely disabled.
    QVERIFY(!form.NextButton()->isVisible());
    QVERIFY(form.FinishButton()->isVisible());
    Shot(form, "conv_11_summary");

    // Back from the summary lands on the last disk's encryption page, its cipher kept.
    QTest::mouseClick(form.PrevButton(), Qt::LeftButton);
    QCOMPARE(form.PageIndex(), int(rpVirtDiskEncryption));
    QCOMPARE(Find<QComboBox>(form, "cbQCOW2Encryption")->currentIndex(), 0);
    Next(form);
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));

    // This is a reference taken from the form, and the job below is built from it, so the form has
    // to stay in scope until the conversion has ended.
    const TRestoreConfig& c = form.RestoreConfig();
    QVERIFY(!c.RestoreToESX);
    QCOMPARE(c.OutputFolder, out);
    QVERIFY(!c.RestoreVMX);
    QVERIFY(c.RestoreOVF);
    QCOMPARE(int(c.DiskInfo.size()), 2);
    QCOMPARE(c.DiskInfo[0].ConversionSettings.DiskFileFormat, bffQCOW2);
    QCOMPARE(c.DiskInfo[0].ConversionSettings.Compression, 6);
    // DlgFormatID records which radio button was chosen. DiskFileFormat alone could not tell the
    // compressed choice from the encrypted one, as both write QCOW2.
    QCOMPARE(c.DiskInfo[0].ConversionSettings.DlgFormatID, int(cfbQCOW2Compressed));
    QCOMPARE(c.DiskInfo[1].ConversionSettings.DiskEncryption.Cipher, std::string("aes256-xts-plain64"));
    QCOMPARE(c.DiskInfo[1].ConversionSettings.DiskEncryption.Password, std::string("s3cret"));
    QCOMPARE(c.DiskInfo[1].DestName, std::string("web_1"));

    // The returned job converts; the wizard (owner of the readers) is still alive.
    {
      // The inner block destroys the job before qemu-img opens the files it wrote.
      TConvertThread job(nullptr, c, {}, {});
      job.Start();
      // The counter bounds the wait: 2999 unfinished waits pass, and the next one makes 3000 <
      // 3000 false and fails the test, so a stuck job cannot hang the run.
      int slices = 0;
      while (!job.WaitFor(100)) QVERIFY(++slices < 3000);
      QCOMPARE(int(job.Results().size()), 2);
      for (const auto& r : job.Results()) QVERIFY2(r.ConversionResult == djrDone, r.ConversionErrorDesc.c_str());
    }
    std::string report;
    QCOMPARE(QemuImgCheck({out + "/web.qcow2"}, &report), 0);
    // The output is compared with the raw image under frozen, which holds the expected content of
    // the disk, and not with the stored files. An error in reading the chain would therefore show
    // up here as well as an error in writing.
    QCOMPARE(QemuImgCompare({"-q", "-f", "qcow2", "-F", "raw", out + "/web.qcow2", tmp.Path() + "/frozen/web.raw"},
                            &report),
             0);
    // An encrypted image has to be opened through an option string that carries its secret. In
    // that mode qemu-img takes every image argument as options, so the raw side is also given as
    // driver and file name instead of a plain path.
    std::vector<std::string> args = QemuQcow2ImageOpts(out + "/web_1.qcow2", {"s3cret"});
    args.push_back("driver=raw,file.filename=" + tmp.Path() + "/frozen/web1.raw");
    QCOMPARE(QemuImgCompare(args, &report), 0);
    // A matching comparison shows that the data is right; this separate look at the image
    // information shows that the file really was written encrypted.
    QVERIFY(QemuImgInfo({out + "/web_1.qcow2"}, &report) == 0);
    QVERIFY(report.find("encrypted: yes") != std::string::npos);
    // The OVF written beside them is well-formed XML.
    std::vector<std::string> ovfs;
    // The OVF is found by extension, so the test does not depend on its name. Exactly one is
    // expected although two disks were converted.
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ".ovf") ovfs.push_back(e.path().string());
    QCOMPARE(int(ovfs.size()), 1);
    std::string lint;
    QVERIFY2(RunProcess({"xmllint", "--noout", ovfs[0]}, &lint) == 0, lint.c_str());
    const std::string ovf = ReadWholeFile(ovfs[0]);
    // The name was typed as web_1, but the reference in the OVF must carry the extension of the
    // file actually written, or the descriptor would point at nothing.
    QVERIFY2(ovf.find("ovf:href=\"web_1.qcow2\"") != std::string::npos, ovf.c_str());
    QVERIFY2(ovf.find("populatedSize") == std::string::npos, ovf.c_str());
    QVERIFY(FolderState(tmp.Path() + "/backups") == before);
  }

  // A folder with disk images but no backup info files switches the wizard to its stand-alone
  // mode: the page title changes, the OVF and VMX options disappear and the config has
  // ConvertStandAloneDisk set.
  void StandAloneDisksConvert() {
    TTempFolder tmp("restorewiz");
    const std::string loose = tmp.Path() + "/loose", out = tmp.Path() + "/out";
    fs::create_directories(loose);
    fs::create_directories(out);
    WriteWholeFile(tmp.Path() + "/d.raw", Pattern('\x66', '\x77'));
    // The extension is in upper case on purpose of the check: the disk must be found all the same,
    // while notes.txt beside it must not, which leaves exactly one ticked disk.
    QVERIFY(QemuImgConvert({"-q", "-f", "raw", "-O", "vmdk", tmp.Path() + "/d.raw", loose + "/disk1.VMDK"}) == 0);
    WriteWholeFile(loose + "/notes.txt", "not a disk");
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, loose, false));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpBackup));
    QCOMPARE(Find<QLabel>(form, "LabelTitle")->text(), QString("Select disks to convert"));
    QCOMPARE(CountCheckedDisks(form.Grid()->Rows()), 1);
    Shot(form, "loose_01_disks");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    Find<QLineEdit>(form, "edConversionFolder")->setText(QString::fromStdString(out));
    Next(form);
    QVERIFY(!Find<QCheckBox>(form, "chbRestoreOVF")->isVisible());
    QVERIFY(!Find<QCheckBox>(form, "chbRestoreVMX")->isVisible());
    Shot(form, "loose_07_options");
    Next(form);
    // The raw format has neither a compression nor an encryption page, and there is only one disk,
    // so the next step leads straight to the summary.
    Find<QRadioButton>(form, "rbRAW")->click();
    // Loose disks are not bound to the conversion folder.
    Find<QLineEdit>(form, "edConvertedDiskFileName")->setText(QString::fromStdString(tmp.Path() + "/disk1"));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpSummary));
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    const TRestoreConfig& c = form.RestoreConfig();
    QVERIFY(c.ConvertStandAloneDisk);
    QVERIFY(!c.RestoreOVF && !c.RestoreVMX);
    {
      TConvertThread job(nullptr, c, {}, {});
      job.Start();
      int slices = 0;
      while (!job.WaitFor(100)) QVERIFY(++slices < 3000);
      QCOMPARE(int(job.Results().size()), 1);
      QVERIFY2(job.Results()[0].ConversionResult == djrDone, job.Results()[0].ConversionErrorDesc.c_str());
    }
    std::string report;
    // The name typed was disk1 without an extension; the raw output is expected as disk1.img. It
    // is compared with the raw file from which the VMDK was made.
    QCOMPARE(QemuImgCompare({"-q", "-f", "raw", "-F", "raw", tmp.Path() + "/disk1.img", tmp.Path() + "/d.raw"}, &report),
             0);
  }

  // An encrypted stored disk: the password is asked from the opening worker, again after a
  // wrong one; Cancel leaves nothing selected.
  void EncryptedStoredDiskAsksForThePassword() {
    TTempFolder tmp("restorewiz");
    const std::string full = tmp.Path() + "/backups/full";
    fs::create_directories(full);
    WriteWholeFile(tmp.Path() + "/web.raw", Pattern('\x12', '\x34'));
    // The password contains a letter outside ASCII, written as its two UTF-8 bytes C3 A4. Opening
    // succeeds only if the text typed in the dialog reaches the disk reader as those same bytes.
    QVERIFY(QemuImgConvert({"-q", "--object", "secret,id=s0,data=p\xC3\xA4ss", "-f", "raw", "-O", "qcow2", "-o",
                            "encrypt.format=luks,encrypt.key-secret=s0", tmp.Path() + "/web.raw", full + "/web.qcow2"}) ==
            0);
    SaveBackupInfoOf(full, "", bckkFull, {StoredDisk("web", "web.qcow2")}, TDateTime::Encode(2026, 12, 1, 22, 0));
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", false));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpBackup));
    QVERIFY(!form.NextButton()->isEnabled());  // no backup chosen yet
    // The tree item is found by its date text, which comes from the 2026-12-01 22:00 time stored
    // in the info file above.
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.01"));
    // Builds the handler that fills in one password dialog. The inner lambda captures by value
    // because it runs later, during Next, when the parameters of this outer call no longer exist.
    auto answer = [this](const QString& APassword, bool AOk, const QString& AShot) {
      return [=](QDialog& Dialog) {
        auto* edit = Dialog.findChild<QLineEdit*>("EditPasword");
        QVERIFY(edit);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(Dialog.windowTitle(), QString("Enter password for disk file"));
        edit->setText(APassword);
        if (!AShot.isEmpty()) QVERIFY(!SaveScreenshot(Dialog, "restore_wizard", AShot).isEmpty());
        AOk ? Dialog.accept() : Dialog.reject();
      };
    };
    // The progress dialog is queued first because the password dialogs come up while it is open.
    // The wrong password must lead to a second question and not to an error message, so no message
    // is queued.
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    prompts.ExpectForm("TPasswordDlgForm", answer("wrong", true, "password_prompt"));
    prompts.ExpectForm("TPasswordDlgForm", answer(QString::fromUtf8("p\xC3\xA4ss"), true, {}));
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpDestination));
    QCOMPARE(int(form.State().Selection.Disks.size()), 1);
    QVERIFY(form.State().Selection.Disks[0].UsedBytes_x64 > 0);

    // Back and again, cancelling the password: the open failure is shown, nothing selected.
    QTest::mouseClick(form.PrevButton(), Qt::LeftButton);
    QCOMPARE(form.PageIndex(), int(rpBackup));
    // The password that worked a moment ago is not reused: opening the same disk again asks for it
    // again.
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    prompts.ExpectForm("TPasswordDlgForm", answer("", false, {}));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "web.qcow2\" fail : Invalid password");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpBackup));
    // The first pass had filled the selection, so these checks also prove that a failed second
    // pass clears it instead of leaving the old disks behind.
    QVERIFY(!form.State().Selection.Backup);
    QVERIFY(form.State().Selection.Disks.empty());
    form.reject();
  }

  // Walks the restore branch up to an accepted config, with a real login to the test host. No
  // restore is run; the checks end at the values handed over in TRestoreConfig.
  void RestorePagesOnTheTestHost() {
    TTestHost host;
    TTempFolder tmp("restorewiz");
    MakeBackups(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", true));
    Next(form);
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.02"));
    Shot(form, "restore_01_backup");
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpESXLogin));
    Find<QComboBox>(form, "cbAddr")->setEditText(QString::fromStdString(host.HostPort()));
    Find<QLineEdit>(form, "edUserName")->setText(QString::fromStdString(host.User()));
    Find<QLineEdit>(form, "edPassword")->setText(QString::fromStdString(host.Password()));
    Shot(form, "restore_02_login");
    restorewalk::LoginToHost(form, prompts, host);
    // A failed check inside a helper leaves only the helper. Without this test the walk would go
    // on from a page it never reached and bury the first failure under later ones.
    if (QTest::currentTestFailed()) return;
    // Being logged in is not enough: Next waits until a pool and a datastore are chosen.
    QVERIFY(!form.NextButton()->isEnabled());
    restorewalk::ChoosePoolAndDatastore(form, "");
    if (QTest::currentTestFailed()) return;
    Shot(form, "restore_03_pool");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpToESXParams));
    QCOMPARE(Find<QLineEdit>(form, "edVMName")->text(), QString("web"));
    Shot(form, "restore_04_vm");
    // The VM name typed with a blank is refused; typing fills the folder name.
    QTest::keyClicks(Find<QLineEdit>(form, "edVMName"), " 2");
    QCOMPARE(Find<QLineEdit>(form, "edDSFolderName")->text(), QString("web 2"));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Invalid character \" \" found in the Virtual Machine name");
    Next(form);
    Find<QLineEdit>(form, "edVMName")->clear();
    QTest::keyClicks(Find<QLineEdit>(form, "edVMName"), "web2");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpESXDiskFormat));
    Shot(form, "restore_05_disk1");
    // Only the first disk's format is changed, and it must arrive as rdfThickLazy in DiskInfo[0].
    Find<QRadioButton>(form, "rbDFThickLazyZeroed")->click();
    Next(form);
    // Each disk gets its own pass over the format page, so progress shows in DiskPage, here the
    // zero-based 1 for the second disk.
    QCOMPARE(form.State().DiskPage, 1);
    Shot(form, "restore_05_disk2");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpSummary));
    Shot(form, "restore_11_summary");
    QTest::mouseClick(form.FinishButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    const TRestoreConfig& c = form.RestoreConfig();
    QVERIFY(c.RestoreToESX);
    QCOMPARE(c.VMName, std::string("web2"));
    QCOMPARE(c.vCenterThumbprint, host.Thumbprint());
    QCOMPARE(int(c.DiskInfo.size()), 2);
    QCOMPARE(c.DiskInfo[0].DestFormat, rdfThickLazy);
    // The destination folder follows the second name typed, web2, so the earlier refused text has
    // left no trace.
    QCOMPARE(c.DiskInfo[1].DestFolder, std::string("web2"));
  }

  // The certificate the job pinned for its host serves a login to the job's host address without
  // a question; another address of the same host is asked about, as the settings wizard does.
  void JobPinServesTheJobsHostAddressOnly() {
    TTestHost host;
    TTempFolder tmp("restorewiz");
    MakeBackups(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    // The job's address and thumbprint are given before the wizard is shown, ahead of any login.
    form.SetJobHost(host.HostPort(), host.Thumbprint());
    QVERIFY(restorewalk::ShowOver(form, tmp.Path() + "/backups", true));
    Next(form);
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.02"));
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpESXLogin));

    // The same host by another address: asked with its thumbprint; No keeps page 2.
    const std::string hostPort = host.HostPort();
    const std::string port = hostPort.substr(hostPort.rfind(':'));
    const std::string other = (hostPort.rfind("127.0.0.1:", 0) == 0 ? "localhost" : "127.0.0.1") + port;
    Find<QComboBox>(form, "cbAddr")->setEditText(QString::fromStdString(other));
    Find<QLineEdit>(form, "edUserName")->setText(QString::fromStdString(host.User()));
    Find<QLineEdit>(form, "edPassword")->setText(QString::fromStdString(host.Password()));
    prompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::No, QString::fromStdString(host.Thumbprint()));
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    QCOMPARE(form.PageIndex(), int(rpESXLogin));
    // Answering No must leave no thumbprint in the state, otherwise the refused certificate could
    // be carried into a later step.
    QVERIFY(form.State().Thumbprint.empty());
    Shot(form, "restore_02_login_other_address");

    // The job's address: no question, and the restore keeps the job's pin.
    restorewalk::LoginToHost(form, prompts, host, false);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(form.State().Thumbprint, host.Thumbprint());
    Shot(form, "restore_03_pool_by_job_pin");
  }

  // Covers the folder and backup pages where input is missing or withdrawn: a folder that does not
  // exist, a blank path, no ticked disk, and a backup whose base has gone.
  void BackupPageRules() {
    TTempFolder tmp("restorewiz");
    MakeBackups(tmp.Path());
    TScriptedUiPrompts prompts;
    TRecentServerAddrs recent;
    TRestoreDlgForm form(prompts, recent);
    // Init is called directly because the walk has to start from a missing folder. The second
    // argument selects restore, which shows in the window title.
    form.Init(tmp.Path() + "/missing", true);
    QCOMPARE(form.windowTitle(), QString("Restore Wizard"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "not exists");
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpFolder));
    // A path made only of blanks counts as empty and disables Next, whereas the missing folder
    // above was refused only after the click.
    Find<QLineEdit>(form, "edBackupsFolder")->setText("  ");
    QVERIFY(!form.NextButton()->isEnabled());
    Find<QLineEdit>(form, "edBackupsFolder")->setText(QString::fromStdString(tmp.Path() + "/backups"));
    Next(form);
    QCOMPARE(form.PageIndex(), int(rpBackup));
    form.BackupsTree()->setCurrentItem(FindItem(form.BackupsTree(), "2026.12.02"));
    // Unticking both disks by the pointer disables Next.
    TRestoreGridView* grid = form.Grid();
    for (int r = 0; r < int(grid->Rows().size()); ++r) {
      // This value marks a row that has a check box, not one that is ticked: the search further
      // down finds such a row again after all of them have been unticked.
      if (grid->Rows()[r].Button != rbsCheckNormal) continue;
      grid->update();
      // Pending events are handled before the box position is read, so the click lands where the
      // row is currently drawn.
      QCoreApplication::processEvents();
      const QPoint at = grid->BoxRect(r).center();
      QTest::mousePress(grid, Qt::LeftButton, {}, at);
      QTest::mouseRelease(grid, Qt::LeftButton, {}, at);
    }
    QCOMPARE(CountCheckedDisks(grid->Rows()), 0);
    QVERIFY(!form.NextButton()->isEnabled());
    Shot(form, "restore_01_backup_unticked");

    // The full is moved away: opening the incremental asks where it went; No ends without text.
    fs::rename(tmp.Path() + "/backups/web/full", tmp.Path() + "/moved");
    // The keyboard way is tried here: with the focus on the grid, Space ticks the current row. The
    // loop stops at the first row with a check box, so exactly one disk is selected.
    grid->setFocus();
    grid->SetCurrentRow(-1);
    for (int r = 0; r < int(grid->Rows().size()); ++r)
      if (grid->Rows()[r].Button == rbsCheckNormal) {
        grid->SetCurrentRow(r);
        QTest::keyClick(grid, Qt::Key_Space);
        break;
      }
    QCOMPARE(CountCheckedDisks(grid->Rows()), 1);
    prompts.ExpectSelfClosingForm("TProgressDlgForm");
    prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::No, "Do you want open required disk file by dialog?");
    Next(form);
    QCOMPARE(prompts.Pending(), 0);
    // Declining the file dialog still leads on to the login page, but with an empty selection.
    // GetConfig then returns false and gives the reason in its argument.
    QCOMPARE(form.PageIndex(), int(rpESXLogin));
    QVERIFY(!form.State().Selection.Backup);
    QVERIFY(form.State().Selection.Disks.empty());
    Shot(form, "restore_02_nothing_selected");
    std::string error;
    QVERIFY(!form.GetConfig(error));
    QCOMPARE(error, std::string("None backup is selected"));
    form.reject();
  }
};

// Supplies the program's entry point for this test class. The moc file is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same translation
// unit.
BG_QTEST_MAIN(TRestoreWizardTest)
#include "test_restore_wizard.moc"
