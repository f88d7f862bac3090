#include "controls/NestedWait.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace {
// Window-thread only: how many waits are nested right now.
int GActiveWaits = 0;
}  // namespace

bool NestedWaitActive() { return GActiveWaits > 0; }

bool RunWithNestedWait(const std::function<void()>& Work, std::string* ExceptionText) {
  QEventLoop Loop;
  std::atomic<bool> Done{false};
  bool Ok = true;
  std::string Text;
  ++GActiveWaits;
  std::thread Worker([&] {
    try {
      Work();
    } catch (const std::exception& E) {
      Ok = false;
      Text = E.what();
    } catch (...) {
      Ok = false;
      Text = "unknown exception";
    }
    Done = true;
    // The loop lives until the thread is joined below, so the queued call always finds it.
    QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection);
  });
  QTimer Slice;
  Slice.setInterval(100);
  QObject::connect(&Slice, &QTimer::timeout, &Loop, [&] {
    if (Done) Loop.quit();
  });
  Slice.start();
  while (!Done) Loop.exec();
  Worker.join();
  --GActiveWaits;
  if (ExceptionText) *ExceptionText = Text;
  return Ok;
}
