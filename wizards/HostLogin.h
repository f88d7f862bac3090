#pragma once
// Both wizards' host login: the panel of the login page, and the login on the GUI thread, which
// runs a host-login worker (wizards/model/
// HostLoginThread.h) on a thread of its own while the window's events go on, and joins it.
// When the host's certificate is refused before any request, its thumbprint is shown once;
// trusted, the login runs again pinned to it. Waiting is true while a worker runs (the wizard
// then refuses to close). GUI thread only; throws only what the prompts throw.
#include <functional>
#include <memory>
#include <string>

#include "wizards/model/HostLoginThread.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;
class TRecentServerAddrs;
class TUiPrompts;

// The login page's panel (PanelLogin), centred on Page, which it lays out: the editable address
// combo cbAddr, edUserName and the masked edPassword, then the rows AddRows adds, then
// "Connecting . . ." (LabelConnecting) and the busy bar pbTimeout (a moving block), both hidden until a login runs.
struct THostLoginPanel {
  QComboBox* Addr = nullptr;
  QLineEdit *User = nullptr, *Password = nullptr;
  QLabel* Connecting = nullptr;
  QProgressBar* Timeout = nullptr;
};
THostLoginPanel AddHostLoginPanel(QWidget* Page,
                                  const std::function<void(QWidget& Panel, QFormLayout& Form)>& AddRows = {});
// Lists the recent addresses in the combo, keeping the address being typed (without signals).
void FillRecentAddrs(QComboBox& Addr, const TRecentServerAddrs& Recent);

enum class THostLoginEnd { LoggedIn, Failed, WaitFailed, NotTrusted };

struct THostLoginResult {
  THostLoginEnd End = THostLoginEnd::Failed;
  std::string Error;                         // Failed and WaitFailed: the text to show
  std::string Pin;                           // the last attempt's pin
  std::unique_ptr<THostLoginThread> Worker;  // the last attempt, with its results
};

// An address that would change the request's URL fails before any worker (Worker stays null).
// MakeWorker makes the worker of one attempt for its pin; OnTrusted hears a thumbprint the user
// trusted, before the second attempt runs.
THostLoginResult RunHostLogin(TUiPrompts& Prompts, const std::string& Addr, std::string Pin,
                              const std::function<std::unique_ptr<THostLoginThread>(const std::string& Pin)>& MakeWorker,
                              bool& Waiting, const std::function<void(const std::string& Pin)>& OnTrusted = {});
