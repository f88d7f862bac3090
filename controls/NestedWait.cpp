#include "controls/NestedWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

TNestedWait::TNestedWait(std::function<bool()> ADone, QObject* Parent) : QObject(Parent), FDone(std::move(ADone)) {}

bool TNestedWait::Check() noexcept {
  try {
    return FDone && FDone();
  } catch (...) {
    return false;
  }
}

bool TNestedWait::Wait(std::chrono::milliseconds ADeadline) {
  if (Check()) return true;
  QEventLoop Loop;
  QElapsedTimer Clock;
  Clock.start();
  QTimer Recheck;
  Recheck.setInterval(static_cast<int>(kRecheck.count()));
  bool Done = false;
  const auto Quit = [&] {
    if (Check()) {
      Done = true;
      Loop.quit();
    } else if (Clock.elapsed() >= ADeadline.count()) {
      Loop.quit();
    }
  };
  QObject::connect(&Recheck, &QTimer::timeout, &Loop, Quit);
  Recheck.start();
  FLoop = &Loop;
  FWaiting = true;
  // A wake posted before the loop ran is checked by the first pass below.
  QTimer::singleShot(0, &Loop, Quit);
  Loop.exec();
  FWaiting = false;
  FLoop = nullptr;
  return Done || Check();
}

void TNestedWait::Wake() {
  // Queued to this object's thread: a posted call, never a direct one from the worker.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (FLoop && Check()) FLoop->quit();
      },
      Qt::QueuedConnection);
}
