#include "platform/StopSignals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Written by the handler, read by the job's threads: lock-free, so safe in both.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The window's thread only.
int gDepth = 0;
struct sigaction gReplaced[kCount];
bool gCaught[kCount] = {};

extern "C" void OnStopSignal(int ASignal) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, ASignal)) return;
  // A second signal: the default disposition ends the process once the handler returns, since
  // the signal stays blocked until then. Both calls are async-signal-safe.
  const int savedErrno = errno;
  ::signal(ASignal, SIG_DFL);
  ::raise(ASignal);
  errno = savedErrno;
}

bool HasDefaultDisposition(const struct sigaction& AAction) {
  return !(AAction.sa_flags & SA_SIGINFO) && AAction.sa_handler == SIG_DFL;
}

}  // namespace

TStopSignals::TStopSignals() noexcept {
  if (gDepth++ > 0) return;
  gStopSignal.store(0);
  struct sigaction mine {};
  mine.sa_handler = OnStopSignal;
  // One handler at a time, whichever thread takes which signal; interrupted calls resume, so
  // the job's file and network calls never see EINTR.
  sigemptyset(&mine.sa_mask);
  for (int s : kStopSignals) sigaddset(&mine.sa_mask, s);
  mine.sa_flags = SA_RESTART;
  for (int i = 0; i < kCount; ++i) {
    gCaught[i] = false;
    struct sigaction found {};
    if (::sigaction(kStopSignals[i], nullptr, &found) != 0 || !HasDefaultDisposition(found)) continue;
    gCaught[i] = ::sigaction(kStopSignals[i], &mine, &gReplaced[i]) == 0;
  }
}

TStopSignals::~TStopSignals() {
  if (--gDepth > 0) return;
  for (int i = 0; i < kCount; ++i)
    if (gCaught[i]) ::sigaction(kStopSignals[i], &gReplaced[i], nullptr);
  gStopSignal.store(0);
}

int StopSignal() noexcept { return gStopSignal.load(); }
