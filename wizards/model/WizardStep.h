#pragma once
// What Next or Previous decided in either wizard's page flow (SettingsFlow.h, RestoreFlow.h):
// whether the wizard moves on, an error to show while the page stays, or a question to ask
// first. Plain value.
#include <string>

struct TWizardStep {
  bool Moved = false;    // the state's page (or per-disk page) changed: show it
  std::string Error;     // shown in an error box; the page stays
  std::string Question;  // asked first (warning, Yes/No); on Yes the step runs again, confirmed
};
