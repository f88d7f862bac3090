#pragma once
// Size and placement arithmetic of the About box, over widths the form has measured. Pixel
// counts are final (the toolkit scales for the screen). Pure; never throws.
#include "controls/core/TextCanvas.h"

struct TAboutLayoutInput {
  int OrigHeight = 0;          // client height after creation
  int RowHeight = 0;           // one row of the paint box
  int ColTitleWidth = 0;       // widest extra-row title (bold)
  int ColValueWidth = 0;       // widest extra-row value (regular)
  int ExtraCount = 0;          // entries of the extra rows (title, value, ...)
  bool HasCompanyTitle = false;
  int CompanyTitleWidth = 0;   // "Your IT partner: " + name, regular
  int LogoWidth = 0;           // partner logo; 0 x 0 without one
  int LogoHeight = 0;
  int PaintBoxLeft = 0;
  int RightmostControl = 0;    // largest right edge of the product logo and the labels
};

struct TAboutLayout {
  int ColValueWidth = 0;  // widened to fit the partner title or logo
  int Width = 0;          // client width
  int Height = 0;         // client height; OrigHeight when nothing is added
};

TAboutLayout LayoutAboutForm(const TAboutLayoutInput& In);

// Vertical positions of what the paint box draws, from its top; -1 for what is not drawn.
struct TAboutPaintPlan {
  int TitleTop = -1;     // title of the extra rows
  int TitleRule = -1;    // the line under it
  int FirstRowTop = -1;  // first extra row; the others follow RowHeight apart
  int CompanyRule = -1;  // the line above the partner title
  int CompanyTop = -1;
  int LogoTop = -1;
  int Bottom = 0;        // below the last item
};

// Extra rows, then the partner title, then its logo, each below the one before.
TAboutPaintPlan PlanAboutPaintBox(int ExtraCount, int RowHeight, bool HasCompanyTitle, int LogoHeight);

// Top-left corner that centres a box of the given size on a screen whose geometry (with its
// origin in the desktop) is Screen.
TTextPoint CenterOnScreen(const TTextRect& Screen, int Width, int Height);
