// The Logs tab: the stored run logs in the grid, sorting by a header click, viewing through
// the viewer's hook and deleting one log or a range.
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <filesystem>

#include "controls/ImageList.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/window/WindowFixture.h"
#include "window/ProgramHooks.h"
#include "wizards/TXTLogViewer.h"

namespace {

// Drives the Logs page of a started main window by clicks, keys and header signals, and reads the
// outcome from the grid's model, the form's sort state and the log files on disk. Run logs are
// written before the window starts, so it finds them on its own. An answer for a prompt or dialog
// is scripted in F.Prompts before the action that raises it. The helpers look the grid up by name
// on each call, and column 2 holds the description that tells the logs apart.
QString CellText(const TMainForm& AForm, int ARow, int AColumn) {
  return Named<QTableView>(AForm, "DrawGridLogs")->model()->index(ARow, AColumn).data().toString();
}

// Reads column 2 from the top row down, so comparing the result checks the row order and the row
// count together. With no logs it gives one empty string, not an empty vector, since the grid then
// keeps one blank row.
std::vector<std::string> Descriptions(const TMainForm& AForm) {
  std::vector<std::string> D;
  for (int R = 0; R < Named<QTableView>(AForm, "DrawGridLogs")->model()->rowCount(); ++R)
    D.push_back(CellText(AForm, R, 2).toStdString());
  return D;
}

// Selects the rows ATop to ABottom, both included; equal values select one row. The current index
// is set first because setting it changes the selection too. ClearAndSelect then replaces that
// with the whole range, while the current row stays at ATop.
void SelectRows(TMainForm& AForm, int ATop, int ABottom) {
  QTableView* Grid = Named<QTableView>(AForm, "DrawGridLogs");
  QAbstractItemModel* M = Grid->model();
  Grid->setCurrentIndex(M->index(ATop, 0));
  Grid->selectionModel()->select(QItemSelection(M->index(ATop, 0), M->index(ABottom, 3)),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

class TWindowLogsTest : public QObject {
  Q_OBJECT
 private slots:
  void AnEmptyListShowsOneEmptyRow() {
    TWindowFixture F;
    auto Form = F.Start();
    Form->SelectPage(Named<QWidget>(*Form, "tsLogs"));
    // The row count is 1 with no logs at all, so it can't serve as the number of logs;
    // LogInfoList().Count() is used for that further down.
    QCOMPARE(Named<QTableView>(*Form, "DrawGridLogs")->model()->rowCount(), 1);
    QCOMPARE(CellText(*Form, 0, 2), QString());
    // View and Enter do nothing (no prompt is expected).
    Named<QPushButton>(*Form, "btViewLog")->click();
    QTest::keyClick(Named<QTableView>(*Form, "DrawGridLogs"), Qt::Key_Return);
    // Delete on the blank row must not ask for confirmation either: no answer is scripted for it.
    Named<QPushButton>(*Form, "btDeleteLog")->click();
  }

  // The descriptions are chosen so that the orders differ: by number downwards they read gamma,
  // alpha, beta, by name alpha, beta, gamma. A sort on the wrong column therefore shows.
  void SortingByTheHeader() {
    TWindowFixture F;
    F.WriteRunLog(1, "Backup V.M. beta", "ALL VM BACKUPED");
    F.WriteRunLog(2, "Backup V.M. alpha", "NONE VM BACKUPED");
    F.WriteRunLog(3, "Backup V.M. gamma", "ABORTED");
    auto Form = F.Start();
    Form->resize(900, 500);
    Form->SelectPage(Named<QWidget>(*Form, "tsLogs"));
    // Newest first, as the rescan leaves it.
    QCOMPARE(Descriptions(*Form),
             (std::vector<std::string>{"Backup V.M. gamma", "Backup V.M. alpha", "Backup V.M. beta"}));
    QCOMPARE(CellText(*Form, 0, 0), QStringLiteral("3. "));
    QCOMPARE(Form->LogGridLastSortCol(), 0);
    // -1 is descending and 1 ascending: run 3 stands on top here.
    QCOMPARE(Form->LogGridSortDirection(), -1);
    QHeaderView* Header = Named<QTableView>(*Form, "DrawGridLogs")->horizontalHeader();
    // "Date Time" twice: ascending, then descending.
    emit Header->sectionClicked(1);
    QCOMPARE(Form->LogGridSortDirection(), 1);
    QCOMPARE(Descriptions(*Form).front(), std::string("Backup V.M. beta"));
    // A second click on the same column turns the direction round.
    emit Header->sectionClicked(1);
    QCOMPARE(Form->LogGridSortDirection(), -1);
    QCOMPARE(Descriptions(*Form).front(), std::string("Backup V.M. gamma"));
    // A column not sorted last starts ascending, although the sort before it was descending.
    emit Header->sectionClicked(2);
    QCOMPARE(Descriptions(*Form),
             (std::vector<std::string>{"Backup V.M. alpha", "Backup V.M. beta", "Backup V.M. gamma"}));
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("tab_logs_sorted"));
    // "#" after a refresh sorts ascending: the refresh left it descending.
    Form->RefreshLogGrid();
    emit Header->sectionClicked(0);
    QCOMPARE(Form->LogGridLastSortCol(), 0);
    QCOMPARE(Form->LogGridSortDirection(), 1);
    // Ascending by number puts run 1 on top, where run 3 stood after the start.
    QCOMPARE(CellText(*Form, 0, 0), QStringLiteral("1. "));
  }

  void ViewThroughTheHook() {
    TWindowFixture F;
    F.WriteRunLog(1, "Backup V.M.", "ALL VM BACKUPED");
    auto Form = F.Start();
    Form->show();
    Form->SelectPage(Named<QWidget>(*Form, "tsLogs"));
    // The window was started without hooks, so View answers with a message at first. The hook set
    // below takes its place for the Enter key.
    F.Prompts.ExpectMessage(TPromptKind::Information, TPromptAnswer::Ok, QStringLiteral("run-log viewer"));
    Named<QPushButton>(*Form, "btViewLog")->click();
    std::shared_ptr<const TTextLines> Seen;
    // These values fail the checks below if the hook is never called: 0 is not 3, and -1 is not
    // above 21.
    int Pictures = 0, Save = -1;
    Form->Hooks().ViewLog = [&](QWidget&, TUiPrompts&, std::shared_ptr<const TTextLines> ALines,
                                TCustomImageList& AMsg, TCustomImageList& ARes) {
      // Keeping the shared pointer lets the lines be searched after the hook has returned.
      Seen = std::move(ALines);
      Pictures = AMsg.Count();
      Save = ARes.Count();
    };
    QTest::keyClick(Named<QTableView>(*Form, "DrawGridLogs"), Qt::Key_Return);
    QVERIFY(Seen && !Seen->empty());
    QCOMPARE(Pictures, 3);
    QVERIFY(Save > 21);
    bool Found = false;
    for (std::size_t i = 0; i < Seen->size(); ++i)
      Found = Found || (*Seen)[i].find("ALL VM BACKUPED") != std::string::npos;
    QVERIFY(Found);
  }

  // The program's own hooks: View, a double click and Enter each open the run-log viewer over
  // the selected log, with the window's message and button pictures.
  void ViewOpensTheRunLogViewer() {
    TWindowFixture F;
    F.WriteRunLog(1, "Backup V.M. older", "NONE VM BACKUPED");
    F.WriteRunLog(2, "Backup V.M. newer", "ALL VM BACKUPED");
    auto Form = F.Start({}, ProgramHooks(&F.Paths));
    Form->resize(900, 500);
    Form->show();
    Form->SelectPage(Named<QWidget>(*Form, "tsLogs"));
    QCOMPARE(Descriptions(*Form).front(), std::string("Backup V.M. newer"));
    // QVERIFY returns from the handler when it fails, so Shown counts just the viewers that passed
    // the checks before it.
    int Shown = 0;
    const auto Expect = [&](const std::string& AResult, const QString& AShot) {
      // AResult and AShot are captured by value because the handler runs later, when Expect has
      // returned and its parameters are gone. Shown is captured by reference so that the count
      // reaches the test.
      F.Prompts.ExpectForm(QStringLiteral("TTXTLogViewerForm"), [&, AResult, AShot](QDialog& D) {
        auto& Viewer = static_cast<TTXTLogViewerForm&>(D);
        bool Found = false;
        for (std::size_t i = 0; i < Viewer.Lines().size(); ++i)
          Found = Found || Viewer.Lines()[i].find(AResult) != std::string::npos;
        QVERIFY(Found);
        auto* Save = Viewer.findChild<QPushButton*>(QStringLiteral("btSave"));
        auto* Copy = Viewer.findChild<QPushButton*>(QStringLiteral("btCopy"));
        QVERIFY(Save && Copy);
        QVERIFY(!Save->icon().isNull());
        QVERIFY(!Copy->icon().isNull());
        if (!AShot.isEmpty()) QVERIFY(!SaveScreenshot(Viewer, QStringLiteral("window"), AShot).isEmpty());
        ++Shown;
        // The viewer is closed from inside its handler, so the click or key that opened it can
        // return and the test can go on.
        Viewer.reject();
      });
    };
    Expect("ALL VM BACKUPED", QStringLiteral("log_viewer_from_logs_tab"));
    // No row is selected by hand here: View takes the newest log, in row 0.
    Named<QPushButton>(*Form, "btViewLog")->click();
    QCOMPARE(Shown, 1);
    Expect("NONE VM BACKUPED", {});
    QTableView* Grid = Named<QTableView>(*Form, "DrawGridLogs");
    // Row 1 holds the older log. Its different result text proves that the viewer follows the row
    // clicked and not the first one.
    const QRect Second = Grid->visualRect(Grid->model()->index(1, 2));
    QTest::mouseClick(Named<QTableView>(*Form, "DrawGridLogs")->viewport(), Qt::LeftButton, {}, Second.center());
    QTest::mouseDClick(Named<QTableView>(*Form, "DrawGridLogs")->viewport(), Qt::LeftButton, {}, Second.center());
    QCOMPARE(Shown, 2);
    Expect("NONE VM BACKUPED", {});
    // Enter opens row 1 again, which the mouse left current.
    QTest::keyClick(Named<QTableView>(*Form, "DrawGridLogs"), Qt::Key_Return);
    QCOMPARE(Shown, 3);
    QCOMPARE(F.Prompts.Pending(), 0);
  }

  void DeletingOneAndARange() {
    TWindowFixture F;
    std::vector<std::string> Files;
    // Files[I - 1] is the path of run I, so Files[4] below is run 5.
    for (int I = 1; I <= 6; ++I) Files.push_back(F.WriteRunLog(I, "Run " + std::to_string(I), "ALL VM BACKUPED"));
    auto Form = F.Start();
    Form->resize(900, 500);
    Form->show();
    Form->SelectPage(Named<QWidget>(*Form, "tsLogs"));
    // Rows 0..5 hold runs 6..1. One log: No keeps it, Yes deletes it.
    SelectRows(*Form, 1, 1);
    F.Prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::No, QStringLiteral("Run 5"));
    QTest::keyClick(Named<QTableView>(*Form, "DrawGridLogs"), Qt::Key_Delete);
    QVERIFY(std::filesystem::exists(Files[4]));
    // Nothing was deleted after No, so row 1 is still run 5.
    SelectRows(*Form, 1, 1);
    F.Prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes, QStringLiteral("Remove Log File"));
    Named<QPushButton>(*Form, "btDeleteLog")->click();
    QVERIFY(!std::filesystem::exists(Files[4]));
    // Five logs are left: rows 0 to 4 now hold runs 6, 4, 3, 2 and 1, which is why the next range
    // starts at row 2.
    QCOMPARE(Form->LogInfoList().Count(), 5);
    // Rows 2 to 4 (runs 3, 2, 1): asked once, "From" the lowest row, "To" the highest.
    SelectRows(*Form, 2, 4);
    F.Prompts.ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes,
                            QStringLiteral("Are You Sure To Remove 3 Selected Log Files"));
    Named<QPushButton>(*Form, "btDeleteLog")->click();
    const QString Asked = F.Prompts.Shown().back().Text;
    // The grid lists the newest run first, but the question names the range from the oldest: Run 1
    // must come before Run 3 in its text.
    QVERIFY2(Asked.indexOf(QStringLiteral("From ")) < Asked.indexOf(QStringLiteral("Run 1")) &&
                 Asked.indexOf(QStringLiteral("To ")) < Asked.indexOf(QStringLiteral("Run 3")) &&
                 Asked.indexOf(QStringLiteral("Run 1")) < Asked.indexOf(QStringLiteral("Run 3")),
             qPrintable(Asked));
    // Indexes 0, 1 and 2 are the files of runs 1, 2 and 3.
    for (int I : {0, 1, 2}) QVERIFY(!std::filesystem::exists(Files[static_cast<std::size_t>(I)]));
    QCOMPARE(Descriptions(*Form), (std::vector<std::string>{"Run 6", "Run 4"}));
    SaveScreenshot(*Form, QStringLiteral("window"), QStringLiteral("tab_logs_after_delete"));
  }
};

BG_QTEST_MAIN(TWindowLogsTest)
#include "test_window_logs.moc"
