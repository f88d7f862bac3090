/*
 * Tracks the pressed, hot and hint rows across pointer events and reports what to repaint. A press
 * sets DownRow, moves update the hot and hint rows, and a release clears DownRow and tells whether
 * a box was toggled.
 */
#include "wizards/model/GridInteraction.h"

namespace {

// Within the box grown by 4 pixels on every side, edges included.
bool InGrownBox(const TGridRect& B, int X, int Y) {
  // Without this test an all-zero rectangle would still accept X and Y from -4 to 3.
  if (B.Empty()) return false;
  return X >= B.Left - 4 && X < B.Right + 4 && Y >= B.Top - 4 && Y < B.Bottom + 4;
}

}  // namespace

TGridEffect GridPress(TGridInteraction& G, int Row, const TGridRect* Box, int X, int Y) {
  TGridEffect e;
  if (Box && InGrownBox(*Box, X, Y)) {
    G.DownRow = Row;
    e.Repaint.push_back(Row);
  }
  return e;
}

TGridEffect GridPoint(TGridInteraction& G, int Row, const TGridRect* Box, std::string_view Hint, int X, int Y) {
  TGridEffect e;
  // On the pressed row the box stays hot even when the pointer has slid off it.
  const int hot = Box && (Row == G.DownRow || InGrownBox(*Box, X, Y)) ? Row : -1;
  if (hot != G.HotRow) {
    if (G.HotRow >= 0) e.Repaint.push_back(G.HotRow);
    if (hot >= 0) e.Repaint.push_back(hot);
    G.HotRow = hot;
  }
  // A new row brings its hint, an empty one too: the shown hint goes.
  if (Row != G.HintRow) {
    G.HintRow = Row;
    e.HintChanged = true;
    e.Hint = Hint;
  }
  return e;
}

TGridEffect GridRelease(TGridInteraction& G, int Row, bool Box) {
  TGridEffect e;
  if (G.DownRow < 0) return e;
  const int down = G.DownRow;
  G.DownRow = -1;
  e.Repaint.push_back(down);
  e.Toggled = Row == down && Box;
  return e;
}

// DownRow is kept, so a press survives the pointer leaving and returning.
TGridEffect GridMouseLeave(TGridInteraction& G) {
  TGridEffect e;
  if (G.HotRow >= 0) e.Repaint.push_back(G.HotRow);
  G.HotRow = -1;
  return e;
}

int GridBoxLook(const TGridInteraction& G, int Row) {
  const bool down = Row == G.DownRow, hot = Row == G.HotRow;
  if (down && hot) return 2;
  return down || hot ? 1 : 0;
}
