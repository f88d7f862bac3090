/*
 * Computes the About box's size and the vertical places of its painted items from measured widths
 * and heights. LayoutAboutForm and PlanAboutPaintBox must step through the same gaps, since one
 * reserves the height the other fills.
 */
#include "controls/core/AboutLayout.h"

#include <algorithm>

TAboutLayout LayoutAboutForm(const TAboutLayoutInput& In) {
  TAboutLayout Out;
  Out.ColValueWidth = In.ColValueWidth;
  // Only ever widens: with a title column of 80 and values of 100, a wanted 250 gives 250 - 80 - 8
  // = 162.
  const auto Fit = [&](int Wanted) {
    if (8 + In.ColTitleWidth + Out.ColValueWidth < Wanted) Out.ColValueWidth = Wanted - In.ColTitleWidth - 8;
  };
  if (In.HasCompanyTitle) Fit(In.CompanyTitleWidth);
  if (In.LogoWidth > 0) Fit(In.LogoWidth);

  const int Right = std::max(In.RightmostControl, In.PaintBoxLeft + In.ColTitleWidth + 8 + Out.ColValueWidth);
  Out.Width = std::max(32 + Right, 250);

  int Extra = 0;
  // Entries come in title and value pairs: 4 of them at RowHeight 16 take 8 + 16 + 4 + 32 = 60.
  if (In.ExtraCount >= 2) Extra = 8 + In.RowHeight + 4 + (In.ExtraCount / 2) * In.RowHeight;
  if (In.HasCompanyTitle) Extra += 8 + In.RowHeight;
  if (In.LogoHeight > 0) Extra += 4 + In.LogoHeight;
  Out.Height = Extra > 0 ? 4 + In.OrigHeight + Extra + 8 : In.OrigHeight;
  return Out;
}

TAboutPaintPlan PlanAboutPaintBox(int ExtraCount, int RowHeight, bool HasCompanyTitle, int LogoHeight) {
  TAboutPaintPlan Plan;
  int y = 4;
  if (ExtraCount > 0) {
    y += 8;
    Plan.TitleTop = y;
    y += RowHeight + 2;
    Plan.TitleRule = y;
    y += 2;
    Plan.FirstRowTop = y;
    // The partner title goes below the rows, not over them.
    y += (ExtraCount / 2) * RowHeight;
  }
  if (HasCompanyTitle) {
    y += 4;
    Plan.CompanyRule = y;
    y += 4;
    Plan.CompanyTop = y;
    y += RowHeight;
  }
  if (LogoHeight > 0) {
    y += 4;
    Plan.LogoTop = y;
    y += LogoHeight;
  }
  Plan.Bottom = y;
  return Plan;
}

TTextPoint CenterOnScreen(const TTextRect& Screen, int Width, int Height) {
  const int W = Screen.Right - Screen.Left, H = Screen.Bottom - Screen.Top;
  // The origin matters on a second screen: from 1920 to 3840, a width of 400 starts at 2680.
  return {Screen.Left + (W - Width) / 2, Screen.Top + (H - Height) / 2};
}
