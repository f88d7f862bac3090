/*
 * Builds the login page's widgets, and runs a login as a loop of at most two attempts.
 * RunHostLogin checks the address, has MakeWorker build a worker for the current pin, runs it
 * while events are still handled, and reads its results after it has ended. A refused certificate
 * that the user accepts changes the pin and starts the second pass; other outcomes end the call.
 */
#include "wizards/HostLogin.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "controls/BusyProgressBar.h"
#include "controls/UiPrompts.h"
#include "wizards/WidgetKit.h"
#include "wizards/WorkerWait.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/SettingsConfig.h"

THostLoginPanel AddHostLoginPanel(QWidget* Page,
                                  const std::function<void(QWidget& Panel, QFormLayout& Form)>& AddRows) {
  THostLoginPanel p;
  auto* v = new QVBoxLayout(Page);
  // Stretch 1 here against 2 below the panel puts it above the middle: 300 spare pixels split into
  // 100 and 200.
  v->addStretch(1);
  auto* panel = Named(new QWidget(Page), "PanelLogin");
  auto* form = new QFormLayout(panel);
  p.Addr = Named(new QComboBox(panel), "cbAddr");
  p.Addr->setEditable(true);
  p.Addr->setMinimumWidth(280);
  p.User = NamedEdit("edUserName", panel);
  p.Password = NamedEdit("edPassword", panel, true);
  form->addRow(PlainLabel("vCenter or ESX(i) server IP address", panel), p.Addr);
  form->addRow(PlainLabel("User name", panel), p.User);
  form->addRow(PlainLabel("Password", panel), p.Password);
  if (AddRows) AddRows(*panel, *form);
  p.Connecting = Named(PlainLabel("Connecting . . .", panel), "LabelConnecting");
  // A moving block: the style's own busy bar is drawn full, as if the login had ended.
  auto* busy = Named(new TBusyProgressBar(panel), "pbTimeout");
  busy->SetBusy(true);
  p.Timeout = busy;
  p.Connecting->hide();
  p.Timeout->hide();
  form->addRow(p.Connecting);
  form->addRow(p.Timeout);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  h->addWidget(panel);
  h->addStretch(1);  // centred whatever the wizard's width
  v->addLayout(h);
  v->addStretch(2);
  return p;
}

void FillRecentAddrs(QComboBox& Addr, const TRecentServerAddrs& Recent) {
  const QString text = Addr.currentText();
  const QSignalBlocker block(&Addr);
  Addr.clear();
  std::vector<std::string> items;
  Recent.GetRecentServerAddrs(items);
  for (const std::string& a : items) Addr.addItem(Q(a));
  // Refilling overwrites the edit, as the first item added to an empty combo becomes current, so
  // the typed text is put back last.
  Addr.setEditText(text);
}

THostLoginResult RunHostLogin(TUiPrompts& Prompts, const std::string& Addr, std::string Pin,
                              const std::function<std::unique_ptr<THostLoginThread>(const std::string& Pin)>& MakeWorker,
                              bool& Waiting, const std::function<void(const std::string& Pin)>& OnTrusted) {
  THostLoginResult r;
  r.Pin = std::move(Pin);
  // The address goes into the URL as it is: anything that would change it is refused first.
  std::string addressError;
  if (!CheckServerAddress(Addr, addressError)) {
    r.Error = kHostLoginFail + addressError;
    return r;
  }
  // At most two attempts: the second only after the user trusted the certificate presented.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A second pass replaces and destroys the first worker. MakeWorker has to return a worker,
    // since it is dereferenced at once.
    r.Worker = MakeWorker(r.Pin);
    THostLoginThread& worker = *r.Worker;
    Waiting = true;
    const bool ran = RunWithNestedWait([&] { worker.Execute(); });
    Waiting = false;
    if (!ran) {
      r.End = THostLoginEnd::WaitFailed;
      r.Error = kHostLoginFail + "Waiting for thread retrieving information's fail";
      return r;
    }
    if (worker.SuccDone) {
      r.End = THostLoginEnd::LoggedIn;
      return r;
    }
    // On a second refusal attempt is 1, so the user is not asked again and the login ends as
    // Failed.
    if (attempt == 0 && worker.CertificateRefused && !worker.PresentedThumbprint.empty()) {
      if (!Prompts.TrustHostCertificate(Q(Addr), Q(worker.PresentedThumbprint), !r.Pin.empty())) {
        // Error stays empty: the user's own refusal needs no message.
        r.End = THostLoginEnd::NotTrusted;
        return r;
      }
      r.Pin = worker.PresentedThumbprint;
      if (OnTrusted) OnTrusted(r.Pin);
      continue;
    }
    break;
  }
  // Reached after a worker has run, so r.Worker is set here.
  r.End = THostLoginEnd::Failed;
  r.Error = r.Worker->ErrorDesc.empty() ? kHostLoginFail + "Unknown Error" : r.Worker->ErrorDesc;
  return r;
}
