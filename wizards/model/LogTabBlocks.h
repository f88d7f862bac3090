#pragma once
// Tab-separated lines of a run log shown in shared columns. Consecutive lines holding a tab
// form a block; TTabInfo keeps the widest text of each of the block's columns, measured by the
// caller's text-width function (the view's font). A log's texts can be wider than an int
// counts: widths and column places saturate at INT_MAX instead. Pure logic; one thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TextLines.h"

using TTextWidthFunc = std::function<int(std::string_view Text)>;

// S cut at each tab; the end of S closes the last column ("a\t" gives "a" and "").
std::vector<std::string_view> SplitTabColumns(std::string_view S);

class TTabInfo {
 public:
  struct TColumn {
    std::string_view Text;
    int Left;
    int Right;  // Left + the column's width + the gap
  };
  static constexpr int kColumnGap = 16;

  // A negative column is ignored; the stored width only grows (a negative width counts as 0).
  void SetMaxColWidth(int ColNum, int Value);
  // Widens the columns by the texts of S; an empty S changes nothing.
  void SetMaxColsByString(const TTextWidthFunc& TextWidth, std::string_view S);
  // 0 for a column outside the block.
  int GetColWidth(int ColNum) const;
  // Where DrawText puts the columns of S: the first starts at Left, each next one where the
  // previous one's width and the gap end (at most INT_MAX).
  std::vector<TColumn> Columns(std::string_view S, int Left) const;

  const std::vector<int>& ColWidths() const { return AColWidths; }

 private:
  std::vector<int> AColWidths;
};

// The blocks of a log: Block[i] is the index in Infos of line i's block, or -1 for a line
// without a tab or a message line, both of which end the current block.
struct TTabBlocks {
  std::vector<TTabInfo> Infos;
  std::vector<int> Block;

  const TTabInfo* Of(std::size_t Line) const {
    return Line < Block.size() && Block[Line] >= 0 ? &Infos[static_cast<std::size_t>(Block[Line])] : nullptr;
  }
};

// TextWidth is asked once per distinct column text, for the first kMaxMeasuredTexts of them;
// EstimateWidth (cheap, wide enough) sizes every further one. The texts are views into Lines.
inline constexpr std::size_t kMaxMeasuredTexts = 1 << 16;
TTabBlocks CalculateTabs(const TTextLines& Lines, const std::function<bool(std::string_view)>& IsMessageLine,
                         const TTextWidthFunc& TextWidth, const TTextWidthFunc& EstimateWidth);
