#pragma once
// The VM details grid of page 1 as data: the rows shown for a VM (FillVMInfoGrid) and the
// grid's pointer and key handling over them (pressed, hot and hint cells, toggles). The widget
// draws the rows and forwards its events; boxes are hit-tested on the rectangles the drawing
// stored. Plain values; no function raises.
#include <string>
#include <vector>

#include "wizards/model/VMSelection.h"

// The box in front of a row's text. The datastore grid adds radio buttons and rows that keep
// the box's space free (table headers line up with their radio rows).
enum TButtonBoxStyle { bbsNone, bbsCheckNormal, bbsDisabled, bbsRadioNormal, bbsOnlySpace };

struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
  bool Contains(int X, int Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

struct TDisplayInfo {
  std::string Text;
  std::string Hint;
  int Style = 0;  // 0 normal, 1 bold heading, 2 bold VM title on a header background, 3 red
  int Level = 0;
  int ImageIndex = -1;
  TButtonBoxStyle Button = bbsNone;
  TGridRect ButtonRect;  // stored when the row is drawn
  TDisplayVMObj* VM = nullptr;
  TDisplayObjType ObjType = dotNone;
  int ObjIndex = -1;
};

// The rows for a VM; none for anything else (VM null).
std::vector<TDisplayInfo> FillVMInfoGrid(TDisplayVMObj* VM);

// The grid's pressed, hot and hint rows (-1: none) and what an event asks the widget to do.
struct TGridInteraction {
  int DownRow = -1, HotRow = -1, HintRow = -1;
  void Reset() { DownRow = HotRow = HintRow = -1; }
};

struct TGridEffect {
  bool Toggled = false;          // a box changed: refresh the node's state and Next
  std::vector<int> Repaint;      // rows to repaint
  bool HintChanged = false;
  std::string Hint;
};

// Row -1: the pointer is over no row. Boxes are hit within 4 pixels around ButtonRect.
TGridEffect GridMouseDown(TGridInteraction& G, std::vector<TDisplayInfo>& Rows, int Row, int X, int Y);
TGridEffect GridMouseMove(TGridInteraction& G, const std::vector<TDisplayInfo>& Rows, int Row, int X, int Y);
TGridEffect GridMouseLeave(TGridInteraction& G);
TGridEffect GridMouseUp(TGridInteraction& G, std::vector<TDisplayInfo>& Rows, int Row);
// Space or Enter on the current row.
TGridEffect GridToggleKey(std::vector<TDisplayInfo>& Rows, int Row);
// The look of a row's box: 0 normal, 1 hot, 2 pressed.
int GridBoxLook(const TGridInteraction& G, int Row);
