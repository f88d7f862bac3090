// The busy progress bar: a busy state shows a block that moves, never a full or empty bar.
#include <QWidget>

#include "controls/BusyProgressBar.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/Screenshot.h"

namespace {

// The columns of the bar's middle row painted in AColor.
int ColumnsIn(const QImage& AImage, const QColor& AColor) {
  int Count = 0;
  for (int X = 0; X < AImage.width(); ++X)
    if (AImage.pixelColor(X, AImage.height() / 2) == AColor) ++Count;
  return Count;
}

}  // namespace

class TBusyProgressBarTest : public QObject {
  Q_OBJECT
 private slots:
  void BusyShowsAMovingBlock() {
    QWidget Window;
    Window.resize(340, 40);
    auto* Bar = new TBusyProgressBar(&Window);
    Bar->setGeometry(20, 15, 300, 10);
    Bar->setTextVisible(false);
    Bar->setValue(0);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window, 30000));
    const QColor Block = Bar->palette().color(QPalette::Highlight);

    Bar->SetBusy(true);
    QVERIFY(Bar->Busy());
    const QImage First = Bar->grab().toImage();
    const int Columns = ColumnsIn(First, Block);
    // A block of about a fifth of the bar, clear of its start: no bar filling up, no full bar.
    QVERIFY2(Columns >= 40 && Columns <= 80, qPrintable(QString::number(Columns)));
    QVERIFY(First.pixelColor(4, First.height() / 2) != Block);
    QVERIFY(!SaveScreenshot(Window, QStringLiteral("controls"), QStringLiteral("busy_progress_bar")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(Bar->grab().toImage() != First, 30000);

    Bar->SetBusy(false);
    QVERIFY(!Bar->Busy());
    QCOMPARE(Bar->maximum(), 100);
    QCOMPARE(ColumnsIn(Bar->grab().toImage(), Block), 0);
  }
};

BG_QTEST_MAIN(TBusyProgressBarTest)
#include "test_busy_progress_bar.moc"
