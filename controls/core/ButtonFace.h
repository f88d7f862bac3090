#pragma once
// Where a speed button puts its image and caption inside its face. Pure; never throws.
#include "controls/core/TextCanvas.h"

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

struct TButtonFaceInput {
  TTextRect Face;          // the face rectangle
  TTextPoint Offset;       // moves image and caption (a pressed flat button shifts by 1)
  int GlyphWidth = 0;      // image list size; 0 x 0 without a list or image
  int GlyphHeight = 0;
  int CaptionWidth = 0;    // the caption measured within the face's width; 0 x 0 when empty
  int CaptionHeight = 0;
  TButtonLayout Layout = TButtonLayout::blGlyphLeft;
  int Margin = -1;         // edge to image; -1 centres image and caption together
  int Spacing = 4;         // image to caption; below 0 spreads them evenly
  bool RightToLeft = false;  // swaps image-left and image-right
};

struct TButtonFace {
  TTextPoint Glyph;        // top-left corner of the image
  TTextRect Caption;       // caption bounds
};

TButtonFace LayoutButtonFace(const TButtonFaceInput& In);
