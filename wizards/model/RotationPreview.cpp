/*
 * Computes how many backups the chosen rotation settings keep and lays them out as a row of icons.
 * RotationCounts turns the choices into counts, which the text and the icon row then use.
 */
#include "wizards/model/RotationPreview.h"

#include <algorithm>
#include <cstdio>

TRotationCounts RotationCounts(const TSettingsState& S) {
  TRotationCounts c;
  c.Months = S.HistoryMonthDay <= 0 || S.HistoryMonths < 0 ? 0 : S.HistoryMonths;
  // HistoryFull is one less than the number of full backups, so -1 gives none. With HistoryFull 2,
  // HistoryDiff 3 and no months, Total is 3 * 4 = 12 and Minimal 12 - 3 = 9.
  c.Fulls = std::max(0, S.HistoryFull + 1);
  c.Diffs = S.HistoryDiff;
  c.Total = c.Months + c.Fulls * (c.Diffs + 1);
  c.Minimal = c.Fulls * (c.Diffs + 1) - c.Diffs;
  return c;
}

std::string RotationTotalsText(const TRotationCounts& C) {
  return "Total Backups: " + std::to_string(C.Total) + ", Minimal Backups: " + std::to_string(C.Minimal);
}

std::vector<TPreviewIconPos> RotationPreviewIcons(const TRotationCounts& C, int StartX, int IconWidth, int RightEdge) {
  std::vector<TPreviewIconPos> icons;
  if (C.Total <= 0) return icons;
  int x = StartX;
  auto add = [&](TPreviewIcon Icon) {
    // An icon may end exactly at RightEdge. From 0 with width 16 and edge 40, icons land at 0 and
    // 20; the third would end at 56.
    if (x + IconWidth > RightEdge) return false;
    icons.push_back({Icon, x});
    x += IconWidth + 4;
    return true;
  };
  for (int m = 0; m < C.Months; ++m)
    if (!add(piMonth)) return icons;
  for (int f = 0; f < C.Fulls; ++f) {
    if (!add(piFull)) return icons;
    for (int d = 0; d < C.Diffs; ++d)
      if (!add(piDiff)) return icons;
  }
  return icons;
}
