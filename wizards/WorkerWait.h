#pragma once
// Runs a piece of work on a thread of its own while the GUI thread keeps processing events
// (controls/NestedWait.h), then joins it: the work is never left running behind the caller.
// What the work touches belongs to it until this returns. GUI thread only.
#include <functional>

// False when the work raised (its state is then whatever it left).
bool RunWithNestedWait(const std::function<void()>& Work);
