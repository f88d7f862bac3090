#pragma once
// The keyboard's way through a window, walked as a user walks it: Tab (or Shift+Tab) pressed as
// key events on the focused widget until the focus is back where it started. Each stop is
// judged as the user sees it: a visible, enabled control, not a panel, scroll area, viewport or
// page stack, whose window looks different with the keyboard on it than without (its focus
// mark, or a partner's that shows it). A walk that stays on a stop it cannot leave, or never
// comes back, is a trap. GUI thread only; the window must be shown and active.
#include <QString>
#include <QStringList>

class QWidget;

struct TTabWalk {
  QStringList Stops;   // "Class 'objectName'", in the order reached
  QStringList Faults;  // one line per fault; empty when the chain is sound
};

// The walk from the window's focused widget (its first stop when none has the keyboard), forward
// and back: both directions must reach the same stops. At most MaxStops presses each way.
TTabWalk WalkTabChain(QWidget& Window, int MaxStops = 80);
// Why W is no stop a user can see and use; empty when it is one. W has the keyboard.
QString TabStopFault(QWidget& W);
// The window's first widget that Tab reaches, where a walk starts when no widget has the
// keyboard yet (a window not yet active); null when there is none.
QWidget* FirstTabStop(QWidget& Window);
// A stop's name in the walk's lists.
QString TabStopName(const QWidget* W);
