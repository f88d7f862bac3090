#include "wizards/SettingsLoginPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "wizards/model/RecentServerAddr.h"

TSettingsLoginPage::TSettingsLoginPage(TSettingsPageHost& Host, TRecentServerAddrs& RecentAddrs)
    : TSettingsWizardPage(Host, "Login"), FRecentAddrs(RecentAddrs) {
  auto* v = new QVBoxLayout(FPage);
  v->addStretch(1);
  auto* panel = Named(new QWidget(FPage), "PanelLogin");
  auto* form = new QFormLayout(panel);
  FAddr = Named(new QComboBox(panel), "cbAddr");
  FAddr->setEditable(true);
  FAddr->setMinimumWidth(280);
  FUser = NamedEdit("edUserName", panel);
  FPassword = NamedEdit("edPassword", panel, true);
  form->addRow(PlainLabel("vCenter or ESX(i) server IP address", panel), FAddr);
  form->addRow(PlainLabel("User name", panel), FUser);
  form->addRow(PlainLabel("Password", panel), FPassword);
  auto* row = new QHBoxLayout;
  FLogin = Named(new QPushButton("Login", panel), "btLogin");
  FCancelLogin = Named(new QPushButton("Cancel", panel), "btCancelLogin");
  FLogin->setAutoDefault(false);
  FCancelLogin->setAutoDefault(false);
  row->addStretch(1);
  row->addWidget(FLogin);
  row->addWidget(FCancelLogin);
  form->addRow(row);
  FConnecting = Named(PlainLabel("Connecting . . .", panel), "LabelConnecting");
  FTimeout = Named(new QProgressBar(panel), "pbTimeout");
  FTimeout->setRange(0, 0);
  FConnecting->hide();
  FTimeout->hide();
  form->addRow(FConnecting);
  form->addRow(FTimeout);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  h->addWidget(panel);
  h->addStretch(1);  // centred whatever the dialog's width
  v->addLayout(h);
  v->addStretch(2);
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

void TSettingsLoginPage::FillRecentAddrs() {
  const QString text = FAddr->currentText();
  FAddr->clear();
  std::vector<std::string> items;
  FRecentAddrs.GetRecentServerAddrs(items);
  for (const std::string& a : items) FAddr->addItem(Q(a));
  FAddr->setEditText(text);
}

void TSettingsLoginPage::SelectFirstRecentAddr() {
  if (FAddr->count() > 0) FAddr->setCurrentIndex(0);
}

void TSettingsLoginPage::RecordAddr() {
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
