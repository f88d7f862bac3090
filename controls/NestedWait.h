#pragma once
// Waiting for a worker thread while the window thread stays responsive: Work runs on a thread
// of its own while a local event loop processes the window's events, woken when the work ends
// and at least every 100 ms, and the call returns once the work has ended and its thread has
// been joined. Work must not touch widgets; the caller keeps the user from starting a second
// wait or closing the window meanwhile (NestedWaitActive tells). GUI thread only; never throws:
// an exception leaving Work comes back as its text.
#include <functional>
#include <string>

// False with the exception's text when Work raised.
bool RunWithNestedWait(const std::function<void()>& Work, std::string* ExceptionText = nullptr);
// A nested wait of RunWithNestedWait is in progress on the window thread.
bool NestedWaitActive();
