/*
 * Adds horizontal places in 64 bits and narrows them only when stored, and caps the row count by
 * dividing, so large inputs do not overflow an int.
 */
#include "wizards/model/LogRowLayout.h"

#include <algorithm>
#include <cstdint>

#include "foundation/Compare.h"

TMessageLineLayout LayoutMessageLine(int Left, int Right, int ImageWidth, int DateWidth, int TimeWidth) {
  TMessageLineLayout R;
  R.ImageX = ClampToInt(std::int64_t{Left} + ImageWidth / 4);
  const std::int64_t Pad = (std::int64_t{ImageWidth} * 3) / 2;
  std::int64_t x = std::int64_t{Left} + 2 * std::int64_t{ImageWidth};
  // The next part starts where this one ends before the cut.
  for (const std::int64_t Width : {DateWidth + Pad, TimeWidth + Pad, std::int64_t{-1}}) {
    // The width -1 marks the text, which takes what is left. With Left 0, ImageWidth 16, DateWidth
    // 60 and TimeWidth 50, the parts are 32..116, 116..190 and 190..Right.
    const std::int64_t End = Width < 0 ? Right : std::min(x + Width, std::int64_t{Right});
    if (End <= x) break;
    R.Parts.push_back({ClampToInt(x), ClampToInt(End)});
    if (Width >= 0) x += Width;
  }
  return R;
}

int LogGridRowCount(std::size_t ALines, int ARowHeight) {
  const std::size_t most = static_cast<std::size_t>(INT32_MAX / std::max(ARowHeight, 1));
  // The cap is applied before the 1 is added, so even the largest ALines cannot wrap round to 0.
  return static_cast<int>(std::max<std::size_t>(2, std::min(ALines, most - 1) + 1));
}
