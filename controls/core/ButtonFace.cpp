/*
 * Places a button's glyph and caption inside its face for four layouts. Positions are worked out
 * as if the face began at zero; its origin and Offset are added at the end.
 */
#include "controls/core/ButtonFace.h"

TButtonFace LayoutButtonFace(const TButtonFaceInput& In) {
  TButtonLayout Layout = In.Layout;
  if (In.RightToLeft) {
    if (Layout == TButtonLayout::blGlyphLeft) Layout = TButtonLayout::blGlyphRight;
    else if (Layout == TButtonLayout::blGlyphRight) Layout = TButtonLayout::blGlyphLeft;
  }
  const int cw = In.Face.Right - In.Face.Left, ch = In.Face.Bottom - In.Face.Top;
  const int gw = In.GlyphWidth, gh = In.GlyphHeight, tw = In.CaptionWidth, th = In.CaptionHeight;
  const bool Horizontal = Layout == TButtonLayout::blGlyphLeft || Layout == TButtonLayout::blGlyphRight;

  TTextPoint G, T;
  if (Horizontal) G.Y = (ch - gh + 1) / 2;
  else G.X = (cw - gw + 1) / 2;

  int Margin = In.Margin, Spacing = In.Spacing;
  // With the glyph or caption missing there is nothing to space apart, and a leftover gap would
  // push the other off centre.
  if (tw == 0 || gw == 0) Spacing = 0;
  const int S = Horizontal ? cw : ch, GS = Horizontal ? gw : gh, TS = Horizontal ? tw : th;
  // Margin -1 centres the pair: 100 wide, glyph 16, caption 40 and spacing 4 give a margin of 41 /
  // 2 = 20. With negative spacing the free 44 is split in three, 14 each.
  if (Margin == -1) {
    if (Spacing < 0) {
      Margin = (S - GS - TS) / 3;
      Spacing = Margin;
    } else {
      Margin = (S - GS - TS - Spacing + 1) / 2;
    }
  } else if (Spacing < 0) {
    // A fixed margin with negative spacing centres the caption in the room the glyph leaves.
    Spacing = (S - Margin - GS - TS) / 2;
  }

  T.Y = (ch - th + 1) / 2;
  switch (Layout) {
    case TButtonLayout::blGlyphLeft:
      G.X = Margin;
      T.X = Margin + gw + Spacing;
      break;
    case TButtonLayout::blGlyphRight:
      G.X = cw - Margin - gw;
      T.X = G.X - Spacing - tw;
      break;
    case TButtonLayout::blGlyphTop:
      T.X = (cw - tw + 1) / 2;
      G.Y = Margin;
      T.Y = gh + Margin + Spacing;
      break;
    case TButtonLayout::blGlyphBottom:
      T.X = (cw - tw + 1) / 2;
      G.Y = ch - Margin - gh;
      T.Y = G.Y - Spacing - th;
      break;
  }
  const int dx = In.Face.Left + In.Offset.X, dy = In.Face.Top + In.Offset.Y;
  return {{G.X + dx, G.Y + dy}, {T.X + dx, T.Y + dy, T.X + dx + tw, T.Y + dy + th}};
}
