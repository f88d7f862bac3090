#pragma once
// The two styled-text renderers of the labels, over a TTextCanvas.
//
// DrawMultiStyleText: "\b", "\i", "\u", "\s" switch bold, italic, underline, strike-out ("0" off,
// "1" on, anything else toggles and stays); "\c<n>" takes colour entry n (1-based) of FontColors,
// the base colour for 0, a missing list or an entry past the end; "\n" and CR, LF, CR LF, LF CR
// break lines; "\\" is one backslash; any other code vanishes with its backslash. A text ends at
// its first NUL or a last lone backslash.
//
// DrawMultiFontText: one line on a base line; "\f<n>" font name n of FontNames, "\c<n>" colour,
// "\s<n>" size in points (0: the base's), "\b" "\i" "\u" "\d" bold, italic, underline, strike-out
// ("0" off, "1" on, else as the base font), "\l" the link mark framed in LinkRect. The character
// that ends a number or follows a style letter is consumed unless it is a backslash; a backslash
// before any other character shows that character.
//
// Names inserted into such texts must have their backslashes doubled by the caller. Both leave
// the canvas in the font the last code gave it; neither throws unless the canvas does.
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/TextCanvas.h"

// Measures (DoDraw false) or draws Text with its top-left corner at X, Y. WrapWidth <= 0: no
// wrapping. Size: widest line (not filled when drawing without wrapping) and total height.
void DrawMultiStyleText(TTextCanvas& Canvas, int X, int Y, const TTextStyle& Font,
                        const std::vector<std::string>* FontColors, std::string_view Text, int WrapWidth,
                        TTextPoint& Size, bool DoDraw);

// Measures (Size, DoDraw false) or draws (LinkRect, DoDraw true) one line whose base line lies at
// Y, starting at X. Without any link mark the whole drawn text is the link.
void DrawMultiFontText(TTextCanvas& Canvas, int X, int Y, const TTextStyle& Font,
                       const std::vector<std::string>* FontNames, const std::vector<std::string>* FontColors,
                       std::string_view Text, TTextPoint& Size, TTextRect& LinkRect, bool DoDraw);
