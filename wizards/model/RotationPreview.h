#pragma once
// The rotation preview of page 3: how many backups the four rotation choices keep, and the row
// of icons that shows them. Functions of their arguments; none raises.
#include <string>
#include <vector>

#include "wizards/model/SettingsState.h"

struct TRotationCounts {
  int Months = 0, Fulls = 0, Diffs = 0;
  int Total = 0, Minimal = 0;
};
// Months count only with a month day.
TRotationCounts RotationCounts(const TSettingsState& S);
// "Total Backups: %d, Minimal Backups: %d".
std::string RotationTotalsText(const TRotationCounts& C);

enum TPreviewIcon : int { piMonth = 0, piFull = 1, piDiff = 2 };  // picture indexes of the list
struct TPreviewIconPos {
  TPreviewIcon Icon;
  int X;
};
// Months, then per full backup one full icon and its differential ones, spaced by IconWidth + 4
// from StartX; the first icon that would reach RightEdge ends the row.
std::vector<TPreviewIconPos> RotationPreviewIcons(const TRotationCounts& C, int StartX, int IconWidth, int RightEdge);
