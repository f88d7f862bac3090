#pragma once
// One page of the settings wizard (TSettingsDlgForm, wizards/SettingsDlg.h). A page makes its
// widgets, named as the wizard's users and tests know them, copies them into and out of a
// TSettingsState, and shows what follows from a state: visibility, enabled states, captions.
// The rules are the model's (wizards/model/SettingsFlow.h); the page's part of the backup job is
// its FromConfig / ToConfig pair in wizards/model/SettingsPageConfig.h.
//
// The page widget is made parentless; the wizard's notebook takes it. A page's handlers run
// guarded by the wizard; its signal connections end with the page object, which the wizard frees
// before its widgets. GUI thread only.
#include <QObject>

#include "wizards/WizardForm.h"
#include "wizards/model/SettingsState.h"

class QWidget;

// What a page asks of its wizard.
class TSettingsPageHost {
 public:
  virtual TWizardForm& Form() = 0;
  // The state all pages' controls hold now.
  virtual TSettingsState State() = 0;
  // After a change: everything that follows from the state, shown again.
  virtual void Refresh() = 0;
  // True while the wizard writes a state into the controls: their signals are not the user's.
  virtual bool Writing() const = 0;

 protected:
  ~TSettingsPageHost() = default;
};

class TSettingsWizardPage : public QObject {
 public:
  QWidget* Widget() const { return FPage; }
  // The page's controls into S.
  virtual void Read(TSettingsState& S) const = 0;
  // S into the page's controls (the wizard holds Writing() meanwhile).
  virtual void Write(const TSettingsState& S) = 0;
  // What follows from S (the wizard holds Writing() meanwhile).
  virtual void Refresh(const TSettingsState& S) = 0;

 protected:
  // The page widget, named Name.
  TSettingsWizardPage(TSettingsPageHost& Host, const char* Name);

  template <class F>
  void Guard(F&& Body) {
    FHost.Form().Guard(Body);
  }

  TSettingsPageHost& FHost;
  QWidget* const FPage;
};
