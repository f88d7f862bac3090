#include "wizards/model/LogRowLayout.h"

#include <algorithm>

TMessageLineLayout LayoutMessageLine(int Left, int Right, int ImageWidth, int DateWidth, int TimeWidth) {
  TMessageLineLayout R;
  R.ImageX = Left + ImageWidth / 4;
  const int Pad = (ImageWidth * 3) / 2;
  int x = Left + 2 * ImageWidth;
  // The next part starts where this one ends before the cut.
  for (const int Width : {DateWidth + Pad, TimeWidth + Pad, -1}) {
    const int End = Width < 0 ? Right : std::min(x + Width, Right);
    if (End <= x) break;
    R.Parts.push_back({x, End});
    if (Width >= 0) x += Width;
  }
  return R;
}
