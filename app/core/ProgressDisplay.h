#pragma once
// What the Action page shows for the progress values: the texts of its four labels, the
// positions and states of its two bars, and the window title (through TTitleProgress). A
// field left empty is not to be touched. Window thread only; the values come from
// TProgressState::TakeForDisplay, so nothing here holds ProgressLock while the window paints.
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/ProgressState.h"
#include "app/core/TitleProgress.h"

enum TProgressBarState : std::uint8_t { pbsNormal, pbsError };

struct TProgressDisplay {
  std::optional<std::string> LabelProgressOperation;
  std::optional<std::string> LabelProgressPerc;
  std::optional<std::string> LabelProgressTotal;
  std::optional<std::string> LabelProgressTotalPerc;
  std::optional<int> OperationBarPosition;  // 0..100
  std::optional<TProgressBarState> OperationBarState;
  std::optional<int> TotalBarPosition;  // 0..100
  std::optional<TProgressBarState> TotalBarState;
};

// The operation's text in a phase ("Creating virtual machine snapshot", "Saving \"x\"").
std::string ProgressOperationText(TProgressOperation AOperation, TProgressPhase APhase, const std::string& ADesc);

// The display of one progress event; sets the title's format and text in ATitle.
TProgressDisplay MsgProgressChanged(const TProgressValues& V, TTitleProgress& ATitle);

// The display of ResetProgress: labels empty, bars at 0 in the normal state.
TProgressDisplay ResetProgressDisplay();
