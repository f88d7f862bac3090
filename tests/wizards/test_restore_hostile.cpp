// The restore and conversion wizard on the screen over hostile backups folders: damaged
// catalogues, folders that are missing, files, links or link loops, and names with blanks,
// UTF-8 and path parts. Each case scans through the real dialog (prompts scripted), shows its
// tree and grid, keeps a screenshot, and leaves the folder as it was.
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "engine/backupinfo/BackupInfo.h"
#include "tests/support/BackupFolders.h"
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
using restorewalk::Next;

namespace {

// The number after % is the backup's own and the one after # is its parent's, so Diff2 rests on
// Full1. Cases pair the two to get a two-step chain.
const std::string Full1 = "VMW2024_05_01_10_00F%1";
const std::string Diff2 = "VMW2024_05_02_10_00D%2#1";

// A copied info file of the sample VM (no containers) in AFolder.
void Info(const std::string& AFolder, TBackupKind AKind, const std::string& AParent = "",
          const TVMInfo& AVM = SampleVM()) {
  // Creates missing levels and accepts a folder that already exists, so cases can name deep paths
  // without preparing them.
  fs::create_directories(AFolder);
  SaveSampleBackupInfo(AFolder, "", AKind, AParent, AVM);
}

// An info file whose one container is named AContainer (the reader refuses non-bare names).
void InfoNamingContainer(const std::string& AFolder, const std::string& AContainer) {
  // Starts from the sample disks and replaces only the first container's name, so that name is
  // what sets this catalogue apart. It is written straight to the info file, and no container is
  // created beside it.
  TFilesForBackup files = SampleDisks();
  files[0].BackupFileName = AContainer;
  TBackupDetails d;
  d.VMInfo = SampleVM();
  d.SnapshotVMConfigXML = "<snap/>";
  d.BackupKind = bckkFull;
  WriteBackupInfoAsIs(AFolder + "/Brontavex.bin", files, d);
}

// A rotated backup folder's name: number N (dated 2024, one day each), resting on number AParent.
std::string Rotated(char AKind, int N, int AParent = 0) {
  // Months count as 28 days, so every N up to 335 gives a valid date and a higher N a later one. N
  // = 151 gives month 1 + 5 and day 1 + 11, so Rotated('I', 151, 150) is
  // "VMW2024_06_12_10_00I%151#150". With AParent 0 the # part is left out.
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  std::string name = "VMW2024_" + two(1 + N / 28) + "_" + two(1 + N % 28) + "_10_00" + AKind + "%" + std::to_string(N);
  return AParent > 0 ? name + "#" + std::to_string(AParent) : name;
}

// The chain rows of backup 151 whose parents go back to a full: the walk stops after 100
// parents, so number 50 is "not yet located".
QStringList HundredParentsOf151() {
  // Gives 102 rows, oldest first: number 50 as the placeholder, its 100 located descendants 51 to
  // 150, then 151 itself. The dates use the same 28-day arithmetic as Rotated and must change with
  // it; number 50 becomes 2024.02.23.
  QStringList t;
  auto two = [](int v) { return QString(v < 10 ? "0" : "") + QString::number(v); };
  for (int n = 50; n <= 151; ++n)
    t << "2024." + two(1 + n / 28) + "." + two(1 + n % 28) + " / 10:00, Incremental" +
             (n == 50 ? " - not yet located" : "");
  return t;
}

// One row of the table: how to build the folder and what the dialog must then show. ScanError
// decides which half applies: when it is set, the tree, selection and chain are not checked.
struct THostileCase {
  const char* Name;
  bool RestoreToESX;
  // Builds below ARoot; returns the folder typed on the first page.
  std::function<std::string(const std::string& ARoot)> Make;
  // Holds only the end of the message where a path is quoted, since the temporary root differs
  // between runs.
  QString ScanError;            // non-empty: the scan fails with this text
  // "{root}" in a node stands for the temporary folder and is replaced just before the comparison.
  QStringList Tree;             // the tree, one "depth:text" per node
  // Part of the node's text is enough, such as its date; empty skips the grid check.
  QString Select;               // the node whose grid is checked
  QStringList Chain;            // that node's ChainRows
  bool OpenAndDecline = false;  // Next opens it; the missing container is not located
};

// The indented rows below the first: the staircase of backups up to the selected one (below
// the VM's row), or the disks of a folder of loose disks.
QStringList ChainRows(const TRestoreDisplayList& Rows) {
  // Skips row 0 and stops at the first row that is not indented, so later sections of the grid are
  // left out. An empty grid gives an empty list.
  QStringList t;
  for (std::size_t i = 1; i < Rows.size() && Rows[i].OffsetX > 0; ++i) t << QString::fromStdString(Rows[i].Text);
  return t;
}

// Walks the tree in display order, parents before children, and finds each depth by counting
// ancestors: a backup under its VM gives "1:...". Order and nesting are thus compared along with
// the text.
QStringList TreeTexts(QTreeWidget* Tree) {
  QStringList t;
  for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
    int depth = 0;
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    t << QString::number(depth) + ":" + (*it)->text(0);
  }
  return t;
}

