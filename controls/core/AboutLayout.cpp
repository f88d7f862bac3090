#include "controls/core/AboutLayout.h"

#include <algorithm>

TAboutLayout LayoutAboutForm(const TAboutLayoutInput& In) {
  TAboutLayout Out;
  Out.ColValueWidth = In.ColValueWidth;
  const auto Fit = [&](int Wanted) {
    if (8 + In.ColTitleWidth + Out.ColValueWidth < Wanted) Out.ColValueWidth = Wanted - In.ColTitleWidth - 8;
  };
  if (In.HasCompanyTitle) Fit(In.CompanyTitleWidth);
  if (In.LogoWidth > 0) Fit(In.LogoWidth);

  const int Right = std::max(In.RightmostControl, In.PaintBoxLeft + In.ColTitleWidth + 8 + Out.ColValueWidth);
  Out.Width = std::max(32 + Right, 250);

  int Extra = 0;
  if (In.ExtraCount >= 2) Extra = 8 + In.RowHeight + 4 + (In.ExtraCount / 2) * In.RowHeight;
  if (In.HasCompanyTitle) Extra += 8 + In.RowHeight;
  if (In.LogoHeight > 0) Extra += 4 + In.LogoHeight;
  Out.Height = Extra > 0 ? 4 + In.OrigHeight + Extra + 8 : In.OrigHeight;
  return Out;
}

TTextPoint CenterOnScreen(const TTextRect& Screen, int Width, int Height) {
  const int W = Screen.Right - Screen.Left, H = Screen.Bottom - Screen.Top;
  return {Screen.Left + (W - Width) / 2, Screen.Top + (H - Height) / 2};
}
