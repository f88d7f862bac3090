#pragma once
// Waiting on the GUI thread for work done elsewhere (a job thread, a wizard's host login) while
// the window stays alive: a local event loop runs until the condition holds or the deadline
// passes. The condition is checked again whenever Wake() is called (from any thread) and every
// 100 ms, so a worker that forgets to wake costs at most that much. No processEvents loop.
//
// GUI thread for Wait; Wake from any thread. Whoever calls Wake must have finished (its thread
// joined) before the object goes. Never throws from Wait except std::bad_alloc.
#include <QObject>
#include <chrono>
#include <functional>

class TNestedWait : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kRecheck{100};

  explicit TNestedWait(std::function<bool()> ADone, QObject* Parent = nullptr);

  // Runs the events until the condition holds (true) or ADeadline has passed (false). A
  // condition that throws counts as not yet held.
  bool Wait(std::chrono::milliseconds ADeadline);
  // Any thread: the waiting loop checks the condition again soon.
  void Wake();
  bool Waiting() const { return FWaiting; }

 private:
  bool Check() noexcept;

  std::function<bool()> FDone;
  bool FWaiting = false;
  class QEventLoop* FLoop = nullptr;
};