// Built once and kept for the whole run, so the indexes handed out as test data and the references
// taken from them stay valid. The Make functions run later, each under its own test's root.
const std::vector<THostileCase>& HostileCases() {
  static const std::vector<THostileCase> cases = {
      {"parents naming each other", true,
       [](const std::string& R) {
         // Neither chain ever reaches a full backup, so the walk has to end by itself. Selecting
         // number 7 gives four rows, read from the bottom as 7, 6, 7 and an unlocated 6.
         Info(R + "/b/web/VMW2024_05_06_10_00I%6#7", bckkIncr, R + "/b/web/VMW2024_05_07_10_00I%7#6");
         Info(R + "/b/web/VMW2024_05_07_10_00I%7#6", bckkIncr, R + "/b/web/VMW2024_05_06_10_00I%6#7");
         return R + "/b";
       },
       {},
       {"0:web", "1:2024.05.06 / 10:00, Incr., 512 B", "1:2024.05.07 / 10:00, Incr., 512 B"},
       "2024.05.07",
       // The lower one cannot rest on the higher: it reads its parent from disk, which ends at
       // the folder it came from.
       {"2024.05.06 / 10:00, Incremental - not yet located", "2024.05.07 / 10:00, Incremental",
        "2024.05.06 / 10:00, Incremental", "2024.05.07 / 10:00, Incremental"},
       true},
      {"parent naming itself", true,
       [](const std::string& R) {
         // Number 8 names its own folder as parent. The chain shows it once as the selected backup
         // and once more as a parent that is not located.
         Info(R + "/b/web/" + Rotated('I', 8, 8), bckkIncr, R + "/b/web/" + Rotated('I', 8, 8));
         return R + "/b";
       },
       {},
       {"0:web", "1:2024.01.09 / 10:00, Incr., 512 B"},
       "2024.01.09",
       {"2024.01.09 / 10:00, Incremental - not yet located", "2024.01.09 / 10:00, Incremental"},
       true},
      {"150 parents outside the folder", true,
       [](const std::string& R) {
         // Numbers 1 and 2 are written apart from the loop because a parent's folder name includes
         // its own parent's number: the full has none, and from 3 on it is n - 2.
         Info(R + "/rot/" + Rotated('F', 1), bckkFull);
         Info(R + "/rot/" + Rotated('I', 2, 1), bckkIncr, R + "/rot/" + Rotated('F', 1));
         for (int n = 3; n <= 151; ++n)
           Info(R + "/rot/" + Rotated('I', n, n - 1), bckkIncr, R + "/rot/" + Rotated('I', n - 1, n - 2));
         // The typed folder is the newest backup itself. Its parents are siblings, so the tree
         // lists one backup while the chain still follows the recorded paths out of the folder.
         return R + "/rot/" + Rotated('I', 151, 150);
       },
       {},
       {"0:web", "1:2024.06.12 / 10:00, Incr., 512 B"},
       "2024.06.12",
       HundredParentsOf151(),
       true},
      {"missing parent", true,
       [](const std::string& R) {
         // The "gone" folder is never created, so the parent's date and type in the expected row
         // can come only from what the child's side records.
         Info(R + "/b/web/" + Diff2, bckkDiff, R + "/gone/" + Full1);
         return R + "/b";
       },
       {},
       {"0:web", "1:2024.05.02 / 10:00, Diff., 512 B"},
       "2024.05.02",
       {"2024.05.01 / 10:00, Full - not yet located", "2024.05.02 / 10:00, Differential"}},
      {"another VM's parent", true,
       [](const std::string& R) {
         // The parent exists and has the right name, but belongs to a different VM. Its row must
         // read as unknown instead of showing that backup's date.
         Info(R + "/other/" + Full1, bckkFull, "", OtherSampleVM());
         Info(R + "/b/web/" + Diff2, bckkDiff, R + "/other/" + Full1);
         return R + "/b";
       },
       {},
       {"0:web", "1:2024.05.02 / 10:00, Diff., 512 B"},
       "2024.05.02",
       {"<unknown datetime>", "2024.05.02 / 10:00, Differential"}},
      {"_WRONG folder", true,
       [](const std::string& R) {
         Info(R + "/b/web/VMW2024_05_04_10_00F%4_WRONG", bckkFull);
         return R + "/b";
       },
       {},
       {"0:web", "1:2024.05.04 / 10:00, Full - INVALID"},
       "2024.05.04",
       {"2024.05.04 / 10:00, Full - INVALID"}},
      {"container name reaching out", true,
       [](const std::string& R) {
         // One name climbs out of the backup folder and the other goes down into a subfolder.
         // Neither catalogue may be listed, so the scan ends as if there were no backups.
         InfoNamingContainer(R + "/b/web/" + Full1, "../web.vmdk");
         InfoNamingContainer(R + "/b/web/" + Rotated('F', 3), "sub/web.vmdk");
         return R + "/b";
       },
       "None backup found in specified folder", {}, {}, {}},
      {"folder missing", true, [](const std::string& R) { return R + "/none"; }, "/none\" not exists", {}, {}, {}},
      {"folder is a file", false,
       [](const std::string& R) {
         WriteWholeFile(R + "/file", "x");
         return R + "/file";
       },
       "/file\" not exists", {}, {}, {}},
      {"folder is a link", true,
       [](const std::string& R) {
         Info(R + "/b/web/" + Full1, bckkFull);
         fs::create_directory_symlink(R + "/b", R + "/link");
         return R + "/link";
       },
       {},
       {"0:web", "1:2024.05.01 / 10:00, Full, 512 B"},
       "2024.05.01",
       {"2024.05.01 / 10:00, Full"}},
      {"folder holding a link loop", true,
       [](const std::string& R) {
         // The links lead to the parent of the scanned folder, to their own folder, and to each
         // other. Each backup must still appear exactly once in the tree.
         Info(R + "/b/" + Full1, bckkFull);
         Info(R + "/b/web/" + Diff2, bckkDiff, R + "/b/" + Full1);
         fs::create_directory_symlink("..", R + "/b/up");
         fs::create_directory_symlink(".", R + "/b/web/here");
         fs::create_directory_symlink("loop2", R + "/b/loop1");
         fs::create_directory_symlink("loop1", R + "/b/loop2");
         return R + "/b";
       },
       {},
       {"0:web", "1:2024.05.01 / 10:00, Full, 512 B", "1:2024.05.02 / 10:00, Diff., 512 B"},
       "2024.05.02",
       {"2024.05.01 / 10:00, Full", "2024.05.02 / 10:00, Differential"}},
      {"names with blanks, UTF-8 and path parts", true,
       [](const std::string& R) {
         TVMInfo vm = SampleVM();
         vm.VMName = "web \xC3\xBC/../x";
         Info(R + "/my backups \xC3\xBC/web \xC3\xBC/" + Full1, bckkFull, "", vm);
         // The parent is given relative to the differential's own folder, so "../" leads to the
         // full beside it.
         Info(R + "/my backups \xC3\xBC/web \xC3\xBC/" + Diff2, bckkDiff, "../" + Full1, vm);
         // The folder must exist for "sub/.." in the returned path to resolve.
         fs::create_directories(R + "/my backups \xC3\xBC/sub");
         return R + "/my backups \xC3\xBC/sub/..";
       },
       {},
       {QString::fromUtf8("0:web \xC3\xBC/../x"), "1:2024.05.01 / 10:00, Full, 512 B",
        "1:2024.05.02 / 10:00, Diff., 512 B"},
       "2024.05.02",
       {"2024.05.01 / 10:00, Full", "2024.05.02 / 10:00, Differential"}},
      {"loose disks with blanks and UTF-8", false,
       [](const std::string& R) {
         const std::string f = R + "/loose \xC3\xBC";
         fs::create_directories(f);
         // 65536 bytes are 64 x 1024, shown as "64.00 kB". The text file beside it must not appear
         // among the disks.
         WriteWholeFile(f + "/disk \xC3\xBC 1.raw", std::string(65536, '\0'));
         WriteWholeFile(f + "/notes.txt", "x");
         return f;
       },
       {},
       {"0:{root}/loose \xC3\xBC"},
       "loose",
       {"disk \xC3\xBC 1.raw (64.00 kB)"}},
      {"no backups or disks", false,
       [](const std::string& R) {
         // Without RestoreToESX loose disks count too, so the message names both kinds, unlike the
         // one for the container names above.
         fs::create_directories(R + "/empty/sub");
         WriteWholeFile(R + "/empty/sub/notes.txt", "x");
         return R + "/empty";
       },
       "None backup / virtual disks found in specified folder", {}, {}, {}},
  };
  return cases;
}

}  // namespace

class TRestoreHostileTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before HostileFolders and runs that slot once per row. The rows carry an
  // index, so the case struct needs no metatype registration; the column's name and type must
  // match the QFETCH.
  void HostileFolders_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < HostileCases().size(); ++i) QTest::newRow(HostileCases()[i].Name) << int(i);
  }

  void HostileFolders() {
    QFETCH(int, index);
    const THostileCase& t = HostileCases()[index];
    TTempFolder tmp("hostile");
    const std::string folder = t.Make(tmp.Path());
    // Taken after the case is built and before the dialog exists, so any later difference comes
    // from the dialog's work.
    const std::vector<std::string> before = FolderState(tmp.Path());
    {
      // The prompts and the recent addresses are handed to the form, so they are declared first
      // and outlive it. The block destroys all three before the folder is compared again.
      TScriptedUiPrompts prompts;
      TRecentServerAddrs recent;
      TRestoreDlgForm form(prompts, recent);
      form.Init(folder, t.RestoreToESX);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      // The expected answer must be queued before Next, which runs the scan and raises the
      // message.
      if (!t.ScanError.isEmpty()) prompts.ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, t.ScanError);
      Next(form);
      // Zero pending means that the expected error really was shown, not merely that the page did
      // not change.
      QCOMPARE(prompts.Pending(), 0);
      if (!t.ScanError.isEmpty()) {
        QCOMPARE(form.PageIndex(), int(rpFolder));
        QCOMPARE(form.BackupsTree()->topLevelItemCount(), 0);
      } else {
        QCOMPARE(form.PageIndex(), int(rpBackup));
        QStringList tree = t.Tree;
        tree.replaceInStrings("{root}", QString::fromStdString(tmp.Path()));
        QCOMPARE(TreeTexts(form.BackupsTree()), tree);
        if (!t.Select.isEmpty()) {
          QTreeWidgetItem* item = FindItem(form.BackupsTree(), t.Select);
          QVERIFY(item);
          form.BackupsTree()->setCurrentItem(item);
          // Prints the whole list on a mismatch, as QCOMPARE reports only the first difference
          // between two lists.
          if (ChainRows(form.Grid()->Rows()) != t.Chain) qInfo() << ChainRows(form.Grid()->Rows());
          QCOMPARE(ChainRows(form.Grid()->Rows()), t.Chain);
        }
      }
      QCoreApplication::processEvents();
      QVERIFY(!SaveScreenshot(form, "restore_hostile", QString(t.Name).replace(' ', '_')).isEmpty());
      if (t.OpenAndDecline) {
        // Both expectations are set before the second Next: opening shows a progress form that
        // closes itself, then the question about the missing file, answered No.
        prompts.ExpectSelfClosingForm("TProgressDlgForm");
        prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::No, "Do you want open required disk file by dialog?");
        Next(form);
        QCOMPARE(prompts.Pending(), 0);
        // Declining must leave nothing half chosen: neither a backup nor disks stay in the
        // selection.
        QVERIFY(!form.State().Selection.Backup);
        QVERIFY(form.State().Selection.Disks.empty());
      }
      form.reject();
    }
    // Reached only when the checks above pass, since a failed one returns from the slot at once.
    QVERIFY(FolderState(tmp.Path()) == before);
  }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file
// rather than a header.
BG_QTEST_MAIN(TRestoreHostileTest)
#include "test_restore_hostile.moc"
