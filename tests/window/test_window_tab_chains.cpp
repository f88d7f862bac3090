// The main window and the dialogs it opens walked with Tab and Shift+Tab as a keyboard user
// walks them: every stop is a visible, enabled control that shows it has the keyboard, no stop
// traps it, both ways reach the same stops. A screenshot of each walked window is kept. On
// Xvfb, prompts scripted.
#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "foundation/DateTime.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"
#include "tests/support/qt/TabChain.h"
#include "tests/window/WindowFixture.h"
#include "window/ProgramHooks.h"

namespace {

const QString kSuite = QStringLiteral("tab_chains");

// The walk from Start, with the window's screenshot; a QtTest failure lists what is wrong.
void WalkFrom(QWidget& Start, const QString& Shot) {
  QWidget* window = Start.window();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
  Start.setFocus(Qt::TabFocusReason);
  QTRY_VERIFY(Start.hasFocus());
  const TTabWalk walk = WalkTabChain(*window);
  QVERIFY(!SaveScreenshot(*window, kSuite, Shot).isEmpty());
  QVERIFY2(walk.Faults.isEmpty(), qPrintable(walk.Faults.join(u'\n') + QStringLiteral("\nstops: ") +
                                             walk.Stops.join(QStringLiteral(", "))));
}

}  // namespace

class TWindowTabChainsTest : public QObject {
  Q_OBJECT
 private slots:
  // Welcome, Backup (with a job) and Logs (with run logs), and the Action page of a run.
  void TheWindowsPages() {
    TWindowFixture F;
    F.WriteRunLog(1, "Backup V.M. older", "NONE VM BACKUPED");
    F.WriteRunLog(2, "Backup V.M. newer", "ALL VM BACKUPED");
    const std::string Job = F.WriteFullJob("job.dbw");
    auto Form = F.Start(F.CommandLineOf({Job}));
    QVERIFY(Form);
    Form->resize(900, 640);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    auto* Tabs = Named<QTabWidget>(*Form, "PageControl");
    // Each walked from its main control (the tab bar where there is none), shown with it.
    struct TPage {
      const char* Tab;
      const char* Start;
      const char* Shot;
    };
    for (const TPage& P : {TPage{"tsWelcome", nullptr, "window_welcome"},
                           TPage{"tsBackup", "RichEditInfo", "window_backup"},
                           TPage{"tsLogs", "DrawGridLogs", "window_logs"}}) {
      Form->SelectPage(Named<QWidget>(*Form, P.Tab));
      WalkFrom(P.Start ? *Named<QWidget>(*Form, P.Start) : *Tabs->tabBar(), QString::fromLatin1(P.Shot));
      if (QTest::currentTestFailed()) return;
    }
    // The Action page as a run leaves it: rows in its log.
    Form->ShowActionPage();
    const TDateTime At = TDateTime::Encode(2026, 3, 14, 10, 1, 0);
    Form->AddRunLogRow(lmtInformation, At, "Backup of VM \"web\" started", "Backup of VM \"web\" started");
    Form->AddRunLogRow(lmtWarning, At.AddMs(1000), "Snapshot was not quiesced", "Snapshot was not quiesced");
    WalkFrom(*Named<QWidget>(*Form, "DrawGridRunLog"), QStringLiteral("window_action_page"));
  }

  // The About box, the run-log viewer and the backup-type question, as the window opens them.
  void TheWindowsDialogs() {
    TWindowFixture F;
    F.WriteRunLog(2, "Backup V.M. newer", "ALL VM BACKUPED");
    const std::string Job = F.WriteFullJob("job.dbw");
    auto Form = F.Start(F.CommandLineOf({Job}), ProgramHooks(&F.Paths));
    QVERIFY(Form);
    Form->resize(900, 640);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    const auto Walked = [&](const char* AClass, const char* AShot, const char* AStart = nullptr) {
      F.Prompts.ExpectForm(QString::fromLatin1(AClass), [=](QDialog& D) {
        QWidget* Start = AStart ? Named<QWidget>(D, AStart) : D.focusWidget();
        if (!Start) Start = FirstTabStop(D);  // not active yet
        QVERIFY(Start);
        WalkFrom(*Start, QString::fromLatin1(AShot));
        D.reject();
      });
    };
    Walked("TAboutForm", "about");
    Named<QAction>(*Form, "ActAbout")->trigger();
    Form->SelectPage(Named<QWidget>(*Form, "tsLogs"));
    Walked("TTXTLogViewerForm", "log_viewer", "DrawGrid");
    Named<QPushButton>(*Form, "btViewLog")->click();
    Form->SelectPage(Named<QWidget>(*Form, "tsBackup"));
    F.Prompts.ExpectForm(QStringLiteral("TBkpTypeDlgForm"), [](QDialog& D) {
      // A choice made, so Backup is a stop too.
      Named<QRadioButton>(D, "rbDiff")->click();
      WalkFrom(*Named<QRadioButton>(D, "rbDiff"), QStringLiteral("backup_type"));
      D.reject();
    });
    Named<QAction>(*Form, "ActBackupNow")->trigger();
    QCOMPARE(F.Prompts.Pending(), 0);
  }
};

BG_QTEST_MAIN(TWindowTabChainsTest)
#include "test_window_tab_chains.moc"
