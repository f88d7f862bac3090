/*
 * Prepares a repeatable display, saves pictures of windows and sends synthetic pointer events.
 * Both SaveScreenshot forms end in Save, which shows and raises the window, waits for its
 * exposure, repaints it and then grabs that area of the screen. A step that fails gives an empty
 * path, which callers have to check.
 */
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

namespace {

QString Save(QWidget& Widget, const QString& Suite, const QString& Name, QWidget* Over) {
  QWidget* Window = Widget.window();
  if (!Window->isVisible()) Window->show();
  Window->raise();
  if (!QTest::qWaitForWindowExposed(Window, 30000)) return {};
  Window->repaint();
  QRect Also;
  if (Over) {
    // Raised after the main window, since raising that one could have covered it.
    Over->raise();
    if (!QTest::qWaitForWindowExposed(Over, 30000)) return {};
    Over->repaint();
    Also = Over->frameGeometry();
  }
  QCoreApplication::processEvents();
  QScreen* Screen = Window->screen();
  if (!Screen) return {};
  const QRect On = Screen->geometry();
  // Without Over, Also is a null rectangle, and uniting with it leaves the window's frame as it
  // is.
  const QRect Frame = Window->frameGeometry().united(Also);
  // Frame positions are global but the grab counts from the screen's own corner: on a screen
  // starting at x 1920, a frame at 2000 is grabbed from 80.
  const QPixmap Shot = Screen->grabWindow(0, Frame.x() - On.x(), Frame.y() - On.y(), Frame.width(), Frame.height());
  const QString Dir = ScreenshotFolder() + u'/' + Suite;
  if (Shot.isNull() || !QDir().mkpath(Dir)) return {};
  const QString Path = Dir + u'/' + Name + QStringLiteral(".png");
  return Shot.save(Path, "PNG") ? Path : QString();
}

}  // namespace

QString SaveScreenshot(QWidget& Widget, const QString& Suite, const QString& Name) {
  return Save(Widget, Suite, Name, nullptr);
}

QString SaveScreenshot(QWidget& Widget, const QString& Suite, const QString& Name, QWidget& Over) {
  return Save(Widget, Suite, Name, &Over);
}

void SendEnter(QWidget& Widget) {
  // The event points at the middle, (100, 50) for a 200 by 100 widget. sendEvent delivers
  // directly, so the widget has handled it when the call returns.
  const QPointF Local(Widget.width() / 2.0, Widget.height() / 2.0);
  QEnterEvent Event(Local, Local, Widget.mapToGlobal(Local));
  QCoreApplication::sendEvent(&Widget, &Event);
}

void SendLeave(QWidget& Widget) {
  QEvent Event(QEvent::Leave);
  QCoreApplication::sendEvent(&Widget, &Event);
}
