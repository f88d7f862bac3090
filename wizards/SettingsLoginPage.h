#pragma once
// Page 0 of the settings wizard ("Login"): the host address (a combo of the recent addresses),
// user and password, Login with its own Cancel, and the "Connecting . . ." marquee while a login
// runs. Enter moves from the address to the user, the password and then starts the login. GUI
// thread only.
#include <functional>

#include "wizards/SettingsWizardPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TRecentServerAddrs;

class TSettingsLoginPage : public TSettingsWizardPage {
 public:
  // RecentAddrs fills cbAddr's list and records the addresses logged in to.
  TSettingsLoginPage(TSettingsPageHost& Host, TRecentServerAddrs& RecentAddrs);

  void Read(TSettingsState& S) const override;
  void Write(const TSettingsState& S) override;
  void Refresh(const TSettingsState&) override {}

  // Login pressed, or Enter in the password; the wizard sets it.
  std::function<void()> OnLogin;
  // Fills cbAddr's list again, keeping its text; the first address selected once a wizard opens.
  void FillRecentAddrs();
  void SelectFirstRecentAddr();
  // After a successful login: the address goes first in the recent list.
  void RecordAddr();
  // The Login and Cancel buttons; the marquee and its label.
  void SetButtonsEnabled(bool Enabled);
  void ShowConnecting(bool Shown);

 private:
  TRecentServerAddrs& FRecentAddrs;
  QComboBox* FAddr = nullptr;
  QLineEdit *FUser = nullptr, *FPassword = nullptr;
  QPushButton *FLogin = nullptr, *FCancelLogin = nullptr;
  QLabel* FConnecting = nullptr;
  QProgressBar* FTimeout = nullptr;
};
