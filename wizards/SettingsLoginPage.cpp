/*
 * Fills the login page with the shared host login panel plus a Login and Cancel row, and passes
 * address, user and password between the fields and the state. The login itself is not done here:
 * the button and Enter in the password both run OnLogin, which the wizard supplies. The address
 * list comes from FRecentAddrs.
 */
#include "wizards/SettingsLoginPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "wizards/HostLogin.h"
#include "wizards/model/RecentServerAddr.h"

TSettingsLoginPage::TSettingsLoginPage(TSettingsPageHost& Host, TRecentServerAddrs& RecentAddrs)
    : TSettingsWizardPage(Host, "Login"), FRecentAddrs(RecentAddrs) {
  const THostLoginPanel panel = AddHostLoginPanel(FPage, [this](QWidget& Panel, QFormLayout& Form) {
    auto* row = new QHBoxLayout;
    FLogin = Named(new QPushButton("Login", &Panel), "btLogin");
    FCancelLogin = Named(new QPushButton("Cancel", &Panel), "btCancelLogin");
    // A button with autoDefault becomes the dialog's default once it has focus. The password's
    // Enter handler moves focus to Login and calls OnLogin itself, so the same key press could
    // otherwise click the button as well.
    FLogin->setAutoDefault(false);
    FCancelLogin->setAutoDefault(false);
    row->addStretch(1);
    row->addWidget(FLogin);
    row->addWidget(FCancelLogin);
    Form.addRow(row);
  });
  FAddr = panel.Addr;
  FUser = panel.User;
  FPassword = panel.Password;
  FConnecting = panel.Connecting;
  FTimeout = panel.Timeout;
  // OnLogin is looked up at the click, so it may be set after construction, but it must be set by
  // then: calling an empty std::function throws.
  connect(FLogin, &QPushButton::clicked, this, [this] { Guard([this] { OnLogin(); }); });
  connect(FCancelLogin, &QPushButton::clicked, this, [this] { FHost.Form().reject(); });
  // Enter moves on: address, user, password, then the login itself.
  connect(FAddr->lineEdit(), &QLineEdit::returnPressed, this, [this] { FUser->setFocus(); });
  connect(FUser, &QLineEdit::returnPressed, this, [this] { FPassword->setFocus(); });
  connect(FPassword, &QLineEdit::returnPressed, this, [this] {
    FLogin->setFocus();
    Guard([this] { OnLogin(); });
  });
}

void TSettingsLoginPage::Read(TSettingsState& S) const {
  S.Addr = S8(FAddr->currentText());
  S.User = S8(FUser->text());
  S.Password = S8(FPassword->text());
}

void TSettingsLoginPage::Write(const TSettingsState& S) {
  FAddr->setEditText(Q(S.Addr));
  FUser->setText(Q(S.User));
  FPassword->setText(Q(S.Password));
}

void TSettingsLoginPage::FillRecentAddrs() { ::FillRecentAddrs(*FAddr, FRecentAddrs); }

void TSettingsLoginPage::SelectFirstRecentAddr() {
  if (FAddr->count() > 0) FAddr->setCurrentIndex(0);
}

void TSettingsLoginPage::RecordAddr() {
  // Takes the address from the combo, so call this before that text changes. The list is refilled
  // only when AddRecentServerAddr returns true.
  if (FRecentAddrs.AddRecentServerAddr(S8(FAddr->currentText()))) FillRecentAddrs();
}

void TSettingsLoginPage::SetButtonsEnabled(bool Enabled) {
  FLogin->setEnabled(Enabled);
  FCancelLogin->setEnabled(Enabled);
}

void TSettingsLoginPage::ShowConnecting(bool Shown) {
  FTimeout->setVisible(Shown);
  FConnecting->setVisible(Shown);
}
