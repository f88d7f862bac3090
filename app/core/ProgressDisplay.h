#pragma once
// What the Action page shows for the progress values: the texts of its four labels, the
// positions and looks of its two bars, and the window title (through TTitleProgress). A
// field left empty is not to be touched. Pure values and functions: the display of an event is
// made where the event is stored (TProgressState, under its lock, any thread); the window
// applies it on its thread, the title part to its TTitleProgress.
//
// Displays fold: showing A and then B shows what A.Merge(B) shows, so events that arrive
// between two paints are all shown, in order, by one paint.
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/ProgressValues.h"
#include "app/core/TitleProgress.h"

enum TProgressBarState : std::uint8_t { pbsNormal, pbsError };

// How an event changes the window title.
enum TTitleChange : std::uint8_t { ttcNone, ttcReapply, ttcShowText };

struct TProgressDisplay {
  std::optional<std::string> LabelProgressOperation;
  std::optional<std::string> LabelProgressPerc;
  std::optional<std::string> LabelProgressTotal;
  std::optional<std::string> LabelProgressTotalPerc;
  std::optional<int> OperationBarPosition;  // 0..100
  std::optional<TProgressBarState> OperationBarState;
  // A busy bar: the operation is working and has no measure yet (a host task at 0%).
  std::optional<bool> OperationBarBusy;
  std::optional<int> TotalBarPosition;  // 0..100
  std::optional<TProgressBarState> TotalBarState;
  // The title: its progress format, then the last change of its text (ttcShowText: TitleText).
  std::optional<std::string> TitleFormat;
  TTitleChange TitleChange = ttcNone;
  std::string TitleText;

  // What showing this display and then ALater shows.
  void Merge(const TProgressDisplay& ALater);
};

// The operation's text in a phase ("Creating virtual machine snapshot", "Saving \"x\"").
std::string ProgressOperationText(TProgressOperation AOperation, TProgressPhase APhase, const std::string& ADesc);

// The display of one progress event, title included.
TProgressDisplay ProgressEventDisplay(const TProgressValues& V);

// Sets the title's format and text as ADisplay says.
void ApplyTitleChange(const TProgressDisplay& ADisplay, TTitleProgress& ATitle);

// The display of one progress event, its title part applied to ATitle.
TProgressDisplay MsgProgressChanged(const TProgressValues& V, TTitleProgress& ATitle);

// The display of ResetProgress: labels empty, bars at 0 in the normal state.
TProgressDisplay ResetProgressDisplay();

// A run's own displays around its job: at its start, before the job reports, and at its end,
// after the job's last report (the job figures stay as they were).
TProgressDisplay RunStartDisplay();
TProgressDisplay RunEndDisplay();
