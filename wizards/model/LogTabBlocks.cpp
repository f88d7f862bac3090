/*
 * CalculateTabs passes over the log once, gathers neighbouring tab lines into a block and widens
 * the block's columns line by line; TTabInfo::Columns later turns those widths into places for one
 * line. Both sides split with SplitTabColumns, so column numbers agree. Widths may grow until a
 * block's last line, so places are final only once CalculateTabs has returned.
 */
#include "wizards/model/LogTabBlocks.h"

#include <cstdint>
#include <unordered_map>

#include "foundation/Compare.h"

// The pieces are views into S, whose characters must outlive them. An empty S gives one empty
// column.
std::vector<std::string_view> SplitTabColumns(std::string_view S) {
  std::vector<std::string_view> R;
  std::size_t p = 0;
  for (;;) {
    const std::size_t t = S.find('\t', p);
    if (t == std::string_view::npos) break;
    R.push_back(S.substr(p, t - p));
    p = t + 1;
  }
  R.push_back(S.substr(p));
  return R;
}

void TTabInfo::SetMaxColWidth(int ColNum, int Value) {
  if (ColNum < 0) return;
  if (Value < 0) Value = 0;
  const auto Col = static_cast<std::size_t>(ColNum);
  if (Col >= AColWidths.size()) {
    // Columns skipped over on the way to Col get width 0.
    AColWidths.resize(Col + 1, 0);
    AColWidths[Col] = Value;
  } else if (Value > AColWidths[Col]) {
    AColWidths[Col] = Value;
  }
}

void TTabInfo::SetMaxColsByString(const TTextWidthFunc& TextWidth, std::string_view S) {
  if (S.empty()) return;
  int k = 0;
  for (std::string_view Col : SplitTabColumns(S)) SetMaxColWidth(k++, TextWidth(Col));
}

int TTabInfo::GetColWidth(int ColNum) const {
  if (ColNum < 0 || static_cast<std::size_t>(ColNum) >= AColWidths.size()) return 0;
  return AColWidths[static_cast<std::size_t>(ColNum)];
}

std::vector<TTabInfo::TColumn> TTabInfo::Columns(std::string_view S, int Left) const {
  std::vector<TColumn> R;
  int k = 0;
  for (std::string_view Col : SplitTabColumns(S)) {
    // With Left 5 and widths 40 and 10, the columns are 5..61 and 61..87. A column the block does
    // not know is just the gap wide.
    const int Right = ClampToInt(std::int64_t{Left} + GetColWidth(k++) + kColumnGap);
    R.push_back({Col, Left, Right});
    Left = Right;
  }
  return R;
}

TTabBlocks CalculateTabs(const TTextLines& Lines, const std::function<bool(std::string_view)>& IsMessageLine,
                         const TTextWidthFunc& TextWidth, const TTextWidthFunc& EstimateWidth) {
  TTabBlocks R;
  R.Block.reserve(Lines.size());
  // Logs repeat their column texts (sizes, kinds, whole rows), and measuring one costs the view
  // far more than looking it up: each text is measured once. A log of more distinct texts than
  // any of ours holds is no longer measured past them.
  std::unordered_map<std::string_view, int> Known;
  const TTextWidthFunc KnownWidth = [&](std::string_view Text) {
    if (const auto It = Known.find(Text); It != Known.end()) return It->second;
    // Estimates are not stored, so the map stops growing here, while texts already in it keep
    // their measured width.
    if (Known.size() >= kMaxMeasuredTexts) return EstimateWidth(Text);
    const int Width = TextWidth(Text);
    Known.emplace(Text, Width);
    return Width;
  };
  // -1 means no block is open. Lines "tab, tab, plain, tab" get the blocks 0, 0, -1, 1.
  int Current = -1;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const std::string_view L = Lines[i];
    if (L.find('\t') == std::string_view::npos || IsMessageLine(L)) {
      Current = -1;
    } else {
      if (Current < 0) {
        R.Infos.emplace_back();
        Current = static_cast<int>(R.Infos.size()) - 1;
      }
      R.Infos[static_cast<std::size_t>(Current)].SetMaxColsByString(KnownWidth, L);
    }
    R.Block.push_back(Current);
  }
  return R;
}
