#include "tests/support/qt/Screenshot.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
#include <QWindow>
#include <QtTest>

void PrepareTestDisplay() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  if (QScreen* S = QGuiApplication::primaryScreen()) QCursor::setPos(S->geometry().bottomRight());
}

QString ScreenshotFolder() { return QStringLiteral(BG_SCREENSHOT_DIR); }

QString SaveScreenshot(QWidget& Widget, const QString& Suite, const QString& Name) {
  QWidget* Window = Widget.window();
  if (!Window->isVisible()) Window->show();
  Window->raise();
  if (!QTest::qWaitForWindowExposed(Window, 30000)) return {};
  Window->repaint();
  QCoreApplication::processEvents();
  QScreen* Screen = Window->screen();
  if (!Screen) return {};
  const QRect Frame = Window->frameGeometry();
  const QRect On = Screen->geometry();
  const QPixmap Shot = Screen->grabWindow(0, Frame.x() - On.x(), Frame.y() - On.y(), Frame.width(), Frame.height());
  const QString Dir = ScreenshotFolder() + u'/' + Suite;
  if (Shot.isNull() || !QDir().mkpath(Dir)) return {};
  const QString Path = Dir + u'/' + Name + QStringLiteral(".png");
  return Shot.save(Path, "PNG") ? Path : QString();
}

void SendEnter(QWidget& Widget) {
  const QPointF Local(Widget.width() / 2.0, Widget.height() / 2.0);
  QEnterEvent Event(Local, Local, Widget.mapToGlobal(Local));
  QCoreApplication::sendEvent(&Widget, &Event);
}

void SendLeave(QWidget& Widget) {
  QEvent Event(QEvent::Leave);
  QCoreApplication::sendEvent(&Widget, &Event);
}
