/*
 * Walks the keyboard focus round a window by sending Tab key presses and reports what goes wrong
 * on the way. WalkTabChain runs Walk forward, puts the keyboard on each distinct stop again to
 * have TabStopFault judge it, then returns to the starting widget and runs Walk backward. The two
 * walks are compared by stop names, and findings from every phase are gathered in one Faults list.
 * Focus is the shared state: each helper reads or moves the application's real focus, so the order
 * of the steps matters.
 */
#include "tests/support/qt/TabChain.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>
#include <QtTest>
#include <algorithm>
#include <vector>

namespace {

bool IsViewport(const QWidget& W) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(W.parentWidget());
  return area && area->viewport() == &W;
}

// The window's pixels with the keyboard on W and without it (nothing focused); W keeps it.
bool ShowsFocus(QWidget& W) {
  // Events are processed after each focus change so that its effects are in place before the
  // window is grabbed. The whole window is compared, not W alone, so a mark drawn by another
  // widget counts too.
  QWidget* window = W.window();
  QCoreApplication::processEvents();
  const QImage on = window->grab().toImage();
  W.clearFocus();
  QCoreApplication::processEvents();
  const QImage off = window->grab().toImage();
  W.setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  return on != off;
}

QWidget* Focused(QWidget& Window) {
  QWidget* w = QApplication::focusWidget();
  // The focus widget is application-wide; one that belongs to another window counts as no focus
  // here.
  return w && w->window() == Window.window() ? w : nullptr;
}

// The window's widgets that Tab could reach.
QStringList TabTakers(QWidget& Window) {
  QStringList takers;
  for (QWidget* w : Window.window()->findChildren<QWidget*>())
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
      takers << TabStopName(w);
  return takers;
}

// One way round; the stops reached in order.
std::vector<QPointer<QWidget>> Walk(QWidget& Window, bool Backward, int MaxStops, QStringList& Faults) {
  const QString way = Backward ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab");
  std::vector<QPointer<QWidget>> stops;
  QWidget* start = Focused(Window);
  if (!start) {
    Faults << QStringLiteral("no widget of the window has the keyboard");
    return stops;
  }
  QWidget* at = start;
  for (int i = 0; i < MaxStops; ++i) {
    QTest::keyClick(at, Qt::Key_Tab, Backward ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::processEvents();
    QWidget* next = Focused(Window);
    if (!next) {
      Faults << QStringLiteral("%1 from %2 leaves the window without a focused widget").arg(way, TabStopName(at));
      return stops;
    }
    if (next == at) {
      const QStringList takers = TabTakers(Window);
      // A lone control is recorded as its own stop, so both directions give the same list and no
      // fault.
      if (at == start && takers.size() == 1) {  // the window's only control: Tab stays, rightly
        stops.emplace_back(at);
        return stops;
      }
      Faults << QStringLiteral("%1 stays on %2: the keyboard is trapped (the window's controls: %3)")
                    .arg(way, TabStopName(at), takers.join(QStringLiteral(", ")));
      return stops;
    }
    stops.emplace_back(next);
    // The start is recorded last: from A in a chain A, B, C the stops are B, C, A. A loop that
    // skips the start is ended only by MaxStops.
    if (next == start) return stops;
    at = next;
  }
  Faults << QStringLiteral("%1 never comes back to %2 within %3 stops").arg(way, TabStopName(start)).arg(MaxStops);
  return stops;
}

// Order and repeats are dropped because the directions differ in both: B, C, A forward and C, B, A
// backward both become A, B, C. Widgets sharing class and object name merge into one entry.
QStringList Sorted(const std::vector<QPointer<QWidget>>& Stops) {
  QStringList names;
  for (const QPointer<QWidget>& w : Stops) names << TabStopName(w);
  names.sort();
  names.removeDuplicates();
  return names;
}

}  // namespace

QWidget* FirstTabStop(QWidget& Window) {
  QWidget* window = Window.window();
  // The focus chain is a ring, so meeting the window again means every widget was tried.
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) return w;
  return nullptr;
}

QString TabStopName(const QWidget* W) {
  if (!W) return QStringLiteral("<none>");
  return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(W->metaObject()->className()), W->objectName());
}

QString TabStopFault(QWidget& W) {
  if (!W.isVisible()) return QStringLiteral("hidden");
  if (!W.isEnabled()) return QStringLiteral("disabled");
  if (W.visibleRegion().isEmpty()) return QStringLiteral("nowhere on the window");
  if (qobject_cast<QScrollArea*>(&W)) return QStringLiteral("a scroll area");
  if (qobject_cast<QStackedWidget*>(&W) || qobject_cast<QSplitter*>(&W) || qobject_cast<QTabWidget*>(&W))
    return QStringLiteral("a container");
  if (IsViewport(W)) return QStringLiteral("a viewport");
  const QMetaObject* m = W.metaObject();
  // Compares the exact class, so a subclass of QWidget or QFrame is not rejected here.
  if (m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject) return QStringLiteral("a plain panel");
  // Fusion draws a default button as it draws a focused one: the outline is there already, and
  // the keyboard's arrival shows where it left.
  if (auto* b = qobject_cast<QPushButton*>(&W); b && b->isDefault()) return {};
  if (!ShowsFocus(W)) return QStringLiteral("shows no focus mark");
  return {};
}

TTabWalk WalkTabChain(QWidget& Window, int MaxStops) {
  TTabWalk walk;
  QPointer<QWidget> start = Focused(Window);
  const std::vector<QPointer<QWidget>> forward = Walk(Window, false, MaxStops, walk.Faults);
  std::vector<QWidget*> judged;
  for (const QPointer<QWidget>& w : forward) {
    walk.Stops << TabStopName(w);
    // A deleted stop keeps its line in Stops but cannot be judged; a repeated one is judged once.
    if (!w || std::find(judged.begin(), judged.end(), w.data()) != judged.end()) continue;
    judged.push_back(w);
    // Each judged with the keyboard on it, as the walk left it there.
    w->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    if (const QString why = TabStopFault(*w); !why.isEmpty()) walk.Faults << TabStopName(w) + QStringLiteral(": ") + why;
  }
  // Judging moved the focus, and the backward walk must begin where the forward one did.
  if (start) start->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  const std::vector<QPointer<QWidget>> back = Walk(Window, true, MaxStops, walk.Faults);
  if (Sorted(forward) != Sorted(back))
    walk.Faults << QStringLiteral("Shift+Tab reaches other stops than Tab: %1 against %2")
                       .arg(Sorted(back).join(QStringLiteral(", ")), Sorted(forward).join(QStringLiteral(", ")));
  if (start) start->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  return walk;
}
