#pragma once
// Runs a slot's body so that no exception leaves the slot: what it throws is shown as an error.
#include <QString>
#include <exception>

#include "controls/UiPrompts.h"

template <class F>
void GuardWithPrompts(TUiPrompts& Prompts, F&& Body) {
  try {
    Body();
  } catch (const std::exception& e) {
    Prompts.ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    Prompts.ShowError(QStringLiteral("Unknown error"));
  }
}
