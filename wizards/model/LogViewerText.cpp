/*
 * LogCopyText chooses the range and LogLinesText clamps and joins it, so row numbers past the last
 * line do no harm.
 */
#include "wizards/model/LogViewerText.h"

#include <algorithm>

std::string LogLinesText(const TTextLines& Lines, int First, int Last) {
  std::string R;
  First = std::max(First, 0);
  // For an empty list Last becomes -1, both loops are skipped and the result is empty.
  Last = std::min(Last, static_cast<int>(Lines.size()) - 1);
  std::size_t Bytes = 0;
  for (int i = First; i <= Last; ++i) Bytes += Lines[static_cast<std::size_t>(i)].size() + 2;
  R.reserve(Bytes);
  for (int i = First; i <= Last; ++i) {
    R += Lines[static_cast<std::size_t>(i)];
    R += "\r\n";
  }
  return R;
}

std::string LogCopyText(const TTextLines& Lines, int Top, int Bottom) {
  if (Top < 0 || Bottom < 0 || Top == Bottom) return LogLinesText(Lines, 0, static_cast<int>(Lines.size()) - 1);
  return LogLinesText(Lines, std::min(Top, Bottom), std::max(Top, Bottom));
}
