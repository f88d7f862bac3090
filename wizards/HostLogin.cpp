#include "wizards/HostLogin.h"

#include "controls/UiPrompts.h"
#include "wizards/WidgetKit.h"
#include "wizards/WorkerWait.h"

THostLoginResult RunHostLogin(TUiPrompts& Prompts, const std::string& Addr, std::string Pin,
                              const std::function<std::unique_ptr<THostLoginThread>(const std::string& Pin)>& MakeWorker,
                              bool& Waiting, const std::function<void(const std::string& Pin)>& OnTrusted) {
  THostLoginResult r;
  r.Pin = std::move(Pin);
  // At most two attempts: the second only after the user trusted the certificate presented.
  for (int attempt = 0; attempt < 2; ++attempt) {
    r.Worker = MakeWorker(r.Pin);
    THostLoginThread& worker = *r.Worker;
    Waiting = true;
    const bool ran = RunWithNestedWait([&] { worker.Execute(); });
    Waiting = false;
    if (!ran) {
      r.End = THostLoginEnd::WaitFailed;
      return r;
    }
    if (worker.SuccDone) {
      r.End = THostLoginEnd::LoggedIn;
      return r;
    }
    if (attempt == 0 && worker.CertificateRefused && !worker.PresentedThumbprint.empty()) {
      if (!Prompts.TrustHostCertificate(Q(Addr), Q(worker.PresentedThumbprint), !r.Pin.empty())) {
        r.End = THostLoginEnd::NotTrusted;
        return r;
      }
      r.Pin = worker.PresentedThumbprint;
      if (OnTrusted) OnTrusted(r.Pin);
      continue;
    }
    break;
  }
  r.End = THostLoginEnd::Failed;
  return r;
}
