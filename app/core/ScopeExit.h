#pragma once
// Runs a clean-up step when its scope ends, by return or by exception. A step that raises is
// passed over: the steps after it must still run, and no exception may leave a destructor.
#include <utility>

template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F AStep) : FStep(std::move(AStep)) {}
  ~TScopeExit() { Run(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

  // Runs the step now instead of at the end of the scope.
  void Run() noexcept {
    if (!FArmed) return;
    FArmed = false;
    try {
      FStep();
    } catch (...) {
    }
  }

 private:
  F FStep;
  bool FArmed = true;
};

// Calls AStep, passing over an exception it raises.
template <class F>
void TryStep(F&& AStep) noexcept {
  try {
    AStep();
  } catch (...) {
  }
}
