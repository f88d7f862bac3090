#pragma once
// What Next or Previous decided in either wizard's page flow (SettingsFlow.h, RestoreFlow.h):
// whether the wizard moves on, an error to show while the page stays, or a question to ask
// first. Plain value.
#include <string>
#include <utility>

struct TWizardStep {
  bool Moved = false;    // the state's page (or per-disk page) changed: show it
  std::string Error;     // shown in an error box; the page stays
  std::string Question;  // asked first (warning, Yes/No); on Yes the step runs again, confirmed
};

// The page stays and AError is shown.
inline TWizardStep FailedStep(std::string AError) { return {false, std::move(AError), ""}; }
