#pragma once
// Both wizards' login on the GUI thread: runs a host-login worker (wizards/model/
// HostLoginThread.h) on a thread of its own while the window's events go on, and joins it.
// When the host's certificate is refused before any request, its thumbprint is shown once;
// trusted, the login runs again pinned to it. Waiting is true while a worker runs (the wizard
// then refuses to close). GUI thread only; throws only what the prompts throw.
#include <functional>
#include <memory>
#include <string>

#include "wizards/model/HostLoginThread.h"

class TUiPrompts;

enum class THostLoginEnd { LoggedIn, Failed, WaitFailed, NotTrusted };

struct THostLoginResult {
  THostLoginEnd End = THostLoginEnd::Failed;
  std::string Pin;                           // the last attempt's pin
  std::unique_ptr<THostLoginThread> Worker;  // the last attempt, with its results
};

// MakeWorker makes the worker of one attempt for its pin; OnTrusted hears a thumbprint the user
// trusted, before the second attempt runs.
THostLoginResult RunHostLogin(TUiPrompts& Prompts, const std::string& Addr, std::string Pin,
                              const std::function<std::unique_ptr<THostLoginThread>(const std::string& Pin)>& MakeWorker,
                              bool& Waiting, const std::function<void(const std::string& Pin)>& OnTrusted = {});
